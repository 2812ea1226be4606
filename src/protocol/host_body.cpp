#include "protocol/host_body.h"

#include <boost/json/basic_parser_impl.hpp>

#include <charconv>
#include <cmath>
#include <string>

namespace verdalo::protocol {

namespace {

namespace json = boost::json;

/// Nesting allowed in a body, the same as the usual JSON decoders of web servers.
constexpr std::size_t kMaxDepth = 10000;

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

enum class Want { Number, Boolean };

/// Parser events for a body: checks the shape and picks out the one expected member.
class MemberReader {
 public:
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  MemberReader(std::string_view name, Want want) : name_(name), want_(want) {}

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }

  bool on_object_begin(json::error_code& ec) {
    if (depth_ == 1 && matched_) return typeError(ec);
    ++depth_;
    return true;
  }
  bool on_object_end(std::size_t, json::error_code&) {
    --depth_;
    return true;
  }
  bool on_array_begin(json::error_code& ec) {
    if (depth_ == 0 || (depth_ == 1 && matched_)) return typeError(ec);
    ++depth_;
    return true;
  }
  bool on_array_end(std::size_t, json::error_code&) {
    --depth_;
    return true;
  }

  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    if (depth_ == 1) key_.append(s.data(), s.size());
    return true;
  }
  bool on_key(json::string_view s, std::size_t, json::error_code&) {
    if (depth_ == 1) {
      key_.append(s.data(), s.size());
      matched_ = nameMatches(key_, name_);
      key_.clear();
    }
    return true;
  }

  bool on_string_part(json::string_view, std::size_t, json::error_code& ec) { return scalar(ec); }
  bool on_string(json::string_view, std::size_t, json::error_code& ec) { return scalar(ec); }

  bool on_number_part(json::string_view s, json::error_code& ec) {
    if (!wanted(Want::Number)) return scalar(ec);
    number_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t, json::string_view s, json::error_code& ec) { return number(s, 0, ec); }
  bool on_uint64(std::uint64_t, json::string_view s, json::error_code& ec) { return number(s, 0, ec); }
  bool on_double(double d, json::string_view s, json::error_code& ec) { return number(s, d, ec); }

  bool on_bool(bool b, json::error_code& ec) {
    if (!wanted(Want::Boolean)) return scalar(ec);
    enabled = b;
    return true;
  }
  bool on_null(json::error_code&) { return true; }  // leaves the member as it was

  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

  bool failed = false;
  double sens = 0;
  bool enabled = false;

 private:
  /// Whether the value now arriving is the expected member with the expected type.
  bool wanted(Want kind) const { return depth_ == 1 && matched_ && want_ == kind; }

  /// A value other than the expected one: fine inside members that are ignored, an error at
  /// the top level or as the expected member.
  bool scalar(json::error_code& ec) {
    if (depth_ == 0 || (depth_ == 1 && matched_)) return typeError(ec);
    return true;
  }

  bool number(json::string_view last, double parsed, json::error_code& ec) {
    if (!wanted(Want::Number)) return scalar(ec);
    number_.append(last.data(), last.size());
    double v = 0;
    const auto res = std::from_chars(number_.data(), number_.data() + number_.size(), v);
    if (res.ec == std::errc::result_out_of_range) {
      // Too large for a double is an error; too small reads as zero.
      if (std::isinf(parsed) || std::fabs(parsed) >= 1) return typeError(ec);
      v = number_.front() == '-' ? -0.0 : 0.0;
    } else if (res.ec != std::errc()) {
      return typeError(ec);
    }
    number_.clear();
    sens = v;
    return true;
  }

  bool typeError(json::error_code& ec) {
    failed = true;
    ec = json::error::syntax;
    return false;
  }

  std::string_view name_;
  Want want_;
  std::size_t depth_ = 0;
  bool matched_ = false;
  std::string key_;
  std::string number_;
};

/// Parses the first JSON value of `body` with `reader`; false when that fails.
bool readFirstValue(std::string_view body, json::basic_parser<MemberReader>& parser) {
  json::error_code ec;
  parser.write_some(false, body.data(), body.size(), ec);
  return !ec && parser.done() && !parser.handler().failed;
}

json::parse_options bodyOptions() {
  json::parse_options opt;
  opt.max_depth = kMaxDepth;
  opt.allow_invalid_utf8 = true;
  return opt;
}

}  // namespace

SettingsBody parseSettingsBody(std::string_view body) {
  json::basic_parser<MemberReader> parser(bodyOptions(), "sens", Want::Number);
  if (!readFirstValue(body, parser)) return {BodyError::BadJson, 0};
  return {BodyError::None, parser.handler().sens};
}

RemoteBody parseRemoteBody(std::string_view body) {
  json::basic_parser<MemberReader> parser(bodyOptions(), "enabled", Want::Boolean);
  if (!readFirstValue(body, parser)) return {BodyError::BadJson, false};
  return {BodyError::None, parser.handler().enabled};
}

bool validSens(double sens) { return sens > 0 && sens <= kMaxSens; }

}  // namespace verdalo::protocol
