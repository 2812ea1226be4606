// The flag syntax both programs' command lines share: "-name", "--name", "-name=value", and
// "--" or the first word without a dash ending the flags.
#pragma once

#include <string>

namespace verdalo::base {

/// One command-line word read as a flag.
struct FlagToken {
  enum class Kind { End, Bad, Flag } kind = Kind::End;
  std::string spelled;  ///< everything after the dashes, "=value" included
  std::string name;     ///< the name, without "=value"
  std::string value;    ///< the value after "=", when hasValue
  bool hasValue = false;
};

/// Reads one word: End when the flags are over, Bad for "-", "---x" or "-=x".
inline FlagToken readFlag(const std::string& arg) {
  FlagToken t;
  if (arg.size() < 2 || arg[0] != '-') return t;
  std::size_t dashes = 1;
  if (arg[1] == '-') {
    dashes = 2;
    if (arg.size() == 2) return t;  // "--" ends the flags
  }
  t.spelled = arg.substr(dashes);
  if (t.spelled.empty() || t.spelled[0] == '-' || t.spelled[0] == '=') {
    t.kind = FlagToken::Kind::Bad;
    return t;
  }
  t.kind = FlagToken::Kind::Flag;
  t.name = t.spelled;
  if (auto eq = t.name.find('='); eq != std::string::npos) {
    t.value = t.name.substr(eq + 1);
    t.name.resize(eq);
    t.hasValue = true;
  }
  return t;
}

}  // namespace verdalo::base
