// Host request bodies: the one expected member of each, read with the shared strict JSON reader.
#include "protocol/host_body.h"

#include <string>

#include "protocol/json_members.h"

namespace verdalo::protocol {

namespace {

/// Characters outside ASCII that fold to a Latin letter: long s and the Kelvin sign.
struct FoldPair {
  std::string_view utf8;
  char letter;
};
constexpr FoldPair kFoldPairs[] = {{"\xC5\xBF", 's'}, {"\xE2\x84\xAA", 'k'}};

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

/// Whether `key` names the lower-case ASCII member `name` when letter case is disregarded.
bool nameMatches(std::string_view key, std::string_view name) {
  std::size_t i = 0;
  for (char want : name) {
    if (i >= key.size()) return false;
    if (lowerAscii(key[i]) == want) {
      ++i;
      continue;
    }
    bool folded = false;
    for (const FoldPair& f : kFoldPairs)
      if (f.letter == want && key.substr(i, f.utf8.size()) == f.utf8) {
        i += f.utf8.size();
        folded = true;
        break;
      }
    if (!folded) return false;
  }
  return i == key.size();
}

/// Picks the one expected member out of a body; a wrong type for it is a fault.
class MemberReader final : public JsonMemberVisitor {
 public:
  MemberReader(std::string_view name, JsonValue::Kind want) : name_(name), want_(want) {}

  bool wants(std::string_view key) override { return nameMatches(key, name_); }

  // null leaves the member as it was; the last matching member of the right type wins.
  void value(const JsonValue& v) override {
    if (v.kind == JsonValue::Kind::null) return;
    if (v.kind != want_) {
      fault = true;
      return;
    }
    if (v.kind == JsonValue::Kind::boolean) {
      enabled = v.boolean;
    } else if (const auto d = jsonNumberToDouble(v.number)) {
      sens = *d;
    } else {
      fault = true;  // too large for a double
    }
  }

  bool fault = false;
  double sens = 0;
  bool enabled = false;

 private:
  std::string_view name_;
  JsonValue::Kind want_;
};

/// Reads the first JSON value of `body` into `reader`; false when the body is bad JSON for it.
bool readFirstValue(std::string_view body, MemberReader& reader) {
  const JsonReadResult r = readJsonMembers(body, reader);
  if (r.top == JsonTop::invalid || r.top == JsonTop::other) return false;
  return !reader.fault;
}

}  // namespace

SettingsBody parseSettingsBody(std::string_view body) {
  MemberReader reader("sens", JsonValue::Kind::number);
  if (!readFirstValue(body, reader)) return {BodyError::BadJson, 0};
  return {BodyError::None, reader.sens};
}

RemoteBody parseRemoteBody(std::string_view body) {
  MemberReader reader("enabled", JsonValue::Kind::boolean);
  if (!readFirstValue(body, reader)) return {BodyError::BadJson, false};
  return {BodyError::None, reader.enabled};
}

bool validSens(double sens) { return sens > 0 && sens <= kMaxSens; }

}  // namespace verdalo::protocol
