// The strict JSON reader shared by control messages and host request bodies.
//
// Boost.JSON cannot serve here: it rejects unpaired surrogate escapes and exponents beyond 2^31,
// both valid JSON, and it hands numbers over as values rather than the text that decides whether
// a number is a plain integer. So this reader walks the grammar of RFC 8259 itself; a
// differential test holds it to Boost.JSON on which inputs are syntactically valid.
#include "protocol/json_members.h"

#include "base/hex.h"
#include "base/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace verdalo::protocol {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A byte that stands for itself inside a JSON string: printable ASCII other than '"' and '\\'.
bool isPlainAscii(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
}

// Walks one JSON value, handing the members of a top-level object to the visitor.
class Reader {
 public:
  Reader(std::string_view text, JsonMemberVisitor& visitor)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), visitor_(visitor) {}

  JsonReadResult read() {
    skipWhiteSpace();
    if (p_ == end_) return {};
    JsonTop top;
    bool ok;
    if (*p_ == '{') {
      top = JsonTop::object;
      ok = readTopObject();
    } else {
      top = *p_ == 'n' ? JsonTop::null : JsonTop::other;
      ok = readValue(0, nullptr);
    }
    if (!ok) return {};
    return {top, static_cast<std::size_t>(p_ - begin_)};
  }

 private:
  void skipWhiteSpace() {
    while (p_ != end_ && isWhiteSpace(*p_)) ++p_;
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
      const int h = base::hexValue(s[i]);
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
              cp = base::kReplacementCharacter;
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
            if (out) base::appendUtf8(*out, cp);
            continue;
          }
          default:
            return false;
        }
        if (out) out->push_back(plain);
        continue;
      }
      if (c < 0x80) {
        // A run of plain ASCII is copied in one step.
        const char* run = p_;
        do {
          ++p_;
        } while (p_ != end_ && isPlainAscii(*p_));
        if (out) out->append(run, static_cast<std::size_t>(p_ - run));
        continue;
      }
      const std::size_t n = base::utf8SequenceLength(std::string_view(p_, static_cast<std::size_t>(end_ - p_)));
      if (n == 0) {
        // Each byte that does not start a well-formed sequence stands for one U+FFFD.
        if (out) base::appendUtf8(*out, base::kReplacementCharacter);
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

  // Skips the rest of a container whose opening bracket has been read, checking its syntax;
  // depth counts the containers around it, itself included.
  bool skipContainer(char first, std::size_t depth) {
    std::string open(1, first);  // the stack of containers entered here: '{' or '['
    skipWhiteSpace();
    if (consume(first == '{' ? '}' : ']')) return true;
    if (first == '{' && !readKeyAndColon(nullptr)) return false;
    for (;;) {
      // A value is expected here.
      skipWhiteSpace();
      if (p_ == end_) return false;
      const char c = *p_;
      if (c == '{' || c == '[') {
        if (depth + open.size() > kMaxJsonDepth) return false;
        ++p_;
        skipWhiteSpace();
        if (!consume(c == '{' ? '}' : ']')) {
          open.push_back(c);
          if (c == '{' && !readKeyAndColon(nullptr)) return false;
          continue;
        }
        // An empty container is a complete value.
      } else if (!readScalar(nullptr)) {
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

  // Reads a value that is not a container; fills v (unless null) with what it holds.
  bool readScalar(JsonValue* v) {
    if (p_ == end_) return false;
    const char c = *p_;
    if (c == '"') {
      if (v) v->kind = JsonValue::Kind::string;
      return readString(v ? &v->string : nullptr);
    }
    if (c == '-' || isDigit(c)) {
      const std::string_view text = readNumber();
      if (text.empty()) return false;
      if (v) {
        v->kind = JsonValue::Kind::number;
        v->number = text;
      }
      return true;
    }
    if (c == 't' || c == 'f') {
      if (v) {
        v->kind = JsonValue::Kind::boolean;
        v->boolean = c == 't';
      }
      return readLiteral(c == 't' ? "true" : "false");
    }
    if (c == 'n') {
      if (v) v->kind = JsonValue::Kind::null;
      return readLiteral("null");
    }
    return false;
  }

  // Reads one value of any kind; depth counts the containers around it.
  bool readValue(std::size_t depth, JsonValue* v) {
    if (p_ == end_) return false;
    const char c = *p_;
    if (c == '{' || c == '[') {
      if (depth + 1 > kMaxJsonDepth) return false;
      ++p_;
      if (v) v->kind = c == '{' ? JsonValue::Kind::object : JsonValue::Kind::array;
      return skipContainer(c, depth + 1);
    }
    return readScalar(v);
  }

  // Reads the top-level object, handing each member to the visitor.
  bool readTopObject() {
    ++p_;  // '{'
    skipWhiteSpace();
    if (consume('}')) return true;
    std::string key;
    for (;;) {
      key.clear();
      if (!readKeyAndColon(&key)) return false;
      if (visitor_.wants(key)) {
        JsonValue v;
        if (!readValue(1, &v)) return false;
        visitor_.value(v);
      } else if (!readValue(1, nullptr)) {
        return false;
      }
      skipWhiteSpace();
      if (consume('}')) return true;
      if (!consume(',')) return false;
      skipWhiteSpace();
    }
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  JsonMemberVisitor& visitor_;
};

// Whether a number whose conversion fell out of range lies below 1 in magnitude, so that it
// underflowed rather than overflowed: the decimal exponent of its first non-zero digit, read
// from the text, decides.
bool isTinyMagnitude(std::string_view text) {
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

}  // namespace

JsonReadResult readJsonMembers(std::string_view text, JsonMemberVisitor& visitor) {
  return Reader(text, visitor).read();
}

bool isJsonWhiteSpace(std::string_view text) {
  return std::all_of(text.begin(), text.end(), isWhiteSpace);
}

std::optional<double> jsonNumberToDouble(std::string_view text) {
  double v = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc() && ptr == text.data() + text.size() && std::isfinite(v)) return v;
  if (ec == std::errc::result_out_of_range && isTinyMagnitude(text)) {
    return text.front() == '-' ? -0.0 : 0.0;
  }
  return std::nullopt;
}

}  // namespace verdalo::protocol
