// Opening a URL on Linux: xdg-open, detached through a short-lived intermediate child.
#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/browser.h"

namespace verdalo::app {

void openBrowser(const std::string& url) {
  pid_t middle = fork();
  if (middle < 0) return;
  if (middle == 0) {
    // The intermediate child starts the opener in a new session and leaves at once, so the
    // opener is never our child and never waited for.
    setsid();
    pid_t opener = fork();
    if (opener == 0) {
      int devnull = open("/dev/null", O_RDWR);
      if (devnull >= 0) {
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
      }
      execlp("xdg-open", "xdg-open", url.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    _exit(0);
  }
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace verdalo::app
