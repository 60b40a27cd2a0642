// Key decoding: plain bytes, UTF-8 or Latin-1 characters, and the escape
// sequences of the terminal's terminfo entry and of the common terminal
// families (xterm and its kin, VT220, the Linux console, rxvt, screen and
// tmux).
//
// A sequence that starts with ESC [ (CSI) or ESC O (SS3) is first delimited
// by its shape (ECMA-48 5.4: parameter bytes 30h-3Fh, intermediate bytes
// 20h-2Fh, one final byte 40h-7Eh), so that an unknown one is dropped whole;
// then its parameters and final byte are looked up in the tables below. Each
// table row stands for a key with all its modifier forms.
#include "platform/pc/key_decoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "platform/pc/cp437.h"
#include "platform/pc/key_tables.h"
#include "platform/pc/scan_codes.h"

namespace platform {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kBel = 0x07;
constexpr uint8_t kCan = 0x18;
constexpr uint8_t kSub = 0x1A;

// The bytes after ESC that open a control string (ECMA-48 8.3.27, 8.3.89,
// 8.3.2, 8.3.94, 8.3.128): DCS, OSC, APC, PM and SOS. Terminals send them
// as replies to queries (a colour, a version), never for a key.
constexpr bool IsStringIntroducer(uint8_t byte) {
  return byte == 'P' || byte == ']' || byte == '_' || byte == '^' || byte == 'X';
}

// The same five as C1 controls, in one byte (or, in UTF-8, as the characters
// U+0090, U+0098, U+009D-U+009F), and ST, which ends them.
constexpr uint32_t kDcs8 = 0x90;
constexpr uint32_t kSos8 = 0x98;
constexpr uint32_t kSt8 = 0x9C;
constexpr uint32_t kOsc8 = 0x9D;
constexpr uint32_t kPm8 = 0x9E;
constexpr uint32_t kApc8 = 0x9F;
constexpr bool IsStringIntroducer8(uint32_t code) {
  return code == kDcs8 || code == kSos8 || code == kOsc8 || code == kPm8 || code == kApc8;
}

// Byte 0 to 127 on its own. Ctrl-@ has no character, so the PC reports it as
// an extended key; terminals send DEL or BS for Backspace.
constexpr std::array<PcKey, 128> kAsciiKeys = [] {
  std::array<PcKey, 128> keys{};
  for (size_t byte = 1; byte < keys.size(); ++byte)
    keys[byte] = {static_cast<uint8_t>(byte), 0};
  keys[0] = {0, scan::kCtrlAt};
  keys[0x7F] = {0x08, 0};
  return keys;
}();

constexpr DecodeResult Partial() { return {}; }
constexpr DecodeResult Swallowed(size_t consumed) {
  DecodeResult result;
  result.status = DecodeResult::kSwallowed;
  result.consumed = consumed;
  return result;
}
constexpr DecodeResult OpensString(size_t consumed) {
  DecodeResult result = Swallowed(consumed);
  result.opens_string = true;
  return result;
}
constexpr DecodeResult Complete(size_t consumed, PcKey key) {
  DecodeResult result;
  result.status = DecodeResult::kKey;
  result.consumed = consumed;
  result.key = key;
  return result;
}

constexpr PcKey Extended(uint8_t scan_code) { return {0, scan_code}; }

constexpr bool Printable(uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }
constexpr bool IsParameterByte(uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
constexpr bool IsFinalByte(uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

}  // namespace

SequenceShape::Step SequenceShape::Take(uint8_t byte) {
  const size_t taken = taken_++;
  if (!csi_) {  // SS3 is followed by one byte; xterm puts a modifier in between
    if (!Printable(byte)) return kBroken;
    return IsParameterByte(byte) ? kGoesOn : kEnds;
  }
  if (taken == 0 && byte == '[') {  // the Linux console's ESC [ [ letter
    linux_form_ = true;
    return kGoesOn;
  }
  if (linux_form_) return Printable(byte) ? kEnds : kBroken;
  if (IsFinalByte(byte)) return kEnds;
  // rxvt ends CSI n $ with what would otherwise be an intermediate byte.
  if (byte == '$' && digits_only_ && taken > 0) return kEnds;
  if (!Printable(byte)) return kBroken;
  digits_only_ = digits_only_ && byte >= '0' && byte <= '9';
  return kGoesOn;
}

namespace {

// Where a sequence that starts with ESC [ or ESC O ends, by its shape. A
// control byte, DEL or a byte of 80h and above cannot be part of one: it
// breaks the sequence off and is a key of its own (so Ctrl-C or Esc within
// one is not lost). One that goes on past the longest key's length is no
// key, whatever comes: the scan stops there, so that no byte is looked at
// twice however long the sequence grows.
struct Extent {
  enum Kind { kComplete, kIncomplete, kBroken, kOverlong };
  Kind kind;
  size_t length;  // kComplete: the sequence; kBroken: the bytes before the
                  // break; kIncomplete, kOverlong: the bytes scanned
  SequenceShape shape;  // after those bytes
};

Extent ScanSequence(std::string_view in) {
  SequenceShape shape(in[1]);
  for (size_t i = 2; i < in.size(); ++i) {
    switch (shape.Take(static_cast<uint8_t>(in[i]))) {
      case SequenceShape::kEnds:
        return {Extent::kComplete, i + 1, shape};
      case SequenceShape::kBroken:
        return {Extent::kBroken, i, shape};
      case SequenceShape::kGoesOn:
        if (i + 1 > kLongestSequence) return {Extent::kOverlong, i + 1, shape};
        break;
    }
  }
  return {Extent::kIncomplete, in.size(), shape};
}

// A character that the PC has, or nothing.
DecodeResult FromCodePoint(char32_t code_point, size_t consumed) {
  const int code = Cp437FromUnicode(code_point);
  if (code <= 0) return Swallowed(consumed);
  return Complete(consumed, {static_cast<uint8_t>(code), 0});
}

}  // namespace

Utf8Scan ScanUtf8(std::string_view in) {
  const auto lead = static_cast<uint8_t>(in[0]);
  size_t length = 0;
  char32_t code_point = 0;
  uint8_t low = 0x80;  // range of the second byte
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {Utf8Scan::kInvalid, 1, 0};
  }
  for (size_t i = 1; i < length; ++i) {
    if (i == in.size()) return {Utf8Scan::kPartial, i, 0};
    const auto byte = static_cast<uint8_t>(in[i]);
    if (byte < low || byte > high) return {Utf8Scan::kInvalid, i, 0};
    low = 0x80;
    high = 0xBF;
    code_point = (code_point << 6) | (byte & 0x3Fu);
  }
  return {Utf8Scan::kCharacter, length, code_point};
}

namespace {

// One UTF-8 character (RFC 3629, section 4). A byte that starts no whole
// character is dropped on its own, and the next decoded afresh: a key
// after a character broken off is not lost; the start of one that the
// escape delay cut off is dropped whole. A C1 string introducer opens a
// string, as the character or as a lone byte that is no part of a
// character (never a byte of one: ß is C3 9F).
DecodeResult DecodeUtf8(std::string_view in, bool expired) {
  const Utf8Scan scan = ScanUtf8(in);
  switch (scan.kind) {
    case Utf8Scan::kPartial:
      return expired ? Swallowed(scan.length) : Partial();
    case Utf8Scan::kInvalid:
      if (IsStringIntroducer8(static_cast<uint8_t>(in[0]))) return OpensString(1);
      return Swallowed(1);
    case Utf8Scan::kCharacter:
      if (IsStringIntroducer8(scan.code_point)) return OpensString(scan.length);
      return FromCodePoint(scan.code_point, scan.length);
  }
  return Swallowed(1);
}

}  // namespace

KeyDecoder::KeyDecoder(const TerminalKeys& terminal_keys, bool utf8) : utf8_(utf8) {
  for (const TerminalKey& terminal_key : terminal_keys) {
    const std::string_view bytes = terminal_key.bytes;
    // Single bytes keep their own meaning (some entries give DEL for Del or
    // BS for Left, which would take Backspace away).
    if (bytes.size() < 2 || static_cast<uint8_t>(bytes[0]) != kEsc) continue;
    // A CSI or SS3 string must be one whole sequence by shape, so that
    // matching it never cuts a sequence short.
    if (bytes[1] == '[' || bytes[1] == 'O') {
      const Extent extent = ScanSequence(bytes);
      if (extent.kind != Extent::kComplete || extent.length != bytes.size()) continue;
    }
    sequences_.push_back({std::string(bytes), Extended(terminal_key.scan_code)});
  }
}

DecodeResult KeyDecoder::Decode(std::string_view input, bool expired) const {
  if (input.empty()) return Partial();
  const auto first = static_cast<uint8_t>(input[0]);
  if (first == kEsc) return DecodeEscape(input, expired);
  if (first < 0x80) return Complete(1, kAsciiKeys[first]);
  if (utf8_) return DecodeUtf8(input, expired);
  if (IsStringIntroducer8(first)) return OpensString(1);
  return FromCodePoint(first, 1);  // Latin-1
}

DecodeResult KeyDecoder::DecodeEscape(std::string_view input, bool expired) const {
  if (input.size() == 1) return expired ? Complete(1, {kEsc, 0}) : Partial();

  if (input[1] == '[' || input[1] == 'O') {
    const Extent extent = ScanSequence(input);
    if (extent.kind == Extent::kIncomplete) {
      return expired ? Swallowed(input.size()) : Partial();
    }
    if (extent.kind == Extent::kBroken) return Swallowed(extent.length);
    if (extent.kind == Extent::kOverlong) {
      DecodeResult result = Swallowed(extent.length);
      result.overlong = true;
      result.shape = extent.shape;
      return result;
    }
    const std::string_view sequence = input.substr(0, extent.length);
    for (const Sequence& known : sequences_) {  // the first capability wins
      if (known.bytes == sequence) return Complete(sequence.size(), known.key);
    }
    const std::optional<PcKey> key = input[1] == '[' ? CsiKey(sequence) : Ss3Key(sequence);
    return key ? Complete(sequence.size(), *key) : Swallowed(sequence.size());
  }

  // Other forms exist only in some terminals' entries (VT52: ESC A for Up).
  // Without one, ESC and a byte sent with it is how terminals send Alt with
  // a key: a letter or digit gives the PC's Alt code, other printable keys
  // have none and are swallowed. Before another ESC or a control byte, ESC
  // is the Esc key and the next byte is a key of its own.
  const Sequence* match = nullptr;
  bool longer_possible = false;
  for (const Sequence& known : sequences_) {
    if (input.starts_with(known.bytes)) {
      if (match == nullptr || known.bytes.size() > match->bytes.size()) match = &known;
    } else if (std::string_view(known.bytes).starts_with(input)) {
      longer_possible = true;
    }
  }
  if (longer_possible && !expired) return Partial();
  if (match != nullptr) return Complete(match->bytes.size(), match->key);
  if (longer_possible) return Swallowed(input.size());
  if (IsStringIntroducer(static_cast<uint8_t>(input[1]))) {
    // ESC and the introducer alone are Alt with that key (Alt-P, Alt-]):
    // only a byte after them within the delay makes a string of them.
    if (input.size() == 2) return expired ? AltKey(static_cast<uint8_t>(input[1])) : Partial();
    DecodeResult result = Swallowed(2);
    result.opens_string = true;
    return result;
  }
  return AltKey(static_cast<uint8_t>(input[1]));
}

DecodeResult KeyDecoder::AltKey(uint8_t key) {
  const uint8_t upper = (key >= 'a' && key <= 'z') ? static_cast<uint8_t>(key - 'a' + 'A') : key;
  if (upper >= 'A' && upper <= 'Z') return Complete(2, {0, scan::kAltLetter[upper - 'A']});
  if (key >= '1' && key <= '9') return Complete(2, {0, static_cast<uint8_t>(scan::kAlt1 + key - '1')});
  if (key == '0') return Complete(2, {0, scan::kAlt0});
  if (key > ' ' && key < 0x7F) return Swallowed(2);
  return Complete(1, {kEsc, 0});
}

int EscapeDelayMs(const char* escdelay) {
  if (escdelay == nullptr || *escdelay == '\0') return kDefaultEscapeDelayMs;
  int value = 0;
  for (const char* c = escdelay; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return kDefaultEscapeDelayMs;
    value = value * 10 + (*c - '0');
    if (value > kLongestEscapeDelayMs) return kDefaultEscapeDelayMs;
  }
  return value;
}

void KeyStream::Add(std::string_view bytes, const KeySink& sink) {
  held_.append(bytes);
  Drain(false, sink);
}

void KeyStream::Settle(const KeySink& sink) {
  Drain(true, sink);
  swallowing_ = false;
  in_string_ = false;
}

size_t KeyStream::SwallowString(size_t used, bool expired) {
  while (used < held_.size()) {
    const auto byte = static_cast<uint8_t>(held_[used]);
    if (byte == kEsc) {
      if (used + 1 == held_.size()) {
        // Perhaps the first half of ST: wait for the byte after it. One
        // that never comes leaves the ESC with the string, so that a
        // terminal's reply cut short is never taken for the Esc key.
        if (expired) {
          ++used;
          in_string_ = false;
        }
        return used;
      }
      if (held_[used + 1] == '\\') used += 2;  // ST ends the string
      // Any other byte after ESC ends the string too, and a new sequence
      // starts at that ESC: a key pressed after a stray Alt-] is not lost.
      in_string_ = false;
      return used;
    }
    if (byte >= 0x80 && decoder_.Utf8()) {
      // A character is the string's, whatever its bytes (Ü is C3 9C); ST
      // is U+009C, or a lone 9Ch that is no part of one.
      const Utf8Scan scan = ScanUtf8(std::string_view(held_).substr(used));
      if (scan.kind == Utf8Scan::kPartial && !expired) return used;
      if (scan.kind == Utf8Scan::kCharacter) {
        used += scan.length;
        if (scan.code_point == kSt8) {
          in_string_ = false;
          return used;
        }
        continue;
      }
      ++used;
      if (byte == kSt8) {
        in_string_ = false;
        return used;
      }
      continue;
    }
    ++used;
    if (byte == kBel || byte == kCan || byte == kSub || (byte == kSt8 && !decoder_.Utf8())) {
      in_string_ = false;
      return used;
    }
  }
  if (expired) in_string_ = false;
  return used;
}

void KeyStream::Drain(bool expired, const KeySink& sink) {
  size_t used = 0;  // bytes of held_ decoded; erased once, at the end
  for (;;) {
    if (swallowing_) {
      while (used < held_.size()) {
        const SequenceShape::Step step = shape_.Take(static_cast<uint8_t>(held_[used]));
        if (step == SequenceShape::kBroken) {
          swallowing_ = false;
          break;
        }
        ++used;
        if (step == SequenceShape::kEnds) {
          swallowing_ = false;
          break;
        }
      }
    }
    if (in_string_) {
      used = SwallowString(used, expired);
      if (in_string_) break;  // all of it swallowed, or an ESC waits for its next byte
    }
    if (used == held_.size()) break;
    const DecodeResult result = decoder_.Decode(std::string_view(held_).substr(used), expired);
    if (result.status == DecodeResult::kPartial) break;  // never when expired
    if (result.status == DecodeResult::kKey) sink(result.key);
    if (result.overlong) {
      swallowing_ = true;
      shape_ = result.shape;
    }
    in_string_ = result.opens_string;
    used += std::max<size_t>(result.consumed, 1);
  }
  held_.erase(0, used);
}

}  // namespace platform
