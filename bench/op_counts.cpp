// Runs one of the micro-benchmarked operations n times inside verdalo_bench_ops, so that
// callgrind can count the instructions it takes, a figure that a busy machine does not blur:
//
//   valgrind --tool=callgrind --toggle-collect=verdalo_bench_ops --callgrind-out-file=/dev/null
//       build/bench/op_counts <decode|compact|dispatch|dom|dom_reused|type_text> <n>
//
// and divide the "Collected" count by n. The operations are those of dispatch_bench.cpp.
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/parser.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "input/input.h"
#include "protocol/compact_move.h"
#include "protocol/control_message.h"
#include "server/server.h"

namespace {

constexpr std::string_view kMove = R"({"t":"move","dx":3.36,"dy":-1.6800000000000002})";

/// Keeps the records it is given out of the optimiser's reach.
class SinkPlayer final : public verdalo::input::Player {
 public:
  void SendInput(const verdalo::input::RawInput& record) override { sink_ ^= record[8] + record[12]; }
  std::int32_t GetSystemMetrics(int index) override { return index == 78 ? 1920 : index == 79 ? 1080 : 0; }
  void GetCursorPos(std::int32_t& x, std::int32_t& y) override { x = 960, y = 540; }
  unsigned sink_ = 0;
};

std::size_t gSink = 0;

}  // namespace

namespace {

void runOps(const char* op, long n, verdalo::server::Server& server, verdalo::input::Device& device,
            const std::string& text) {
  const std::string_view which(op);
  if (which == "decode") {
    for (long i = 0; i < n; ++i) gSink = gSink + verdalo::protocol::decodeClientMsg(kMove)->T.size();
  } else if (which == "compact") {
    for (long i = 0; i < n; ++i) {
      double dx = 0, dy = 0;
      gSink = gSink + verdalo::protocol::decodeCompactMove(kMove, dx, dy) + static_cast<std::size_t>(dx);
    }
  } else if (which == "dispatch") {
    for (long i = 0; i < n; ++i) server.dispatch(kMove);
  } else if (which == "dom") {
    for (long i = 0; i < n; ++i) {
      boost::system::error_code ec;
      gSink = gSink + boost::json::parse(kMove, ec).as_object().size();
    }
  } else if (which == "dom_reused") {
    unsigned char buffer[4096];
    boost::json::parser p;
    for (long i = 0; i < n; ++i) {
      boost::json::monotonic_resource mr(buffer, sizeof buffer);
      p.reset(&mr);
      boost::system::error_code ec;
      p.write(kMove, ec);
      gSink = gSink + p.release().as_object().size();
    }
  } else if (which == "type_text") {
    for (long i = 0; i < n; ++i) device.TypeText(text);
  }
}

}  // namespace

/// The counted region: n runs of the operation.
extern "C" __attribute__((noinline)) void verdalo_bench_ops(const char* op, long n, verdalo::server::Server& server,
                                                            verdalo::input::Device& device, const std::string& text) {
  runOps(op, n, server, device, text);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <decode|compact|dispatch|dom|dom_reused|type_text> <n>\n", argv[0]);
    return 2;
  }
  SinkPlayer player;
  auto device = verdalo::input::MakeRecordDevice(player);
  verdalo::server::Server server(device.get());
  const char* const chars[] = {"h", "e", "l", "l", "o", ",", " ", "世", "界", " ", "触", "控", "板", "1", "2"};
  std::string text;
  for (int i = 0; i < 100; ++i) text += chars[i % 15];
  // One call outside the counted region settles lazy binding and first allocations.
  runOps(argv[1], 100, server, *device, text);
  verdalo_bench_ops(argv[1], std::atol(argv[2]), server, *device, text);
  return gSink == 42 ? 1 : 0;
}
