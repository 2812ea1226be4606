// The console banner.
#include "app/banner.h"

namespace verdalo::app {

std::string bannerText(const std::string& localURL, bool remote, const std::string& remoteURL,
                       const std::string& lanURL) {
  const std::string rule(47, '=');
  std::string out = rule + "\n";
  out += "  Verdalo 已启动\n";
  out += "  电脑控制页: " + localURL + "\n";
  if (remote) {
    out += "  公网远程（跨网络）: " + remoteURL + "\n";
  } else {
    out += "  局域网配对: " + lanURL + "\n";
    out += "  需要跨网络？打开电脑控制页点「开启公网远程」\n";
  }
  out += "  提示：保持本窗口开启，关闭窗口即退出\n";
  out += rule + "\n";
  return out;
}

}  // namespace verdalo::app
