#pragma once

#include <string>
#include <string_view>

namespace specgate_internal {

// Text from outside (a name, an argument) made safe to show on a terminal:
// C0 controls, DEL, the C1 controls (as a byte or as UTF-8 spells them),
// and every byte that begins no well-formed UTF-8 sequence (RFC 3629) are
// written as \xNN, so that none can move the cursor or retitle the window.
std::string terminalText(std::string_view text);
// Bytes that are not text (a header's ids): every byte outside printable
// ASCII is written as \xNN.
std::string bytesAsText(std::string_view bytes);

}  // namespace specgate_internal
