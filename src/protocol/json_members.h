// The one strict JSON reader of the program: it checks the first JSON value of a text by the
// grammar of RFC 8259 and hands the members of a top-level object, one by one, to a visitor.
// Control messages and the host page's request bodies are both read with it, so both agree on
// what valid JSON is and on how strings and numbers read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace verdalo::protocol {

/// The value of one wanted member, as the reader hands it over.
struct JsonValue {
  enum class Kind { null, boolean, number, string, object, array };
  Kind kind = Kind::null;
  bool boolean = false;     ///< for Kind::boolean
  std::string_view number;  ///< for Kind::number: the number's text exactly as written
  std::string string;       ///< for Kind::string: escapes resolved, surrogate pairs joined;
                            ///< invalid UTF-8 bytes and unpaired surrogates are U+FFFD
};

/// Receives the members of the top-level object in the order they are written.
class JsonMemberVisitor {
 public:
  virtual ~JsonMemberVisitor() = default;
  /// Whether the value of the member named `key` (decoded like a string value) is wanted.
  /// A value that is not wanted is only checked for syntax.
  virtual bool wants(std::string_view key) = 0;
  /// The value of the member just named by a `wants` that returned true; a container comes
  /// as its kind only, once its whole text has been checked.
  virtual void value(const JsonValue& v) = 0;
};

/// What the first JSON value of a text is.
enum class JsonTop {
  object,   ///< an object: its members went to the visitor
  null,     ///< the literal null
  other,    ///< a valid value of another kind (array, string, number, true, false)
  invalid,  ///< no valid JSON value: empty, white space only, or a syntax fault
};

/// Where reading the first value ended.
struct JsonReadResult {
  JsonTop top = JsonTop::invalid;
  std::size_t end = 0;  ///< offset just past the value (meaningless when invalid)
};

/// Containers nested deeper than this make the text invalid (the top-level value counts).
inline constexpr std::size_t kMaxJsonDepth = 10000;

/// Reads the first JSON value of `text` (white space before it is skipped; nothing after it is
/// looked at). Members of a top-level object are handed to `visitor`, also when a later part
/// of the text turns out to be malformed, so a caller acts only on a result that is not invalid.
JsonReadResult readJsonMembers(std::string_view text, JsonMemberVisitor& visitor);

/// Whether every byte of `text` is JSON white space (space, tab, line feed, carriage return).
bool isJsonWhiteSpace(std::string_view text);

/// The 64-bit float a JSON number's text reads as: correctly rounded; a magnitude too small
/// for a double reads as zero of the number's sign; nullopt when it is too large for a double.
std::optional<double> jsonNumberToDouble(std::string_view text);

}  // namespace verdalo::protocol
