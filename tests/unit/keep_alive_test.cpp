// The keep-alive shared by the phone channel and the relay link, on a real Asio timer queue
// with short durations: when pings go out, what ends them, and what the read deadline does.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "transport/keep_alive.h"

namespace verdalo::transport {
namespace {

namespace net = boost::asio;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/// A keep-alive whose pings are recorded and answered as the test says.
struct Rig {
  enum class Answer { Written, Failed, Late };

  net::io_context ioc;
  KeepAliveTimings timings;
  Answer answer = Answer::Written;
  int pings = 0;
  int silences = 0;
  Clock::time_point started = Clock::now();
  Clock::time_point firstPing{};
  Clock::time_point silentAt{};
  int pingsAtSilence = -1;
  net::steady_timer late{ioc};  ///< reports a late ping written
  std::shared_ptr<KeepAlive> keepAlive;

  explicit Rig(KeepAliveTimings t) : timings(t) {
    keepAlive = KeepAlive::make(ioc.get_executor(), timings, [this] {
      if (silences++ == 0) {
        silentAt = Clock::now();
        pingsAtSilence = pings;
      }
      keepAlive->stop();
    });
  }

  void start() {
    keepAlive->moveReadDeadline();
    keepAlive->startPings([this](KeepAlive::PingDone done) {
      if (pings++ == 0) firstPing = Clock::now();
      switch (answer) {
        case Answer::Written: net::post(ioc, [done] { done({}); }); break;
        case Answer::Failed: net::post(ioc, [done] { done(net::error::broken_pipe); }); break;
        case Answer::Late:
          late.expires_after(2 * timings.pingWriteDeadline);
          late.async_wait([done](boost::system::error_code) { done({}); });
          break;
      }
    });
  }

  /// Runs the timer queue for d, then stops everything.
  void runFor(Clock::duration d) {
    net::steady_timer end(ioc, d);
    end.async_wait([this](boost::system::error_code) { keepAlive->stop(); });
    ioc.run();
  }
};

TEST(KeepAlive, PingsEachPeriodAndTheDeadlineEndsASilentPeer) {
  Rig rig({.pingPeriod = 40ms, .readDeadline = 400ms, .pingWriteDeadline = 5000ms});
  rig.start();
  rig.runFor(1500ms);
  EXPECT_EQ(rig.silences, 1);  // no pong ever came
  EXPECT_GE(rig.firstPing - rig.started, 40ms);  // the first ping waits one whole period
  EXPECT_GE(rig.silentAt - rig.started, 400ms);
  EXPECT_GE(rig.pingsAtSilence, 3);   // pinged all along until the deadline,
  EXPECT_LE(rig.pingsAtSilence, 10);  // at most one per period,
  EXPECT_EQ(rig.pings, rig.pingsAtSilence);  // and not after the end
}

TEST(KeepAlive, PongsMoveTheDeadline) {
  Rig rig({.pingPeriod = 10000ms, .readDeadline = 300ms, .pingWriteDeadline = 5000ms});
  rig.start();
  // A pong every 100 ms up to 900 ms: three read deadlines long, each moved before it passed.
  int pongs = 0;
  net::steady_timer pong(rig.ioc);
  std::function<void()> next = [&] {
    pong.expires_after(100ms);
    pong.async_wait([&](boost::system::error_code ec) {
      if (ec || ++pongs > 9) return;
      rig.keepAlive->moveReadDeadline();
      next();
    });
  };
  next();
  rig.runFor(1800ms);
  EXPECT_EQ(pongs, 10);
  EXPECT_EQ(rig.silences, 1);
  EXPECT_GE(rig.silentAt - rig.started, 900ms + 300ms);  // only after the last pong's deadline
}

TEST(KeepAlive, APongDueBeforeTheDeadlineCountsWhenTheThreadRunsLate) {
  // The thread is held up past both the pong's time and the deadline (a loaded machine). When it
  // runs again the pong, due first, moves the deadline; the deadline that has just passed with it
  // must not end a peer that answered in time.
  Rig rig({.pingPeriod = 10000ms, .readDeadline = 300ms, .pingWriteDeadline = 5000ms});
  rig.start();
  net::steady_timer pong(rig.ioc, 100ms);
  pong.async_wait([&](boost::system::error_code ec) {
    if (!ec) rig.keepAlive->moveReadDeadline();
  });
  net::post(rig.ioc, [] { std::this_thread::sleep_for(500ms); });
  rig.runFor(700ms);
  EXPECT_EQ(rig.silences, 0);
}

TEST(KeepAlive, WhatEndsThePings) {
  struct Case {
    Rig::Answer answer;
    const char* what;
  };
  for (const Case& c : {Case{Rig::Answer::Failed, "a failed ping"},
                        Case{Rig::Answer::Late, "a ping not written in time"}}) {
    Rig rig({.pingPeriod = 30ms, .readDeadline = 10000ms, .pingWriteDeadline = 50ms});
    rig.answer = c.answer;
    rig.start();
    rig.runFor(600ms);
    EXPECT_EQ(rig.pings, 1) << c.what;
    EXPECT_EQ(rig.silences, 0) << c.what;  // the read deadline is left to decide
  }
}

TEST(KeepAlive, StopEndsEverything) {
  Rig rig({.pingPeriod = 30ms, .readDeadline = 100ms, .pingWriteDeadline = 50ms});
  rig.start();
  rig.keepAlive->stop();
  rig.keepAlive->moveReadDeadline();  // a late pong after the end changes nothing
  rig.runFor(400ms);
  EXPECT_EQ(rig.pings, 0);
  EXPECT_EQ(rig.silences, 0);
}

}  // namespace
}  // namespace verdalo::transport
