/*
 * Computes MD5 digests incrementally. MD5Init loads the starting state and zeros the bit count and
 * buffer. MD5Update feeds bytes through Transform in 64-byte blocks and keeps any tail in Buffer.
 * MD5Final pads the message, appends the bit length taken before padding, and writes the state out
 * as the digest. Count holds the message length in bits across calls, and its low word also tells
 * how many bytes wait in Buffer. A context must go through MD5Init before first use and again
 * after MD5Final, which zeros it.
 */
#include "core/calc/kxMD5.h"

#include <bit>
#include <cstring>

#include "core/base/RangeClip.h"

namespace tamrel {
namespace {

constexpr uint32_t kInitialState[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};

// The per-step additive constants: floor(abs(sin(i + 1)) * 2^32).
constexpr uint32_t kSineTable[64] = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391,
};

// Rotation amounts, four per round.
constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Message words and digest bytes are little-endian byte by byte, whatever the byte order of the
// machine.
uint32_t LoadLittleEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

void StoreLittleEndian32(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
  bytes[2] = static_cast<uint8_t>(value >> 16);
  bytes[3] = static_cast<uint8_t>(value >> 24);
}

// One 64-byte block into the state: four rounds of sixteen steps, each round
// with its own function (F, G, H, I) and order of message words.
void Transform(uint32_t state[4], const uint8_t* block) {
  uint32_t words[16];
  for (int i = 0; i < 16; ++i) words[i] = LoadLittleEndian32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  // At each step the newest value becomes b and the others move down one place (b to c, c to d, d
  // to a), so every step mixes the oldest value, a.
  for (int step = 0; step < 64; ++step) {
    const int round = step / 16;
    uint32_t mixed;
    int wordIndex;
    switch (round) {
      case 0:
        mixed = (b & c) | (~b & d);
        wordIndex = step;
        break;
      case 1:
        mixed = (b & d) | (c & ~d);
        // Round two takes words 1, 6, 11, 0 and so on: for step 16 the index is (80 + 1) % 16 = 1,
        // and for step 17 it is 86 % 16 = 6.
        wordIndex = (5 * step + 1) % 16;
        break;
      case 2:
        mixed = b ^ c ^ d;
        wordIndex = (3 * step + 5) % 16;
        break;
      default:
        mixed = c ^ (b | ~d);
        wordIndex = (7 * step) % 16;
        break;
    }
    const uint32_t sum = a + mixed + kSineTable[step] + words[wordIndex];
    a = d;
    d = c;
    c = b;
    b = b + std::rotl(sum, kShifts[round][step % 4]);
  }
  // The block's result is added to the state rather than replacing it, so each block depends on
  // every block before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

void MD5Init(TMD5Context& context) {
  // Zeroing first leaves Count at 0 bits and Buffer empty, and only State gets the starting words.
  std::memset(&context, 0, sizeof context);
  std::memcpy(context.State, kInitialState, sizeof kInitialState);
}

void MD5Update(TMD5Context& context, std::span<const uint8_t> data, int32_t offset, int32_t count) {
  const TClippedRange range = ClipByteRange(static_cast<int32_t>(data.size()), offset, count);
  // An empty clipped range returns before the count is touched, so the context is left unchanged.
  if (range.Count == 0) return;
  const uint8_t* input = data.data() + range.Index;
  uint32_t length = static_cast<uint32_t>(range.Count);

  // This is the number of bytes already waiting in Buffer, taken from the bit count before this
  // call: the length in bytes modulo 64.
  const uint32_t buffered = (context.Count[0] >> 3) & 63;
  // The bit count is 64 bits split into two words. The shift length << 3 may lose its top three
  // bits, and length >> 29 adds them to the high word. A low word that wraps below lowBits carries
  // one: 0xFFFFFFF8 plus 8 wraps to 0 and carries.
  const uint32_t lowBits = length << 3;
  context.Count[0] += lowBits;
  if (context.Count[0] < lowBits) ++context.Count[1];
  context.Count[1] += length >> 29;

  uint32_t used = 0;
  if (buffered > 0) {
    const uint32_t room = 64 - buffered;
    // Too few bytes to complete the pending block, so they are only appended.
    if (length < room) {
      std::memcpy(context.Buffer + buffered, input, length);
      return;
    }
    std::memcpy(context.Buffer + buffered, input, room);
    Transform(context.State, context.Buffer);
    used = room;
  }
  // Whole blocks are digested straight from the input.
  for (; used + 64 <= length; used += 64) Transform(context.State, input + used);
  // Whatever is left, fewer than 64 bytes, is kept at the start of Buffer for the next call.
  std::memcpy(context.Buffer, input + used, length - used);
}

void MD5Final(TMD5Digest& digest, TMD5Context& context) {
  uint8_t lengthBytes[8];
  // The length is captured before padding, because the padding below goes through MD5Update and
  // adds to Count.
  StoreLittleEndian32(lengthBytes, context.Count[0]);
  StoreLittleEndian32(lengthBytes + 4, context.Count[1]);

  // A single 1 bit, zeros up to 56 bytes modulo 64, then the bit length.
  static constexpr uint8_t kPadding[64] = {0x80};
  const uint32_t buffered = (context.Count[0] >> 3) & 63;
  // The padding brings the buffered byte count to 56 modulo 64, which leaves room for the 8 length
  // bytes. With 10 bytes buffered it adds 46. With 60 it adds 60, reaching 120, which is one block
  // plus 56.
  const int32_t padLength = static_cast<int32_t>(buffered < 56 ? 56 - buffered : 120 - buffered);
  MD5Update(context, kPadding, 0, padLength);
  MD5Update(context, lengthBytes, 0, 8);

  // The digest is the four state words in order, each stored little-endian.
  for (int i = 0; i < 4; ++i) StoreLittleEndian32(digest.data() + 4 * i, context.State[i]);
  // Clearing the context means it must be initialised again before it is reused.
  std::memset(&context, 0, sizeof context);
}

void MD5Buffer(TMD5Digest& digest, std::span<const uint8_t> data, int32_t offset, int32_t count) {
  TMD5Context context;
  MD5Init(context);
  MD5Update(context, data, offset, count);
  MD5Final(digest, context);
}

}  // namespace tamrel
