// The converter's slides without drawing. A slide that holds one clip
// placed whole in the frame (fitted between bars, filled and cropped, or at
// its own size) over nothing but background rectangles that cover the
// frame, entering with a cut, shows the clip scaled over one colour: the
// rectangles composited over black. Its decoded frames go to the encoder
// as they are where the clip fills the frame at its own size, else scaled
// by swscale in Y'CbCr into the encoder's planes, the overhang cropped and
// the bars padded in that colour as the ffmpeg tool's pad does (converted
// with the output's matrix): the drawing, the read-back and the round trip
// through RGB are skipped. The choice is made slide by slide: a join
// passes its plain slides through and draws only the others.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "imaging/pixels/kxColorTypes.h"
#include "media/ffmpeg/FFHolder.h"
#include "media/ffmpeg/FFMpegUtils2.h"
#include "media/video/kxVideoSource.h"

struct AVFrame;

namespace tamrel {

class TFFVideoFormatConvertor;
class TIniFile;
class TVideoSource2;
struct TEncoderParams;

// One slide's clip as the scaler path shows it.
struct TPlainClip {
  UString File;
  double StartMs = 0;        // the trim start
  int32_t SlideStartMs = 0;  // where its slide begins in the show
  // Where the whole clip lies in the frame, as the drawing places it (on
  // the chroma grid); past the frame's edges where the clip is filled (the
  // overhang is cropped).
  TRect Placed{};
  // Clockwise degrees the drawing turns the clip by (0, 90, 180 or 270),
  // done before it is scaled and placed.
  int32_t Turn = 0;
  // The colour of the bars (red, green, blue): the slide's background
  // where the clip does not cover the frame.
  TColor Bars = 0;
  // Something of the slide must be drawn: the render thread makes its
  // frames, and the other fields are unset.
  bool Drawn = false;
};

// The show's slides in order, one entry each.
using TPlainShow = std::vector<TPlainClip>;

// The show's slides when the project and the parameters allow the scaler
// path for at least one of them; empty otherwise. Every slide must enter
// with a cut, and nothing of the show's own (a logo, unsharp, motion blur,
// fields, colour management to another profile) may touch the picture; a
// transition anywhere keeps the whole show drawn. Within such a show a
// slide is drawn where the rule does not know what it holds (a key of a
// clip's object outside the converter's own, a second object over the
// background, a background rectangle that may leave part of the frame
// uncovered where the clip does not cover it, a clip turned by other than
// a multiple of a quarter, a transparent or interlaced clip, a slide longer
// than its trimmed clip). A turned clip is placed at its turned size.
TPlainShow PlainShowOf(TIniFile* project, const TEncoderParams& params);

// Where the drawing puts a clip of the size in the frame: fitted inside it
// or covering it, centred. An edge the drawing puts between pixels or off
// the 4:2:0 chroma grid is moved onto it: the size to the nearest even
// pixel (the ffmpeg tool's scale keeps the nearest whole one, which may be
// odd), the offset toward zero to an even one, as the tool's pad and crop
// take it; so within a pixel of the drawing. False for an empty clip or an
// odd frame.
bool PlainPlacement(TPoint clip, TPoint frame, bool fit, TRect& placed);

// How a plain slide's clip is decoded: in software, on the threads its
// cost asks (FeedingDecodingThreads). A source opened so beforehand can be
// handed to Open.
TVideoExtParams ClipDecoderExt();

class TClipPassThrough : public TRefObject {
 public:
  // Nil when the first plain slide's clip does not decode in software. The
  // show's frames at fps, its duration, and the output's matrix (BT.601,
  // else BT.709) where the frames are scaled. An opened source of the
  // first plain slide's clip, decoding as ClipDecoderExt says and standing
  // where it opened, is taken over instead of opening the clip again; any
  // other is left alone.
  static TRef<TClipPassThrough> Open(const TPlainShow& show, TPoint frameSize, double fps, int32_t durationMs,
                                     bool rec601, TRef<TFrameSource> opened = nullptr);
  void Cleanup() override;

  // The YUV the encoder gets is BT.601 (else BT.709): a clip that fills the
  // frame at its own size, alone, keeps its own matrix; scaled frames are
  // in the output's.
  bool Rec601() const noexcept { return fRec601; }
  // Whether no slide of the show is drawn.
  bool ShowsEverySlide() const noexcept { return fShowsEverySlide; }
  // Whether the frame of the output index is a plain slide's, which
  // Picture gives; a drawn slide's comes from the render thread.
  bool Shows(int32_t index) const;
  // Output frame index as the encoder takes it. Each slide's clip is opened
  // when its first frame comes and closed when the next slide's comes; the
  // frame shown is the clip's at the trim start plus the frame's time in
  // its slide, picked by time as the drawing picks it. Frames of drawn
  // slides are skipped, never asked for. The decoder's own
  // picture where it fills the frame in its format and matrix (valid until
  // the next call), else scaled and placed into the frame, which is then
  // answered. Frames are asked for in order, so decoding runs forward.
  // Where damage left frames out, or a frame does not decode, the last
  // picture of the clip that did stands in, as a constant-rate conversion
  // by the ffmpeg tool repeats it; nil only when no picture of the clip has
  // decoded yet, the clip does not open or the conversion fails.
  const AVFrame* Picture(int32_t index, AVFrame* frame);
  // Why the last Picture answered nil.
  const UString& FailureText() const noexcept { return fFailureText; }
  // The threads the current clip's decoder runs on.
  int32_t DecodingThreads() const noexcept;

 private:
  // The slide shown at a time of the show.
  int32_t SlotAt(int32_t showMs) const;
  // The current clip's frame shown at a time of the show.
  int32_t SourceFrameAt(int32_t showMs) const;
  // Makes the slot's clip the one decoded, the opened source where it is
  // that clip's; false when it does not open.
  bool EnterSlot(int32_t slot, TRef<TFrameSource> opened = nullptr);
  // The decoded picture of the source frame, or the last one that decoded.
  const AVFrame* DecodedPicture(int32_t sourceFrame);
  // The decoded picture turned as the slot's clip is shown: the picture
  // itself where it is not turned, else the kept buffer; nil on failure.
  const AVFrame* TurnedPicture(const AVFrame& decoded, int32_t frameFormat);
  // The picture scaled into its place in the frame, the rest the slot's
  // bars.
  bool PlaceInto(const AVFrame& decoded, AVFrame* frame);

  TPlainShow fShow;
  // Each slide's bars in the output's Y'CbCr.
  std::vector<TYCbCr> fBars;
  int32_t fSlot = -1;
  TRef<TVideoSource2> fSource;
  // A reference to the last picture of the slot's clip that decoded.
  TFFHolder<AVFrame> fLastPicture;
  UString fFailureText;
  bool fStandingIn = false;  // the last picture stands in for frames that did not come
  TRef<TFFVideoFormatConvertor> fConvertor;
  // The turned picture, kept from frame to frame; a format the turn does
  // not take is first brought into the frame's by its own convertor.
  TFFHolder<AVFrame> fTurned;
  TRef<TFFVideoFormatConvertor> fTurnableConvertor;
  int32_t fLastFrame = 0;
  bool fSourceRec601 = false;
  double fFps = 0;
  int32_t fDurationMs = 0;
  bool fRec601 = false;
  // The one clip fills the frame at its own size and keeps its matrix.
  bool fKeepsMatrix = false;
  bool fShowsEverySlide = false;
};

}  // namespace tamrel
