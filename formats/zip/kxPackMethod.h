// Pack methods: write-only streams that store what is written to them into
// a destination stream in some packed form, chosen by name at run time
// through a registry of their classes. "Store" copies bytes unchanged.
#pragma once

#include <cstdint>

#include "core/base/kpExceptions.h"
#include "formats/zip/kpZLib.h"

namespace tamrel {

TAMREL_EXCEPTION(EPackError, TCommonException);

class TPackStream : public TStream {
public:
  // Raises EPackError "Invalid Operation": a pack stream is write-only.
  int32_t ReadData(std::span<uint8_t> buffer, int32_t offset, int32_t count) override;
  // Calls OnProgress with this stream when one is set.
  virtual void NotifyProgress();

  TProgressHook OnProgress;
};

// A pack method's class: its constructor for a destination (not owned) and a
// level. The caller owns the stream; its last reference completes the output.
using TPackStreamClass = TRef<TPackStream> (*)(TStream* destination, int8_t level);

// Writes the bytes unchanged after what the destination held at creation;
// positions count from there.
class TStoreStream : public TPackStream {
public:
  // The level is ignored.
  TStoreStream(TStream* destination, int8_t level);
  static TRef<TPackStream> Create(TStream* destination, int8_t level);

  int64_t GetPosition() override { return fPosition; }
  void SetPosition(int64_t position) override { fPosition = position; }
  int64_t GetSize() override { return fSize; }
  void SetSize(int64_t size) override { fSize = size; }
  int32_t WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) override;

private:
  TStream* fDestination;
  int64_t fPosition = 0;
  int64_t fStart;
  int64_t fSize = 0;
};

void RegisterPackMethod(const UString& name, TPackStreamClass packClass);
// Compared without regard to case; nil when not registered.
TPackStreamClass FindPackMethod(const UString& name);
void UnregisterPackMethod(const UString& name);

// Registers "Store"; the finalisation empties the registry.
void InitializePackMethod();
void FinalizePackMethod();

}  // namespace tamrel
