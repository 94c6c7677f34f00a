// Frames read back from textures without waiting for their drawing: a ring
// of GL pixel-pack buffers, one per frame in flight. The reads of a frame go
// into the next free buffer; Commit fences them; TakeOldest waits for the
// oldest frame's fence only when its bytes are wanted, maps the buffer and
// hands the bytes over. So the drawing of the next frames overlaps the copy
// of an earlier one, and frames come out in the order they were committed.
//
// Made, used and deleted on the thread whose context is current; deleted
// elsewhere, its buffers and fences wait in the context's graveyard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "core/base/OnExit.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class T3DSurface;
class TGLGraveyard;

class TGLPixelPackRing {
 public:
  // depth buffers (at least 1) of frameBytes each, on the current context.
  TGLPixelPackRing(int32_t depth, std::size_t frameBytes);
  ~TGLPixelPackRing();
  TGLPixelPackRing(const TGLPixelPackRing&) = delete;
  TGLPixelPackRing& operator=(const TGLPixelPackRing&) = delete;

  int32_t Depth() const noexcept { return static_cast<int32_t>(fBuffers.size()); }
  // Frames committed and not yet taken.
  int32_t InFlight() const noexcept { return static_cast<int32_t>(fInFlight.size()); }
  bool Full() const noexcept { return InFlight() == Depth(); }
  // The GL name of buffer i, for checks of its lifetime.
  uint32_t BufferName(int32_t i) const noexcept { return fBuffers[static_cast<std::size_t>(i)].Name; }

  // Issues the read of the surface's top-left size texels into the frame
  // being gathered at offset, rows rowBytes apart. False when the ring is
  // full, the surface is no GL one or the read was refused.
  bool Read(T3DSurface* surface, TPoint size, std::size_t offset, int32_t rowBytes);
  // Puts the frame gathered so far in flight under the tag.
  void Commit(int32_t tag);
  // Waits for the oldest frame's reads, hands its tag and bytes to
  // use(int32_t, std::span<const uint8_t>), the bytes valid for the call
  // only, and frees its buffer, also when use raises. False when none is in
  // flight or the buffer cannot be mapped (the frame is dropped then).
  template <class Use>
  bool TakeOldest(Use&& use) {
    int32_t tag = 0;
    std::span<const uint8_t> bytes;
    if (!MapOldest(tag, bytes)) return false;
    const TOnExit release([this] { ReleaseOldest(); });
    use(tag, bytes);
    return true;
  }
  // Forgets every frame in flight.
  void DropAll() noexcept;

 private:
  struct TBuffer {
    uint32_t Name = 0;
    void* Fence = nullptr;  // a GLsync while in flight
  };
  struct TFrame {
    int32_t Buffer;
    int32_t Tag;
  };

  // The oldest frame's bytes once its reads are done; false, and the frame
  // dropped, when there is none or the buffer cannot be mapped.
  bool MapOldest(int32_t& tag, std::span<const uint8_t>& bytes);
  // Unmaps the oldest frame's buffer and takes the frame out of flight.
  void ReleaseOldest() noexcept;
  void DeleteFence(TBuffer& buffer) noexcept;

  std::vector<TBuffer> fBuffers;
  std::deque<TFrame> fInFlight;
  // The next buffer to gather a frame in; the ring's buffers are used in turn.
  int32_t fNext = 0;
  std::size_t fFrameBytes;
  uint64_t fContextId = 0;
  std::shared_ptr<TGLGraveyard> fGraveyard;
};

}  // namespace tamrel
