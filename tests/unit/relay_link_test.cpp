// The relay link in process: a real server record and relay runner with shortened durations,
// dialling small relay stand-ins on loopback, with a device that records every input call.
// CTest labels: tsan
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/language.h"
#include "relay/relay_link.h"
#include "server/server.h"
#include "unit/relay_rig.h"
#include "unit/server_probe.h"
#include "unit/stub_relay.h"

namespace verdalo::relay {
namespace {

using namespace std::chrono_literals;
using server::Server;
using server::ServerProbe;
using test_support::StubRelay;
using Clock = std::chrono::steady_clock;

using test_support::RecordingDevice;
using test_support::Rig;
using test_support::kPause;
using test_support::kBudget;
using test_support::kWait;

// Durations of the program are bounded from below by a time stamped before their start and one
// stamped after their end, each where that order is certain: on the test's thread before it acts,
// on the stub's thread before it answers or after it has observed (see StubRelay::Conn), on the
// recording device as the program calls it. A late thread then only lengthens what is measured.

std::string base(int port, const std::string& path = "") {
  return "ws://127.0.0.1:" + std::to_string(port) + path;
}

/// A loopback port on which nothing listens (bound once, then released).
int closedPort() {
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::acceptor a(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

/// Standard error goes to a file while this lives; lines() reads back what was written so far.
class StderrToFile {
 public:
  StderrToFile()
      : path_(std::filesystem::temp_directory_path() /
              ("verdalo_relay_link_stderr_" + std::to_string(getpid()) + ".txt")) {
    std::fflush(stderr);
    saved_ = dup(2);
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    dup2(fd, 2);
    close(fd);
  }
  ~StderrToFile() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    std::filesystem::remove(path_);
  }
  std::vector<std::string> lines() const {
    std::ifstream in(path_);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  std::filesystem::path path_;
  int saved_ = -1;
};

TEST(RelayLink, EachReasonForFailedDialsIsLoggedOnceNotOncePerDial) {
  verdalo::base::setLanguage(verdalo::base::Language::kZh);
  const int port = closedPort();
  StderrToFile log;
  std::vector<std::string> lines;
  {
    Rig rig(base(port));
    rig.server->SetRemote(true);
    // Refused dials, one per pause: the reason is logged at the first and not again.
    for (const auto end = Clock::now() + kWait; log.lines().empty() && Clock::now() < end;) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(log.lines().empty()) << "the first refused dial is logged";
    std::this_thread::sleep_for(kPause * 4);
    // A relay that answers 200 instead of switching protocols: a new reason, logged once more.
    StubRelay relay(StubRelay::Mode::Answer200, static_cast<unsigned short>(port));
    ASSERT_TRUE(relay.waitAccepted(4, kWait));  // three refused upgrades have been handled
    lines = log.lines();
  }
  const std::regex stamp(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
  const struct {
    const char* start;  // the message after the time stamp begins with this
    const char* part;   // and contains this
  } want[] = {
      {"中继连接失败: connect: ", "refused"},
      {"中继连接失败: upgrade: ", "(status 200)"},
  };
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  ASSERT_EQ(lines.size(), std::size(want)) << all;
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(lines[i]);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(lines[i], m, stamp));
    const std::string message = lines[i].substr(m.length());
    EXPECT_EQ(message.rfind(want[i].start, 0), 0u);
    EXPECT_NE(message.find(want[i].part), std::string::npos);
  }
}

TEST(RelayLink, RefusedDialsAreRetriedUntilTheRelayAppears) {
  const int port = closedPort();
  Rig rig(base(port));
  rig.server->SetRemote(true);
  EXPECT_TRUE(rig.remote());
  std::this_thread::sleep_for(kPause * 4);
  EXPECT_FALSE(rig.linked());
  EXPECT_EQ(rig.device->count("CursorPos"), 0u);

  StubRelay relay(StubRelay::Mode::Upgrade, static_cast<unsigned short>(port));
  ASSERT_TRUE(relay.waitUpgraded(0, kWait));
  ASSERT_TRUE(rig.waitLinked(true));
  EXPECT_EQ(relay.conns().size(), 1u);
  EXPECT_EQ(rig.device->count("CursorPos"), 1u);
}

TEST(RelayLink, AHangingRelayIsGivenUpAtTheBudgetThenRedialledAfterThePause) {
  constexpr auto budget = 700ms;
  StubRelay relay(StubRelay::Mode::Hang);
  Rig rig(base(relay.port()), budget);
  const auto switchedOn = Clock::now();  // before the first dial begins
  rig.server->SetRemote(true);
  ASSERT_TRUE(relay.waitAccepted(2, kWait));
  ASSERT_TRUE(relay.waitEnded(0, kWait));
  const auto c = relay.conns();
  // The first dial is given up no sooner than one budget after it began...
  EXPECT_GE(*c[0].endedAt - switchedOn, budget);
  // ...and the next dial waits the whole pause after that.
  EXPECT_GE(c[1].acceptedAt - switchedOn, budget + kPause);
  EXPECT_FALSE(rig.linked());
  EXPECT_TRUE(rig.remote());
}

TEST(RelayLink, AnAnswerOtherThan101FailsAndIsRetriedEveryPause) {
  StubRelay relay(StubRelay::Mode::Answer200);
  // A relay base with a port, a path prefix and trailing slashes.
  Rig rig(base(relay.port(), "/base//"));
  rig.server->SetRemote(true);
  ASSERT_TRUE(relay.waitUntil([](const auto& c) { return c.size() >= 3 && !c[2].target.empty(); }, kWait));
  const auto c = relay.conns();
  const std::string want = "/base/ws?k=" + ServerProbe::roomCode(*rig.server) + "&role=host";
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(c[i].requestText);
    EXPECT_EQ(c[i].target, want);
    EXPECT_NE(c[i].requestText.find("Host: 127.0.0.1:" + std::to_string(relay.port()) + "\r\n"),
              std::string::npos);
    EXPECT_EQ(c[i].requestText.find("Origin:"), std::string::npos);
    EXPECT_EQ(c[i].requestText.find("Sec-WebSocket-Protocol:"), std::string::npos);
    EXPECT_EQ(c[i].requestText.find("Sec-WebSocket-Extensions:"), std::string::npos);
    EXPECT_EQ(c[i].requestText.find("Cookie:"), std::string::npos);
  }
  // Each dial comes a whole pause after the 200 that failed the one before it.
  EXPECT_GE(c[1].acceptedAt - *c[0].answeredAt, kPause);
  EXPECT_GE(c[2].acceptedAt - *c[1].answeredAt, kPause);
  EXPECT_FALSE(rig.linked());
  EXPECT_EQ(rig.device->count("CursorPos"), 0u);
}

TEST(RelayLink, AnAddressThatIsNotWebSocketIsAFailedDialRetriedForever) {
  StubRelay relay(StubRelay::Mode::Upgrade);
  Rig rig("http://127.0.0.1:" + std::to_string(relay.port()));
  rig.server->SetRemote(true);
  std::this_thread::sleep_for(kPause * 5);
  EXPECT_TRUE(relay.conns().empty());
  EXPECT_TRUE(rig.remote());
  EXPECT_FALSE(rig.linked());
}

TEST(RelayLink, MessagesAreDispatchedAndALostLinkReleasesButtonsAndRedials) {
  StubRelay relay(StubRelay::Mode::Upgrade);
  Rig rig(base(relay.port()));
  rig.device->setPointer(100, 100);
  rig.server->SetRemote(true);
  ASSERT_TRUE(relay.waitUpgraded(0, kWait));
  ASSERT_TRUE(rig.waitLinked(true));
  ASSERT_TRUE(relay.send(0, R"({"t":"move","dx":5,"dy":-2})"));
  ASSERT_TRUE(rig.device->waitFor("MoveAbs(105,98)"));
  ASSERT_TRUE(relay.send(0, R"({"t":"down"})"));
  ASSERT_TRUE(rig.device->waitFor("LeftDown"));
  EXPECT_EQ(rig.device->count("LeftUp"), 0u);

  rig.device->setPointer(300, 400);
  const auto dropped = Clock::now();
  ASSERT_TRUE(relay.dropTransport(0));
  ASSERT_TRUE(rig.device->waitFor("RightUp"));
  ASSERT_TRUE(rig.waitLinked(false));
  {
    auto n = rig.device->names();
    auto up = std::find(n.begin(), n.end(), "LeftUp");
    ASSERT_NE(up, n.end());
    EXPECT_EQ(std::next(up) != n.end() ? *std::next(up) : "", "RightUp");
  }

  ASSERT_TRUE(relay.waitUpgraded(1, kWait));
  ASSERT_TRUE(rig.waitLinked(true));
  EXPECT_GE(relay.conns()[1].acceptedAt - dropped, kPause);
  // The virtual cursor was read again when the new link came up.
  EXPECT_EQ(rig.device->count("CursorPos"), 2u);
  ASSERT_TRUE(relay.send(1, R"({"t":"move","dx":1,"dy":1})"));
  ASSERT_TRUE(rig.device->waitFor("MoveAbs(301,401)"));
  // A join notice re-reads the pointer without touching the link.
  ASSERT_TRUE(relay.send(1, R"({"t":"phone_joined"})"));
  ASSERT_TRUE(rig.device->waitFor("CursorPos", 3));
  EXPECT_TRUE(rig.linked());
}

TEST(RelayLink, PingsKeepALinkToAnsweringRelayUpAndASilentRelayIsDropped) {
  // Answering relay: pings every 100 ms, deadline 800 ms; the link outlives many deadlines.
  {
    StubRelay relay(StubRelay::Mode::Upgrade);
    Rig rig(base(relay.port()), kBudget, [](server::ServerOptions& o) {
      o.pingPeriod = 100ms;
      o.readDeadline = 800ms;
    });
    rig.server->SetRemote(true);
    ASSERT_TRUE(relay.waitUpgraded(0, kWait));
    std::this_thread::sleep_for(2500ms);
    const auto c = relay.conns();
    EXPECT_EQ(c.size(), 1u);
    EXPECT_FALSE(c[0].endedAt.has_value());
    ASSERT_GE(c[0].pingsSeen.size(), 3u);
    EXPECT_EQ(c[0].pingsSeen[0], "");
    EXPECT_TRUE(rig.linked());
  }
  // Silent relay: no pong ever comes, so the link drops at the read deadline and is redialled.
  {
    StubRelay relay(StubRelay::Mode::Silent);
    Rig rig(base(relay.port()), kBudget, [](server::ServerOptions& o) {
      o.pingPeriod = 100ms;
      o.readDeadline = 800ms;
    });
    rig.server->SetRemote(true);
    ASSERT_TRUE(relay.waitUpgraded(0, kWait));
    ASSERT_TRUE(relay.waitEnded(0, kWait));
    const auto c = relay.conns();
    // The read deadline runs from the link's start, which follows the stub's 101.
    EXPECT_GE(*c[0].endedAt - *c[0].answeredAt, 800ms);
    // The lost link's buttons are released before the pause begins and the next link reads the
    // pointer after it: both ends of the pause stamped by the device as the program calls it.
    const auto released = rig.device->waitFor("RightUp");
    ASSERT_TRUE(released);
    ASSERT_TRUE(relay.waitUpgraded(1, kWait));
    const auto relinked = rig.device->waitFor("CursorPos", 2);
    ASSERT_TRUE(relinked);
    EXPECT_GE(*relinked - *released, kPause);
  }
}

TEST(RelayLink, SwitchingOffWhileLinkedClosesAtOnceAndDoesNotRedial) {
  StubRelay relay(StubRelay::Mode::Upgrade);
  Rig rig(base(relay.port()));
  rig.server->SetRemote(true);
  ASSERT_TRUE(relay.waitUpgraded(0, kWait));
  ASSERT_TRUE(rig.waitLinked(true));
  rig.server->SetRemote(false);
  EXPECT_FALSE(rig.linked());  // false as soon as the call has returned
  EXPECT_FALSE(rig.remote());
  ASSERT_TRUE(relay.waitEnded(0, kWait));
  ASSERT_TRUE(rig.device->waitFor("RightUp"));
  std::this_thread::sleep_for(kPause * 4);
  EXPECT_EQ(relay.conns().size(), 1u);
  // Asking for the current state does nothing.
  rig.server->SetRemote(false);
  EXPECT_EQ(relay.conns().size(), 1u);
}

TEST(RelayLink, ALateDialOfAStoppedTaskNeverBecomesTheLink) {
  StubRelay relay(StubRelay::Mode::HoldFirst);
  // The held dial must still be within its budget when it is released.
  Rig rig(base(relay.port()), 60s);
  rig.server->SetRemote(true);
  ASSERT_TRUE(relay.waitUntil([](const auto& c) { return !c.empty() && !c[0].target.empty(); }, kWait));
  // Off and on again while the first task's handshake is held by the relay.
  rig.server->SetRemote(false);
  rig.server->SetRemote(true);
  ASSERT_TRUE(relay.waitUpgraded(1, kWait));
  ASSERT_TRUE(rig.waitLinked(true));
  EXPECT_EQ(rig.device->count("CursorPos"), 1u);

  relay.release();
  ASSERT_TRUE(relay.waitUpgraded(0, kWait));
  ASSERT_TRUE(relay.waitEnded(0, kWait));  // the stopped task closed its late link at once
  EXPECT_FALSE(relay.conns()[1].endedAt.has_value());
  EXPECT_TRUE(rig.linked());
  EXPECT_EQ(rig.device->count("CursorPos"), 1u);
  EXPECT_EQ(rig.device->count("LeftUp"), 0u);  // it touched no button
  ASSERT_TRUE(relay.send(1, R"({"t":"click"})"));
  ASSERT_TRUE(rig.device->waitFor("ClickLeft"));
  // The old task does not dial again.
  std::this_thread::sleep_for(kPause * 3);
  EXPECT_EQ(relay.conns().size(), 2u);
}

TEST(RelayLink, FlappingLeavesExactlyOneCurrentLink) {
  StubRelay relay(StubRelay::Mode::Upgrade);
  Rig rig(base(relay.port()));
  for (int i = 0; i < 40; ++i) {
    rig.server->SetRemote(true);
    rig.server->SetRemote(true);  // a second call asks for the current state: nothing
    rig.server->SetRemote(false);
  }
  rig.server->SetRemote(true);
  ASSERT_TRUE(rig.waitLinked(true));
  auto openLinks = [](const std::vector<StubRelay::Conn>& c) {
    return std::count_if(c.begin(), c.end(), [](const auto& x) { return x.upgradedAt && !x.endedAt; });
  };
  // Every stopped task closes the link it made late: one link stays open, no handshake is
  // under way.
  ASSERT_TRUE(relay.waitUntil([&](const auto& c) {
    return openLinks(c) == 1 &&
           std::all_of(c.begin(), c.end(), [](const auto& x) { return x.upgradedAt || x.endedAt; });
  }, kWait)) << openLinks(relay.conns()) << " links open";
  EXPECT_TRUE(rig.linked());
  EXPECT_TRUE(ServerProbe::relayConn(*rig.server) != nullptr);
  EXPECT_TRUE(ServerProbe::relayStop(*rig.server) != nullptr);
  const auto before = relay.conns().size();
  // What must not happen can only be watched for a while: no further dials, still one link.
  std::this_thread::sleep_for(kPause * 3);
  EXPECT_EQ(relay.conns().size(), before);  // a steady link: no further dials
  EXPECT_EQ(openLinks(relay.conns()), 1);
  rig.server->SetRemote(false);
  ASSERT_TRUE(relay.waitUntil([](const auto& c) {
    return std::none_of(c.begin(), c.end(), [](const auto& x) { return x.upgradedAt && !x.endedAt; });
  }, kWait));
}

// A task ends only by its stop signal: switched off while linked, in the pause after a lost link,
// or during a dial. Each time the runner then runs out of work by itself and no link is left
// alive; LeakSanitizer, in the sanitizer build, checks that nothing else is left either.
TEST(RelayLink, ATaskEndedByItsStopFreesEveryLinkItHad) {
  StubRelay relay(StubRelay::Mode::Upgrade);
  Rig rig(base(relay.port()));
  auto current = [&] { return std::weak_ptr<server::ControlConnection>(ServerProbe::relayConn(*rig.server)); };
  rig.server->SetRemote(true);
  ASSERT_TRUE(rig.waitLinked(true));
  const auto lost = current();
  ASSERT_TRUE(relay.dropTransport(0));
  ASSERT_TRUE(rig.device->waitFor("RightUp"));
  ASSERT_TRUE(relay.waitUpgraded(1, kWait));
  ASSERT_TRUE(rig.waitLinked(true));
  const auto last = current();
  rig.server->SetRemote(false);
  ASSERT_TRUE(rig.runner->finish(kWait));
  EXPECT_TRUE(lost.expired());
  EXPECT_TRUE(last.expired());
  EXPECT_TRUE(relay.waitEnded(1, kWait));
}

TEST(RelayLink, ATaskStoppedInThePauseOrDuringADialEndsAndLeavesNoWork) {
  // In the pause after a lost link (a long pause, so the stop surely comes within it).
  {
    StubRelay relay(StubRelay::Mode::Upgrade);
    Rig rig(base(relay.port()), kBudget, [](server::ServerOptions& o) { o.relayPause = 60s; });
    rig.server->SetRemote(true);
    ASSERT_TRUE(rig.waitLinked(true));
    ASSERT_TRUE(relay.dropTransport(0));
    ASSERT_TRUE(rig.device->waitFor("RightUp"));
    rig.server->SetRemote(false);
    ASSERT_TRUE(rig.runner->finish(kWait));  // the pause was cut short
    EXPECT_EQ(relay.conns().size(), 1u);
  }
  // During a dial to a relay that never answers: the dial ends at its budget, then the task.
  {
    StubRelay relay(StubRelay::Mode::Hang);
    Rig rig(base(relay.port()), 700ms);
    rig.server->SetRemote(true);
    ASSERT_TRUE(relay.waitAccepted(1, kWait));
    rig.server->SetRemote(false);
    ASSERT_TRUE(rig.runner->finish(kWait));
    EXPECT_TRUE(relay.waitEnded(0, kWait));
    EXPECT_EQ(relay.conns().size(), 1u);
    EXPECT_FALSE(rig.linked());
  }
}

}  // namespace
}  // namespace verdalo::relay
