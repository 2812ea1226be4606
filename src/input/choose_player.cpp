#include "input/choose_player.h"

#include <cstdlib>
#include <string>

#include "input/trace_player.h"

#ifdef _WIN32
#include "input/win32_player.h"
#else
#include "input/gnome_player.h"
#include "input/kde_player.h"
#include "input/x11_player.h"
#endif

namespace verdalo::input {
namespace {

/// Submits nothing; used while input is disabled.
class NullPlayer final : public Player {
 public:
  void SendInput(const RawInput&) override {}
  std::int32_t GetSystemMetrics(int) override { return 0; }
  void GetCursorPos(std::int32_t& x, std::int32_t& y) override {
    x = 0;
    y = 0;
  }
};

PlayerChoice Disabled(const std::string& reason) {
  return PlayerChoice{MakeNullPlayer(), std::string(kDisabledPrefix) + reason};
}

PlayerChoice Enabled(std::unique_ptr<Player> player) { return PlayerChoice{std::move(player), {}}; }

// The platform's own player: win32 on Windows, the X display named by $DISPLAY elsewhere.
PlayerChoice PlatformPlayer(InputKind asked) {
#ifdef _WIN32
  if (asked == InputKind::kX11) return Disabled("x11 输入只能在 Linux 上使用（VERDALO_INPUT=x11）");
  if (asked == InputKind::kGnome) return Disabled("gnome 输入只能在 Linux 上使用（VERDALO_INPUT=gnome）");
  if (asked == InputKind::kKde) return Disabled("kde 输入只能在 Linux 上使用（VERDALO_INPUT=kde）");
  return Enabled(MakeWin32Player());
#else
  if (asked == InputKind::kWin32) return Disabled("win32 输入只能在 Windows 上使用（VERDALO_INPUT=win32）");
  std::string why;
  if (asked == InputKind::kGnome || asked == InputKind::kKde) {
    auto player = asked == InputKind::kGnome ? OpenGnomePlayer(why) : OpenKdePlayer(why);
    if (!player) return Disabled(why);
    return Enabled(std::move(player));
  }
  auto player = OpenX11Player(nullptr, why);
  if (!player) return Disabled(why);
  return Enabled(std::move(player));
#endif
}

}  // namespace

std::optional<InputKind> ParseInputKind(std::string_view value) {
  if (value.empty() || value == "auto") return InputKind::kAuto;
  if (value == "win32") return InputKind::kWin32;
  if (value == "x11") return InputKind::kX11;
  if (value == "trace") return InputKind::kTrace;
  if (value == "gnome") return InputKind::kGnome;
  if (value == "kde") return InputKind::kKde;
  return std::nullopt;
}

std::unique_ptr<Player> MakeNullPlayer() { return std::make_unique<NullPlayer>(); }

PlayerChoice ChoosePlayer() {
  const char* value = std::getenv("VERDALO_INPUT");
  const auto kind = ParseInputKind(value ? value : "");
  if (!kind) {
    return Disabled("VERDALO_INPUT 的值 \"" + std::string(value) + "\" 无效（可用 auto、win32、x11、trace、gnome、kde）");
  }
  if (*kind == InputKind::kTrace) {
    std::string why;
    auto player = OpenTracePlayerFromEnvironment(why);
    if (!player) return Disabled(why);
    return Enabled(std::move(player));
  }
  return PlatformPlayer(*kind);
}

}  // namespace verdalo::input
