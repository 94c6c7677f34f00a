/*
 * Keeps a registry of pack stream factories by method name, with Store as the built-in method,
 * which copies data unchanged to a destination stream. The pack streams are write-only. Initialise
 * registers Store, and Finalize empties the registry.
 */
#include "formats/zip/kxPackMethod.h"

#include <algorithm>

#include "formats/zip/kxMethodRegistry.h"

namespace tamrel {

namespace {

TMethodRegistry<TPackStreamClass> gPackMethods;

}  // namespace

// Pack streams only write; reading raises EPackError.
int32_t TPackStream::ReadData(std::span<uint8_t>, int32_t, int32_t) { throw EPackError("Invalid Operation"); }

void TPackStream::NotifyProgress() {
  if (OnProgress) OnProgress(this);
}

// The level is ignored; fStart makes every write relative to where the destination stood at
// creation.
TStoreStream::TStoreStream(TStream* destination, int8_t) : fDestination(destination), fStart(destination->GetPosition()) {}

TRef<TPackStream> TStoreStream::Create(TStream* destination, int8_t level) {
  return MakeRef<TStoreStream>(destination, level);
}

int32_t TStoreStream::WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) {
  // Repositions only when the destination has moved: with fStart 100 and fPosition 20, a
  // destination moved to 500 is set back to 120.
  if (fDestination->GetPosition() != fStart + fPosition) fDestination->SetPosition(fStart + fPosition);
  const int32_t written = fDestination->WriteData(buffer, offset, count);
  fPosition += written;
  // fSize is the largest position reached, so rewriting earlier bytes does not shrink it.
  fSize = std::max(fSize, fPosition);
  return written;
}

void RegisterPackMethod(const UString& name, TPackStreamClass packClass) { gPackMethods.Register(name, packClass); }

TPackStreamClass FindPackMethod(const UString& name) { return gPackMethods.Find(name); }

void UnregisterPackMethod(const UString& name) { gPackMethods.Unregister(name); }

// Lookups ignore case, so "store" also finds this method.
void InitializePackMethod() { RegisterPackMethod(u"Store", &TStoreStream::Create); }

void FinalizePackMethod() { gPackMethods.Clear(); }

}  // namespace tamrel
