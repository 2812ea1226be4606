#include "input/trace_player.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/console.h"
#include "base/texts.h"
#include "input/choose_player.h"
#include "input/known_pointer.h"
#include "input/records.h"

namespace verdalo::input {
namespace {

// Splits on commas and parses each part as a signed 32-bit decimal; spaces around a part are allowed.
std::optional<std::vector<std::int32_t>> ParseIntList(std::string_view text, std::size_t count) {
  std::vector<std::int32_t> values;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    std::string_view part = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    std::int32_t v = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
    if (part.empty() || ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    values.push_back(v);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (values.size() != count) return std::nullopt;
  return values;
}

/// Writes each record as one flushed line of 80 hex digits; the desktop is fixed, the pointer
/// follows the absolute moves.
class TracePlayer final : public Player {
 public:
  TracePlayer(std::FILE* out, bool owns, Rect screen, Point cursor)
      : out_(out), owns_(owns), screen_(screen), cursor_(cursor.x, cursor.y) {}

  ~TracePlayer() override {
    if (owns_) std::fclose(out_);
  }

  void SendInput(const RawInput& record) override {
    Follow(record);
    std::array<char, kHexRecordChars + 1> line;
    WriteHex(record, line.data());
    line.back() = '\n';
    // One write and one flush per line, under the lock, so lines of concurrent callers never mix.
    std::lock_guard<std::mutex> lock(mu_);
    if (stopped_) return;
    errno = 0;
    const bool written = std::fwrite(line.data(), 1, line.size(), out_) == line.size();
    if (written && std::fflush(out_) == 0) return;
    // The reader went away or the disk is full: stop for good, say why once, keep serving.
    stopped_ = true;
    const int err = errno;
    const std::string reason = err ? std::string(std::strerror(err)) : base::say(base::Text::kTraceShortWrite);
    base::writeStderr(DisabledLine(base::say(base::Text::kTraceWriteFailed, {reason})) + "\n");
  }

  std::int32_t GetSystemMetrics(int index) override {
    switch (index) {
      case kSmXVirtualScreen: return static_cast<std::int32_t>(screen_.left);
      case kSmYVirtualScreen: return static_cast<std::int32_t>(screen_.top);
      case kSmCxVirtualScreen: return static_cast<std::int32_t>(screen_.width);
      case kSmCyVirtualScreen: return static_cast<std::int32_t>(screen_.height);
      default: return 0;
    }
  }

  void GetCursorPos(std::int32_t& x, std::int32_t& y) override { cursor_.Read(x, y); }

 private:
  // An absolute move puts the pointer on the pixel it names, as Windows does.
  void Follow(const RawInput& record) {
    const DecodedRecord d = DecodeRecord(record);
    if (d.type != kInputMouse || (d.mouseFlags & kMouseMoveAbsolute) != kMouseMoveAbsolute) return;
    if (screen_.width < 1 || screen_.height < 1) return;
    cursor_.Store(screen_.left + PixelFromNormalised(d.dx, screen_.width),
                  screen_.top + PixelFromNormalised(d.dy, screen_.height));
  }

  std::mutex mu_;
  bool stopped_ = false;  // mu_: a write failed; nothing more is written
  std::FILE* out_;
  bool owns_;
  const Rect screen_;
  KnownPointer cursor_;
};

// Reads an environment variable; unset and set are told apart.
std::optional<std::string> Env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// Opens the trace file for writing from the start; the path is taken as UTF-16 on Windows.
std::FILE* OpenTraceFile(std::string& error) {
#ifdef _WIN32
  const wchar_t* wpath = _wgetenv(L"VERDALO_TRACE");
  std::FILE* f = wpath ? _wfopen(wpath, L"wb") : nullptr;
#else
  const char* path = std::getenv("VERDALO_TRACE");
  std::FILE* f = path ? std::fopen(path, "wb") : nullptr;
#endif
  if (!f) error = std::strerror(errno);
  return f;
}

}  // namespace

std::optional<Rect> ParseTraceScreen(std::string_view text) {
  const auto v = ParseIntList(text, 4);
  if (!v) return std::nullopt;
  return Rect{(*v)[0], (*v)[1], (*v)[2], (*v)[3]};
}

std::optional<Point> ParseTraceCursor(std::string_view text) {
  const auto v = ParseIntList(text, 2);
  if (!v) return std::nullopt;
  return Point{(*v)[0], (*v)[1]};
}

std::unique_ptr<Player> MakeTracePlayer(std::FILE* out, bool ownsStream, Rect screen, Point cursor) {
  return std::make_unique<TracePlayer>(out, ownsStream, screen, cursor);
}

std::unique_ptr<Player> OpenTracePlayerFromEnvironment(std::string& why) {
  Rect screen = kDefaultTraceScreen;
  if (const auto text = Env("VERDALO_TRACE_SCREEN")) {
    const auto parsed = ParseTraceScreen(*text);
    if (!parsed) {
      why = base::say(base::Text::kTraceBadScreen, {*text});
      return nullptr;
    }
    screen = *parsed;
  }
  Point cursor;
  if (const auto text = Env("VERDALO_TRACE_CURSOR")) {
    const auto parsed = ParseTraceCursor(*text);
    if (!parsed) {
      why = base::say(base::Text::kTraceBadCursor, {*text});
      return nullptr;
    }
    cursor = *parsed;
  }
  const auto path = Env("VERDALO_TRACE");
  // Unset or empty: the records go to standard error.
  if (!path || path->empty()) return MakeTracePlayer(stderr, false, screen, cursor);
  std::string error;
  std::FILE* f = OpenTraceFile(error);
  if (!f) {
    why = base::say(base::Text::kTraceCannotOpen, {*path, error});
    return nullptr;
  }
  return MakeTracePlayer(f, true, screen, cursor);
}

}  // namespace verdalo::input
