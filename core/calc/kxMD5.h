// The MD5 message digest of RFC 1321: an incremental context and a one-call
// form. Digests of texts serve the conversion of old projects and the
// counter-based random generator; nothing here is used for security.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tamrel {

using TMD5Digest = std::array<uint8_t, 16>;

struct TMD5Context {
  uint32_t State[4];
  uint32_t Count[2];  // message length in bits, low word first
  uint8_t Buffer[64];
};

void MD5Init(TMD5Context& context);
// Adds count bytes of data from the 0-based offset; the range is clipped to
// the data.
void MD5Update(TMD5Context& context, std::span<const uint8_t> data, int32_t offset, int32_t count);
// Pads, appends the bit count, gives the digest and clears the context.
void MD5Final(TMD5Digest& digest, TMD5Context& context);
// Init, Update and Final in one call.
void MD5Buffer(TMD5Digest& digest, std::span<const uint8_t> data, int32_t offset, int32_t count);

}  // namespace tamrel
