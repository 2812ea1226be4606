// A host's queue of phone messages, as a table: which phone is closed, what stays queued, and
// that the order of what stays is kept.
#include "relay_service/rooms/host_queue.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace verdalo::relay_service {
namespace {

/// A phone as the queue sees it; the queue names it, it is never called.
struct Phone : MessageSender {
  explicit Phone(char n) : name(n) {}
  void flooded() override { ADD_FAILURE() << "the queue closes no one itself"; }
  char name;
};

/// One step: 'p' pushes a message of `bytes` payload bytes from `from` ('-' for none, as the
/// join notice); 'w' starts writing the next message, whose id must be `id`; 'f' finishes the
/// write; 'd' drops what waits, `bytes` of them. `closed` lists the phones a push closes.
struct Step {
  char op;
  char from = '-';
  std::size_t bytes = 0;
  std::string closed = "";
  std::string id = "";
};

struct Case {
  const char* what;
  std::size_t maxBytes;
  std::vector<Step> steps;
  std::string queued;  ///< ids left in the queue, in order ("A1 B2"), the one being written first
};

TEST(HostQueue, Table) {
  // Every message counts its payload plus 64 bytes.
  static_assert(kQueueOverheadBytes == 64);
  const Case cases[] = {
      {"under the limit everything waits, in order", 1000,
       {{'p', 'A', 100}, {'p', 'B', 100}, {'p', 'A', 100}, {'p', '-', 10}}, "A1 B2 A3 -4"},
      {"the phone holding most is closed and loses what waits; the others keep theirs", 500,
       {{'p', 'A', 100}, {'p', 'B', 50}, {'p', 'A', 100}, {'p', 'A', 100, "A"}}, "B2"},
      {"the incoming message counts for its sender: a small sender tips itself over", 300,
       {{'p', 'B', 100}, {'p', 'A', 10}, {'p', 'A', 100, "A"}}, "B1"},
      {"the biggest holder goes even when another phone's message tips the limit", 300,
       {{'p', 'A', 150}, {'p', 'B', 10}, {'p', 'B', 10, "A"}}, "B2 B3"},
      {"the message being written is not counted and stays", 300,
       {{'p', 'A', 200}, {'w', '-', 0, "", "A1"}, {'p', 'A', 200}, {'p', 'B', 10, "A"}}, "A1 B3"},
      {"one message, however large, may always wait", 100,
       {{'p', 'A', 5000}, {'w', '-', 0, "", "A1"}, {'p', 'B', 5000}}, "A1 B2"},
      {"join notices close no one among themselves", 100,
       {{'p', '-', 50}, {'p', '-', 50}, {'p', '-', 50}}, "-1 -2 -3"},
      {"a phone closed once is closed again only when it holds most again", 500,
       {{'p', 'A', 200}, {'p', 'B', 100}, {'p', 'C', 10, "A"}, {'p', 'A', 10}, {'p', 'C', 10}}, "B2 C3 A4 C5"},
      {"writes go in order and finishing one lets the next start", 1000,
       {{'p', 'A', 1}, {'p', 'B', 1}, {'p', 'A', 1}, {'w', '-', 0, "", "A1"}, {'w', '-', 0, "", ""},
        {'f'}, {'w', '-', 0, "", "B2"}},
       "B2 A3"},
      {"dropping what waits keeps the message being written", 1000,
       {{'p', 'A', 1}, {'p', 'B', 1}, {'p', 'C', 1}, {'w', '-', 0, "", "A1"}, {'d', '-', 2}}, "A1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostQueue q(c.maxBytes);
    std::map<char, std::shared_ptr<Phone>> phones;
    std::map<const RelayMessage*, std::string> ids;
    int next = 0;
    for (const Step& s : c.steps) {
      switch (s.op) {
        case 'p': {
          auto m = std::make_shared<RelayMessage>();
          m->payload.assign(s.bytes, 'x');
          if (s.from != '-') {
            auto& p = phones[s.from];
            if (!p) p = std::make_shared<Phone>(s.from);
            m->sender = p;
          }
          ids[m.get()] = std::string(1, s.from) + std::to_string(++next);
          std::string closed;
          for (const auto& sender : q.push(m)) closed += static_cast<Phone&>(*sender).name;
          EXPECT_EQ(closed, s.closed) << "push " << ids[m.get()];
          break;
        }
        case 'w': {
          auto m = q.startWrite();
          EXPECT_EQ(m ? ids[m.get()] : "", s.id);
          break;
        }
        case 'f': q.finishWrite(); break;
        case 'd': EXPECT_EQ(q.dropWaiting(), s.bytes); break;
      }
      EXPECT_LE(q.waitingBytes(), std::max<std::size_t>(c.maxBytes, 5000 + kQueueOverheadBytes));
    }
    std::string queued;
    for (const auto& m : q.messages()) queued += (queued.empty() ? "" : " ") + ids[m.get()];
    EXPECT_EQ(queued, c.queued);
    std::size_t bytes = 0;
    for (std::size_t i = q.writing() ? 1 : 0; i < q.messages().size(); ++i) {
      bytes += q.messages()[i]->payload.size() + kQueueOverheadBytes;
    }
    EXPECT_EQ(q.waitingBytes(), bytes) << "the byte count follows what waits";
  }
}

}  // namespace
}  // namespace verdalo::relay_service
