// Cost of one control message on the PC: decoding a "move", a full dispatch of it into a
// device that builds the Windows records, and the same bytes parsed by Boost.JSON's DOM parser
// as the yardstick; plus the records of typing a 100-character text.
#include <benchmark/benchmark.h>

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/parser.hpp>

#include <cstddef>
#include <string>
#include <string_view>

#include "input/input.h"
#include "protocol/compact_move.h"
#include "protocol/control_message.h"
#include "server/server.h"

namespace {

using verdalo::input::RawInput;

// What the phone page sends for a one-finger slide: the step times a fractional factor, as
// JavaScript prints it.
constexpr std::string_view kMove = R"({"t":"move","dx":3.36,"dy":-1.6800000000000002})";

/// A player that keeps the last record and counts them, so nothing is optimised away.
class CountingPlayer final : public verdalo::input::Player {
 public:
  void SendInput(const RawInput& record) override {
    last_ = record;
    ++count_;
    benchmark::DoNotOptimize(last_);
  }
  std::int32_t GetSystemMetrics(int index) override {
    switch (index) {
      case 78: return 1920;
      case 79: return 1080;
      default: return 0;
    }
  }
  void GetCursorPos(std::int32_t& x, std::int32_t& y) override {
    x = 960;
    y = 540;
  }
  std::size_t count() const { return count_; }

 private:
  RawInput last_{};
  std::size_t count_ = 0;
};

void BM_DecodeMove(benchmark::State& state) {
  for (auto _ : state) {
    auto msg = verdalo::protocol::decodeClientMsg(kMove);
    benchmark::DoNotOptimize(msg);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeMove);

// The same bytes through the reader of the phone page's compact "move" form, which dispatch tries first.
void BM_DecodeCompactMove(benchmark::State& state) {
  for (auto _ : state) {
    double dx = 0, dy = 0;
    benchmark::DoNotOptimize(verdalo::protocol::decodeCompactMove(kMove, dx, dy));
    benchmark::DoNotOptimize(dx);
    benchmark::DoNotOptimize(dy);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeCompactMove);

// Decode, the virtual cursor under the lock, the desktop read, the record built and submitted.
void BM_DispatchMove(benchmark::State& state) {
  CountingPlayer player;
  auto device = verdalo::input::MakeRecordDevice(player);
  verdalo::server::Server server(device.get());
  server.setVirtualCursor(960, 540);
  for (auto _ : state) server.dispatch(kMove);
  if (player.count() != static_cast<std::size_t>(state.iterations())) state.SkipWithError("records lost");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchMove);

// The yardstick: Boost.JSON's DOM parse of the same bytes, as an application would call it.
void BM_BoostJsonDomParse(benchmark::State& state) {
  for (auto _ : state) {
    boost::system::error_code ec;
    auto v = boost::json::parse(kMove, ec);
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BoostJsonDomParse);

// A stricter yardstick: one parser kept across messages, values in a reused monotonic buffer.
void BM_BoostJsonDomParseReused(benchmark::State& state) {
  unsigned char buffer[4096];
  boost::json::parser p;
  for (auto _ : state) {
    boost::json::monotonic_resource mr(buffer, sizeof buffer);
    p.reset(&mr);
    boost::system::error_code ec;
    p.write(kMove, ec);
    auto v = p.release();
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BoostJsonDomParseReused);

// The 200 records of typing 100 characters (mixed ASCII and Chinese) through the device.
void BM_TypeText100(benchmark::State& state) {
  // 100 characters of the Basic Multilingual Plane: one press and one release record each.
  const char* const chars[] = {"h", "e", "l", "l", "o", ",", " ", "世", "界", " ", "触", "控", "板", "1", "2"};
  std::string text;
  for (int i = 0; i < 100; ++i) text += chars[i % 15];
  CountingPlayer player;
  auto device = verdalo::input::MakeRecordDevice(player);
  for (auto _ : state) device->TypeText(text);
  if (player.count() != 200 * static_cast<std::size_t>(state.iterations())) state.SkipWithError("wrong record count");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TypeText100);

}  // namespace
