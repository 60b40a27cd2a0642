// Turns the bytes a terminal sends for its keys into the keys of the PC
// keyboard service: a character code, or an extended key's scan code.
//
// KeyDecoder::Decode() neither reads nor blocks: it looks at the bytes
// received so far and says whether they start with a complete key, a key
// that may still be completed by bytes to come, or bytes that are no key and
// are swallowed. KeyStream drives it as bytes arrive, holding what is not
// settled yet; its work is linear in the bytes it is given. The control
// strings that terminals send as replies (OSC, DCS, APC, PM, SOS, opened by
// ESC and a byte or by a C1 control) are swallowed whole however long,
// unless a key string of the terminal's entry starts the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One key as the PC keyboard service gives it. An extended key has
// character 0 and its scan code (scan_codes.h); a character key has
// its code page 437 code and scan 0.
struct PcKey {
  uint8_t character = 0;
  uint8_t scan = 0;
  bool extended() const { return character == 0; }
  friend bool operator==(const PcKey&, const PcKey&) = default;
};

// No key's sequence is longer: one that grows past this is swallowed whole,
// the bytes seen so far at once and the rest as they come.
inline constexpr size_t kLongestSequence = 64;

// How long a lone ESC waits for the rest of a sequence, unless the
// environment's ESCDELAY (milliseconds, as curses programs take it) says.
inline constexpr int kDefaultEscapeDelayMs = 100;
inline constexpr int kLongestEscapeDelayMs = 10000;
// ESCDELAY's value (null when unset): 0 to 10000 milliseconds; anything
// else is ignored.
int EscapeDelayMs(const char* escdelay);

// The shape of a sequence that starts with ESC [ (CSI) or ESC O (SS3), taken
// a byte at a time after those two (ECMA-48 5.4, and the forms terminals
// send: the Linux console's ESC [ [ letter, rxvt's CSI n $).
class SequenceShape {
 public:
  enum Step {
    kGoesOn,  // the byte is part of the sequence, which goes on
    kEnds,    // the byte is the sequence's last
    kBroken,  // the byte cannot be part of it: the sequence ended before it
  };
  constexpr SequenceShape() = default;
  explicit constexpr SequenceShape(char introducer) : csi_(introducer == '[') {}
  Step Take(uint8_t byte);

 private:
  bool csi_ = true;
  size_t taken_ = 0;
  bool linux_form_ = false;  // ESC [ [: one byte follows
  bool digits_only_ = true;
};

struct DecodeResult {
  enum Status {
    kKey,       // `key` is complete; `consumed` bytes make it up
    kPartial,   // the bytes may be the start of a key: wait for more
    kSwallowed  // `consumed` bytes are no key (unknown or broken sequence,
                // UTF-8 without a code page 437 character): drop them
  };
  Status status = kPartial;
  size_t consumed = 0;
  PcKey key;
  // kSwallowed: the bytes are the start of a sequence longer than any key's
  // whose end has not come; the rest of it, as `shape` goes on, is no key
  // either.
  bool overlong = false;
  SequenceShape shape;
  // kSwallowed: the bytes open a control string (OSC, DCS, APC, PM, SOS),
  // whose body and end are no key either: KeyStream swallows them as they
  // come.
  bool opens_string = false;
};

// A key that the terminal's own entry names: the capability (kf1, khome...)
// and the scan code its key gives.
struct KeyCapability {
  const char* name;
  uint8_t scan_code;
};
// The capabilities whose strings the decoder takes from the terminal's entry.
extern const std::vector<KeyCapability> kKeyCapabilities;

// One key string of the terminal's entry and the scan code of its key.
struct TerminalKey {
  std::string bytes;
  uint8_t scan_code = 0;
};
using TerminalKeys = std::vector<TerminalKey>;

// The front of some bytes as UTF-8 (RFC 3629): one whole character, the
// start of one that more bytes may complete, or bytes that are none (an
// invalid byte alone, or those before the byte that breaks a character off).
struct Utf8Scan {
  enum Kind { kCharacter, kPartial, kInvalid };
  Kind kind;
  size_t length;
  char32_t code_point;  // kCharacter
};
Utf8Scan ScanUtf8(std::string_view bytes);  // `bytes` is not empty

class KeyDecoder {
 public:
  // Sequences from the terminal's entry (`terminal_keys`, read by the host;
  // empty: built-in forms only) and the built-in xterm, VT220, Linux
  // console, rxvt and screen forms. `utf8`: whether the terminal sends UTF-8.
  KeyDecoder(const TerminalKeys& terminal_keys, bool utf8);

  // Decodes the front of `input`. With `expired` (no byte came for the
  // escape delay), a partial input is settled: a lone Esc becomes the Esc
  // key, anything else incomplete is swallowed. Looks at no more than
  // kLongestSequence + 1 bytes of a sequence.
  DecodeResult Decode(std::string_view input, bool expired) const;

  bool Utf8() const { return utf8_; }

 private:
  struct Sequence {
    std::string bytes;
    PcKey key;
  };

  // Input that starts with Esc.
  DecodeResult DecodeEscape(std::string_view input, bool expired) const;
  static DecodeResult AltKey(uint8_t key);

  // The terminal's own sequences, from terminfo; each starts with Esc.
  std::vector<Sequence> sequences_;
  bool utf8_;
};

// The keys of a terminal's bytes as they arrive in reads of any size. Holds
// a key not yet complete (at most kLongestSequence bytes) and the state of
// an overlong sequence being swallowed; each byte is decoded once, so a
// flood of any length costs what its bytes are.
class KeyStream {
 public:
  using KeySink = std::function<void(PcKey)>;
  explicit KeyStream(const KeyDecoder& decoder) : decoder_(decoder) {}

  // Bytes that arrived; every key they complete goes to `sink`.
  void Add(std::string_view bytes, const KeySink& sink);
  // No byte came for the escape delay: what is held is settled (a lone ESC
  // is the Esc key), and an overlong sequence is taken to have ended.
  void Settle(const KeySink& sink);
  // Whether something waits for more bytes or for the escape delay.
  bool Unsettled() const { return !held_.empty() || swallowing_ || in_string_; }
  size_t Held() const { return held_.size(); }

 private:
  void Drain(bool expired, const KeySink& sink);
  // Swallows an open control string from held_[used] on; returns the bytes
  // used then. It ends at ST (ESC backslash, or ST as a C1 control) or BEL,
  // at CAN or SUB, before an ESC followed by anything else, or when the
  // escape delay passes.
  size_t SwallowString(size_t used, bool expired);

  const KeyDecoder& decoder_;
  std::string held_;
  bool swallowing_ = false;
  SequenceShape shape_;     // of the sequence being swallowed
  bool in_string_ = false;  // a control string is being swallowed
};

}  // namespace platform
