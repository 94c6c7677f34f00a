/*
 * Implements the shared loader steps: seeking back without raising, and reading an embedded
 * profile while keeping the stream's position.
 */
#include "imaging/loaders/LoaderUtils.h"

#include "core/streams/kxStream.h"
#include "imaging/color/kxColorProfile.h"
#include "imaging/images/kxImage.h"

namespace tamrel {

TStreamPositionGuard::TStreamPositionGuard(TStream* stream) : fStream(stream), fPosition(stream->GetPosition()) {}

TStreamPositionGuard::~TStreamPositionGuard() {
  if (fStream) RestorePosition(fStream, fPosition);
}

void RestorePosition(TStream* stream, int64_t position) {
  try {
    stream->SetPosition(position);
  } catch (...) {
  }
}

void ReadEmbeddedProfile(TBitmapStore* store, TStream* stream, int64_t fileStart, const UString& name,
                         TIccExtractor extract) {
  // Saved first, so that the stream ends where it was even when seeking or extraction raises.
  const int64_t reached = stream->GetPosition();
  try {
    stream->SetPosition(fileStart);
    std::vector<uint8_t> bytes;
    extract(bytes, stream);
    // When nothing is extracted, the store's profile is left untouched; Detach hands the new
    // reference to the store.
    if (!bytes.empty()) store->SetColorProfile(ProfileFromData(bytes, name).Detach());
  } catch (...) {
  }
  RestorePosition(stream, reached);
}

}  // namespace tamrel
