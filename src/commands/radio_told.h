// What the radio was last told, kept beside what the screen shows.
//
// The switches' flags (settings.h) say what the operator last commanded, and
// the cells show it. While the line to the radio is lost the frames sent are
// dropped, and they are not sent again later; so CatToldOn and PttToldOn keep
// what the last CAT and PTT frames that went out said. This is the one place
// that keeps them, and that brings the transmitter in line with the screen
// when the line comes back.
#pragma once

#include "texts/text.h"

namespace commands {

// Sends `command`; a CAT or PTT frame that went out while the line was up
// becomes what the radio was last told. Every switch frame goes through here.
void Tell(const texts::Text& command);

// The transmitter may be keyed: the radio was last told PTT on.
bool RadioMayBeKeyed();

// The line to the radio is back. Nothing dropped while it was lost is sent
// again, except that the transmitter follows the screen and is never keyed
// by surprise: if the radio was last told PTT on and the screen shows RX,
// PTT off goes out first; if it was last told PTT off and the screen shows
// TX (F5 pressed while the line was lost), nothing keys it and the PTT cell
// shows RX again as F5 writes it.
void LineBack();

}  // namespace commands
