// Bitmaps over a table of row addresses that system graphics, GPU uploads
// and decoders address directly: TSysBitmap and its views over memory that
// someone else owns (TRefBitmap, TCropBitmap, TSysDirectWrapper), with the
// second factory link and the New*/copy/fill operations of system bitmaps.
#pragma once

#include "imaging/bitmaps/kxBitmap.h"

namespace tamrel {

// The address of each row's first byte, top row first.
using TScanLines = std::vector<uint8_t*>;

// The pixel memory is not owned by the bitmap.
class TSysBitmap : public TBitmap {
public:
  static constexpr TBitmapClassInfo kClassInfo{"TSysBitmap", &TBitmap::kClassInfo};
  TBitmapClass BitmapClass() const override { return &kClassInfo; }

  // rows holds one address per row (EBitmapError otherwise); rowStride is the
  // byte distance between rows lying evenly in one block, else 0.
  TSysBitmap(TPoint size, TPixelFormat* format, TScanLines rows, int32_t rowStride);

  const TScanLines& Rows() const noexcept { return fRows; }
  // The caller keeps y inside.
  uint8_t* Row(int32_t y) const noexcept { return fRows[static_cast<std::size_t>(y)]; }
  // Typed views of the rows; nil for another pixel width.
  uint16_t* Row16(int32_t y) const noexcept;  // 2-byte pixels, and 8-byte ones as four words
  TFColor* Row24(int32_t y) const noexcept;
  TFColorA* Row32(int32_t y) const noexcept;
  // Recorded for users that address the memory as one block; not
  // interpreted here. Negative for bottom-up rows.
  int32_t RowStride() const noexcept { return fRowStride; }

  int32_t ReadBytes(std::span<uint8_t> buffer, int32_t bufferPos, int32_t x, int32_t y, int32_t count) override;
  int32_t ReadRow8(std::span<uint8_t> dst, int32_t dstIndex, int32_t x, int32_t y, int32_t count) override;
  int32_t ReadRow16(std::span<uint16_t> dst, int32_t dstIndex, int32_t x, int32_t y, int32_t count) override;
  int32_t ReadRow24(std::span<TFColor> dst, int32_t dstIndex, int32_t x, int32_t y, int32_t count) override;
  int32_t ReadRow32(std::span<TFColorA> dst, int32_t dstIndex, int32_t x, int32_t y, int32_t count) override;
  int32_t ReadRow64(std::span<TFColor16> dst, int32_t dstIndex, int32_t x, int32_t y, int32_t count) override;

  // The destination rectangle from source position srcPos on, clipped to
  // both bitmaps, converting formats. premultiplyMode 255 (exact) or 256
  // (fast) premultiplies the copied pixels of a 4-byte format with alpha,
  // for straight sources copied into premultiplied bitmaps. Reports progress
  // before each row and stops when told; ends with progress 1.0 either way.
  virtual void CopyRect(const TRect& dstRect, TBitmap* source, TPoint srcPos, int32_t premultiplyMode = 0);
  void CopyFromBitmap(TBitmap* source) override;
  // Every pixel of the clipped rectangle gets the colour converted from
  // "A8R8G8B8" into this format. False for an empty rectangle, else the
  // progress callback's answer to 1.0.
  bool FillRect(const TRect& rect, TColor color);

protected:
  // For classes that make their memory after construction and then SetRows.
  TSysBitmap(TPoint size, TPixelFormat* format);
  void SetRows(TScanLines rows, int32_t rowStride);

private:
  int32_t ReadRowInto(void* dst, std::size_t dstBytes, std::size_t dstPos, int32_t x, int32_t y, int32_t count);
  void CopySysRows(TSysBitmap* source, int32_t dx, int32_t dy, int32_t w, int32_t sx, int32_t sy, int32_t i,
                   TPixelConverter* converter);

  TScanLines fRows;
  int32_t fRowStride = 0;
};

// A system bitmap over memory that Owner keeps alive. With releaseOwner its
// clean-up drops one reference of Owner: the caller hands one over.
class TRefBitmap : public TSysBitmap {
public:
  static constexpr TBitmapClassInfo kClassInfo{"TRefBitmap", &TSysBitmap::kClassInfo};
  TBitmapClass BitmapClass() const override { return &kClassInfo; }

  TRefBitmap(TPoint size, TPixelFormat* format, TScanLines rows, int32_t rowStride, TRefObject* owner,
             bool releaseOwner);
  TRefObject* Owner() const noexcept { return fOwner; }
  void Cleanup() override;

private:
  TRefObject* fOwner;
  bool fReleaseOwner;
};

// A view of a rectangle of another system bitmap, clipped to it (0 x 0 when
// nothing is left); writing into the view writes into the source.
class TCropBitmap : public TRefBitmap {
public:
  static constexpr TBitmapClassInfo kClassInfo{"TCropBitmap", &TRefBitmap::kClassInfo};
  TBitmapClass BitmapClass() const override { return &kClassInfo; }

  // EBitmapError without a source.
  TCropBitmap(const TRect& rect, TSysBitmap* source, bool releaseOwner);

private:
  // area: the rectangle already clipped to the checked source.
  TCropBitmap(TSysBitmap* source, const TRect& area, bool releaseOwner);
};

// A system-bitmap view of a direct bitmap, whose rows never move. With owns
// its clean-up drops the reference handed over with the direct bitmap.
class TSysDirectWrapper : public TSysBitmap {
public:
  static constexpr TBitmapClassInfo kClassInfo{"TSysDirectWrapper", &TSysBitmap::kClassInfo};
  TBitmapClass BitmapClass() const override { return &kClassInfo; }

  TSysDirectWrapper(TDirectBitmap* direct, bool owns);
  TDirectBitmap* Direct() const noexcept { return fDirect; }
  void Cleanup() override;

private:
  TDirectBitmap* fDirect;
  bool fOwns;
};

// The hook with class TSysBitmap; nil when no link serves it.
TRef<TSysBitmap> NewSysBitmap(int32_t width, int32_t height, TPixelFormat* format);
TRef<TSysBitmap> NewSysBitmapOfSize(TPoint size, TPixelFormat* format);
// A bitmap over rows that lie rowBytes apart from memory on, which stays the
// caller's and must outlive the view.
TRef<TSysBitmap> RowsView(uint8_t* memory, int32_t width, int32_t height, int32_t rowBytes, TPixelFormat* format);
// A wrapper owning a new direct bitmap, made without the hook.
TRef<TSysDirectWrapper> NewSysDirectWrapper(int32_t width, int32_t height, TPixelFormat* format);
TRef<TSysDirectWrapper> NewSysDirectWrapperOfSize(TPoint size, TPixelFormat* format);

// Installs the second factory link (no class, or TSysDirectWrapper and its
// ancestors); the finalisation restores the link before it.
void InitializeSysBitmap();
void FinalizeSysBitmap();

}  // namespace tamrel
