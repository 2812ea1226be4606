// Opens the URL given as the only argument with the program's own browser launch.
#include <string>

#include "app/browser.h"
#include "base/wide.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  verdalo::app::openBrowser(verdalo::base::utf8OfWide(argv[1]));
  return 0;
}
