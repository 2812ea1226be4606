// Room notices from the relay, read with the program's one strict JSON reader.
#include "relay/room_notice.h"

#include <string>

#include "protocol/json_members.h"

namespace verdalo::relay {

namespace {

/// Keeps the members "t" and "phones" of one notice.
class NoticeFields final : public protocol::JsonMemberVisitor {
 public:
  bool wants(std::string_view key) override {
    field_ = key == "t" ? Field::t : key == "phones" ? Field::phones : Field::none;
    return field_ != Field::none;
  }
  void value(const protocol::JsonValue& v) override {
    if (field_ == Field::t) {
      t = v.kind == protocol::JsonValue::Kind::string ? v.string : std::string();
    } else if (field_ == Field::phones) {
      phones = wholeCount(v);
    }
  }

  std::string t;
  std::optional<int> phones;

 private:
  enum class Field { none, t, phones };

  /// A plain decimal whole number (no sign, fraction or exponent), capped at kMaxRoomPhones.
  static std::optional<int> wholeCount(const protocol::JsonValue& v) {
    if (v.kind != protocol::JsonValue::Kind::number || v.number.empty()) return std::nullopt;
    long long n = 0;
    for (char c : v.number) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
      if (n > kMaxRoomPhones) n = kMaxRoomPhones;
    }
    return static_cast<int>(n);
  }

  Field field_ = Field::none;
};

}  // namespace

std::optional<RoomNotice> readRoomNotice(std::string_view payload) {
  NoticeFields fields;
  if (protocol::readJsonMembers(payload, fields).top != protocol::JsonTop::object) return std::nullopt;
  RoomNotice notice;
  if (fields.t == "phone_joined") {
    notice.kind = RoomNotice::Kind::joined;
  } else if (fields.t == "phone_left") {
    notice.kind = RoomNotice::Kind::left;
  } else {
    return std::nullopt;
  }
  notice.phones = fields.phones;
  return notice;
}

}  // namespace verdalo::relay
