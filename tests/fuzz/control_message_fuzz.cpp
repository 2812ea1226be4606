// libFuzzer entry point: the control-message reader never crashes and agrees with Boost.JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "protocol/control_message.h"
#include "unit/control_message_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto a = verdalo::protocol::oracle::compare(text);
  if (!a.syntaxAgrees || !a.contentAgrees) std::abort();
  return 0;
}
