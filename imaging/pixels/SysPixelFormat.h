// The working pixel formats: the registry of formats by name (16 buckets,
// read without a lock, inserted under one), the per-format converter cache
// and the converter classes. InitializeSysPixelFormat installs the hooks of
// kxPixelFormat and creates the well-known formats.
#pragma once

#include <atomic>
#include <vector>

#include "core/threads/kpThreads2.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {

class TConvertOperator;

// A format parsed from its name. Parts lists the channels from the least
// significant upward; an invalid name gives no parts.
class TCommonPixelFormat : public TPixelFormat {
public:
  explicit TCommonPixelFormat(const TByteString& name);

  const TPartList& Parts() const noexcept { return fParts; }
  // The cached converters whose source is this format, newest first.
  TConvertOperator* FirstConverter() const noexcept { return fConverters.load(std::memory_order_acquire); }

  void Cleanup() override;

private:
  friend struct TPixelFormatRegistry;
  friend struct TConverterCache;

  TPartList fParts;
  TRef<TCriticalSection> fLock;
  std::atomic<TConvertOperator*> fConverters{nullptr};
  TCommonPixelFormat* fNext = nullptr;  // the registry bucket's chain
};

// The base of every converter: the five row operations all reduce to
// ConvertPixels between two addresses.
class TConvertOperator : public TPixelConverter {
public:
  TConvertOperator(TCommonPixelFormat* dst, TCommonPixelFormat* src);

  void ConvertRow8(std::span<uint8_t> dst, int32_t dstIndex, std::span<const uint8_t> src, int32_t srcOffset,
                   int32_t count) override;
  void ConvertRow16(std::span<uint16_t> dst, int32_t dstIndex, std::span<const uint8_t> src, int32_t srcOffset,
                    int32_t count) override;
  void ConvertRow24(std::span<TFColor> dst, int32_t dstIndex, std::span<const uint8_t> src, int32_t srcOffset,
                    int32_t count) override;
  void ConvertRow32(std::span<TFColorA> dst, int32_t dstIndex, std::span<const uint8_t> src, int32_t srcOffset,
                    int32_t count) override;
  void ConvertRow64(std::span<TFColor16> dst, int32_t dstIndex, std::span<const uint8_t> src, int32_t srcOffset,
                    int32_t count) override;

  // Converts count pixels; the caller makes sure both runs are that long.
  virtual void ConvertPixels(void* dst, const void* src, int32_t count) = 0;

  TCommonPixelFormat* Destination() const noexcept { return fDst; }
  TCommonPixelFormat* Source() const noexcept { return fSrc; }
  TConvertOperator* Next() const noexcept { return fNext; }

private:
  friend struct TConverterCache;
  void ConvertRow(uint8_t* dstRow, std::size_t dstBytes, std::size_t dstByteIndex, std::span<const uint8_t> src,
                  int32_t srcOffset, int32_t count);

  TCommonPixelFormat* fDst;
  TCommonPixelFormat* fSrc;
  TConvertOperator* fNext = nullptr;  // the source format's list
};

// The one format of a name (UTF-8 bytes), created and registered on first use.
TCommonPixelFormat* FindOrAddPixelFormat(const TByteString& name);
// Installed as PixelFormatByNameHook.
TPixelFormat* PixelFormatByName(const UString& name);
// Nil for nil; the format itself when it is common; otherwise the common
// format of its name.
TCommonPixelFormat* AsCommonPixelFormat(TPixelFormat* format);
// Installed as GetConverterHook: the shared converter into dst from src.
TPixelConverter* GetConverter(TPixelFormat* dst, TPixelFormat* src);
// Puts a converter at the head of the source format's list; the list takes
// the reference handed in.
void RegisterConverter(TPixelFormat* dst, TPixelFormat* src, TRef<TConvertOperator> converter);
// Converts count pixels between two addresses through any converter; the
// caller makes sure both runs are that long.
void ConvertPixelRun(TPixelConverter* converter, TPixelFormat* dst, void* dstPixels, TPixelFormat* src,
                     const void* srcPixels, int32_t count);

void InitializeSysPixelFormat();
void FinalizeSysPixelFormat();

}  // namespace tamrel
