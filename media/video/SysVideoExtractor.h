// The frame extractor: decodes the frames of one frame source on a worker
// thread of its own, ahead of the drawing thread, into a small pool of GPU
// frame images. The drawing thread takes the frame it needs for a time out
// of the pool, draws it and gives it back; every take also names the frame
// needed next, which the worker then decodes. One extractor serves one clip
// on one slide; its owner adds the pool's items through Release.
#pragma once

#include <cstdint>
#include <vector>

#include "core/threads/kxMonitors.h"
#include "media/video/kxVideoSource.h"

namespace tamrel {

class T3DYUV;

// One pooled frame. Info.Index below 0 means the texture holds no usable frame.
class TVideoItem : public TRefObject {
public:
  explicit TVideoItem(TRef<T3DYUV> texture);

  TRef<T3DYUV> Texture;
  // The frame the current holder asked for; -2 while the item is in the pool.
  int32_t RequestedIndex = -2;
  kxVideoSource::TFrameInfo Info{-2, -1, -1, false};
};

class TVideoExtractor : public TActiveMonitor {
public:
  // Written into Info.Index when the texture lost its contents.
  static constexpr int32_t kLostFrame = static_cast<int32_t>(0x80000001u);
  // Times a waiting Seek lets the worker fail its frame before it gives up.
  static constexpr int32_t kSeekAttempts = 3;

  // Takes over the source and starts the worker. Backwards: the clip plays
  // in reverse and the look-ahead goes to lower indices.
  TVideoExtractor(TRef<TFrameSource> source, bool backwards);
  // Stop, then the source; the worker holds a reference, so this runs
  // after it has ended.
  void Cleanup() override;

  // The frame of a time, moved on by Bias thousandths of a frame.
  int32_t FrameIndexFor(double ms);
  // The same for any source and bias: the one rule by which a time picks a
  // clip's frame, shared with whatever shows a clip without drawing it.
  static int32_t FrameIndexAt(TFrameSource& source, double ms, int32_t bias);
  // The bias for a drawer that draws frame by frame (an encode): frame
  // times rounded to whole ms then never fall just before their frame.
  static constexpr int32_t kExactFrameBias = 270;
  // The pool item nearest to the frame of the time (the one at or before it
  // on a tie), taken out of the pool; nil when the pool is empty. Asks the
  // worker for the frame one step of rate (frames per second; <= 0: one
  // frame) ahead in the playing direction unless that frame is there.
  TRef<TVideoItem> TakeFrame(double ms, double rate);
  // Puts the item back into the pool and clears the caller's reference.
  void Release(TRef<TVideoItem>& item);
  // Asks for the frame of a time unless a pool item holds it; with wait,
  // returns once the worker has decoded it, or when it cannot: the worker
  // has ended, failed the frame kSeekAttempts times in a row, has no item
  // to decode into, or the extractor stops.
  void Seek(bool wait, double ms);
  int32_t PoolCount();
  // Info.Time and Info.NextTime of a pool item; unchanged outside the pool.
  void PoolItemTimes(int32_t index, double& time, double& nextTime);
  // Asks the worker to end and drops the pool; items held by consumers
  // stay theirs.
  void Stop();

  TFrameSource* Source() const noexcept { return fSource.Get(); }
  bool Backwards() const noexcept { return fBackwards; }
  // The outstanding request: a frame index, or -2 for none.
  int32_t Requested();

  // Set by the consumer before each draw: 270 when rendering frame-exactly
  // (a time a little before a frame's start selects that frame), else 0.
  int32_t Bias = 0;

private:
  void Work();
  bool PoolHolds(int32_t index) const;
  TRef<TVideoItem> TakeFarthest(int32_t index);
  void NoteFailure(int32_t index);
  bool SeekCanEnd(int32_t index) const;
  // An item the worker took out of a stopped extractor: its frame image is
  // released on its screen's drawing thread.
  static void LetGoOnDrawingThread(TRef<TVideoItem> item);

  std::vector<TRef<TVideoItem>> fPool;
  TRef<TFrameSource> fSource;
  int32_t fRequested = -2;
  bool fBackwards;
  bool fItemInFlight = false;  // the worker is writing a frame into an item
  int32_t fFailedIndex = -2;
  int32_t fFailures = 0;
};

}  // namespace tamrel
