// Fuzzes the key decoder: each decoding step on its own, and the KeyStream
// that the console drives it with (reads of any size; once input ends, what
// is left is settled as after the Esc delay). Checks that every step makes
// progress, that every key is one the keyboard service can report, that no
// sequence is cut short (so none of its bytes comes out as a character),
// that the stream never holds more than the longest key, and that the keys
// do not depend on how the bytes were split into reads.
//
// Built from the source root with clang and its fuzzer runtime:
//   clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc
//     fuzz/key_decoder_fuzz.cpp src/platform/pc/key_decoder.cpp src/platform/linux/terminfo.cpp
//     -ltinfo -o /tmp/kdf
//   mkdir -p /tmp/kdf-corpus && /tmp/kdf -max_total_time=60 /tmp/kdf-corpus fuzz/corpus/key_decoder
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/key_decoder.h"
#include "platform/pc/scan_codes.h"
#include "platform/linux/terminfo.h"

namespace {

using platform::DecodeResult;
using platform::KeyDecoder;
using platform::KeyStream;
using platform::PcKey;
namespace scan = platform::scan;

// Longer inputs find nothing new.
constexpr size_t kMaxLength = 512;

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "key decoder: %s\n", what);
    std::abort();
  }
}

bool IsScanCode(uint8_t code) {
  if (code >= scan::kF1 && code <= scan::kF10) return true;
  if (code >= scan::kShiftF1 && code <= scan::kAltF1 + 9) return true;
  if (code >= scan::kAlt1 && code <= scan::kAlt0) return true;
  for (const uint8_t letter : scan::kAltLetter) {
    if (code == letter) return true;
  }
  static constexpr uint8_t kOthers[] = {
      scan::kCtrlAt,     scan::kShiftTab,   scan::kHome,        scan::kUp,
      scan::kPageUp,     scan::kLeft,       scan::kRight,       scan::kEnd,
      scan::kDown,       scan::kPageDown,   scan::kIns,         scan::kDel,
      scan::kCtrlLeft,   scan::kCtrlRight,  scan::kCtrlEnd,     scan::kCtrlPageDown,
      scan::kCtrlHome,   scan::kCtrlPageUp, scan::kF11,         scan::kF12,
      scan::kShiftF11,   scan::kShiftF12,   scan::kCtrlF11,     scan::kCtrlF12,
      scan::kAltF11,     scan::kAltF12,     scan::kCtrlUp,      scan::kCtrlDown,
      scan::kCtrlIns,    scan::kCtrlDel,    scan::kAltHome,     scan::kAltUp,
      scan::kAltPageUp,  scan::kAltLeft,    scan::kAltRight,    scan::kAltEnd,
      scan::kAltDown,    scan::kAltPageDown, scan::kAltIns,     scan::kAltDel,
  };
  for (const uint8_t other : kOthers) {
    if (code == other) return true;
  }
  return false;
}

bool Printable(uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }

// Whether `span` (what one step used, starting with ESC [ or ESC O) ends as
// a whole sequence by its shape: with a final byte, or rxvt's CSI n $.
bool EndsWhole(std::string_view span) {
  if (span.size() < 3) return false;
  const auto last = static_cast<uint8_t>(span.back());
  if (span[1] == 'O') return Printable(last) && (last < 0x30 || last > 0x3F);
  if (span[2] == '[') return span.size() == 4 && Printable(last);
  if (last >= 0x40 && last <= 0x7E) return true;
  if (last != '$' || span.size() < 4) return false;
  for (const char c : span.substr(2, span.size() - 3)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// One decoding step's result, checked against the bytes it used.
void CheckStep(std::string_view rest, const DecodeResult& result) {
  Require(result.consumed > 0, "no progress");
  Require(result.consumed <= rest.size(), "used more than was there");
  const std::string_view span = rest.substr(0, result.consumed);
  const auto first = static_cast<uint8_t>(span[0]);

  if (result.status == DecodeResult::kKey) {
    const PcKey key = result.key;
    if (key.character == 0) {
      Require(IsScanCode(key.scan), "extended key with an unknown scan code");
    } else {
      Require(key.scan == 0, "character key with a scan code");
      if (first == 0x1B && span.size() == 1) Require(key.character == 0x1B, "ESC not Esc");
      if (first == 0x1B && span.size() > 1) {
        // Only the keypad's application mode gives characters: ESC O letter.
        Require(span.size() == 3 && span[1] == 'O', "character from a sequence");
      }
      if (Printable(first)) Require(key.character == first, "printable byte changed");
    }
  }

  // A sequence is never cut short: what follows a step that used a
  // sequence's start but not its end must be a byte that cannot be in one,
  // unless the sequence is longer than any key (its rest is swallowed too).
  if (result.overlong) {
    Require(result.status == DecodeResult::kSwallowed, "an overlong sequence gave a key");
    Require(result.consumed == platform::kLongestSequence + 1, "overlong at another length");
  } else if (first == 0x1B && span.size() >= 2 && (span[1] == '[' || span[1] == 'O') &&
             !EndsWhole(span) && span.size() < rest.size()) {
    Require(!Printable(static_cast<uint8_t>(rest[span.size()])), "sequence cut short");
  }
}

// Every decoding step of `input`, read whole and then settled, checked.
void CheckSteps(const KeyDecoder& decoder, std::string_view input) {
  for (const bool expired : {false, true}) {
    while (!input.empty()) {
      const DecodeResult result = decoder.Decode(input, expired);
      if (result.status == DecodeResult::kPartial) {
        Require(!expired, "partial after the delay");
        break;
      }
      CheckStep(input, result);
      input.remove_prefix(result.consumed);
    }
  }
}

// The keys of `input` arriving in reads of `chunk` bytes, each before the
// Esc delay is over; after the last read the delay passes.
std::vector<PcKey> Keys(const KeyDecoder& decoder, std::string_view input, size_t chunk) {
  std::vector<PcKey> keys;
  KeyStream stream(decoder);
  auto sink = [&keys](PcKey key) { keys.push_back(key); };
  for (size_t next = 0; next < input.size(); next += chunk) {
    stream.Add(input.substr(next, chunk), sink);
    Require(stream.Held() <= platform::kLongestSequence, "held more than the longest key");
  }
  stream.Settle(sink);
  Require(!stream.Unsettled(), "unsettled after the delay");
  return keys;
}

const KeyDecoder& DecoderFor(uint8_t selector) {
  static const KeyDecoder decoders[] = {
      KeyDecoder(platform::ReadTerminalKeys(""), true),       KeyDecoder(platform::ReadTerminalKeys("xterm-256color"), true),
      KeyDecoder(platform::ReadTerminalKeys("linux"), false), KeyDecoder(platform::ReadTerminalKeys("rxvt"), true),
      KeyDecoder(platform::ReadTerminalKeys("vt52"), true),   KeyDecoder(platform::ReadTerminalKeys("cons25"), false),
  };
  return decoders[selector % (sizeof decoders / sizeof decoders[0])];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const KeyDecoder& decoder = DecoderFor(data[0]);
  const std::string_view input(reinterpret_cast<const char*>(data + 1),
                               std::min(size - 1, kMaxLength));

  CheckSteps(decoder, input);
  const std::vector<PcKey> whole = Keys(decoder, input, input.size() + 1);
  Require(Keys(decoder, input, 1) == whole, "keys depend on the reads (byte by byte)");
  Require(Keys(decoder, input, 3) == whole, "keys depend on the reads (3 bytes)");

  // The same bytes as the parameters of one CSI n ~: one sequence, so at
  // most one key, and never a character.
  std::string csi = "\x1b[";
  for (const char c : input) csi += static_cast<char>(0x30 | (c & 0x0F));
  csi += '~';
  CheckSteps(decoder, csi);
  const std::vector<PcKey> from_csi = Keys(decoder, csi, csi.size());
  Require(from_csi.size() <= 1, "one sequence gave several keys");
  Require(from_csi.empty() || from_csi[0].character == 0, "a sequence gave a character");
  return 0;
}
