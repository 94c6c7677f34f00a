// Unpack methods: read-only streams that give back the unpacked bytes of a
// source stream, chosen by name at run time through a registry of their
// classes. "ReStore" reads bytes unchanged.
#pragma once

#include <cstdint>

#include "core/base/kpExceptions.h"
#include "formats/zip/kpZLib.h"

namespace tamrel {

TAMREL_EXCEPTION(EUnpackError, TCommonException);

class TUnpackStream : public TStream {
public:
  // The size given at creation; setting it does nothing.
  int64_t GetSize() override { return fSize; }
  void SetSize(int64_t) override {}
  // Raises EUnpackError "Cannot write to read-only stream".
  int32_t WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) override;
  // Calls OnProgress with this stream when one is set.
  virtual void NotifyProgress();

  TProgressHook OnProgress;

protected:
  explicit TUnpackStream(int64_t size) : fSize(size) {}

  int64_t fSize;
};

// An unpack method's class: its constructor for a source (not owned) and the
// unpacked size. The caller owns the stream.
using TUnpackStreamClass = TRef<TUnpackStream> (*)(TStream* source, int64_t size);

// Reads the source unchanged from its position at creation on; reads stop
// where the source ends, not at the given size.
class TRestoreStream : public TUnpackStream {
public:
  TRestoreStream(TStream* source, int64_t size);
  static TRef<TUnpackStream> Create(TStream* source, int64_t size);

  int64_t GetPosition() override { return fPosition; }
  void SetPosition(int64_t position) override { fPosition = position; }
  int32_t ReadData(std::span<uint8_t> buffer, int32_t offset, int32_t count) override;

private:
  TStream* fSource;
  int64_t fPosition = 0;
  int64_t fStart;
};

void RegisterUnpackMethod(const UString& name, TUnpackStreamClass unpackClass);
// Compared without regard to case; nil when not registered.
TUnpackStreamClass FindUnpackMethod(const UString& name);
void UnregisterUnpackMethod(const UString& name);

// Registers "ReStore"; the finalisation empties the registry.
void InitializeUnpackMethod();
void FinalizeUnpackMethod();

}  // namespace tamrel
