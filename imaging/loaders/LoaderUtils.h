// Steps the file loaders share: putting a stream back where it was, and
// giving a store the ICC profile embedded in its file.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/kpTypes.h"

namespace tamrel {

class TBitmapStore;
class TStream;

// Puts the stream back at the position it had when the guard was made.
// Never raises: a stream that cannot seek is left where it is.
class TStreamPositionGuard {
public:
  explicit TStreamPositionGuard(TStream* stream);
  ~TStreamPositionGuard();
  TStreamPositionGuard(const TStreamPositionGuard&) = delete;
  TStreamPositionGuard& operator=(const TStreamPositionGuard&) = delete;
  // The position stays where the reader left it.
  void Keep() noexcept { fStream = nullptr; }

private:
  TStream* fStream;
  int64_t fPosition;
};

// SetPosition that swallows the stream's errors.
void RestorePosition(TStream* stream, int64_t position);

using TIccExtractor = void (*)(std::vector<uint8_t>& bytes, TStream* stream);

// Reads the file's profile from its start and gives the store a profile
// named after the load name (the shared sRGB profile for sRGB, none without
// one); the stream ends where it was. A profile that cannot be read leaves
// the store without one.
void ReadEmbeddedProfile(TBitmapStore* store, TStream* stream, int64_t fileStart, const UString& name,
                         TIccExtractor extract);

}  // namespace tamrel
