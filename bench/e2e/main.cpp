// The end-to-end harness: one-way latency and sustained rate of "move" messages from a client
// to injected records, for the program and for the floor of its stack, measured alike in one run.
//
//   e2e_bench lan   --verdalo PATH --floor PATH [--out FILE] [--rates 250,500,...] [--seconds S]
//                   [--min-samples N] [--burst N] [--total N] [--idle-seconds S] [--startups N]
//                   [--rounds N] [--floor-threads N (default 2, as the program)] [--aa 1]
//                   [--realtime 0] [--repeats N]
//   (--aa 1 puts a second floor receiver in the program's place: an A/A check of the harness)
//   e2e_bench relay --verdalo PATH --relay-cmd "PATH ARGS... {port}" [--out FILE] [--rates 250,2000]
//                   [--seconds S] [--min-samples N] [--burst N] [--rounds N] [--repeats N] [--block-ms MS]
//                   [--rooms N (0: no idle-room run)] [--idle-seconds S] [--rooms-only 1]
//   (--repeats N, in both modes, runs the latency sweep N times; direct and relay, whose records
//    share one FIFO, take turns in blocks of --block-ms of messages, default 100)
//   e2e_bench crowd --port P --role host|phone --first I --rooms N [--in-flight N]   (internal)
//
// Method: the client stamps each message with CLOCK_MONOTONIC just before writing it; the
// receiver under test writes one line per injected record into a FIFO (the program through its
// trace player, the floor receiver by hand), and a reader thread stamps each line as it
// arrives. Every "move" makes exactly one record, so the n-th line belongs to the n-th message.
// The two receivers are measured side by side: paced messages to each are interleaved, and
// bursts take turns, so that other load on the machine hits both alike.
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/crowd.h"
#include "e2e/proc.h"
#include "e2e/record_tap.h"
#include "e2e/stats.h"
#include "e2e/ws_client.h"

namespace verdalo::bench {
namespace {

namespace json = boost::json;

// Two "move" messages in the form the phone page sends, alternating so that the virtual cursor
// stays where it started.
const std::string kMoves[2] = {R"({"t":"move","dx":3.36,"dy":-1.6800000000000002})",
                               R"({"t":"move","dx":-3.36,"dy":1.6800000000000002})"};

constexpr int kDrainTimeoutMs = 60000;

using Args = std::map<std::string, std::string>;

Args parseArgs(int argc, char** argv) {
  Args a;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k.rfind("--", 0) != 0) throw std::runtime_error("unexpected argument " + k);
    a[k.substr(2)] = argv[i + 1];
  }
  return a;
}

std::string need(const Args& a, const std::string& k) {
  auto it = a.find(k);
  if (it == a.end()) throw std::runtime_error("missing --" + k);
  return it->second;
}

long num(const Args& a, const std::string& k, long dflt) {
  auto it = a.find(k);
  return it == a.end() ? dflt : std::stol(it->second);
}

std::vector<int> rateList(const Args& a, const std::string& dflt) {
  auto it = a.find("rates");
  std::stringstream ss(it == a.end() ? dflt : it->second);
  std::vector<int> out;
  for (std::string part; std::getline(ss, part, ',');) out.push_back(std::stoi(part));
  return out;
}

void sleepUntil(std::int64_t ns) {
  timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

/// A receiver under test: where messages go and where its records come back.
struct Target {
  std::string name;
  WsSender* sender;
  RecordTap* tap;
  pid_t pid = 0;  ///< the receiving process, whose CPU time per message is read around bursts
  std::size_t sent = 0;
};

/// Sends `count` messages at `rate` per second to each of two targets, interleaved: b's message
/// goes half a period after a's, so both see the same moments of the machine's other load.
/// Appends each message's one-way latency to la and lb.
void pacedOne(Target& t, double rate, std::size_t count, std::vector<std::int64_t>& lt);

void pacedPair(Target& a, Target& b, double rate, std::size_t count, std::vector<std::int64_t>& la,
               std::vector<std::int64_t>& lb, long blockMs) {
  // One tap for both (the relay run: both phones drive the same program): records of the two
  // would interleave in an order the tap cannot tell apart, so the two take turns in short
  // blocks instead, many of them, so that other load on the machine still falls on both alike.
  if (a.tap == b.tap) {
    const std::size_t block = std::max<std::size_t>(1, static_cast<std::size_t>(rate * blockMs / 1000));
    for (std::size_t done = 0; done < count; done += block) {
      const std::size_t n = std::min(block, count - done);
      pacedOne(a, rate, n, la);
      pacedOne(b, rate, n, lb);
    }
    return;
  }
  const std::size_t baseA = a.tap->count(), baseB = b.tap->count();
  std::vector<std::int64_t> sentA(count), sentB(count);
  const double period = 1e9 / rate;
  const std::int64_t start = nowNs() + 1000000;
  for (std::size_t i = 0; i < count; ++i) {
    const double due = period * static_cast<double>(i);
    sleepUntil(start + static_cast<std::int64_t>(due));
    sentA[i] = nowNs();
    a.sender->send(kMoves[i & 1]);
    sleepUntil(start + static_cast<std::int64_t>(due + period / 2));
    sentB[i] = nowNs();
    b.sender->send(kMoves[i & 1]);
  }
  a.sent += count;
  b.sent += count;
  for (Target* t : {&a, &b}) {
    if (!t->tap->waitFor((t == &a ? baseA : baseB) + count, kDrainTimeoutMs))
      throw std::runtime_error(t->name + ": records missing");
  }
  for (std::size_t i = 0; i < count; ++i) {
    la.push_back(a.tap->arrival(baseA + i) - sentA[i]);
    lb.push_back(b.tap->arrival(baseB + i) - sentB[i]);
  }
}

/// Sends `count` messages at `rate` per second to one target; appends each one's latency to lt.
void pacedOne(Target& t, double rate, std::size_t count, std::vector<std::int64_t>& lt) {
  const std::size_t base = t.tap->count();
  std::vector<std::int64_t> sent(count);
  const double period = 1e9 / rate;
  const std::int64_t start = nowNs() + 1000000;
  for (std::size_t i = 0; i < count; ++i) {
    sleepUntil(start + static_cast<std::int64_t>(period * static_cast<double>(i)));
    sent[i] = nowNs();
    t.sender->send(kMoves[i & 1]);
  }
  t.sent += count;
  if (!t.tap->waitFor(base + count, kDrainTimeoutMs)) throw std::runtime_error(t.name + ": records missing");
  for (std::size_t i = 0; i < count; ++i) lt.push_back(t.tap->arrival(base + i) - sent[i]);
}

/// Sends `count` messages as fast as the connection takes them; the nanoseconds from the first
/// send to the last record.
std::int64_t burstRun(Target& t, std::size_t count) {
  const std::size_t base = t.tap->count();
  const std::int64_t start = nowNs();
  for (std::size_t i = 0; i < count; ++i) t.sender->send(kMoves[i & 1]);
  t.sent += count;
  if (!t.tap->waitFor(base + count, kDrainTimeoutMs)) throw std::runtime_error(t.name + ": records missing");
  return t.tap->arrival(base + count - 1) - start;
}

/// Warms a receiver up: a few thousand messages, all of them accounted for.
void warmUp(Target& t, std::size_t count) {
  burstRun(t, count);
  pause(100);
}

json::object summaryJson(const std::string& target, int rate, const LatencySummary& s) {
  return json::object{{"target", target}, {"rate", rate},      {"samples", s.samples},
                      {"p50_us", s.p50},   {"p90_us", s.p90},  {"p99_us", s.p99},
                      {"p999_us", s.p999}, {"max_us", s.max},  {"mean_us", s.mean}};
}

/// One-way latencies of two targets at one rate, their messages interleaved; which of the two
/// goes first swaps halfway.
std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>> ratePair(Target& a, Target& b, int rate,
                                                                          const Args& args) {
  const long seconds = num(args, "seconds", 3);
  const long minSamples = num(args, "min-samples", 1500);
  const std::size_t n = static_cast<std::size_t>(std::max<long>(rate * seconds, minSamples));
  std::vector<std::int64_t> la, lb;
  const long blockMs = num(args, "block-ms", 100);
  pacedPair(a, b, rate, n / 2, la, lb, blockMs);
  pause(100);
  pacedPair(b, a, rate, n - n / 2, lb, la, blockMs);
  pause(100);
  return {std::move(la), std::move(lb)};
}

void printPair(int rate, const Target& a, const LatencySummary& sa, const Target& b, const LatencySummary& sb) {
  std::fprintf(stderr, "%6d/s  %-8s p50 %7.1f  p99 %7.1f  p99.9 %7.1f µs | %-8s p50 %7.1f  p99 %7.1f  p99.9 %7.1f µs\n",
               rate, a.name.c_str(), sa.p50, sa.p99, sa.p999, b.name.c_str(), sb.p50, sb.p99, sb.p999);
}

/// Latency at each rate for two targets, their messages interleaved (see ratePair), the whole
/// sweep done `repeats` times over. "latency" summarises all samples of a target at a rate
/// together; "repeats" keeps each repetition's own figures and the p99 ratio b/a within it, so
/// that the spread between repetitions can be read beside the pooled figure.
void repeatedSweep(Target& a, Target& b, const std::vector<int>& rates, long repeats, const Args& args,
                   json::object& result) {
  std::map<int, std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>>> pooled;
  json::array each;
  for (long r = 0; r < repeats; ++r) {
    for (int rate : rates) {
      auto [la, lb] = ratePair(a, b, rate, args);
      const auto sa = summarise(la), sb = summarise(lb);
      std::fprintf(stderr, "repeat %ld: ", r + 1);
      printPair(rate, a, sa, b, sb);
      each.push_back(json::object{{"repeat", r + 1},
                                  {"rate", rate},
                                  {a.name, summaryJson(a.name, rate, sa)},
                                  {b.name, summaryJson(b.name, rate, sb)},
                                  {"p99_ratio", sa.p99 > 0 ? sb.p99 / sa.p99 : 0.0},
                                  {"p50_ratio", sa.p50 > 0 ? sb.p50 / sa.p50 : 0.0}});
      auto& [pa, pb] = pooled[rate];
      pa.insert(pa.end(), la.begin(), la.end());
      pb.insert(pb.end(), lb.begin(), lb.end());
    }
  }
  json::array out;
  for (int rate : rates) {
    const auto sa = summarise(pooled[rate].first), sb = summarise(pooled[rate].second);
    std::fprintf(stderr, "all %ld: ", repeats);
    printPair(rate, a, sa, b, sb);
    out.push_back(summaryJson(a.name, rate, sa));
    out.push_back(summaryJson(b.name, rate, sb));
  }
  result["latency"] = out;
  result["repeats"] = each;
}

/// Sustained rate on one connection for two targets: short bursts, taking turns, so that a
/// moment of other load on the machine spoils one burst rather than one side; the median
/// burst of each side counts.
json::object rateRuns(Target& a, Target& b, std::size_t burst, int rounds) {
  std::vector<double> rates[2];
  std::int64_t cpuNs[2] = {0, 0};
  const std::size_t each = std::max<std::size_t>(1, burst / static_cast<std::size_t>(rounds));
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < 2; ++k) {
      const int i = (r + k) % 2;  // a b, b a, a b, ...
      Target& t = i == 0 ? a : b;
      const std::int64_t cpuBefore = t.pid ? readProcStats(t.pid).cpuNs : 0;
      const std::int64_t ns = burstRun(t, each);
      if (t.pid) cpuNs[i] += readProcStats(t.pid).cpuNs - cpuBefore;
      rates[i].push_back(static_cast<double>(each) / (static_cast<double>(ns) / 1e9));
      pause(50);
    }
  }
  json::object out;
  for (int i = 0; i < 2; ++i) {
    const Target& t = i == 0 ? a : b;
    std::vector<double> sorted = rates[i];
    std::sort(sorted.begin(), sorted.end());
    json::array all;
    for (double v : rates[i]) all.push_back(v);
    const double median = percentileOfSorted(sorted, 0.5);
    // CPU time of the receiving process per message: what the rate is made of, and a figure that
    // other load on the machine disturbs far less than the rate itself.
    const double cpuUs = static_cast<double>(cpuNs[i]) / 1e3 / static_cast<double>(each * static_cast<std::size_t>(rounds));
    std::fprintf(stderr, "sustained %-8s %10.0f messages/s (median of %d bursts of %zu), %.2f µs CPU per message\n",
                 t.name.c_str(), median, rounds, each, cpuUs);
    out[t.name] = json::object{{"messages_per_s", median}, {"burst", each}, {"bursts_per_s", all},
                               {"receiver_cpu_us_per_message", cpuUs}};
  }
  return out;
}

/// Paced latency runs use little CPU, so they run under SCHED_FIFO where that is allowed: other
/// work on the machine then delays them far less. Bursts run under the normal policy again, so
/// they cannot starve the rest of the machine. --realtime 0 turns this off.
bool realtimeFor(const std::vector<pid_t>& pids, bool on, const Args& args) {
  if (num(args, "realtime", 1) == 0) return false;
  bool ok = true;
  for (pid_t p : pids) ok = setRealtime(p, on) && ok;
  if (on && !ok) {
    for (pid_t p : pids) setRealtime(p, false);
    std::fprintf(stderr, "SCHED_FIFO not allowed: latency runs under the normal policy\n");
  }
  return ok;
}

/// A started program with its port and pairing token (or room code) read from the banner.
struct Program {
  std::unique_ptr<Child> child;
  int port = 0;
  std::string token;
  std::string room;
};

std::string after(const std::string& s, const std::string& marker, const std::string& stop) {
  const auto at = s.find(marker);
  if (at == std::string::npos) return {};
  const auto from = at + marker.size();
  return s.substr(from, s.find_first_of(stop, from) - from);
}

/// Starts the program with the trace player writing to `trace`; waits for its banner.
Program startVerdalo(const std::string& path, const std::string& trace, std::vector<std::string> extraArgs = {}) {
  Program p;
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  p.child = std::make_unique<Child>(argv, std::vector<std::string>{"VERDALO_INPUT=trace", "VERDALO_TRACE=" + trace,
                                                                   "OVELIN_NO_OPEN=1"});
  // The banner ends with a rule of '=' after the address lines.
  bool seenRule = false;
  for (;;) {
    auto line = p.child->readLine(20000);
    if (!line) throw std::runtime_error("no banner from " + path);
    if (line->find("http://127.0.0.1:") != std::string::npos && line->find("/host") != std::string::npos)
      p.port = std::stoi(after(*line, "http://127.0.0.1:", "/"));
    if (auto k = after(*line, "/?k=", " \r"); !k.empty() && line->find("/phone/") == std::string::npos) p.token = k;
    if (auto k = after(*line, "/phone/?k=", " \r"); !k.empty()) p.room = k;
    if (line->rfind("=====", 0) == 0) {
      if (seenRule) break;
      seenRule = true;
    }
  }
  if (p.port == 0) throw std::runtime_error("no port in the banner of " + path);
  return p;
}

/// Measures CPU and wake-ups of an idle program with one phone connected, on its own thread.
class IdleWatch {
 public:
  IdleWatch(const std::string& verdalo, long seconds) : seconds_(seconds) {
    program_ = startVerdalo(verdalo, "/dev/null");
    pause(500);
    rssNoPhone_ = readProcStats(program_.child->pid()).rssKiB;
    phone_ = std::make_unique<IdlePhone>(program_.port, "/ws?k=" + program_.token);
    pause(1000);
    before_ = readProcStats(program_.child->pid());
    thread_ = std::thread([this] {
      pause(static_cast<int>(seconds_ * 1000));
      after_ = readProcStats(program_.child->pid());
    });
  }

  json::object finish() {
    thread_.join();
    phone_.reset();
    program_.child->stop();
    return json::object{{"rss_idle_kib", rssNoPhone_},
                        {"rss_idle_with_phone_kib", before_.rssKiB},
                        {"idle_seconds", seconds_},
                        {"idle_cpu_ms", static_cast<double>(after_.cpuNs - before_.cpuNs) / 1e6},
                        {"idle_cpu_ticks", after_.cpuTicks - before_.cpuTicks},
                        {"idle_wakeups", after_.wakeups - before_.wakeups},
                        {"idle_preemptions", after_.preemptions - before_.preemptions},
                        {"threads", before_.threads}};
  }

 private:
  long seconds_;
  Program program_;
  std::unique_ptr<IdlePhone> phone_;
  std::int64_t rssNoPhone_ = 0;
  ProcStats before_, after_;
  std::thread thread_;
};

/// Time from starting the program to an accepted TCP connection on its port; milliseconds.
json::object startupTimes(const std::string& verdalo, long runs) {
  std::vector<double> ms;
  for (long i = 0; i < runs; ++i) {
    const std::int64_t t0 = nowNs();
    Program p = startVerdalo(verdalo, "/dev/null");
    while (!canConnect(p.port)) usleep(100);
    ms.push_back(static_cast<double>(nowNs() - t0) / 1e6);
    p.child->stop();
  }
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  json::array all;
  for (double v : ms) all.push_back(v);
  std::fprintf(stderr, "start-up to a listening port: median %.1f ms\n", percentileOfSorted(sorted, 0.5));
  return json::object{{"startup_ms_median", percentileOfSorted(sorted, 0.5)},
                      {"startup_ms_min", sorted.front()},
                      {"startup_ms_all", all}};
}

std::string fifoPath(const char* what) {
  return "/tmp/verdalo-bench-" + std::to_string(getpid()) + "-" + what + ".fifo";
}

void writeJson(const Args& args, const json::object& result) {
  const std::string out = args.count("out") ? args.at("out") : "";
  const std::string text = json::serialize(result) + "\n";
  if (out.empty()) {
    std::cout << text;
  } else {
    std::ofstream(out) << text;
    std::fprintf(stderr, "results in %s\n", out.c_str());
  }
}

int runLan(const Args& args) {
  const std::string verdalo = need(args, "verdalo");
  const std::string floorPath = need(args, "floor");
  const std::size_t burst = static_cast<std::size_t>(num(args, "burst", 100000));
  const std::size_t total = static_cast<std::size_t>(num(args, "total", 1000000));
  const long idleSeconds = num(args, "idle-seconds", 60);

  // The idle program sleeps beside the busy runs: its own CPU time and wake-ups are unaffected.
  IdleWatch idle(verdalo, idleSeconds);

  RecordTap floorTap(fifoPath("floor"), 400000);
  RecordTap verdaloTap(fifoPath("verdalo"), total + 400000);
  Child floorChild({floorPath, floorTap.path(), std::to_string(num(args, "floor-threads", 2))}, {});
  auto portLine = floorChild.waitForLine("port ", 10000);
  if (!portLine) throw std::runtime_error("floor receiver did not start");
  const int floorPort = std::stoi(portLine->substr(5));
  Program program = startVerdalo(verdalo, verdaloTap.path());
  const std::int64_t rssStart = readProcStats(program.child->pid()).rssKiB;

  WsSender floorSender(floorPort, "/ws");
  // A/A check of the harness itself: a second floor receiver stands in for the program.
  std::unique_ptr<Child> twin;
  int verdaloPort = program.port;
  std::string verdaloTarget = "/ws?k=" + program.token;
  if (num(args, "aa", 0) != 0) {
    twin = std::make_unique<Child>(std::vector<std::string>{floorPath, verdaloTap.path(),
                                                            std::to_string(num(args, "floor-threads", 2))},
                                   std::vector<std::string>{});
    auto line = twin->waitForLine("port ", 10000);
    if (!line) throw std::runtime_error("second floor receiver did not start");
    verdaloPort = std::stoi(line->substr(5));
    verdaloTarget = "/ws";
  }
  WsSender verdaloSender(verdaloPort, verdaloTarget);
  Target floorT{"floor", &floorSender, &floorTap, floorChild.pid()};
  Target verdaloT{"verdalo", &verdaloSender, &verdaloTap, twin ? twin->pid() : program.child->pid()};
  warmUp(floorT, 5000);
  warmUp(verdaloT, 5000);

  json::object result;
  std::vector<pid_t> timed{getpid(), floorChild.pid(), twin ? twin->pid() : program.child->pid()};
  result["realtime"] = realtimeFor(timed, true, args);
  repeatedSweep(floorT, verdaloT, rateList(args, "250,500,1000,2000,4000"), num(args, "repeats", 1), args, result);
  realtimeFor(timed, false, args);
  result["sustained"] = rateRuns(floorT, verdaloT, burst, static_cast<int>(num(args, "rounds", 10)));

  // Top the program up to `total` messages at full speed, then read its memory.
  json::object resources;
  if (verdaloT.sent < total) {
    const std::size_t rest = total - verdaloT.sent;
    const std::int64_t ns = burstRun(verdaloT, rest);
    resources["bulk_messages_per_s"] = static_cast<double>(rest) / (static_cast<double>(ns) / 1e9);
  }
  pause(200);
  resources["rss_start_kib"] = rssStart;
  resources["rss_after_messages_kib"] = readProcStats(program.child->pid()).rssKiB;
  resources["messages"] = verdaloT.sent;
  resources["strange_records"] = verdaloTap.strangeLines() + floorTap.strangeLines();
  std::fprintf(stderr, "RSS after %zu messages: %lld KiB\n", verdaloT.sent,
               static_cast<long long>(readProcStats(program.child->pid()).rssKiB));
  program.child->stop();
  floorChild.stop();

  for (const auto& kv : startupTimes(verdalo, num(args, "startups", 10))) resources[kv.key()] = kv.value();
  for (const auto& kv : idle.finish()) resources[kv.key()] = kv.value();
  result["resources"] = resources;
  writeJson(args, result);
  return 0;
}

std::vector<std::string> splitWords(const std::string& s) {
  std::stringstream ss(s);
  std::vector<std::string> out;
  for (std::string w; ss >> w;) out.push_back(w);
  return out;
}

/// Starts the relay service from its command template ("{port}" replaced); waits for the port.
std::unique_ptr<Child> startRelay(const std::string& cmd, int port) {
  auto words = splitWords(cmd);
  bool hasPort = false;
  for (auto& w : words) {
    if (auto at = w.find("{port}"); at != std::string::npos) {
      w.replace(at, 6, std::to_string(port));
      hasPort = true;
    }
  }
  if (!hasPort) throw std::runtime_error("--relay-cmd must contain {port}");
  // The service logs every join and leave; thousands of rooms would drown the harness's output.
  auto child = std::make_unique<Child>(words, std::vector<std::string>{}, false, true);
  for (int i = 0; i < 2000 && !canConnect(port); ++i) usleep(5000);
  if (!canConnect(port)) throw std::runtime_error("relay service did not listen on " + std::to_string(port));
  return child;
}

/// Idle rooms: a host and a phone in each, on a fresh relay; memory per room and idle CPU.
json::object roomRuns(const Args& args, const std::string& self) {
  const long limit = raiseFileLimit();
  long rooms = num(args, "rooms", 10000);
  // The relay holds two sockets per room; leave room for its own descriptors.
  const long fit = (limit - 100) / 2;
  if (rooms > fit) {
    std::fprintf(stderr, "open-file limit %ld: %ld rooms instead of %ld\n", limit, fit, rooms);
    rooms = fit;
  }
  const long idleSeconds = num(args, "idle-seconds", 60);
  const int port = freeLoopbackPort();
  auto relay = startRelay(need(args, "relay-cmd"), port);
  pause(1000);
  const ProcStats empty = readProcStats(relay->pid());
  std::vector<std::unique_ptr<Child>> crowds;
  long opened = 0;
  for (const char* role : {"host", "phone"}) {
    crowds.push_back(std::make_unique<Child>(
        std::vector<std::string>{self, "crowd", "--port", std::to_string(port), "--role", role, "--first", "0",
                                 "--rooms", std::to_string(rooms), "--in-flight", "64"},
        std::vector<std::string>{}, true));
    auto ready = crowds.back()->waitForLine("ready", 600000);
    if (!ready) throw std::runtime_error(std::string("crowd of ") + role + "s did not finish");
    std::fprintf(stderr, "%ss: %s\n", role, ready->c_str());
    opened += std::stol(splitWords(*ready)[1]);
  }
  pause(2000);
  const ProcStats full = readProcStats(relay->pid());
  pause(static_cast<int>(idleSeconds * 1000));
  const ProcStats later = readProcStats(relay->pid());
  crowds.clear();
  relay->stop();
  const double perRoom = static_cast<double>(full.rssKiB - empty.rssKiB) * 1024.0 / static_cast<double>(rooms);
  std::fprintf(stderr, "%ld rooms: %.0f bytes per room, %.1f ms CPU over %ld s\n", rooms, perRoom,
               static_cast<double>(later.cpuNs - full.cpuNs) / 1e6, idleSeconds);
  return json::object{{"rooms", rooms},
                      {"connections_opened", opened},
                      {"rss_empty_kib", empty.rssKiB},
                      {"rss_full_kib", full.rssKiB},
                      {"bytes_per_room", perRoom},
                      {"idle_seconds", idleSeconds},
                      {"idle_cpu_ms", static_cast<double>(later.cpuNs - full.cpuNs) / 1e6},
                      {"idle_wakeups", later.wakeups - full.wakeups},
                      {"threads", full.threads}};
}

/// Sends one message at a time until a record comes back through the relay, then settles.
void awaitForwarding(Target& t) {
  for (int i = 0; i < 100; ++i) {
    const std::size_t before = t.tap->count();
    t.sender->send(kMoves[0]);
    if (t.tap->waitFor(before + 1, 200)) {
      pause(500);
      return;
    }
  }
  throw std::runtime_error("nothing came through the relay");
}

int runRelay(const Args& args, const std::string& self) {
  json::object result;
  // Rooms only: the relay service alone, without a program dialling it.
  if (num(args, "rooms-only", 0) != 0) {
    result["rooms"] = roomRuns(args, self);
    writeJson(args, result);
    return 0;
  }
  const std::string verdalo = need(args, "verdalo");
  const std::size_t burst = static_cast<std::size_t>(num(args, "burst", 50000));
  const int relayPort = freeLoopbackPort();
  auto relay = startRelay(need(args, "relay-cmd"), relayPort);

  RecordTap tap(fifoPath("relay"), 1000000);
  Program program = startVerdalo(verdalo, tap.path(),
                                 {"-remote", "-relay", "ws://127.0.0.1:" + std::to_string(relayPort)});
  if (program.room.empty()) throw std::runtime_error("no room code in the banner");
  // The pairing token is not in a remote banner; the host page's status document has it.
  std::string status;
  for (int i = 0; i < 300; ++i) {
    status = httpGet(program.port, "/host/status");
    if (status.find("\"remoteConnected\":true") != std::string::npos) break;
    pause(50);
  }
  if (status.find("\"remoteConnected\":true") == std::string::npos) throw std::runtime_error("relay link not up");
  program.token = after(status, "\"token\":\"", "\"");

  WsSender phone(relayPort, "/ws?k=" + program.room + "&role=phone");
  WsSender direct(program.port, "/ws?k=" + program.token);
  Target directT{"direct", &direct, &tap, program.child->pid()};
  Target relayT{"relay", &phone, &tap, relay->pid()};
  awaitForwarding(relayT);
  warmUp(directT, 5000);
  warmUp(relayT, 5000);

  std::vector<pid_t> timed{getpid(), program.child->pid(), relay->pid()};
  result["realtime"] = realtimeFor(timed, true, args);
  repeatedSweep(directT, relayT, rateList(args, "250,2000"), num(args, "repeats", 1), args, result);
  realtimeFor(timed, false, args);
  result["sustained"] = rateRuns(directT, relayT, burst, static_cast<int>(num(args, "rounds", 10)));
  result["relay_rss_kib"] = readProcStats(relay->pid()).rssKiB;
  program.child->stop();
  relay->stop();
  if (num(args, "rooms", 10000) > 0) result["rooms"] = roomRuns(args, self);
  writeJson(args, result);
  return 0;
}

}  // namespace
}  // namespace verdalo::bench

int main(int argc, char** argv) {
  using namespace verdalo::bench;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s lan|relay|crowd --option value ...\n", argv[0]);
    return 2;
  }
  // Sleeps end on time: the pacing of messages relies on it.
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  try {
    const Args args = parseArgs(argc, argv);
    const std::string mode = argv[1];
    if (mode == "lan") return runLan(args);
    if (mode == "relay") {
      char exe[4096];
      const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
      return runRelay(args, n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string(argv[0]));
    }
    if (mode == "crowd") {
      raiseFileLimit();
      return runCrowd(static_cast<int>(num(args, "port", 0)), need(args, "role"), static_cast<int>(num(args, "first", 0)),
                      static_cast<int>(num(args, "rooms", 1)), static_cast<int>(num(args, "in-flight", 64)));
    }
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "e2e_bench: %s\n", e.what());
    return 1;
  }
}
