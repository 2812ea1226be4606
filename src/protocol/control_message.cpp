// Control-message decoder: a small strict JSON reader that fills a clientMsg.
//
// Boost.JSON cannot serve here: it rejects unpaired surrogate escapes and invalid UTF-8 (both
// must become U+FFFD), hands numbers over as values rather than the text that decides whether
// `code` is a plain integer, and rejects exponents beyond 2^31 that are valid JSON. So this
// reader walks the grammar of RFC 8259 itself; a differential test holds it to Boost.JSON on
// which inputs are syntactically valid.
#include "protocol/control_message.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <system_error>

namespace verdalo::protocol {
namespace {

// Containers nested deeper than this make the payload invalid (the top-level object counts).
constexpr std::size_t kMaxDepth = 10000;

enum class Field { none, t, dx, dy, text, code, name };

// Key names compare without regard to ASCII letter case. Full Unicode simple case folding
// would add only the Kelvin sign (k), long s (s) and the dotted/dotless i (i), and none of
// those letters occurs in the six key names, so ASCII folding gives exactly the same matches.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Exact matches win first; since an exact match is also a case-insensitive one, both steps
// land on the same field and one case-insensitive comparison decides.
Field fieldOf(std::string_view key) {
  if (equalsIgnoringAsciiCase(key, "t")) return Field::t;
  if (equalsIgnoringAsciiCase(key, "dx")) return Field::dx;
  if (equalsIgnoringAsciiCase(key, "dy")) return Field::dy;
  if (equalsIgnoringAsciiCase(key, "text")) return Field::text;
  if (equalsIgnoringAsciiCase(key, "code")) return Field::code;
  if (equalsIgnoringAsciiCase(key, "name")) return Field::name;
  return Field::none;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

constexpr char32_t kReplacement = 0xFFFD;

// Length of the well-formed UTF-8 sequence at s (no overlongs, no surrogates, at most
// U+10FFFF), or 0 when the first byte does not start one.
std::size_t validUtf8Length(const unsigned char* s, const unsigned char* end) {
  const unsigned char b0 = s[0];
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - s) < n) return 0;
  if (s[1] < lo || s[1] > hi) return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if (s[i] < 0x80 || s[i] > 0xBF) return 0;
  }
  return n;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A byte that stands for itself inside a JSON string: printable ASCII other than '"' and '\\'.
bool isPlainAscii(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
}

// Reads JSON text strictly; records content faults but keeps checking the syntax to the end.
class Reader {
 public:
  explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  DecodeOutcome decode(clientMsg& out) {
    skipWhiteSpace();
    if (p_ == end_) return DecodeOutcome::badSyntax;
    bool ok;
    if (*p_ == '{') {
      ok = readMessageObject(out);
    } else {
      // null is an empty message; every other value is valid JSON of the wrong kind.
      const bool isNull = (end_ - p_) >= 4 && std::string_view(p_, 4) == "null";
      ok = skipValue(0);
      if (!isNull) contentFault_ = true;
    }
    if (!ok) return DecodeOutcome::badSyntax;
    skipWhiteSpace();
    if (p_ != end_) return DecodeOutcome::badSyntax;
    return contentFault_ ? DecodeOutcome::badContent : DecodeOutcome::ok;
  }

 private:
  void skipWhiteSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  bool consume(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  bool readLiteral(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size()) return false;
    if (std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  // Reads four hex digits after "\u"; -1 when they are not there.
  static long hex4(const char* s, const char* end) {
    if (end - s < 4) return -1;
    long v = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hexValue(s[i]);
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    return v;
  }

  // Reads a string starting at its opening quote; decodes it into out unless out is null.
  bool readString(std::string* out) {
    if (!consume('"')) return false;
    for (;;) {
      if (p_ == end_) return false;
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        ++p_;
        if (p_ == end_) return false;
        const char e = *p_++;
        char plain = 0;
        switch (e) {
          case '"': plain = '"'; break;
          case '\\': plain = '\\'; break;
          case '/': plain = '/'; break;
          case 'b': plain = '\b'; break;
          case 'f': plain = '\f'; break;
          case 'n': plain = '\n'; break;
          case 'r': plain = '\r'; break;
          case 't': plain = '\t'; break;
          case 'u': {
            const long unit = hex4(p_, end_);
            if (unit < 0) return false;
            p_ += 4;
            char32_t cp = static_cast<char32_t>(unit);
            if (unit >= 0xD800 && unit <= 0xDFFF) {
              cp = kReplacement;
              // A high surrogate joins with an immediately following low-surrogate escape;
              // anything else leaves it unpaired and the next escape is read on its own.
              if (unit <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
                const long low = hex4(p_ + 2, end_);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                  cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                       (static_cast<char32_t>(low) - 0xDC00);
                  p_ += 6;
                }
              }
            }
            if (out) appendUtf8(*out, cp);
            continue;
          }
          default:
            return false;
        }
        if (out) out->push_back(plain);
        continue;
      }
      if (c < 0x80) {
        // A run of plain ASCII characters is copied in one step rather than byte by byte.
        const char* run = p_;
        do {
          ++p_;
        } while (p_ != end_ && isPlainAscii(*p_));
        if (out) out->append(run, static_cast<std::size_t>(p_ - run));
        continue;
      }
      const auto* u = reinterpret_cast<const unsigned char*>(p_);
      const std::size_t n = validUtf8Length(u, reinterpret_cast<const unsigned char*>(end_));
      if (n == 0) {
        // Each byte that does not start a well-formed sequence stands for one U+FFFD.
        if (out) appendUtf8(*out, kReplacement);
        ++p_;
      } else {
        if (out) out->append(p_, n);
        p_ += n;
      }
    }
  }

  // Reads a number's text by the JSON grammar; empty view when it is malformed.
  std::string_view readNumber() {
    const char* start = p_;
    consume('-');
    if (p_ == end_) return {};
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ != end_ && isDigit(*p_)) ++p_;
    } else {
      return {};
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !isDigit(*p_)) return {};
      while (p_ != end_ && isDigit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !isDigit(*p_)) return {};
      while (p_ != end_ && isDigit(*p_)) ++p_;
    }
    return std::string_view(start, static_cast<std::size_t>(p_ - start));
  }

  // Reads "<key string>" then ':' (with white space around the colon).
  bool readKeyAndColon(std::string* key) {
    if (!readString(key)) return false;
    skipWhiteSpace();
    if (!consume(':')) return false;
    skipWhiteSpace();
    return true;
  }

  // Skips one value of any kind, checking its syntax; depth counts the enclosing containers.
  bool skipValue(std::size_t depth) {
    std::string open;  // the stack of containers entered here: '{' or '['
    for (;;) {
      // A value is expected here.
      skipWhiteSpace();
      if (p_ == end_) return false;
      const char c = *p_;
      if (c == '{' || c == '[') {
        if (depth + open.size() + 1 > kMaxDepth) return false;
        ++p_;
        skipWhiteSpace();
        const char close = c == '{' ? '}' : ']';
        if (consume(close)) {
          // Empty container: a complete value.
        } else {
          open.push_back(c);
          if (c == '{' && !readKeyAndColon(nullptr)) return false;
          continue;
        }
      } else if (c == '"') {
        if (!readString(nullptr)) return false;
      } else if (c == '-' || isDigit(c)) {
        if (readNumber().empty()) return false;
      } else if (c == 't') {
        if (!readLiteral("true")) return false;
      } else if (c == 'f') {
        if (!readLiteral("false")) return false;
      } else if (c == 'n') {
        if (!readLiteral("null")) return false;
      } else {
        return false;
      }
      // A value is complete: close containers until one continues with a comma.
      for (;;) {
        if (open.empty()) return true;
        skipWhiteSpace();
        if (consume(',')) {
          if (open.back() == '{') {
            skipWhiteSpace();
            if (!readKeyAndColon(nullptr)) return false;
          }
          break;
        }
        if (!consume(open.back() == '{' ? '}' : ']')) return false;
        open.pop_back();
      }
    }
  }

  // Converts a float's text; overflow to infinity is a content fault, underflow gives zero.
  void storeFloat(std::string_view text, double& field) {
    double v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec == std::errc() && ptr == text.data() + text.size() && std::isfinite(v)) {
      field = v;
      return;
    }
    if (ec == std::errc::result_out_of_range && isTinyMagnitude(text)) {
      field = text.front() == '-' ? -0.0 : 0.0;
      return;
    }
    contentFault_ = true;
  }

  // Whether a number whose conversion fell out of range lies below 1 in magnitude, so that it
  // underflowed rather than overflowed: the decimal exponent of its first non-zero digit,
  // read from the text, decides.
  static bool isTinyMagnitude(std::string_view text) {
    if (text.front() == '-') text.remove_prefix(1);
    const std::size_t e = std::min(text.find_first_of("eE"), text.size());
    const std::string_view mantissa = text.substr(0, e);
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::string_view whole = mantissa.substr(0, point);
    const std::string_view fraction = mantissa.substr(std::min(point + 1, mantissa.size()));
    long long lead;  // decimal exponent of the first non-zero digit
    if (const std::size_t nz = whole.find_first_not_of('0'); nz != std::string_view::npos) {
      lead = static_cast<long long>(whole.size() - 1 - nz);
    } else if (const std::size_t fz = fraction.find_first_not_of('0');
               fz != std::string_view::npos) {
      lead = -static_cast<long long>(fz + 1);
    } else {
      return true;  // all zeros
    }
    long long exponent = 0;
    bool negative = false;
    if (e < text.size()) {
      std::string_view digits = text.substr(e + 1);
      if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
      }
      for (char c : digits) {
        if (exponent < 1000000000LL) exponent = exponent * 10 + (c - '0');  // saturates
      }
    }
    return lead + (negative ? -exponent : exponent) < 0;
  }

  // `code` must be a plain decimal integer from 0 to 65535.
  void storeCode(std::string_view text, std::uint16_t& field) {
    if (text.size() > 5) {
      contentFault_ = true;
      return;
    }
    unsigned v = 0;
    for (char c : text) {
      if (!isDigit(c)) {
        contentFault_ = true;  // a minus sign, a fraction or an exponent
        return;
      }
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 65535) {
      contentFault_ = true;
      return;
    }
    field = static_cast<std::uint16_t>(v);
  }

  // Puts a field back to its zero value.
  static void clearField(Field field, clientMsg& out) {
    switch (field) {
      case Field::t: out.T.clear(); break;
      case Field::dx: out.Dx = 0; break;
      case Field::dy: out.Dy = 0; break;
      case Field::text: out.Text.clear(); break;
      case Field::code: out.Code = 0; break;
      case Field::name: out.Name.clear(); break;
      case Field::none: break;
    }
  }

  // Reads the value of one of the six keys into its field. null gives the zero value, so a
  // null that comes last among occurrences of a key wins like any other value.
  bool readFieldValue(Field field, clientMsg& out, std::size_t depth) {
    if (p_ == end_) return false;
    const char c = *p_;
    const bool isStringField = field == Field::t || field == Field::text || field == Field::name;
    if (c == 'n') {
      clearField(field, out);
      return readLiteral("null");
    }
    if (c == '"') {
      if (!isStringField) {
        contentFault_ = true;
        return readString(nullptr);
      }
      std::string& target = field == Field::t ? out.T : field == Field::text ? out.Text : out.Name;
      std::string value;
      if (!readString(&value)) return false;
      target = std::move(value);
      return true;
    }
    if (c == '-' || isDigit(c)) {
      const std::string_view text = readNumber();
      if (text.empty()) return false;
      if (field == Field::dx) storeFloat(text, out.Dx);
      else if (field == Field::dy) storeFloat(text, out.Dy);
      else if (field == Field::code) storeCode(text, out.Code);
      else contentFault_ = true;
      return true;
    }
    // true, false, objects and arrays are the wrong type for every field.
    contentFault_ = true;
    return skipValue(depth);
  }

  // Reads the top-level object, filling out; the last occurrence of a key wins.
  bool readMessageObject(clientMsg& out) {
    ++p_;  // '{'
    skipWhiteSpace();
    if (consume('}')) return true;
    std::string key;
    for (;;) {
      key.clear();
      if (!readKeyAndColon(&key)) return false;
      const Field field = fieldOf(key);
      const bool ok = field == Field::none ? skipValue(1) : readFieldValue(field, out, 1);
      if (!ok) return false;
      skipWhiteSpace();
      if (consume('}')) return true;
      if (!consume(',')) return false;
      skipWhiteSpace();
    }
  }

  const char* p_;
  const char* end_;
  bool contentFault_ = false;
};

}  // namespace

DecodeOutcome decodeClientMsgInto(std::string_view payload, clientMsg& out) {
  return Reader(payload).decode(out);
}

std::optional<clientMsg> decodeClientMsg(std::string_view payload) {
  clientMsg msg;
  if (decodeClientMsgInto(payload, msg) != DecodeOutcome::ok) return std::nullopt;
  return msg;
}

double clampWheel(double v) {
  if (v > kWheelBound) return kWheelBound;
  if (v < -kWheelBound) return -kWheelBound;
  return v;
}

std::int64_t cursorToPixel(double v) {
  // 2^63 is exact as a double; every finite value in [-2^63, 2^63) truncates into range.
  constexpr double kTwo63 = 9223372036854775808.0;
  if (std::isnan(v)) return 0;
  if (v >= kTwo63) return std::numeric_limits<std::int64_t>::max();
  if (v < -kTwo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

std::int32_t wheelToInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483649.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

}  // namespace verdalo::protocol
