// The compact "move" message, exactly as the phone page writes it, read without the general
// control-message reader: pointer motion is nearly all of a phone's traffic.
#pragma once

#include <string_view>

namespace verdalo::protocol {

/// Reads {"t":"move","dx":<number>,"dy":<number>} with no white space and nothing else, where
/// both numbers are JSON numbers that convert to finite 64-bit floats. True, with dx and dy set,
/// only for such a payload; decodeClientMsg gives the same message for it. False for every other
/// payload, which says nothing about its validity: the general decoder then reads it.
bool decodeCompactMove(std::string_view payload, double& dx, double& dy);

}  // namespace verdalo::protocol
