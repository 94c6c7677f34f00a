// The bounded buffer between the render thread (the producer) and the
// encoder thread (the consumer): up to three rendered frames, each tagged
// with its frame index, so the consumer can ask for any index and the
// producer follows its seek. All shared state lives in one block without
// pointers, a 17-byte little-endian header followed by the slots' rows:
//
//   offset 0  Closed       1 byte, 0 open, 1 closed
//   offset 1  SeekRequest  int32, -1 none, else the index wanted next
//   offset 5  SlotFrame 0  int32, -1 free, -3 held by the consumer (see
//                          HoldFrame), else the index the slot holds
//   offset 9  SlotFrame 1
//   offset 13 SlotFrame 2  (always three entries)
//   offset 17 the slots, each the rows of one frame bitmap, Stride bytes apart
//
// The encoder's frames are video values, in one of two layouts: 4:4:4, Y, U
// and V in the red, green and blue bytes of "R8G8B8" rows; or the 4:2:0
// planes the GPU writes (gpu/proxy/Yuv420Planes.h), rows of "Y8". A new
// slot holds video-range black (16, 128, 128).
//
// The abstract pool leaves the lock, the wait and the block's memory to a
// subclass. Pixel copies run outside the lock: a side only touches a slot
// that the header gives it (a free slot it claimed, or one holding its frame).
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/base/OnExit.h"
#include "core/base/SysObj.h"
#include "core/threads/kxMonitors.h"
#include "imaging/bitmaps/SysBitmap.h"

namespace tamrel {

// What a slot holds (see above).
enum class TFrameLayout : uint8_t { Yuv444, Yuv420 };

class TRenderPool : public TRefObject {
public:
  static constexpr int32_t kMaxSlots = 3;
  static constexpr int32_t kClosedOffset = 0;
  static constexpr int32_t kSeekRequestOffset = 1;
  static constexpr int32_t kSlotFrameOffset = 5;
  static constexpr int32_t kHeaderSize = 17;

  // Width × 3 bytes rounded up to a multiple of 4.
  static int32_t StrideOf(int32_t width);

  // Producer: stores the source, from its top-left corner, into a free slot
  // at destRect as frame PutIndex, waiting for a slot. False when the pool
  // is (or becomes) closed; true also when a seek made it skip the frame.
  bool PutFrame(TBitmap* source, const TRect& destRect);
  // Consumer: hands frame `index` in its slot to read(TSysBitmap&),
  // waiting for it, and frees the slot after (also when read raises): the
  // frame is read where it lies, not copied first. Another index than
  // GetIndex posts a seek first. False when the pool is closed.
  template <class Reader>
  bool ReadFrame(int32_t index, Reader&& read) {
    const int32_t slot = AwaitFrame(index);
    if (slot == kNoSlot) return false;
    const TOnExit release([this, slot] { ReleaseFrame(slot); });
    read(*Slot(slot));
    return true;
  }
  // Consumer: the slot of frame `index`, waiting for it, kept from the
  // producer, seeks included, until ReleaseHeld: for rows read after the
  // call, by whoever holds them last. The consumer moves on to the next
  // frame at once. -1 when the pool is closed.
  int32_t HoldFrame(int32_t index);
  // Any thread: gives a held slot back to the producer.
  void ReleaseHeld(int32_t slot);
  // Consumer: ReadFrame copying the frame into the target (nil: dropped);
  // 4:2:0 frames are spread into a 4:4:4 "R8G8B8" target (SpreadYuv420).
  bool GetFrame(int32_t index, TBitmap* target);
  // Consumer: asks the producer to go on from `index`.
  void Seek(int32_t index);
  // Any thread; releases both sides from their waits for good.
  void Close();
  // Without the lock.
  bool IsClosed() const;
  // Producer: true when `index` equals PutIndex; sets it to PutIndex either
  // way, so the render thread follows a seek.
  bool SyncPutIndex(int32_t& index) const;

  void Cleanup() override;

  const uint8_t* Block() const noexcept { return fBlock; }
  uint32_t BlockSize() const noexcept { return fBlockSize; }
  // 0 when the block could not be made.
  int32_t SlotCount() const noexcept { return fSlotCount; }
  TSysBitmap* Slot(int32_t i) const noexcept;
  int32_t PutIndex() const noexcept { return fPutIndex; }
  // Any thread (PutIndex is the producer's): the index read under the lock.
  int32_t PutIndexLocked();
  int32_t GetIndex() const noexcept { return fGetIndex; }

protected:
  // Leaves the pool without a block; the subclass calls Build once its lock
  // exists, since the block comes from its AllocateBlock.
  TRenderPool() = default;
  // Slot count clamped to 1..3. Without a block (failed allocation, or a
  // size below 1 x 1 or beyond 32 bits) SlotCount stays 0. With initialise
  // the header is set up and the slots are filled with video-range black.
  void Build(int32_t width, int32_t height, int32_t slotCount, bool initialise,
             TFrameLayout layout = TFrameLayout::Yuv444);

  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // Lock held: gives it up until the other side has locked the pool.
  virtual void Wait() = 0;
  // Nil when there is no memory.
  virtual uint8_t* AllocateBlock(uint32_t size) = 0;

private:
  class TPoolGuard;
  static constexpr int32_t kNoSlot = -1;
  static constexpr int32_t kSeekAnswered = -2;
  static constexpr int32_t kHeldSlot = -3;

  bool ClosedLocked() const;
  int32_t SlotFrame(int32_t slot) const;
  void SetSlotFrame(int32_t slot, int32_t index);
  int32_t SeekRequest() const;
  void SetSeekRequest(int32_t index);
  // Lock held: a free slot, kSeekAnswered after taking up a seek (all slots
  // but held ones freed, PutIndex moved), or kNoSlot.
  int32_t ClaimSlot();
  int32_t SlotHolding(int32_t index) const;
  // Consumer: the slot holding frame index once it is there (posting the
  // seek to it first when needed); kNoSlot when the pool is closed.
  int32_t AwaitFrame(int32_t index);
  // Consumer: marks the slot read (free, or held by the consumer) and moves
  // on to the next frame.
  void ReleaseFrame(int32_t slot, int32_t mark = -1);

  uint8_t* fBlock = nullptr;
  uint32_t fBlockSize = 0;
  TFrameLayout fLayout = TFrameLayout::Yuv444;
  int32_t fSlotCount = 0;
  std::array<TRef<TSysBitmap>, kMaxSlots> fSlots;
  // Written by the producer only.
  int32_t fPutIndex = 0;
  // Written by the consumer only.
  int32_t fGetIndex = 0;
};

// The pool of two threads of one process: the block on the heap, guarded by
// a monitor in which every lock wakes the waiter.
class TThreadRenderPool : public TRenderPool {
public:
  // Nil when the block cannot be made, so the opener fails instead of
  // leaving both sides waiting on a pool without slots.
  static TRef<TThreadRenderPool> Create(int32_t width, int32_t height, int32_t slotCount,
                                        TFrameLayout layout = TFrameLayout::Yuv444);

protected:
  TThreadRenderPool();

  void Lock() override;
  void Unlock() override;
  void Wait() override;
  uint8_t* AllocateBlock(uint32_t size) override;

private:
  // A TMonitor that adds nothing; its own class names it in leak reports.
  class TThreadMonitor : public TMonitor {};

  struct TFreeBlock {
    void operator()(uint8_t* block) const noexcept { std::free(block); }
  };

  TRef<TThreadMonitor> fMonitor;
  // Freed with the object, after the inherited clean-up released the slots.
  std::unique_ptr<uint8_t, TFreeBlock> fMemory;
};

}  // namespace tamrel
