#include "protocol/compact_move.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace verdalo::protocol {
namespace {

constexpr std::string_view kHead = R"({"t":"move","dx":)";
constexpr std::string_view kMiddle = R"(,"dy":)";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The end of the JSON number (RFC 8259 grammar) that starts at p, or nullptr when none does.
const char* numberEnd(const char* p, const char* end) {
  if (p != end && *p == '-') ++p;
  if (p == end) return nullptr;
  if (*p == '0') {
    ++p;
  } else if (*p >= '1' && *p <= '9') {
    while (p != end && isDigit(*p)) ++p;
  } else {
    return nullptr;
  }
  if (p != end && *p == '.') {
    ++p;
    if (p == end || !isDigit(*p)) return nullptr;
    while (p != end && isDigit(*p)) ++p;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !isDigit(*p)) return nullptr;
    while (p != end && isDigit(*p)) ++p;
  }
  return p;
}

// The number's value when it converts whole to a finite double; the general reader converts
// with the same call, and takes over the rarer cases (overflow, underflow to zero).
bool finiteValue(const char* begin, const char* end, double& out) {
  double v = 0;
  const auto [ptr, ec] = std::from_chars(begin, end, v);
  if (ec != std::errc() || ptr != end || !std::isfinite(v)) return false;
  out = v;
  return true;
}

}  // namespace

bool decodeCompactMove(std::string_view payload, double& dx, double& dy) {
  if (!payload.starts_with(kHead)) return false;
  const char* p = payload.data() + kHead.size();
  const char* const end = payload.data() + payload.size();
  const char* const xEnd = numberEnd(p, end);
  if (xEnd == nullptr || !std::string_view(xEnd, static_cast<std::size_t>(end - xEnd)).starts_with(kMiddle))
    return false;
  const char* const y = xEnd + kMiddle.size();
  const char* const yEnd = numberEnd(y, end);
  if (yEnd == nullptr || yEnd + 1 != end || *yEnd != '}') return false;
  double x = 0, yv = 0;
  if (!finiteValue(p, xEnd, x) || !finiteValue(y, yEnd, yv)) return false;
  dx = x;
  dy = yv;
  return true;
}

}  // namespace verdalo::protocol
