/*
 * Builds the window title from the port name and two status flags, and keeps track of which title
 * the terminal has. WindowTitle filters the port name character by character, TitleBytes wraps the
 * result in its escape sequence, and TitleKeeper decides when to send it. Update pushes the title
 * found before the first change, and Back pops it only after such a push.
 */
#include "platform/pc/window_title.h"

#include <cstdint>

namespace platform {

namespace {

constexpr std::string_view kProgram = "SKELDAVO";
constexpr std::string_view kTransmitting = "TX ";
constexpr std::string_view kLineLost = "LOST ";

constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kDelete = 0x7F;
constexpr uint8_t kFirstC1 = 0x80;
constexpr uint8_t kLastC1 = 0x9F;

// The length of the UTF-8 character that starts `text` (RFC 3629), 0 when
// it is none or a C1 control (U+0080 to U+009F).
size_t Utf8Character(std::string_view text) {
  const auto lead = static_cast<uint8_t>(text[0]);
  size_t length = 0;
  // Bounds for the second byte, tightened below to shut out overlong forms (E0, F0), surrogates
  // (ED) and values above U+10FFFF (F4); later bytes get the full range again.
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if (byte < low || byte > high) return 0;
    low = 0x80;
    high = 0xBF;
  }
  if (lead == 0xC2 && static_cast<uint8_t>(text[1]) <= kLastC1) return 0;
  return length;
}

}  // namespace

std::string WindowTitle(std::string_view port, bool transmitting, bool line_lost, bool utf8) {
  std::string title;
  if (transmitting) title += kTransmitting;
  if (line_lost) title += kLineLost;
  title += kProgram;
  title.push_back(' ');
  size_t characters = 0;
  // Characters left out do not count towards the limit.
  while (!port.empty() && characters < kLongestTitlePort) {
    const auto byte = static_cast<uint8_t>(port[0]);
    size_t length = 1;
    bool keep = byte >= kFirstPrintable && byte < kDelete;
    if (byte >= kFirstC1) {
      if (utf8) {
        length = Utf8Character(port);
        keep = length > 0;
        // A bad byte is skipped alone, so a valid character right after it is still found.
        if (length == 0) length = 1;
      } else {
        keep = byte > kLastC1;  // Latin-1 and its kin: C1 is control
      }
    }
    if (keep) {
      title.append(port.substr(0, length));
      ++characters;
    }
    port.remove_prefix(length);
  }
  return title;
}

std::string TitleBytes(std::string_view title) {
  std::string bytes = "\x1b]2;";
  bytes += title;
  bytes += "\x1b\\";
  return bytes;
}

std::string TitleKeeper::Update() {
  if (!wanted_) return {};
  std::string bytes;
  if (!pushed_) {
    bytes = kPushTitle;
    pushed_ = true;
    // An empty shown_ differs from any state, so the title goes out after each push even when both
    // flags are false.
    shown_.reset();
  }
  if (shown_ != now_) {
    bytes += TitleBytes(WindowTitle(port_, now_.transmitting, now_.line_lost, utf8_));
    shown_ = now_;
  }
  return bytes;
}

std::string TitleKeeper::Back() {
  if (!pushed_) return {};
  pushed_ = false;
  return std::string(kPopTitle);
}

}  // namespace platform
