// Query values, header lookup, and the plain-text error and file answer forms.
#include <gtest/gtest.h>

#include <algorithm>

#include "protocol/http_types.h"

using namespace verdalo::protocol;

namespace {

// The key is percent-decoded before it is compared, so %6b matches k, and the match is whole and
// case-sensitive, so kk and K miss. In k=%zz&k=abc the first pair fails to decode and is passed
// over, which lets the second supply abc. A missing key and a key without a value both give an
// empty string.
TEST(HttpTypes, FirstQueryValue) {
  struct Case {
    std::string query, expected;
  };
  const Case cases[] = {
      {"k=abc", "abc"},
      {"k=abc&k=def", "abc"},
      {"role=phone&k=abc", "abc"},
      {"x=%zz&k=abc", "abc"},        // a malformed pair does not hide the others
      {"k=%zz&k=abc", "abc"},
      {"k=a%62c", "abc"},
      {"k=a+b", "a b"},
      {"%6b=abc", "abc"},
      {"k", ""},
      {"k=", ""},
      {"kk=abc", ""},
      {"", ""},
      {"K=abc", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(firstQueryValue(c.query, "k"), c.expected) << c.query;
}

TEST(HttpTypes, TextErrorForm) {
  auto r = textError(403, "bad token");
  EXPECT_EQ(r.status, 403u);
  EXPECT_EQ(r.body, "bad token\n");
  using H = std::vector<std::pair<std::string, std::string>>;
  // Comparing whole vectors pins the order and the absence of extra headers, not just the presence
  // of these two.
  EXPECT_EQ(r.headers, (H{{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}}));
}

TEST(HttpTypes, FileAnswerForm) {
  using H = std::vector<std::pair<std::string, std::string>>;
  auto page = fileAnswer("<p>x</p>", "text/html; charset=utf-8", true);
  EXPECT_EQ(page.status, 200u);
  EXPECT_EQ(page.body, "<p>x</p>");
  // Passing true puts Cache-Control ahead of Content-Type; with false, below, Content-Type stands
  // alone.
  EXPECT_EQ(page.headers, (H{{"Cache-Control", "no-store"}, {"Content-Type", "text/html; charset=utf-8"}}));
  auto script = fileAnswer("", "text/javascript; charset=utf-8", false);
  EXPECT_EQ(script.status, 200u);
  EXPECT_EQ(script.body, "");
  EXPECT_EQ(script.headers, (H{{"Content-Type", "text/javascript; charset=utf-8"}}));
}

/// A header entry with the value() of a parsed message's entry.
struct Entry {
  int name;
  std::string text;
  // The view borrows from text, so it is valid only while the entry lives.
  std::string_view value() const { return text; }
};

/// The find/end shape of a parsed message's headers.
struct Headers {
  std::vector<Entry> fields;
  const Entry* find(int name) const {
    // Both bounds are raw pointers, so a miss returns exactly end(), which is what a caller
    // compares against.
    return std::find_if(fields.data(), end(), [&](const Entry& e) { return e.name == name; });
  }
  const Entry* end() const { return fields.data() + fields.size(); }
};

TEST(HttpTypes, HeaderValue) {
  const Headers h{{{1, "websocket"}, {2, ""}}};
  EXPECT_EQ(headerValue(h, 1), std::optional<std::string_view>("websocket"));
  EXPECT_EQ(headerValue(h, 2), std::optional<std::string_view>(""));  // present but empty
  EXPECT_EQ(headerValue(h, 3), std::nullopt);
}

}  // namespace
