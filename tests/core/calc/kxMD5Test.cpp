/*
 * Tests for the MD5 routines: the one-call MD5Buffer and the incremental sequence MD5Init,
 * MD5Update, MD5Final. Both are checked against the same table of known digests, the incremental
 * path once for each of several piece sizes. Further tests cover how offset and length are clipped
 * to the data and the wiping of the context by MD5Final.
 */
#include "core/calc/kxMD5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tamrel {
namespace {

// Views the string's bytes without copying, so the string must outlive the span.
std::span<const uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Formats the digest as lowercase hex, two characters per byte, to compare with the table.
std::string Hex(const TMD5Digest& digest) {
  std::string text;
  char pair[3];
  for (uint8_t byte : digest) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

struct TDigestCase {
  std::string Input;
  const char* Digest;
};

// The test suite of RFC 1321 and inputs that end just before, at and just
// after the 56-byte padding limit and the 64-byte block boundary.
std::vector<TDigestCase> DigestCases() {
  return {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(57, 'a'), "652b906d60af96844ebd21b674f35e93"},
      {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
      {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
      {std::string(119, 'a'), "8a7bd0732ed6a28ce75f6dabc90e1613"},
      {std::string(120, 'a'), "5f61c0ccad4cac44c75ff505e1f1e537"},
      {std::string(128, 'a'), "e510683b3f5ffe4093d021808bc6ff70"},
  };
}

TEST(MD5, DigestsInOneCall) {
  for (const TDigestCase& c : DigestCases()) {
    TMD5Digest digest;
    MD5Buffer(digest, BytesOf(c.Input), 0, static_cast<int32_t>(c.Input.size()));
    EXPECT_EQ(Hex(digest), c.Digest) << "length " << c.Input.size();
  }
}

TEST(MD5, DigestsSplitOverUpdatesAtEveryPiecePattern) {
  // Piece lengths that leave the buffer partly filled, exactly filled, and
  // empty again with whole blocks to follow.
  for (const TDigestCase& c : DigestCases()) {
    for (int32_t piece : {1, 7, 55, 63, 64, 65}) {
      TMD5Context context;
      MD5Init(context);
      const int32_t length = static_cast<int32_t>(c.Input.size());
      // The last piece may reach past the end of the input, so this relies on the range being
      // clipped to the data.
      for (int32_t offset = 0; offset < length; offset += piece) MD5Update(context, BytesOf(c.Input), offset, piece);
      TMD5Digest digest;
      MD5Final(digest, context);
      EXPECT_EQ(Hex(digest), c.Digest) << "length " << length << " in pieces of " << piece;
    }
  }
}

TEST(MD5, RangeIsClippedToTheData) {
  const std::string text = "xxabcyy";
  TMD5Digest digest;
  // Offset 2 and length 3 select 'abc' and give the table's digest for it.
  MD5Buffer(digest, BytesOf(text), 2, 3);
  EXPECT_EQ(Hex(digest), "900150983cd24fb0d6963f7d28e17f72");
  MD5Buffer(digest, BytesOf(text), 4, 100);  // "cyy"
  TMD5Digest expected;
  MD5Buffer(expected, BytesOf("cyy"), 0, 3);
  EXPECT_EQ(digest, expected);
  // An offset beyond the data selects nothing and gives the digest of empty input.
  MD5Buffer(digest, BytesOf(text), 9, 3);  // nothing
  EXPECT_EQ(Hex(digest), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(MD5, FinalClearsTheContext) {
  TMD5Context context;
  MD5Init(context);
  // Init loads the standard MD5 starting words; the first and last are checked.
  EXPECT_EQ(context.State[0], 0x67452301u);
  EXPECT_EQ(context.State[3], 0x10325476u);
  MD5Update(context, BytesOf("abc"), 0, 3);
  TMD5Digest digest;
  MD5Final(digest, context);
  const TMD5Context cleared{};
  // After Final every byte of the context is zero, as in a value-initialised context.
  EXPECT_EQ(std::memcmp(&context, &cleared, sizeof context), 0);
  // The size check fixes the context layout at 88 bytes.
  EXPECT_EQ(sizeof(TMD5Context), 88u);
}

}  // namespace
}  // namespace tamrel
