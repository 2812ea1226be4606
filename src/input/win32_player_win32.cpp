// The win32 player: every record through user32's SendInput, bound by name on first use.
#include "input/win32_player.h"

#include <cstring>
#include <mutex>

#include "base/console.h"
#include "base/texts.h"
#include "input/choose_player.h"

namespace verdalo::input {
namespace {

// SendInput copies a record byte for byte into an INPUT, so a target where the sizes differ, such
// as 32-bit Windows, must fail to build.
static_assert(sizeof(INPUT) == sizeof(RawInput), "a record is one 64-bit INPUT");

/// Hands every record to SendInput on its own; the count it returns is not looked at.
class Win32Player final : public Player {
 public:
  Win32Player(std::function<User32Functions(std::string&)> bind,
              std::function<void(const std::string&)> report)
      : bind_(std::move(bind)), report_(std::move(report)) {}

  void SendInput(const RawInput& record) override {
    const User32Functions& u = Bound();
    // One pointer stands for the three required ones, since lookUpUser32 sets all of them or none.
    if (!u.sendInput) return;
    INPUT input;
    // Copying gives a properly typed and aligned INPUT, which a cast of the record's bytes would
    // not guarantee.
    std::memcpy(&input, record.data(), sizeof input);
    u.sendInput(1, &input, static_cast<int>(sizeof input));
  }

  std::int32_t GetSystemMetrics(int index) override {
    const User32Functions& u = Bound();
    return u.getSystemMetrics ? u.getSystemMetrics(index) : 0;
  }

  void GetCursorPos(std::int32_t& x, std::int32_t& y) override {
    const User32Functions& u = Bound();
    // Zeroed first, so an unbound player reports (0, 0).
    POINT p{};
    if (u.getCursorPos) u.getCursorPos(&p);
    x = p.x;
    y = p.y;
  }

  std::vector<Rect> Monitors() override {
    const User32Functions& u = Bound();
    std::vector<Rect> monitors;
    // An empty list means the monitors are unknown, not that there are none.
    if (!u.sendInput || !u.enumDisplayMonitors) return monitors;
    // The enumeration calls back before it returns, so passing the address of the local vector
    // through LPARAM is valid.
    u.enumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR, HDC, LPRECT r, LPARAM list) -> BOOL {
          // Windows gives edges and Rect wants sizes: left -1920 and right 0 become width 1920.
          // The subtraction is widened to 64 bits so it can't overflow.
          reinterpret_cast<std::vector<Rect>*>(list)->push_back(
              {r->left, r->top, std::int64_t{r->right} - r->left, std::int64_t{r->bottom} - r->top});
          // FALSE would end the enumeration after this monitor.
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&monitors));
    return monitors;
  }

 private:
  /// The functions, bound once on the first call and kept until the player ends.
  const User32Functions& Bound() {
    // Threads arriving during the first call wait until binding is finished. Neither bind_ nor
    // report_ may call back into this player, as that would wait on itself. If bind_ throws, the
    // next call tries again.
    std::call_once(once_, [this] {
      std::string why;
      functions_ = bind_(why);
      if (!functions_.sendInput) report_(why.empty() ? base::say(base::Text::kUser32Unusable) : why);
    });
    return functions_;
  }

  std::function<User32Functions(std::string&)> bind_;
  std::function<void(const std::string&)> report_;
  std::once_flag once_;
  // Written only inside call_once and reached through Bound(), so later reads need no lock.
  User32Functions functions_;
};

}  // namespace

User32Functions lookUpUser32(const FunctionLookup& find, std::string& why) {
  User32Functions found;
  // The step through void* avoids compiler warnings about casting between unlike function types.
  found.sendInput = reinterpret_cast<decltype(found.sendInput)>(
      reinterpret_cast<void*>(find("SendInput")));
  found.getSystemMetrics = reinterpret_cast<decltype(found.getSystemMetrics)>(
      reinterpret_cast<void*>(find("GetSystemMetrics")));
  found.getCursorPos = reinterpret_cast<decltype(found.getCursorPos)>(
      reinterpret_cast<void*>(find("GetCursorPos")));
  // All three or none: a half-bound library would move the pointer on a wrong desktop size.
  const char* missing = !found.sendInput          ? "SendInput"
                        : !found.getSystemMetrics ? "GetSystemMetrics"
                        : !found.getCursorPos     ? "GetCursorPos"
                                                  : nullptr;
  if (missing == nullptr) {
    // Optional: a null here doesn't undo the binding, it only leaves Monitors() empty.
    found.enumDisplayMonitors = reinterpret_cast<decltype(found.enumDisplayMonitors)>(
        reinterpret_cast<void*>(find("EnumDisplayMonitors")));
    return found;
  }
  // Only the first missing name is given: without SendInput and GetCursorPos, the message names
  // SendInput.
  why = base::say(base::Text::kUser32Missing, {missing});
  // A fresh, all-null set, so the functions that were found are dropped too.
  return User32Functions{};
}

User32Functions bindSystemUser32(std::string& why) {
  // Only the system directory is searched, so no user32.dll planted elsewhere is loaded.
  HMODULE lib = LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!lib) {
    // The error code is read at once, before another system call can replace it.
    why = base::say(base::Text::kUser32LoadFailed, {std::to_string(GetLastError())});
    return User32Functions{};
  }
  // The library is not freed, because the pointers returned are valid only while it stays loaded.
  return lookUpUser32([lib](const char* name) { return GetProcAddress(lib, name); }, why);
}

std::unique_ptr<Player> MakeWin32PlayerWith(std::function<User32Functions(std::string& why)> bind,
                                            std::function<void(const std::string& why)> report) {
  return std::make_unique<Win32Player>(std::move(bind), std::move(report));
}

std::unique_ptr<Player> MakeWin32Player() {
  // Nothing is loaded here; bindSystemUser32 runs at the player's first operation.
  return MakeWin32PlayerWith(bindSystemUser32, [](const std::string& why) {
    base::writeStderr(DisabledLine(why) + "\n");
  });
}

}  // namespace verdalo::input
