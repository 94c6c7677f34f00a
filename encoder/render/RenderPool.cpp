#include "encoder/render/RenderPool.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "core/log/kpLog.h"
#include "gpu/proxy/Yuv420Planes.h"
#include "imaging/pixels/kxColorTypes.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {

namespace {

// Black in video-range YUV, stored as Y, U, V in the red, green and blue bytes.
constexpr TColor kVideoBlack = 0xFF108080;
constexpr TColor kOpaqueBlack = 0xFF000000;

int32_t LoadInt32LE(const uint8_t* p) {
  const uint32_t value = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  return static_cast<int32_t>(value);
}

void StoreInt32LE(uint8_t* p, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  p[0] = static_cast<uint8_t>(bits);
  p[1] = static_cast<uint8_t>(bits >> 8);
  p[2] = static_cast<uint8_t>(bits >> 16);
  p[3] = static_cast<uint8_t>(bits >> 24);
}

}  // namespace

// Holds the pool's own lock for a scope.
class TRenderPool::TPoolGuard {
public:
  explicit TPoolGuard(TRenderPool& pool) : fPool(pool) { fPool.Lock(); }
  ~TPoolGuard() { fPool.Unlock(); }
  TPoolGuard(const TPoolGuard&) = delete;
  TPoolGuard& operator=(const TPoolGuard&) = delete;

private:
  TRenderPool& fPool;
};

int32_t TRenderPool::StrideOf(int32_t width) { return ((width * 3 - 1) / 4 + 1) * 4; }

namespace {

// The slots' bitmaps for frames of the size: their size, format and row stride.
struct TSlotShape {
  TPoint Size;
  TPixelFormat* Format;
  int32_t Stride;
};

TSlotShape SlotShapeOf(int32_t width, int32_t height, TFrameLayout layout) {
  if (layout == TFrameLayout::Yuv444) return {{width, height}, FormatR8G8B8, TRenderPool::StrideOf(width)};
  const TPoint size = Yuv420BitmapSize({width, height});
  return {size, FormatY8, (size.X + 3) / 4 * 4};
}

}  // namespace

void TRenderPool::Build(int32_t width, int32_t height, int32_t slotCount, bool initialise, TFrameLayout layout) {
  slotCount = std::clamp(slotCount, 1, kMaxSlots);
  if (width < 1 || height < 1) return;
  fLayout = layout;
  const TSlotShape shape = SlotShapeOf(width, height, layout);
  height = shape.Size.Y;
  const int64_t stride = shape.Stride;
  const int64_t slotSize = stride * height;
  const int64_t blockSize = slotSize * slotCount + kHeaderSize;
  if (slotSize > std::numeric_limits<int32_t>::max() || blockSize > std::numeric_limits<uint32_t>::max()) return;

  fBlockSize = static_cast<uint32_t>(blockSize);
  fBlock = AllocateBlock(fBlockSize);
  if (!fBlock) return;
  fSlotCount = slotCount;

  if (initialise) std::fill_n(fBlock, kHeaderSize, uint8_t{0});
  for (int32_t i = 0; i < fSlotCount; ++i) {
    uint8_t* slotData = fBlock + kHeaderSize + i * slotSize;
    TScanLines rows(static_cast<std::size_t>(height));
    for (int32_t y = 0; y < height; ++y) rows[static_cast<std::size_t>(y)] = slotData + y * stride;
    fSlots[static_cast<std::size_t>(i)] =
        MakeRef<TSysBitmap>(shape.Size, shape.Format, std::move(rows), static_cast<int32_t>(stride));
    if (layout == TFrameLayout::Yuv420)
      FillYuv420VideoBlack(*Slot(i));
    else
      Slot(i)->FillRect(Slot(i)->Bounds(), initialise ? kVideoBlack : kOpaqueBlack);
    if (initialise) SetSlotFrame(i, -1);
  }
  if (initialise) SetSeekRequest(-1);
}

TSysBitmap* TRenderPool::Slot(int32_t i) const noexcept {
  return i >= 0 && i < kMaxSlots ? fSlots[static_cast<std::size_t>(i)].Get() : nullptr;
}

bool TRenderPool::ClosedLocked() const {
  return std::atomic_ref<uint8_t>(fBlock[kClosedOffset]).load(std::memory_order_relaxed) != 0;
}

int32_t TRenderPool::SlotFrame(int32_t slot) const { return LoadInt32LE(fBlock + kSlotFrameOffset + 4 * slot); }

void TRenderPool::SetSlotFrame(int32_t slot, int32_t index) {
  StoreInt32LE(fBlock + kSlotFrameOffset + 4 * slot, index);
}

int32_t TRenderPool::SeekRequest() const { return LoadInt32LE(fBlock + kSeekRequestOffset); }

void TRenderPool::SetSeekRequest(int32_t index) { StoreInt32LE(fBlock + kSeekRequestOffset, index); }

int32_t TRenderPool::ClaimSlot() {
  if (SeekRequest() == -1) {
    for (int32_t i = 0; i < fSlotCount; ++i)
      if (SlotFrame(i) == -1) return i;
    return kNoSlot;
  }
  fPutIndex = SeekRequest();
  GetLog()->WriteInt(u"Seek found ", fPutIndex);
  SetSeekRequest(-1);
  // A held slot is still being read.
  for (int32_t i = 0; i < fSlotCount; ++i)
    if (SlotFrame(i) != kHeldSlot) SetSlotFrame(i, -1);
  return kSeekAnswered;
}

int32_t TRenderPool::SlotHolding(int32_t index) const {
  for (int32_t i = 0; i < fSlotCount; ++i)
    if (SlotFrame(i) == index) return i;
  return kNoSlot;
}

bool TRenderPool::PutFrame(TBitmap* source, const TRect& destRect) {
  if (fSlotCount == 0) return false;
  const int32_t inHand = fPutIndex;
  int32_t slot = kNoSlot;
  bool closed = false;
  {
    TPoolGuard guard(*this);
    while (!(closed = ClosedLocked())) {
      slot = ClaimSlot();
      // A seek to exactly the frame in hand freed the slots: one is claimed next.
      if (slot == kSeekAnswered && fPutIndex == inHand) continue;
      if (slot != kNoSlot) break;
      Wait();
    }
  }
  if (closed) return false;

  if (fPutIndex != inHand) {
    GetLog()->WriteInt(u"Skip frame ", inHand);
    return true;
  }
  Slot(slot)->CopyRect(destRect, source, {0, 0});
  TPoolGuard guard(*this);
  SetSlotFrame(slot, inHand);
  ++fPutIndex;
  return true;
}

int32_t TRenderPool::AwaitFrame(int32_t index) {
  if (fSlotCount == 0) return kNoSlot;
  if (index != fGetIndex) Seek(index);
  TPoolGuard guard(*this);
  while (!ClosedLocked()) {
    const int32_t slot = SlotHolding(index);
    if (slot != kNoSlot) return slot;
    Wait();
  }
  return kNoSlot;
}

void TRenderPool::ReleaseFrame(int32_t slot, int32_t mark) {
  {
    TPoolGuard guard(*this);
    SetSlotFrame(slot, mark);
  }
  ++fGetIndex;
}

int32_t TRenderPool::HoldFrame(int32_t index) {
  const int32_t slot = AwaitFrame(index);
  if (slot != kNoSlot) ReleaseFrame(slot, kHeldSlot);
  return slot;
}

void TRenderPool::ReleaseHeld(int32_t slot) {
  if (slot < 0 || slot >= fSlotCount) return;
  TPoolGuard guard(*this);
  if (SlotFrame(slot) == kHeldSlot) SetSlotFrame(slot, -1);
}

bool TRenderPool::GetFrame(int32_t index, TBitmap* target) {
  return ReadFrame(index, [this, target](TSysBitmap& frame) {
    if (!target) return;
    auto* picture = dynamic_cast<TSysBitmap*>(target);
    if (fLayout == TFrameLayout::Yuv420 && picture)
      SpreadYuv420(frame, *picture);
    else
      target->CopyFromBitmap(&frame);
  });
}

void TRenderPool::Seek(int32_t index) {
  if (index == fGetIndex || fSlotCount == 0) return;
  {
    TPoolGuard guard(*this);
    SetSeekRequest(index);
    GetLog()->WriteInt(u"seek idx ", index);
  }
  fGetIndex = index;
}

void TRenderPool::Close() {
  if (!fBlock) return;
  TPoolGuard guard(*this);
  std::atomic_ref<uint8_t>(fBlock[kClosedOffset]).store(1, std::memory_order_relaxed);
}

int32_t TRenderPool::PutIndexLocked() {
  TPoolGuard guard(*this);
  return fPutIndex;
}

bool TRenderPool::IsClosed() const { return !fBlock || ClosedLocked(); }

bool TRenderPool::SyncPutIndex(int32_t& index) const {
  const bool same = index == fPutIndex;
  index = fPutIndex;
  return same;
}

void TRenderPool::Cleanup() {
  for (TRef<TSysBitmap>& slot : fSlots) slot.Reset();
  TRefObject::Cleanup();
}

// --- TThreadRenderPool ---

TThreadRenderPool::TThreadRenderPool() : fMonitor(MakeRef<TThreadMonitor>()) {}

TRef<TThreadRenderPool> TThreadRenderPool::Create(int32_t width, int32_t height, int32_t slotCount,
                                                  TFrameLayout layout) {
  TRef<TThreadRenderPool> pool = TRef<TThreadRenderPool>::Adopt(new TThreadRenderPool());
  pool->Build(width, height, slotCount, true, layout);
  if (pool->SlotCount() == 0) return {};
  return pool;
}

void TThreadRenderPool::Lock() { fMonitor->Lock(); }

void TThreadRenderPool::Unlock() { fMonitor->Unlock(); }

void TThreadRenderPool::Wait() { fMonitor->Wait(); }

uint8_t* TThreadRenderPool::AllocateBlock(uint32_t size) {
  fMemory.reset(static_cast<uint8_t*>(std::malloc(size)));
  return fMemory.get();
}

}  // namespace tamrel
