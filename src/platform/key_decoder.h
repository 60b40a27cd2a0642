// Turns the bytes a terminal sends for its keys into the keys of the PC
// keyboard service: a character code, or an extended key's scan code.
//
// Decode() neither reads nor blocks: it looks at the bytes received so far
// and says whether they start with a complete key, a key that may still be
// completed by bytes to come, or bytes that are no key and are swallowed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One key as the PC keyboard service gives it. An extended key has
// character 0 and its scan code (platform/scan_codes.h); a character key has
// its code page 437 code and scan 0.
struct PcKey {
  uint8_t character = 0;
  uint8_t scan = 0;
  bool extended() const { return character == 0; }
  friend bool operator==(const PcKey&, const PcKey&) = default;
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
};

class KeyDecoder {
 public:
  // How long a lone Esc waits for the rest of a sequence.
  static constexpr int kEscapeTimeMs = 25;

  // Sequences from the terminfo entry of `terminal_name` (the TERM
  // variable's value; empty or unknown: built-in forms only) and the
  // built-in xterm, VT220, Linux console, rxvt and screen forms. `utf8`:
  // whether the terminal sends UTF-8.
  KeyDecoder(const std::string& terminal_name, bool utf8);

  // Decodes the front of `input`. With `expired` (no byte came for
  // kEscapeTimeMs), a partial input is settled: a lone Esc becomes the Esc
  // key, anything else incomplete is swallowed.
  DecodeResult Decode(std::string_view input, bool expired) const;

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

}  // namespace platform
