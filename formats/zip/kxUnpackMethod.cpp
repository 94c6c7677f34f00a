/*
 * Implements the read-only unpack streams and the registry that maps a method name to the function
 * creating its stream. FindUnpackMethod returns the "ReStore" class only after
 * InitializeUnpackMethod has registered it. FinalizeUnpackMethod empties the registry again.
 */
#include "formats/zip/kxUnpackMethod.h"

#include "formats/zip/kxMethodRegistry.h"

namespace tamrel {

namespace {

TMethodRegistry<TUnpackStreamClass> gUnpackMethods;

}  // namespace

int32_t TUnpackStream::WriteData(std::span<const uint8_t>, int32_t, int32_t) {
  throw EUnpackError("Cannot write to read-only stream");
}

void TUnpackStream::NotifyProgress() {
  if (OnProgress) OnProgress(this);
}

// fStart is the source's position at this moment, so the source must already stand at the first
// byte of the entry's data when the stream is created.
TRestoreStream::TRestoreStream(TStream* source, int64_t size)
    : TUnpackStream(size), fSource(source), fStart(source->GetPosition()) {}

TRef<TUnpackStream> TRestoreStream::Create(TStream* source, int64_t size) { return MakeRef<TRestoreStream>(source, size); }

int32_t TRestoreStream::ReadData(std::span<uint8_t> buffer, int32_t offset, int32_t count) {
  // The source is moved back only when something else has moved it, so other readers may share the
  // source between calls. Example: fStart 100 and fPosition 40 read from 140.
  if (fSource->GetPosition() != fStart + fPosition) fSource->SetPosition(fStart + fPosition);
  const int32_t got = fSource->ReadData(buffer, offset, count);
  // The position advances by what the source actually gave, which is less than count at the
  // source's end and 0 after it.
  fPosition += got;
  NotifyProgress();
  return got;
}

void RegisterUnpackMethod(const UString& name, TUnpackStreamClass unpackClass) {
  gUnpackMethods.Register(name, unpackClass);
}

TUnpackStreamClass FindUnpackMethod(const UString& name) { return gUnpackMethods.Find(name); }

void UnregisterUnpackMethod(const UString& name) { gUnpackMethods.Unregister(name); }

void InitializeUnpackMethod() { RegisterUnpackMethod(u"ReStore", &TRestoreStream::Create); }

void FinalizeUnpackMethod() { gUnpackMethods.Clear(); }

}  // namespace tamrel
