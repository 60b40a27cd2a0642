// What the key decoder's tests share: keys by their codes, and the ways of
// feeding a decoder (whole, cut at every boundary, a byte at a time, as a
// stream), because the terminal's bytes can reach us in any number of reads.
// The cases with literal tables are beside the decoder
// (tests/platform/pc/key_decoder_test.cpp); those that read terminfo
// entries are the host's (tests/platform/linux/key_decoder_test.cpp).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/key_decoder.h"

namespace platform {

// Failure messages show keys as the keyboard service reports them.
inline void PrintTo(const PcKey& key, std::ostream* os) {
  if (key.extended()) {
    *os << "extended " << int{key.scan};
  } else {
    *os << "character " << int{key.character};
    if (std::isprint(key.character)) *os << " '" << char(key.character) << "'";
  }
}

namespace key_test {

using Keys = std::vector<PcKey>;

inline constexpr PcKey Char(int character) { return {static_cast<uint8_t>(character), 0}; }
inline constexpr PcKey Ext(int scan_code) { return {0, static_cast<uint8_t>(scan_code)}; }
inline constexpr PcKey kEscKey = Char(27);

// Decodes what has arrived with the decoder alone: keys off the front until
// only a partial key is left. (The console reads through a KeyStream, which
// StreamKeys below drives.)
inline void Drain(const KeyDecoder& decoder, std::string& pending, bool expired, Keys& keys) {
  while (!pending.empty()) {
    const DecodeResult result = decoder.Decode(pending, expired);
    if (result.status == DecodeResult::kPartial) {
      EXPECT_FALSE(expired) << "partial although expired";
      return;
    }
    EXPECT_GT(result.consumed, 0u);
    EXPECT_LE(result.consumed, pending.size());
    if (result.consumed == 0 || result.consumed > pending.size()) return;
    if (result.status == DecodeResult::kKey) keys.push_back(result.key);
    pending.erase(0, result.consumed);
  }
}

// The keys of `bytes` through a KeyStream, in reads of `chunk` bytes, then
// the Esc delay passing. No more than the longest key is ever held.
inline Keys StreamKeys(const KeyDecoder& decoder, std::string_view bytes, size_t chunk) {
  KeyStream stream(decoder);
  Keys keys;
  auto sink = [&keys](PcKey key) { keys.push_back(key); };
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    stream.Add(bytes.substr(at, chunk), sink);
    EXPECT_LE(stream.Held(), kLongestSequence) << "after " << at + chunk << " bytes";
  }
  stream.Settle(sink);
  EXPECT_FALSE(stream.Unsettled());
  return keys;
}

// The keys of `bytes` arriving in one read, then the Esc delay passing.
inline Keys KeysOf(const KeyDecoder& decoder, const std::string& bytes) {
  Keys keys;
  std::string pending = bytes;
  Drain(decoder, pending, false, keys);
  Drain(decoder, pending, true, keys);
  return keys;
}

// The same bytes arriving one per read, each before the Esc delay is over.
inline Keys KeysByteByByte(const KeyDecoder& decoder, const std::string& bytes) {
  Keys keys;
  std::string pending;
  for (const char byte : bytes) {
    pending += byte;
    Drain(decoder, pending, false, keys);
  }
  Drain(decoder, pending, true, keys);
  return keys;
}

// `bytes` make up exactly `key`: whole, followed by more input, and cut at
// every boundary (each cut is partial, and settles to nothing, or to Esc
// after a lone ESC, once the delay is over).
inline void ExpectKey(const KeyDecoder& decoder, const std::string& bytes, PcKey key) {
  DecodeResult whole = decoder.Decode(bytes, false);
  EXPECT_EQ(whole.status, DecodeResult::kKey);
  EXPECT_EQ(whole.consumed, bytes.size());
  EXPECT_EQ(whole.key, key);

  whole = decoder.Decode(bytes + "x", false);
  EXPECT_EQ(whole.status, DecodeResult::kKey);
  EXPECT_EQ(whole.consumed, bytes.size()) << "with a byte after it";
  EXPECT_EQ(whole.key, key);

  for (size_t cut = 1; cut < bytes.size(); ++cut) {
    SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
    const std::string prefix = bytes.substr(0, cut);
    EXPECT_EQ(decoder.Decode(prefix, false).status, DecodeResult::kPartial);
    const DecodeResult settled = decoder.Decode(prefix, true);
    if (prefix == "\x1b") {
      EXPECT_EQ(settled.status, DecodeResult::kKey);
      EXPECT_EQ(settled.key, kEscKey);
    } else {
      EXPECT_EQ(settled.status, DecodeResult::kSwallowed);
    }
    EXPECT_EQ(settled.consumed, cut);
  }

  EXPECT_EQ(KeysByteByByte(decoder, bytes), Keys{key});
}

inline std::string TestName(std::string text) {
  std::string name;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  }
  return name;
}

struct SequenceCase {
  const char* family;
  const char* name;
  std::string bytes;
  PcKey key;
};

inline std::ostream& operator<<(std::ostream& os, const SequenceCase& c) {
  return os << c.family << " " << c.name;
}

inline std::string SequenceCaseName(const testing::TestParamInfo<SequenceCase>& row) {
  return TestName(std::string(row.param.family) + "_" + row.param.name);
}

struct StreamCase {
  const char* name;
  std::string bytes;
  Keys keys;
  bool utf8 = true;
};

inline std::ostream& operator<<(std::ostream& os, const StreamCase& c) { return os << c.name; }

inline std::string StreamCaseName(const testing::TestParamInfo<StreamCase>& row) {
  return row.param.name;
}

}  // namespace key_test
}  // namespace platform
