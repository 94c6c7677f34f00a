// The animated-GIF frame source: makes a GIF file usable wherever a video
// is. Opening scans every frame once (rectangle, delay, disposal and where
// the next frame's data begins); frames are then decoded on demand and
// composed into full pictures of the logical screen. The composed picture of
// every tenth frame is kept as a key picture, so any frame is reached by
// composing at most ten frames, and playing forward decodes one frame per
// step. The unit answers ".gif" names in the frame-source factory chain.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/kpTypes.h"
#include "media/video/kxVideoSource.h"

namespace tamrel {

class TDirectBitmap;
class TFPReaderGif;

// What the scan learns of one frame.
class TGifFrameData : public TRefObject {
public:
  void Cleanup() override;
  // Delay in ms; a delay of 0 shows for 50 ms.
  int32_t DisplayMs() const noexcept { return Delay == 0 ? 50 : Delay * 10; }

  // The composed picture, kept for key frames once built (frame 0's from
  // the start).
  TRef<TDirectBitmap> KeyImage;
  uint16_t Left = 0;
  uint16_t Top = 0;
  uint16_t Width = 0;
  uint16_t Height = 0;
  uint8_t Disposal = 0;
  uint16_t Delay = 0;  // hundredths of a second
  bool KeyFrame = false;
  int32_t PrevDisposal = -1;  // the frame before's disposal; -1 for the first frame
  TRect PrevRect{};           // the frame before's rectangle
  int32_t RestoreBase = -1;   // where a restore-to-previous disposal goes back to; -1 when nowhere
  int64_t NextDataPos = 0;    // the stream position where the next frame's data begins
};

class TGifVideoSource : public TFrameSource {
public:
  static constexpr int32_t kKeyFrameInterval = 10;
  // Frame count of a GIF that loops for ever.
  static constexpr int32_t kEndlessFrameCount = 1000000;

  // Takes over the caller's reference to the stream when ownsStream is set.
  TGifVideoSource(TStream* stream, bool ownsStream, const UString& fileName);
  void Cleanup() override;

  // Scans the frames and fills Params; nil (this source unusable) when the
  // stream is no GIF the reader accepts or holds a single frame.
  TGifVideoSource* LoadFrames();

  bool SeekFrame(int64_t index) override;
  bool CopyToYUVImage(TYUVImage* image) override;
  bool CopyToBitmap(TBitmap* bitmap) override;

  // The GIF frame shown at a frame index of the source.
  int32_t FrameAt(int64_t index) const;
  int32_t GifFrameCount() const noexcept { return static_cast<int32_t>(fFrames.size()); }
  const TGifFrameData& GifFrame(int32_t index) const { return *fFrames[static_cast<std::size_t>(index)]; }
  int32_t LoopCount() const noexcept { return fLoopCount; }
  // Frames decoded since opening; playing forward adds one per frame.
  int64_t DecodedFrames() const noexcept { return fDecodedFrames; }

private:
  TRef<TDirectBitmap> NewPicture() const;
  // The frame decoded and drawn at its rectangle (clipped to the screen) on a
  // transparent picture; nil when it cannot be decoded.
  TRef<TDirectBitmap> DecodeFrame(int32_t index);
  // Transparent pixels of picture take below's, but for the area that the
  // frame before cleared to the background.
  void Compose(const TGifFrameData& frame, TDirectBitmap* picture, TDirectBitmap* below) const;
  // The composed picture of key frame to, from key frame from whose key
  // picture exists.
  TRef<TDirectBitmap> BuildKeyFrames(int32_t from, int32_t to);
  TRef<TDirectBitmap> Render(int32_t index);
  TRef<TDirectBitmap> RenderSelected();

  TRef<TStream> fStream;
  TRef<TFPReaderGif> fReader;
  bool fIsGif = false;
  int32_t fScreenWidth = 0;
  int32_t fScreenHeight = 0;
  std::vector<TRef<TGifFrameData>> fFrames;
  std::vector<double> fFrameEnds;  // running end of each frame, ms
  int32_t fLoopCount = 1;
  TRef<TDirectBitmap> fCanvas;     // the last rendered picture; never written
  int32_t fLastRendered = -1;
  UString fFileName;
  int64_t fSelected = 0;
  int64_t fDecodedFrames = 0;
};

// Whether the file's extension is ".gif" (any case) and it holds a GIF of
// more than one frame; the second form also gives the file's size.
bool IsAnimatedGif(const UString& fileName);
bool IsAnimatedGif(const UString& fileName, int64_t& fileSize);

// Installs the file-name filter and factory hooks in front of those before.
void InitializeGifVideoSource();
void FinalizeGifVideoSource();

}  // namespace tamrel
