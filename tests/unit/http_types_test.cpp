// Query values and the plain-text error form.
#include <gtest/gtest.h>

#include "protocol/http_types.h"

using namespace verdalo::protocol;

namespace {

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
  EXPECT_EQ(r.headers, (H{{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}}));
}

}  // namespace
