// Control-message decoder: fills a clientMsg from the members the shared strict JSON reader
// hands over, with the message's own rules for types, numbers and repeated keys.
#include "protocol/control_message.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

#include "base/ascii.h"
#include "protocol/json_members.h"

namespace verdalo::protocol {
namespace {

enum class Field { none, t, dx, dy, text, code, name };

// Key names compare without regard to ASCII letter case. Full Unicode simple case folding
// would add only the Kelvin sign (k), long s (s) and the dotted/dotless i (i), and none of
// those letters occurs in the six key names, so ASCII folding gives exactly the same matches.
using base::equalsIgnoringAsciiCase;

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

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Stores the members of one message into a clientMsg; remembers whether any broke its rules.
class MessageFields final : public JsonMemberVisitor {
 public:
  explicit MessageFields(clientMsg& out) : out_(out) {}

  bool wants(std::string_view key) override {
    field_ = fieldOf(key);
    return field_ != Field::none;
  }

  // A null value changes nothing: the field keeps what an earlier occurrence of its key gave
  // it, or its zero value. Any other value of the right type replaces it, so the last
  // occurrence wins.
  void value(const JsonValue& v) override {
    using Kind = JsonValue::Kind;
    if (v.kind == Kind::null) return;
    switch (field_) {
      case Field::t: return storeString(v, out_.T);
      case Field::text: return storeString(v, out_.Text);
      case Field::name: return storeString(v, out_.Name);
      case Field::dx: return storeFloat(v, out_.Dx);
      case Field::dy: return storeFloat(v, out_.Dy);
      case Field::code: return storeCode(v, out_.Code);
      case Field::none: return;
    }
  }

  bool fault = false;  ///< a wrong type or a number out of range

 private:
  void storeString(const JsonValue& v, std::string& field) {
    if (v.kind != JsonValue::Kind::string) {
      fault = true;
      return;
    }
    field = v.string;
  }

  // Any JSON number; one too large in magnitude for a double is a fault, a tiny one reads as 0.
  void storeFloat(const JsonValue& v, double& field) {
    if (v.kind != JsonValue::Kind::number) {
      fault = true;
      return;
    }
    if (const auto d = jsonNumberToDouble(v.number)) {
      field = *d;
    } else {
      fault = true;
    }
  }

  // `code` must be a plain decimal integer from 0 to 65535.
  void storeCode(const JsonValue& v, std::uint16_t& field) {
    const std::string_view text = v.number;
    if (v.kind != JsonValue::Kind::number || text.size() > 5) {
      fault = true;
      return;
    }
    unsigned n = 0;
    for (char c : text) {
      if (!isDigit(c)) {
        fault = true;  // a minus sign, a fraction or an exponent
        return;
      }
      n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n > 65535) {
      fault = true;
      return;
    }
    field = static_cast<std::uint16_t>(n);
  }

  clientMsg& out_;
  Field field_ = Field::none;
};

}  // namespace

DecodeOutcome decodeClientMsgInto(std::string_view payload, clientMsg& out) {
  MessageFields fields(out);
  const JsonReadResult r = readJsonMembers(payload, fields);
  if (r.top == JsonTop::invalid || !isJsonWhiteSpace(payload.substr(r.end))) {
    return DecodeOutcome::badSyntax;
  }
  if (r.top == JsonTop::other || fields.fault) return DecodeOutcome::badContent;
  return DecodeOutcome::ok;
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
