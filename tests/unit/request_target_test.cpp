// Request targets as a table: target text to decoded path, raw query and authority, or refusal.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "protocol/request_target.h"
#include "unit/printable.h"

using verdalo::protocol::parseRequestTarget;
using verdalo::test_support::printable;

namespace {

struct TargetCase {
  std::string target;
  bool ok;
  std::string path, query;
  std::optional<std::string> authority;
};

TEST(RequestTarget, Table) {
  const std::optional<std::string> none;
  const TargetCase cases[] = {
      // Origin form: the path is percent-decoded, the query kept raw.
      {"/", true, "/", "", none},
      {"/?k=abc", true, "/", "k=abc", none},
      {"/ws?k=a&role=phone", true, "/ws", "k=a&role=phone", none},
      {"/%68ost", true, "/host", "", none},
      {"/host%2Fstatus", true, "/host/status", "", none},
      {"/host%3Fx?y", true, "/host?x", "y", none},
      {"/?x=%zz", true, "/", "x=%zz", none},  // the query is never checked
      {"/%00", true, std::string("/\0", 2), "", none},
      // Bytes that a strict URL grammar refuses stay in the path: such paths match no route.
      {"/a|b", true, "/a|b", "", none},
      {"/{x}", true, "/{x}", "", none},
      {"/a\"b", true, "/a\"b", "", none},
      {"/\xC3\xA9", true, "/\xC3\xA9", "", none},
      {"/\xFF", true, "/\xFF", "", none},
      {"/a#b", true, "/a#b", "", none},
      {"/a b", true, "/a b", "", none},
      {"/[x]^`\\", true, "/[x]^`\\", "", none},
      {"//host", true, "//host", "", none},
      // Absolute form: the authority stands for the host.
      {"http://127.0.0.1:8080/host", true, "/host", "", "127.0.0.1:8080"},
      {"http://localhost/host?x=1", true, "/host", "x=1", "localhost"},
      {"HTTP://[::1]:80/%68ost", true, "/host", "", "[::1]:80"},
      {"http://user:pw@127.0.0.1/host", true, "/host", "", "127.0.0.1"},
      {"http://127.0.0.1", true, "", "", "127.0.0.1"},
      {"http://127.0.0.1?k=1", true, "", "k=1", "127.0.0.1"},
      {"http://127.0.0.1/a|b", true, "/a|b", "", "127.0.0.1"},
      {"http:/host", true, "/host", "", ""},  // no authority: names no host
      {"urn:x", true, "x", "", ""},
      // Refused: a '%' without two hex digits, or neither form.
      {"/%zz", false, "", "", none},
      {"/%4", false, "", "", none},
      {"/%", false, "", "", none},
      {"/a%g0", false, "", "", none},
      {"http://127.0.0.1/%zz", false, "", "", none},
      {"*", false, "", "", none},
      {"host", false, "", "", none},
      {"127.0.0.1:80", false, "", "", none},  // a scheme must start with a letter
      {"", false, "", "", none},
      {"?k=1", false, "", "", none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(printable(c.target));
    const auto t = parseRequestTarget(c.target);
    ASSERT_EQ(t.has_value(), c.ok);
    if (!t) continue;
    EXPECT_EQ(t->path, c.path);
    EXPECT_EQ(t->query, c.query);
    EXPECT_EQ(t->authority, c.authority);
  }
}

}  // namespace
