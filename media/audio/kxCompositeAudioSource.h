// The mixer: one 16-bit stereo source made of timed items, each a stretch of
// an audio file placed on the composite's time line, cut to a duration,
// maybe reversed, and shaped by volume envelopes. The items that sound in a
// block are added with saturation; a lone item passes straight through.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "media/audio/kxAudioFilters.h"
#include "media/audio/kxAudioSource.h"

namespace tamrel {

class TCompositeAudioSource;
class TSourceItem;

// A point of an envelope as callers give it: ms from the item's start and a
// volume (1.0 = unchanged).
struct TTimeVolume {
  float Time = 0;
  float Volume = 1;
};

// A point of an envelope as the mixer uses it.
struct TVolumePoint {
  int64_t BytePos = 0;  // from the item's start, in the composite's format
  float Volume = 1;
};

// One volume envelope of an item: constant stretches before the first and
// after the last point, straight ramps between points.
class TVolumeList : public TRefObject {
public:
  explicit TVolumeList(TSourceItem* item) : Item(item) {}

  // Replaces the points; times become byte offsets of the item's composite.
  void SetPoints(std::span<const TTimeVolume> points);
  // Scales the count 16-bit samples that begin byteOffset bytes into the item.
  void Apply(int16_t* samples, int64_t byteOffset, int32_t count);

  TSourceItem* Item;  // the owner, not counted
  std::vector<TVolumePoint> Points;
  int32_t LastIndex = 0;  // the segment found last: envelopes are walked forwards

private:
  struct TSegment {
    int64_t Length = 0;
    float Volume = 1;
    float Step = 0;  // per byte, for a ramp
    bool Constant = true;
  };
  int32_t FindSegmentIndex(int64_t position);
  TSegment Segment(int64_t position, int64_t most);
  float Interpolate(int32_t index, int64_t position) const;
};

// One item of a composite.
class TSourceItem : public TRefObject {
public:
  TSourceItem(TCompositeAudioSource* owner, const UString& fileName, double startMs, double fileOffsetMs,
              double durationMs);
  void Cleanup() override;

  void AddFilter(int32_t kind, const UString& param);
  // An envelope of the points (times in ms from the item's start), appended
  // after those the item has.
  TVolumeList* AddVolumeList(std::span<const TTimeVolume> points);

  // Opens the item's source at its first fill; false once it cannot sound.
  bool Open();
  // The item's bytes of the composite's current block into the buffer,
  // silence around them; false when the item has nothing (more) to give.
  bool Fill(uint8_t* buffer, int32_t blockBytes);
  // Drops the source for good.
  void Close();

  TCompositeAudioSource* Owner;  // not counted
  UString FileName;
  double StartMs = 0;
  double FileOffsetMs = 0;
  double DurationMs = 0;
  TRef<TAudioFilter> Filters;  // the filter added last first
  TRef<TAudioSource> Source;
  int64_t StartByte = 0;
  int64_t LengthBytes = 0;
  bool Done = false;
  TSourceItem* Next = nullptr;  // link of the composite's active items
  std::vector<TRef<TVolumeList>> VolumeLists;
};

// Opens a file (or a composition text) for an item at a start in ms; nil
// when it cannot.
using TOpenSourceMethod = TMethod<TRef<TAudioSource>(const UString& fileName, double startMs)>;

class TCompositeAudioSource : public TBlockAudioSource {
public:
  static constexpr int32_t kBlockFrames = 16384;

  TCompositeAudioSource(int32_t sampleRate, double lengthMs, double positionMs);
  void Cleanup() override;

  // Nil when the item would already be over at the current position. An
  // item that starts inside what has been activated joins at once.
  TSourceItem* AddItem(const UString& fileName, double startMs, double fileOffsetMs, double durationMs);
  // Always a whole block: the composite never ends by itself.
  int32_t NextBlock(const uint8_t*& data) override;
  // Opens the sources of the items the next block reads, those of nested
  // compositions too, as that block would open them: a reader that comes
  // later (on another thread, say) finds their files open.
  void OpenDueItems();

  // Opens an item's file: through OnOpenSource when set, else as a nested
  // composite for a composition text or through OpenAudioFile.
  TRef<TAudioSource> OpenSource(const UString& fileName, double startMs) const;

  std::vector<TRef<TSourceItem>> Items;  // by StartByte, equal starts in the order added
  int32_t StartedCount = 0;
  int32_t BlockBytes = 0;
  int32_t BlockSamples = 0;
  std::vector<int16_t> SampleBuffer;
  std::vector<int32_t> MixBuffer;
  TSourceItem* ActiveItems = nullptr;  // newest first
  TOpenSourceMethod OnOpenSource;

  int32_t ItemCount() const { return static_cast<int32_t>(Items.size()); }

private:
  void Activate(TSourceItem* item);
};

// 16-bit signed stereo at the rate.
TAudioFormat CompositeFormat(int32_t sampleRate);

}  // namespace tamrel
