// Connections within the descriptor limit.
#include "relay_service/descriptor_budget.h"

namespace verdalo::relay_service {

ConnectionFit fitConnections(std::size_t asked, std::size_t refusalSlots, std::uint64_t descriptors) {
  const std::uint64_t needed = static_cast<std::uint64_t>(asked) + refusalSlots + kReservedDescriptors;
  // A descriptors of 0 means no known limit, so asked is granted unchanged.
  if (descriptors == 0 || needed <= descriptors) return {asked, true};
  // The strict comparison keeps the unsigned subtraction from wrapping; when the reserve alone
  // uses up the limit, one connection is still allowed.
  const std::uint64_t room = descriptors > refusalSlots + kReservedDescriptors
                                 ? descriptors - refusalSlots - kReservedDescriptors
                                 : 1;
  return {static_cast<std::size_t>(room), false};
}

}  // namespace verdalo::relay_service
