// Holds the control-message decoder to Boost.JSON: shared by the differential test and the fuzzer.
#pragma once

#include <boost/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "protocol/control_message.h"

namespace verdalo::protocol::oracle {

/// Whether Boost.JSON can give a verdict on this input that is comparable with ours.
enum class Comparable { yes, knownDifference };

/// Boost.JSON's verdict: syntax valid or not, and the value when valid.
struct BoostVerdict {
  bool valid = false;
  Comparable comparable = Comparable::yes;
  boost::json::value value;
  bool stringsRewritten = false;  ///< surrogate escapes were neutralised: strings differ
};

/// Rewrites every "\\u" escape of a UTF-16 surrogate to "\\u0058" ("X"). Boost.JSON rejects
/// unpaired surrogate escapes, which are valid JSON; swapping hex digits for hex digits keeps
/// the text exactly as valid or invalid as it was, in every context. Returns whether any
/// escape was rewritten.
inline bool neutraliseSurrogateEscapes(std::string& text) {
  auto isHex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  bool changed = false;
  for (std::size_t i = 0; i + 5 < text.size(); ++i) {
    if (text[i] != '\\' || text[i + 1] != 'u') continue;
    const char a = text[i + 2], b = text[i + 3];
    if ((a != 'd' && a != 'D') || !isHex(b) || !isHex(text[i + 4]) || !isHex(text[i + 5])) continue;
    if (!((b >= '8' && b <= '9') || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F'))) continue;
    text.replace(i + 2, 4, "0058");
    changed = true;
  }
  return changed;
}

/// Parses with Boost.JSON under options that match our reader except where noted.
inline BoostVerdict boostParse(std::string_view original) {
  boost::json::parse_options opts;
  opts.max_depth = 20000;          // ours is 10000; the corpus stays far below both
  opts.allow_invalid_utf8 = true;  // we accept invalid UTF-8 (it becomes U+FFFD); so does this
  std::string text(original);
  BoostVerdict v;
  v.stringsRewritten = neutraliseSurrogateEscapes(text);
  boost::json::error_code ec;
  v.value = boost::json::parse(text, ec, {}, opts);
  v.valid = !ec;
  // Boost.JSON rejects exponents beyond 2^31, which are valid JSON text; there its verdict
  // says nothing about the syntax.
  if (ec == boost::json::error::exponent_overflow) v.comparable = Comparable::knownDifference;
  return v;
}

/// Whether s is well-formed UTF-8 (so Boost.JSON passed it through unchanged).
inline bool isValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b < 0x80) { ++i; continue; }
    if (b >= 0xC2 && b <= 0xDF) n = 2;
    else if (b >= 0xE0 && b <= 0xEF) { n = 3; if (b == 0xE0) lo = 0xA0; if (b == 0xED) hi = 0x9F; }
    else if (b >= 0xF0 && b <= 0xF4) { n = 4; if (b == 0xF0) lo = 0x90; if (b == 0xF4) hi = 0x8F; }
    else return false;
    if (i + n > s.size()) return false;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    if (b1 < lo || b1 > hi) return false;
    for (std::size_t k = 2; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if (c < 0x80 || c > 0xBF) return false;
    }
    i += n;
  }
  return true;
}

inline std::string foldAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

/// What the message should hold, derived from Boost.JSON's value; unknown parts left open.
struct Expected {
  bool decidable = true;  ///< false when Boost's value cannot settle the outcome
  bool valid = true;      ///< the message is accepted
  clientMsg msg;
  bool checkT = true, checkText = true, checkName = true, checkDx = true, checkDy = true,
       checkCode = true;
};

/// Derives the expected message from a syntactically valid Boost.JSON value.
inline Expected expectedFrom(const boost::json::value& v) {
  Expected e;
  if (v.is_null()) return e;
  if (!v.is_object()) {
    e.valid = false;
    return e;
  }
  const auto& obj = v.as_object();
  // Boost.JSON merges exact duplicate keys; with case variants present the order of the
  // merged keys no longer tells which occurrence came last, so such objects are left open.
  std::string seen[6];
  const char* names[6] = {"t", "dx", "dy", "text", "code", "name"};
  for (const auto& kv : obj) {
    const std::string folded = foldAscii(std::string_view(kv.key().data(), kv.key().size()));
    for (int i = 0; i < 6; ++i) {
      if (folded != names[i]) continue;
      if (!seen[i].empty()) {
        e.decidable = false;
        return e;
      }
      seen[i] = "x";
      const auto& val = kv.value();
      if (val.is_null()) {
        // A null changes nothing in our reader, so an exact duplicate that Boost.JSON merged
        // away may have left its value; a field whose last value is null is not checked.
        (i == 0 ? e.checkT : i == 1 ? e.checkDx : i == 2 ? e.checkDy : i == 3 ? e.checkText
                : i == 4 ? e.checkCode : e.checkName) = false;
        break;
      }
      if (i == 0 || i == 3 || i == 5) {
        if (!val.is_string()) {
          e.valid = false;
          break;
        }
        const auto& s = val.as_string();
        std::string str(s.data(), s.size());
        bool& check = i == 0 ? e.checkT : i == 3 ? e.checkText : e.checkName;
        if (!isValidUtf8(str)) check = false;  // raw bytes passed through by Boost.JSON
        (i == 0 ? e.msg.T : i == 3 ? e.msg.Text : e.msg.Name) = std::move(str);
      } else if (i == 1 || i == 2) {
        if (!val.is_number()) {
          e.valid = false;
          break;
        }
        const double d = val.to_number<double>();
        if (!std::isfinite(d)) {
          e.valid = false;
          break;
        }
        (i == 1 ? e.msg.Dx : e.msg.Dy) = d;
      } else {
        if (val.is_double() || val.is_string() || val.is_bool() || val.is_object() ||
            val.is_array()) {
          e.valid = false;
          break;
        }
        if (val.is_int64() && val.as_int64() < 0) {
          e.valid = false;
          break;
        }
        const std::uint64_t n =
            val.is_uint64() ? val.as_uint64() : static_cast<std::uint64_t>(val.as_int64());
        if (n > 65535) {
          e.valid = false;
          break;
        }
        // "-0" and "0" both read as 0 here, but only the first is invalid for us.
        if (n == 0) e.decidable = false;
        e.msg.Code = static_cast<std::uint16_t>(n);
      }
      break;
    }
  }
  return e;
}

/// Whether two doubles agree within a few units in the last place (Boost.JSON 1.81 does not
/// always round decimal text correctly).
inline bool nearlyEqual(double a, double b) {
  if (a == b) return true;
  if (std::signbit(a) != std::signbit(b) && a != 0 && b != 0) return false;
  const double diff = std::fabs(a - b);
  return diff <= 4 * std::numeric_limits<double>::epsilon() * std::fmax(std::fabs(a), std::fabs(b)) ||
         diff <= 4 * std::numeric_limits<double>::denorm_min();
}

/// Result of holding one input against Boost.JSON.
struct Agreement {
  bool compared = false;  ///< false for the known differences
  bool syntaxAgrees = true;
  bool contentAgrees = true;
  std::string detail;
};

/// Compares our verdict and message on text with Boost.JSON's.
inline Agreement compare(std::string_view text) {
  Agreement a;
  clientMsg got;
  const DecodeOutcome ours = decodeClientMsgInto(text, got);
  const BoostVerdict theirs = boostParse(text);
  if (theirs.comparable == Comparable::knownDifference) return a;
  a.compared = true;
  const bool oursValid = ours != DecodeOutcome::badSyntax;
  if (oursValid != theirs.valid) {
    a.syntaxAgrees = false;
    a.detail = oursValid ? "we accept what Boost.JSON rejects" : "we reject what Boost.JSON accepts";
    return a;
  }
  if (!theirs.valid || theirs.stringsRewritten) return a;
  const Expected e = expectedFrom(theirs.value);
  if (!e.decidable) return a;
  if (!e.valid) {
    if (ours != DecodeOutcome::badContent) {
      a.contentAgrees = false;
      a.detail = "we accept a message whose content is invalid";
    }
    return a;
  }
  if (ours != DecodeOutcome::ok) {
    a.contentAgrees = false;
    a.detail = "we reject a message whose content is valid";
    return a;
  }
  if ((e.checkT && got.T != e.msg.T) || (e.checkText && got.Text != e.msg.Text) ||
      (e.checkName && got.Name != e.msg.Name) || (e.checkCode && got.Code != e.msg.Code) ||
      (e.checkDx && !nearlyEqual(got.Dx, e.msg.Dx)) || (e.checkDy && !nearlyEqual(got.Dy, e.msg.Dy))) {
    a.contentAgrees = false;
    a.detail = "fields differ";
  }
  return a;
}

}  // namespace verdalo::protocol::oracle
