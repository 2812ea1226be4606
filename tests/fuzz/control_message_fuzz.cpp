// libFuzzer entry point: the control-message reader never crashes, decides the same way twice,
// and agrees with Boost.JSON on what is valid JSON and what the fields hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "protocol/control_message.h"
#include "unit/control_message_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto a = verdalo::protocol::oracle::compare(text);
  if (!a.syntaxAgrees || !a.contentAgrees) std::abort();

  // Deterministic: the same bytes give the same record.
  const auto first = verdalo::protocol::decodeClientMsg(text);
  const auto second = verdalo::protocol::decodeClientMsg(text);
  if (first.has_value() != second.has_value()) std::abort();
  if (first) {
    if (first->T != second->T || first->Text != second->Text || first->Name != second->Name ||
        first->Code != second->Code || std::memcmp(&first->Dx, &second->Dx, sizeof(double)) != 0 ||
        std::memcmp(&first->Dy, &second->Dy, sizeof(double)) != 0) {
      std::abort();
    }
  }
  // The dispatch arithmetic helpers accept whatever a decoded message holds.
  if (first) {
    (void)verdalo::protocol::cursorToPixel(first->Dx);
    (void)verdalo::protocol::wheelToInt32(6 * verdalo::protocol::clampWheel(first->Dy));
  }
  return 0;
}
