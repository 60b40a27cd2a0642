// The built-in key sequences that the key decoder looks complete CSI and SS3
// sequences up in, by their parameters and final byte.
#pragma once

#include <optional>
#include <string_view>

#include "platform/pc/key_decoder.h"

namespace platform {

// The key of a complete CSI sequence (ESC [ ... final), if it is one.
std::optional<PcKey> CsiKey(std::string_view sequence);
// The key of a complete SS3 sequence (ESC O ... final), if it is one.
std::optional<PcKey> Ss3Key(std::string_view sequence);

}  // namespace platform
