// The cmd command line that opens a URL: every URL reaches start whole, as one quoted argument.
#include <gtest/gtest.h>

#include "app/browser_command.h"

namespace {

struct QuoteCase {
  const char* url;
  const char* quoted;
};

TEST(BrowserCommand, QuotingTable) {
  const QuoteCase cases[] = {
      {"http://127.0.0.1:8080/host", "http://127.0.0.1:8080/host"},
      // Quoted, cmd takes the command separators and its escape character literally.
      {"http://h/?a=1&b=2", "http://h/?a=1&b=2"},
      {"http://h/?a=1|b", "http://h/?a=1|b"},
      {"http://h/?a=^b^^", "http://h/?a=^b^^"},
      {"http://h/?a=<b>&(c)", "http://h/?a=<b>&(c)"},
      // Escapes are kept; a bare percent sign becomes the escape of itself.
      {"http://h/?a=%41%2F%e4", "http://h/?a=%41%2F%e4"},
      {"http://h/?a=%PATH%", "http://h/?a=%25PATH%25"},
      {"http://h/?a=%", "http://h/?a=%25"},
      {"http://h/?a=%4", "http://h/?a=%254"},
      {"http://h/?a=%4g", "http://h/?a=%254g"},
      {"http://h/?a=100%%41", "http://h/?a=100%25%41"},
      // What could end the quoting or the command is escaped.
      {"http://h/?a=\"b\"", "http://h/?a=%22b%22"},
      {"http://h/a b", "http://h/a%20b"},
      {"http://h/?a=1\r\nb\t\x7f", "http://h/?a=1%0D%0Ab%09%7F"},
      // Non-ASCII text stays as it is (the line is converted to UTF-16 as a whole).
      {"http://h/?n=电脑", "http://h/?n=电脑"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verdalo::app::quoteUrlForCmd(c.url), c.quoted) << "url: " << c.url;
  }
}

TEST(BrowserCommand, StartLine) {
  EXPECT_EQ(verdalo::app::startCommandLine(R"(C:\Windows\system32\cmd.exe)",
                                           "http://127.0.0.1:8080/?a=1&b=^%PATH%|x"),
            R"("C:\Windows\system32\cmd.exe" /c start "" "http://127.0.0.1:8080/?a=1&b=^%25PATH%25|x")");
}

}  // namespace
