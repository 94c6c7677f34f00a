/*
 * Mixes timed stretches of files into one 16-bit stereo stream, one fixed-size block at a time.
 * AddItem keeps Items sorted by start byte. NextBlock moves each item that starts before the
 * block's end onto the ActiveItems list, and each active item opens its source on its first Fill,
 * reads its share of the block with silence around it, and scales it through its volume envelopes.
 * The second item to sound copies the first one's block into the 32-bit MixBuffer, later ones add
 * into it, and the sum is clamped back into SampleBuffer. An item whose Fill fails is unlinked and
 * closed for good.
 */
#include "media/audio/kxCompositeAudioSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/audio/kxCompositeClasses.h"
#include "media/audio/kxReverseAudioSource.h"

namespace tamrel {

namespace {

// Length of the fade-in at a join inside a file and of the fade-out at a cut before the file's
// end. Open caps each at half of what is still to play.
constexpr double kJoinFadeMs = 10.0;  // softens a cut inside a file
// 1.0 in the 16.16 fixed point that FixedVolume produces and Scale divides by.
constexpr int64_t kUnity = 65536;

int16_t Saturate(int64_t value) {
  return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

// Rounds to the nearest 1/65536: 0.5 gives 32768 and 1.0 gives kUnity.
int64_t FixedVolume(float volume) { return static_cast<int64_t>(std::nearbyint(volume * 65536.0f)); }

// The product is taken in 64 bits: a volume above 1.0 would wrap in 32.
void Scale(int16_t* samples, int64_t count, int64_t v) {
  // Division truncates toward zero before the clamp: sample 30000 at volume 2.0 gives 60000,
  // saturated to 32767.
  for (int64_t i = 0; i < count; ++i) samples[i] = Saturate(samples[i] * v / kUnity);
}

}  // namespace

// Every composite mixes in this format: the int16_t sample buffers and the envelope arithmetic
// depend on 16-bit signed samples.
TAudioFormat CompositeFormat(int32_t sampleRate) {
  TAudioFormat format;
  format.SampleRate = sampleRate;
  format.BitsPerSample = 16;
  format.SampleFlags = kSampleSigned;
  format.Channels = 2;
  format.ChannelSet = kChannelSetStereo;
  return format;
}

// --- TVolumeList ------------------------------------------------------------------

void TVolumeList::SetPoints(std::span<const TTimeVolume> points) {
  Points.clear();
  Points.reserve(std::max<std::size_t>(16, points.size()));
  // Times become byte offsets in whole frames of the owner's format, so segment boundaries fall on
  // frame starts. The points keep the order given.
  for (const TTimeVolume& point : points) Points.push_back({Item->Owner->MsToBytes(point.Time), point.Volume});
  // The cached segment index would refer to the old points.
  LastIndex = 0;
}

// Index of the last point at or before position, or -1 when position lies before the first point.
// The search starts from the segment found last and walks back or forward, so reads that move
// forward cost a step or two. Example: points at bytes 0, 4000 and 8000 with position 5000 give 1.
int32_t TVolumeList::FindSegmentIndex(int64_t position) {
  const int32_t count = static_cast<int32_t>(Points.size());
  int32_t index = std::min(LastIndex, count - 1);
  while (index >= 0 && position < Points[index].BytePos) --index;
  // -1 is not cached: LastIndex keeps its old value.
  if (index < 0) return index;
  while (index + 1 < count && position >= Points[index + 1].BytePos) ++index;
  LastIndex = index;
  return index;
}

float TVolumeList::Interpolate(int32_t index, int64_t position) const {
  const TVolumePoint& a = Points[index];
  const TVolumePoint& b = Points[index + 1];
  // A span of zero or negative length, or a position at or before the first point, takes the first
  // volume, so there is never a division by zero.
  if (b.BytePos - a.BytePos <= 0 || position <= a.BytePos) return a.Volume;
  if (position >= b.BytePos) return b.Volume;
  // A straight line between the two points: bytes 0 and 1000 with volumes 0 and 1 give 0.25 at
  // byte 250.
  return a.Volume + static_cast<float>(position - a.BytePos) * (b.Volume - a.Volume) /
                        static_cast<float>(b.BytePos - a.BytePos);
}

// The stretch starting at position, at most most bytes long, over which one constant volume or one
// straight ramp holds. It runs to the first point, to the next point, or to the end of the request
// after the last point.
TVolumeList::TSegment TVolumeList::Segment(int64_t position, int64_t most) {
  TSegment segment;
  const int32_t index = FindSegmentIndex(position);
  const int32_t last = static_cast<int32_t>(Points.size()) - 1;
  if (index < 0) {
    segment.Volume = Points[0].Volume;
    segment.Length = std::min(most, Points[0].BytePos - position);
  } else if (index < last) {
    segment.Length = std::min(most, Points[index + 1].BytePos - position);
    segment.Volume = Interpolate(index, position);
    if (segment.Length > 1) {
      const float w = Interpolate(index, position + segment.Length);
      // A ramp whose change over the whole segment rounds to 0 in 16.16 is kept constant, which
      // skips the per-frame scaling. Step is per byte, so Apply multiplies it by the frame size.
      if (std::nearbyint((w - segment.Volume) * 65536.0f) != 0) {
        segment.Constant = false;
        segment.Step = (w - segment.Volume) / static_cast<float>(segment.Length);
      }
    }
  } else {
    segment.Volume = Points[last].Volume;
    segment.Length = most;
  }
  return segment;
}

// count is in samples and byteOffset in bytes; both advance together, since a segment of Length
// bytes is Length / 2 samples. Fill applies each envelope in turn, so their volumes multiply.
void TVolumeList::Apply(int16_t* samples, int64_t byteOffset, int32_t count) {
  if (Points.empty() || count <= 0) return;
  // A single point is a constant volume for the whole item.
  if (Points.size() == 1) {
    const int64_t v = FixedVolume(Points[0].Volume);
    if (v != kUnity) Scale(samples, count, v);
    return;
  }
  const int32_t channels = Item->Owner->Format.Channels;
  const int64_t frameBytes = 2 * static_cast<int64_t>(channels);
  // Bytes still to cover, in the same unit as the segment lengths.
  int64_t left = 2 * static_cast<int64_t>(count);
  while (left > 0) {
    const TSegment segment = Segment(byteOffset, left);
    if (segment.Length <= 0) break;  // cannot happen with sorted points; never loop for ever
    byteOffset += segment.Length;
    left -= segment.Length;
    if (segment.Constant) {
      const int64_t v = FixedVolume(segment.Volume);
      if (v != kUnity) Scale(samples, segment.Length / 2, v);
      samples += segment.Length / 2;
      continue;
    }
    float volume = segment.Volume;
    // The volume steps once per frame, not once per sample, so both channels of a frame get the
    // same gain. A stereo frame is 4 bytes, so each frame advances the volume by 4 * Step.
    const float frameStep = static_cast<float>(frameBytes) * segment.Step;
    int64_t inSegment = segment.Length;
    int16_t* frame = samples;
    for (; inSegment >= frameBytes; inSegment -= frameBytes, frame += channels, volume += frameStep)
      Scale(frame, channels, FixedVolume(volume));
    // Advancing by the segment's full length keeps samples in step with byteOffset, whatever the
    // frame loop scaled.
    samples += segment.Length / 2;
  }
}

// --- TSourceItem ------------------------------------------------------------------

TSourceItem::TSourceItem(TCompositeAudioSource* owner, const UString& fileName, double startMs, double fileOffsetMs,
                         double durationMs)
    : Owner(owner),
      FileName(fileName),
      StartMs(startMs),
      FileOffsetMs(fileOffsetMs),
      DurationMs(durationMs),
      StartByte(owner->MsToBytes(startMs)) {}

void TSourceItem::Cleanup() {
  Close();
  VolumeLists.clear();
  Filters.Reset();
  TRefObject::Cleanup();
}

void TSourceItem::AddFilter(int32_t kind, const UString& param) {
  // The new filter is built around the old chain, so Filters is always the filter added last. Open
  // checks only that one for reversal.
  Filters = MakeRef<TAudioFilter>(Filters.Get(), kind, param);
}

TVolumeList* TSourceItem::AddVolumeList(std::span<const TTimeVolume> points) {
  // Capacity doubles, with a minimum of 4.
  if (VolumeLists.size() == VolumeLists.capacity()) VolumeLists.reserve(std::max<std::size_t>(4, 2 * VolumeLists.size()));
  TRef<TVolumeList> list = MakeRef<TVolumeList>(this);
  list->SetPoints(points);
  VolumeLists.push_back(list);
  return list.Get();
}

// Example: StartMs 1000, FileOffsetMs 0 and DurationMs 5000, with the first fill at composite time
// 1500 ms in a file of 8000 ms. Then late is 500, offset is 500 and play is 5000. The envelope
// points, in ms from the item's start, are 500→0, 510→1, 4990→1 and 5000→0.
bool TSourceItem::Open() {
  if (Source) return true;
  // Done keeps an item that failed to open from being tried again on every block.
  if (Done) return false;
  double offset = FileOffsetMs;
  double rest = DurationMs;
  double late = 0;
  // A first fill that comes after the item's start, such as a seek or a late AddItem, joins the
  // item part-way.
  if (Owner->Position > StartByte) {
    late = Owner->PositionMs() - StartMs;
    offset += late;
    rest -= late;
  }
  if (rest <= 0) {
    Done = true;
    return false;
  }
  const bool reversed = Filters && Filters->Kind == kAudioFilterReverse;
  const TAudioFormat format = Owner->Format;
  // A reversed item reads its stretch from its start and plays it from the
  // end, so a late join shortens the stretch instead of moving its start.
  TRef<TAudioSource> source = Owner->OpenSource(FileName, reversed ? FileOffsetMs : offset);
  // A source already at its end is dropped as if it could not be opened.
  if (source && source->Position < source->LengthBytes)
    source = ConvertAudioSource(std::move(source), format);
  else
    source.Reset();
  double avail = 0;
  if (source) {
    if (reversed) {
      // The reverse source gets only the stretch left after a late join. avail is the whole
      // duration, so no fade-out is added.
      source = MakeRef<TReverseAudioSource>(std::move(source), DurationMs - late);
      avail = DurationMs;
    } else {
      // The length of the file from the item's offset, measured from the item's start just like
      // play.
      avail = source->LengthMs - FileOffsetMs;
    }
  }
  if (!source) {
    Done = true;
    return false;
  }
  Source = std::move(source);
  double play = avail;
  double fadeOut = 0;
  if (avail > DurationMs) {  // cut before the file's end
    fadeOut = kJoinFadeMs;
    play = DurationMs;
  }
  // A file offset at or past the file's end leaves nothing to play.
  if (play <= 0) {
    Close();
    return false;
  }
  // The end is taken as an absolute frame and then made relative to StartByte.
  LengthBytes = Owner->MsToBytes(StartMs + play) - StartByte;
  // A fade-in softens any start that is not the file's own start: a file offset or a late join.
  double fadeIn = offset > 0 ? kJoinFadeMs : 0;
  if (fadeIn > 0 || fadeOut > 0) {
    // Each fade is capped at half of what is still to play, so the two ramps never cross.
    const double half = (play - late) * 0.5;
    fadeIn = std::min(fadeIn, half);
    fadeOut = std::min(fadeOut, half);
    const TTimeVolume fades[] = {{static_cast<float>(late), 0},
                                 {static_cast<float>(late + fadeIn), 1},
                                 {static_cast<float>(play - fadeOut), 1},
                                 {static_cast<float>(play), 0}};
    AddVolumeList(fades);
  }
  return true;
}

// Example with 65536-byte blocks: an item starting 1000 bytes into the block gets 1000 bytes of
// silence, then reads up to 64536 bytes or whatever it has left. Any part the read does not fill
// stays silent.
bool TSourceItem::Fill(uint8_t* buffer, int32_t blockBytes) {
  if (!Open()) return false;
  const int64_t position = Owner->Position;
  const int64_t remaining = StartByte + LengthBytes - position;
  // All of the item's bytes have been delivered; NextBlock then unlinks and closes it.
  if (remaining <= 0) return false;
  int32_t lead = StartByte > position ? static_cast<int32_t>(std::min<int64_t>(StartByte - position, blockBytes)) : 0;
  const int32_t want = static_cast<int32_t>(std::min<int64_t>(blockBytes - lead, remaining));
  std::memset(buffer, 0, static_cast<std::size_t>(lead));
  // Fill returns true whenever bytes remain, even when the read gives nothing; the item's share of
  // that block is then silence.
  const int32_t n = want > 0 ? Source->Read(buffer + lead, want) : 0;
  if (n > 0) {
    // The envelope offset counts bytes from the item's start, the unit SetPoints converted its
    // times to.
    const int64_t itemOffset = position + lead - StartByte;
    auto* samples = reinterpret_cast<int16_t*>(buffer + lead);
    for (const TRef<TVolumeList>& list : VolumeLists) list->Apply(samples, itemOffset, n / 2);
    lead += n;
  }
  std::memset(buffer + lead, 0, static_cast<std::size_t>(blockBytes - lead));
  return true;
}

void TSourceItem::Close() {
  Source.Reset();
  Done = true;
}

// --- TCompositeAudioSource ----------------------------------------------------------

TCompositeAudioSource::TCompositeAudioSource(int32_t sampleRate, double lengthMs, double positionMs)
    : TBlockAudioSource(lengthMs, positionMs, CompositeFormat(sampleRate)) {
  // Buffers are sized once here: BlockSamples counts the int16 samples in one block.
  BlockBytes = BytesPerFrame * kBlockFrames;
  BlockSamples = BlockBytes * 8 / Format.BitsPerSample;
  SampleBuffer.assign(static_cast<std::size_t>(BlockSamples), 0);
  // 32-bit sums let several full-scale items add without wrapping before NextBlock clamps them.
  MixBuffer.assign(static_cast<std::size_t>(BlockSamples), 0);
}

void TCompositeAudioSource::Cleanup() {
  // The active list links items that Items owns, so the list is cut before the items are released.
  ActiveItems = nullptr;
  Items.clear();
  StartedCount = 0;
  TBlockAudioSource::Cleanup();
}

TRef<TAudioSource> TCompositeAudioSource::OpenSource(const UString& fileName, double startMs) const {
  if (OnOpenSource) return OnOpenSource(fileName, startMs);
  // Without an opener a nested composition still plays, as its own composite.
  if (IsCompositionText(fileName)) return CreateCompositionSource(fileName, Format.SampleRate, {}, startMs);
  return OpenAudioFile(fileName, startMs);
}

void TCompositeAudioSource::Activate(TSourceItem* item) {
  // Pushes onto the front, so ActiveItems is newest first. StartedCount counts the prefix of Items
  // that has been activated.
  item->Next = ActiveItems;
  ActiveItems = item;
  ++StartedCount;
}

TSourceItem* TCompositeAudioSource::AddItem(const UString& fileName, double startMs, double fileOffsetMs,
                                            double durationMs) {
  // An item that ends at or before the current position would never sound.
  if (MsToBytes(startMs + durationMs) <= Position) return nullptr;
  TRef<TSourceItem> item = MakeRef<TSourceItem>(this, fileName, startMs, fileOffsetMs, durationMs);
  // upper_bound places the new item after any items with the same start, which keeps them in the
  // order added.
  const auto at = std::upper_bound(Items.begin(), Items.end(), item->StartByte,
                                   [](int64_t start, const TRef<TSourceItem>& other) { return start < other->StartByte; });
  const int32_t index = static_cast<int32_t>(at - Items.begin());
  if (Items.size() == Items.capacity()) Items.reserve(std::max<std::size_t>(4, 2 * Items.size()));
  Items.insert(Items.begin() + index, item);
  // An item inserted inside the activated prefix starts before an item that is already active, so
  // it is due as well. Activating it also keeps StartedCount equal to the prefix that the insert
  // lengthened.
  if (index < StartedCount) Activate(item.Get());
  return item.Get();
}

void TCompositeAudioSource::OpenDueItems() {
  for (const TRef<TSourceItem>& item : Items) {
    // Items are sorted by start, so the first item beyond the next block ends the walk.
    if (item->StartByte >= Position + BlockBytes) break;
    if (!item->Open()) continue;
    // A nested composite opens the items of its own next block too.
    if (auto* nested = dynamic_cast<TCompositeAudioSource*>(item->Source.Get())) nested->OpenDueItems();
  }
}

int32_t TCompositeAudioSource::NextBlock(const uint8_t*& data) {
  // Activates each item that starts before the end of this block.
  while (StartedCount < ItemCount() && Items[StartedCount]->StartByte < Position + BlockBytes)
    Activate(Items[StartedCount].Get());
  int32_t sounding = 0;
  auto* block = reinterpret_cast<uint8_t*>(SampleBuffer.data());
  TSourceItem** link = &ActiveItems;
  while (TSourceItem* item = *link) {
    // Once one item has filled SampleBuffer, its data is saved into MixBuffer before the next Fill
    // overwrites the buffer. Fill writes nothing when it returns false, so a lone item's data
    // survives a failing item after it.
    if (sounding == 1) std::copy(SampleBuffer.begin(), SampleBuffer.end(), MixBuffer.begin());
    if (item->Fill(block, BlockBytes)) {
      if (sounding > 0)
        for (int32_t i = 0; i < BlockSamples; ++i) MixBuffer[i] += SampleBuffer[i];
      ++sounding;
      link = &item->Next;
    } else {
      *link = item->Next;
      item->Next = nullptr;
      item->Close();
    }
  }
  // With one sounding item, SampleBuffer already holds that item's data, passed through without
  // mixing or clamping.
  if (sounding > 1)
    for (int32_t i = 0; i < BlockSamples; ++i)
      SampleBuffer[i] = static_cast<int16_t>(std::clamp<int32_t>(MixBuffer[i], INT16_MIN, INT16_MAX));
  else if (sounding == 0)
    std::fill(SampleBuffer.begin(), SampleBuffer.end(), int16_t{0});
  data = block;
  return BlockBytes;
}

}  // namespace tamrel
