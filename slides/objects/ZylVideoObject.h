// Video clips on slides. TExtractorWrapper owns the frame source and the
// frame extractor of one clip in one repetition of the show and shares them
// between all video objects that show the clip; TVideoClip2 is the in-memory
// copy of one entry of the project's clip store ("VideoClip" in "Tracks");
// TZylVideo (kind 8) maps the show time to a clip time and draws the decoded
// frame, waiting for it when the drawer renders for the encoder.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "media/video/SpeedVideoSource.h"
#include "media/video/SysVideoExtractor.h"
#include "slides/objects/kxZylObjects4.h"

namespace tamrel {

class TIniList;
class TSysBitmap;
class TVideoClip2;

namespace ShadowGenerator2 {
class TShadow;
}

// The wrapper's State.
enum : uint8_t { kClipOpen = 0, kClipNoSource = 2 };

class TExtractorWrapper : public TAbstractExtractorWrapper {
public:
  // ClipGUID is the key's part after its first ':'. The creator registers
  // the wrapper of a clip of the store with the host.
  TExtractorWrapper(TZylSlideHost* host, const UString& key);
  void Cleanup() override;

  TFrameSource* Source() const noexcept;
  // The source's exact duration in ms; 0 without a source.
  double SourceDuration() const;
  // The source's frame size; (0, 0) without a source.
  TPoint ContentSize() const;
  // The stored FileName without a clip block, else the redirected block's.
  UString GetFileName() const;
  // The block that describes the file: the "VideoClip" of the store that
  // the block's "ClipGUID" names, else the block itself.
  TIniList* RedirectedBlock() const;
  // (Re)opens the source when the file changed or speeds need a speed
  // source; true when a new source was opened (or failed to open).
  bool Open();

  // The frame protocol of the drawing thread. Slot 1 holds the current
  // frame, slot 2 the following one; every object drawing the clip in one
  // frame shares the slot's item.
  void InitFrameSlots(TCustom3DDrawer* drawer);
  TRef<TVideoItem> AcquireFrame(int32_t slot, double time, double rate);
  void ReleaseSlot(int32_t slot);
  void Seek(bool wait, double time);
  // 0 not ready, 1 the frame of the time is decoded, 2 the next one too.
  int32_t Readiness(double time);
  // Every draw of the clip tells the pixel size the whole frame is drawn at
  // when it is drawn as a still, upright rectangle, else (0, 0). While the
  // draws agree on a size below the frame's, frames are decoded resampled
  // to it; once they disagree, at the frame's size for good.
  void NoteDrawnSize(TPoint size);
  // The size frames are decoded at now.
  TPoint DecodeSize() const;

  TZylSlideHost* Host() const noexcept { return fHost; }
  TVideoExtractor* Extractor() const noexcept { return fExtractor.Get(); }
  const std::vector<TRef<TVideoClip2>>& Clips() const noexcept { return fClips; }

  TIniList* ClipBlock = nullptr;  // not held: the document outlives the slides
  TSpeedPoints Speeds;
  UString FileName;
  bool LoadFromDisk = false;
  uint8_t State = kClipOpen;
  bool SlotsMade = false;
  bool SeekedOnce = false;
  bool DoStabilize = false, DoDenoise = false;
  int32_t StabilizeStrength = 0, FFZoom = 0, DenoiseStrength = 0;
  UString ClipGUID;

  // A key of the clip block, or of the redirected block when the clip
  // block lacks it.
  TIniItem* ClipKey(const UString& key) const;

private:
  friend class TVideoClip2;
  TRef<TFrameSource> OpenClipSource(TIniList* block);
  TRef<TVideoItem>& SlotItem(int32_t slot) noexcept { return slot == 2 ? fSlot2 : fSlot1; }
  int32_t& SlotUsers(int32_t slot) noexcept { return slot == 2 ? fSlot2Users : fSlot1Users; }
  // Whether Slot1, or a pool item (with a little slack), holds the frame of
  // the time.
  bool SlotHolds(double time) const;
  bool PoolHolds(double time);
  void DropExtractor();
  TRef<T3DYUV> NewFrameImage(TCustom3DDrawer* drawer) const;
  bool FitsDecodeSize(const TVideoItem* item) const;
  // Items parked by ReleaseSlot get images of the decode size here.
  void RenewParkedItems(TCustom3DDrawer* drawer);

  TZylSlideHost* fHost;
  TRef<TVideoExtractor> fExtractor;
  TRef<TVideoItem> fSlot1, fSlot2;
  int32_t fSlot1Users = 0, fSlot2Users = 0;
  std::vector<TRef<TVideoClip2>> fClips;
  std::optional<TPoint> fDrawnSize;  // empty until the first draw tells one
  std::vector<TRef<TVideoItem>> fParked;
};

class TVideoClip2 : public TRefObject {
public:
  // Appends itself to the wrapper's clips (which hold it) and loads.
  TVideoClip2(TExtractorWrapper* wrapper, TZylSlideHost* host);
  void Cleanup() override;

  // From the store's "VideoClip" of the wrapper's GUID; opens the wrapper.
  void Load();
  // Into that block; nothing without it.
  void Save();
  // When the clip's file changed: reopens, fits the times to the new file
  // and saves.
  void Refresh();
  void SetDuration(double ms);
  void SetStartVideoTime(double ms);
  void SetLoadFromDisk(bool value);
  UString GetFileName() const { return fWrapper ? fWrapper->GetFileName() : UString(); }

  TExtractorWrapper* Wrapper() const noexcept { return fWrapper; }

  double Duration = 0;
  double StartZYLTime = 0;  // relative to the begin of slide StartSlideIdx
  double StartVideoTime = 0;
  double FPSMultiplier = 1;
  bool Mute = false;
  UString ClipCaption;
  UString MasterID;
  int32_t StartSlideIdx = 0;
  double StartSlideBegin = 0;

private:
  friend class TExtractorWrapper;
  TIniList* Block() const;
  // The trimming fitted to a newly opened file, written back.
  void FitToSource();

  TExtractorWrapper* fWrapper;  // holds this clip
  TZylSlideHost* fHost;
};

// Chroma key: the key colour as Y, U, V (0..1) and the tolerance.
struct TChromakeyParams {
  bool Enabled = false;
  float Key[3] = {0, 0, 0};
  float Delta = 0;
};

class TZylVideo : public TZylObject {
public:
  static constexpr int32_t kNoImageIndex = static_cast<int32_t>(0x80000001u);
  // Deinterlace modes ("DeinterlaceType").
  enum : uint8_t { kDeinterlaceAuto, kDeinterlaceWave, kDeinterlaceBobEven, kDeinterlaceBobOdd };

  TZylVideo(TZylObject* parent, TZylObjectProps* props);
  void Cleanup() override;

  void FrameDone() override;
  void Draw(TCustom3DDrawer* drawer) override;
  void PrepareAtTime(TCustom3DDrawer* drawer, double time1, double time2) override;
  void DrawContent(TCustom3DDrawer* drawer) override;
  void ReadParams() override;
  void LoadFromProps(bool reread) override;
  void UpdateTime(bool recursive, double time) override;
  TPoint GetContentSize() override;
  int32_t GetReadiness(TCustom3DDrawer* drawer, double time) override;
  // The colour cube from the source's space (and alpha) to the host's
  // output profile; nil when it is the identity and no key frame carries
  // filters.
  TRefObject* OwnColorGrade() override;
  // An opaque frame alone (no border, shadow, key or children) placed over
  // the whole viewport.
  bool CoversSlideOpaquely(TCustom3DDrawer* drawer) override;
  bool ContentDrawn() const override { return fFrameDrawn; }

  // The time in the video file (ms) of a time relative to the slide's begin.
  double ClipTime(double x);
  double CurrentClipTime() { return ClipTime(Props()->LastTime()); }
  double GetDuration() const;
  double GetStartZYLTime() const;
  double GetStartVideoTime() const;
  double GetFPSMultiplier() const;
  void SetDuration(double ms);
  void SetStartVideoTime(double ms);
  void SetLoadFromDisk(bool value);
  void SetAntialiased(bool value);
  void SetChromakey(const TChromakeyParams& value);
  void SetBorderParams(const TBorderParams& value);
  UString GetFileName() const;
  // Size, crop rectangle, aspect and border of the current source.
  void UpdateGeometry();
  // The stage of the frame drawn at clip time t: 0 progressive, 1 the
  // first field, 2 the second.
  uint8_t DrawingStage(double t) const;

  TVideoClip2* Clip() const noexcept { return fClip; }
  TExtractorWrapper* Wrapper() const noexcept { return fWrapper.Get(); }
  TImage* Placeholder() const noexcept { return fPlaceholder.Get(); }
  TVideoItem* CurrentFrame() const noexcept { return fCurrentFrame.Get(); }
  TVideoItem* NextFrame() const noexcept { return fNextFrame.Get(); }
  // The size UpdateGeometry computed (before rotation).
  TFloatSize GeometrySize() const noexcept { return fGeometrySize; }

  UString ClipGUID;
  double Duration = 10000;
  double StartZYLTime = 0;
  double StartVideoTime = 0;
  double FPSMultiplier = 1;
  double SpeedScaledDuration = -1;
  bool AutoRotate = false;
  double RenderRate = 60;
  uint8_t DeinterlaceType = kDeinterlaceAuto;
  bool Antialiased = true;
  bool InterpFrames = false;
  bool UseSpeeds = false;
  bool Reverse = false;
  TChromakeyParams Chromakey;
  int32_t ImageIndex = kNoImageIndex;
  double AspectFactor = 1;
  TBorderParams LastReadBorder;

private:
  // Where the frame lands: frame pixel (u, v) at Basis.Origin +
  // XAxis (u - Pivot.X) + YAxis (v - Pivot.Y).
  struct TFramePlacement {
    T3DVector XAxis, YAxis;
    TFloatPoint Pivot;
  };
  TFramePlacement FramePlacement();
  // Where frame pixel (u, v) lands under the placement.
  T3DPoint PlacedPoint(const TFramePlacement& at, float u, float v) const;
  // Whether the object and its parents hold still for the whole show: no
  // key frames to move between, nothing that reads fields or keys colours.
  bool HoldsStill() const;
  // The whole frame's size in target pixels when it is drawn still, upright
  // and unflipped on whole pixels, else (0, 0).
  TPoint StillDrawnSize(TCustom3DDrawer* drawer, const TFramePlacement& at) const;
  void AttachWrapper();
  void DropWrapper();
  bool AnyKeyFrameFilters() const;
  bool WrapperOutdated() const;
  void LoadClip();
  void UpdateShadow();
  // Source rotation when AutoRotate is on; 0 otherwise.
  int32_t Rotation() const;

  TVideoClip2* fClip = nullptr;  // the wrapper's
  TRef<TExtractorWrapper> fWrapper;
  TRef<TImage> fPlaceholder;
  TRef<ShadowGenerator2::TShadow> fShadow;
  TRef<TVideoItem> fCurrentFrame, fNextFrame;
  bool fFrameDrawn = false;
  TRef<TSysBitmap> fColorGradeLUT;
  TFloatSize fGeometrySize{0, 0};
  bool fReread = false;
};

// Every video object under the slide that shows the clip, or (when index is
// not kNoImageIndex) has that picture index, recomputes its geometry.
void RefreshVideosOfClip(TZylObject* slide, const UString& clipGUID, int32_t imageIndex);

// Installs the kind-8 factory hook and both picture look-ups in front of
// the base hooks.
void InitializeZylVideoObject();
void FinalizeZylVideoObject();

}  // namespace tamrel
