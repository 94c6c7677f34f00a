// One encode job: TZylEncoder opens a project for rendering through a render
// monitor, sets up TFFEncoder with the codecs and rates of the encoder
// parameters and the show's soundtrack, and runs the encoder thread, which
// steps the encoder until every frame is delivered, then closes the file.
// The encoder's video callback takes each frame from the render pool and
// repacks it from 24-bit YUV (Cr, Cb, Y per pixel) into 4:2:0 and now and
// then reduces that picture to a display-size preview; its audio
// callback reads the soundtrack. The window polls progress, elapsed time and
// a preview through the locked accessors, and pauses or stops the job.
//
// Three threads meet here: the owner (Encode2, pause, stop, polling), the
// encoder thread (the loop and both encoder callbacks) and the render thread
// (the stabilisation pre-pass callback). Every field that two of them touch
// is guarded by the job's own monitor lock; the slow work (fetching and
// repacking a frame, reading sound, copying a picture) runs outside it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/threads/kxMonitors.h"
#include "media/video/kxVideoSource.h"

struct AVFrame;

namespace tamrel {

class TAudioSource;
class TBitmap;
class TClipPassThrough;
class TCompositeAudioSource;
class TFFEncoder;
class TImage;
class TIniFile;
class TRenderMonitor;
class TStream;
class TSysBitmap;
struct TEncoderParams;

// FFmpeg's pixel formats the job hands the encoder.
inline constexpr int32_t kPixelFormatYUV420P = 0;
inline constexpr int32_t kPixelFormatNV12 = 23;

// The largest frame a job encodes: 16384 wide or high, and no more pixels than
// 8192 x 8192. A task's size is read from a file; beyond this the frame
// bitmaps alone would take gigabytes, and the codecs refuse such sizes anyway.
inline constexpr int32_t kMaxEncodeFrameSide = 16384;
inline constexpr int64_t kMaxEncodeFramePixels = int64_t{8192} * 8192;

// "h264_nvenc", "h264_qsv" or "h264_amf" exactly; these take NV12.
bool IsHardwareVideoCodec(const UString& videoCodec);
// The video options text of TFFEncoder: "-crf 0 " and the codec options for
// lossless; the filled quality template, a blank and the codec options in
// quality mode (videoRate is the quality x 10); else the codec options.
UString EncoderVideoOptions(const TEncoderParams& params);
// The quality videoRate x 0.1 with at most one decimal, without trailing
// zeros or point: 235 gives "23.5", 230 gives "23".
UString QualityValueText(int32_t videoRate);
// " " + template, with every "%quality%" replaced by the value, or with a
// blank and the value appended when it holds no marker.
UString FillQualityTemplate(const UString& qualityTemplate, const UString& value);

// The file an encode writes until it has finished, hidden beside the
// output: ".name.part" ("." and a hash of the name when that is too long for
// a file name). Only a finished encode renames it to the output's name, so
// the output is never truncated, and a failed one deletes it; a killed
// process's leftover is replaced by the next encode to that output.
UString PartialOutputPath(const UString& outputFile);
// The system's English text of an errno value ("No space left on device").
UString SystemErrorText(int32_t error);

// 99.9 x ((1 - prePassShare) x p + prePassShare) with p = index over the
// show's frames (duration x fps x 0.001, not cut).
double EncodeProgress(int32_t index, int32_t durationMs, double fps, double prePassShare);

// One studio-range pixel's (Cr, Cb, Y) as (B, G, R) bytes through the
// matrix the frame was written with.
void PreviewPixel(const uint8_t* crCbY, uint8_t* bgr, TVideoColorSpace matrix);
// The size of a frame's preview in an area: the frame's own when it fits,
// else the largest of its aspect that does; 0 x 0 for an empty one.
TPoint PreviewSizeFor(TPoint frame, TPoint area);
// The encoder's 4:2:0 picture (planar or NV12) of the matrix reduced to the
// size by an integer box filter, as a new "R8G8B8" bitmap; nil for an empty
// size.
TRef<TSysBitmap> PreviewBitmapOfFrame(const AVFrame* frame, TPoint size, TVideoColorSpace matrix);
// The same into every pixel of a bitmap of the size; false for an empty
// frame or bitmap.
bool DrawPreviewOfFrame(const AVFrame* frame, TSysBitmap& preview, TVideoColorSpace matrix);

// Where the picture lies in a frame to repack, the rest video black, and
// whether its rows are two fields interleaved.
struct TRepackLayout {
  TRect Picture;
  bool Fields = false;
};
// Repacks the frame into the encoder's picture: the Y of every pixel, and
// the Cb and Cr of each 2 x 2 block at its site, filtered from the picture
// as the GPU's planes pass does (gpu/shaders/include/PlanesPass.glsl), into
// separate planes or, for NV12, interleaved Cb Cr pairs. Without a layout
// the picture fills the frame. An odd last row or column is repeated past
// the frame's edge.
// The CPU's form of what the GPU's planes pass writes for drawn frames.
void RepackYUV420P(TSysBitmap* source, AVFrame* frame);
void RepackYUV420P(TSysBitmap* source, AVFrame* frame, const TRepackLayout& layout);
void RepackNV12(TSysBitmap* source, AVFrame* frame);
// The 4:2:0 planes of a frame bitmap (gpu/proxy/Yuv420Planes.h) into the
// encoder's picture, planar or NV12: row copies, the Cb and Cr of NV12
// interleaved. The parts both share.
void CopyYuv420Planes(const TSysBitmap& planes, AVFrame* frame);

class TZylEncoder : public TActiveMonitor {
 public:
  static constexpr int32_t kSoundtrackRate = 44100;

  // Out of line: the members' classes are complete only there.
  TZylEncoder();
  ~TZylEncoder() override;
  void Cleanup() override;

  // The owner's operations are virtual so that the encoder window can be
  // driven by a stand-in job in tests.
  // Prepares the job and starts the encoder thread; true when it started.
  // False for a frame size or rate of 0 or less, a frame size beyond
  // kMaxEncodeFrameSide or kMaxEncodeFramePixels (logged), a project the render
  // monitor cannot open, an output file that cannot be created, a
  // soundtrack that cannot be made or converted ("Exit by audio format"),
  // and an output the encoder cannot open ("Failed to CreateFile" with
  // sound); a failed job holds no thread and no open file. The encode
  // writes PartialOutputPath and renames it to the output when done.
  virtual bool Encode2(const UString& projectFile, const UString& outputFile, const TEncoderParams& params);
  // A source of the show's clip opened already (by the task list's item
  // start, which checks the clip so), used by Encode2 instead of opening
  // the clip again where it is the first plain slide's and decodes as
  // ClipDecoderExt says (see ClipPassThrough); let go of when Encode2
  // returns. Before Encode2, on the thread that calls it.
  void OfferOpenedClip(TRef<TFrameSource> source) { fOfferedClip = std::move(source); }
  // Freezes the elapsed time and asks the render thread and the encoder
  // thread to end; the encoder thread then closes the file. Not done.
  virtual void Stop();
  virtual void SetPaused(bool paused);

  virtual bool IsPaused();
  // The encoder thread has closed the output and ended.
  virtual bool IsThreadEnded();
  // Every frame was delivered, the output closed without failure and put
  // in place under its name.
  virtual bool IsDone();
  // Why the job failed: the output could not be created, written or put in
  // place (the system's text, such as "No space left on device"), the
  // encoder refused (its FFmpeg text), the project, the clip or the sound
  // could not be read, or the rendering gave up; empty otherwise.
  virtual UString FailureText();
  virtual bool IsPrePass();
  virtual int32_t GetElapsedMs();
  virtual double GetProgress();
  // Takes the latest preview out of the job as an image named
  // "EncoderPreview" owning an "R8G8B8" bitmap; nil when there is none.
  // The encoder thread makes one from the first encoded picture, from the
  // first after each call, and from the show's last frame, no larger than
  // the preview area: no picture is converted that the window does not
  // ask for. The pre-pass keeps its pictures as they are.
  virtual TRef<TImage> GetPreview();
  // The pictures converted for the preview so far.
  int32_t PreviewsMade();
  // The window's preview area in pixels (480 x 270 until told); ignored
  // when empty.
  void SetPreviewArea(TPoint area);

  // The callbacks: TFFEncoder's two on the encoder thread, the render
  // monitor's progress hook on the render thread.
  bool EncoderVideoCallback(TFFEncoder* encoder, AVFrame* frame, int32_t index);
  int32_t EncoderAudioCallback(TFFEncoder* encoder, uint8_t* buffer, int32_t count);
  void EncoderPrePassCallback(TBitmap* picture, double clipFraction, double overallFraction);

  virtual int32_t DurationMs() const noexcept { return fDurationMs; }
  bool HasSound() const noexcept { return fHasSound; }
  TRenderMonitor* RenderMonitor() const noexcept { return fMonitor.Get(); }
  TFFEncoder* Encoder() const noexcept { return fEncoder.Get(); }

 protected:
  // Seams for tests: the monitor that renders the project, and whether a
  // codec counts as a hardware codec (which takes NV12).
  virtual TRef<TRenderMonitor> NewRenderMonitor();
  virtual bool IsHardwareCodec(const UString& videoCodec) const;
  // Whether a show of plain placed clips may skip the drawing and go the
  // scaler path (see ClipPassThrough); the one way for a test or a
  // benchmark to draw such a show, to compare the two.
  virtual bool MayPassClipsThrough() const { return true; }

 private:
  bool OpenRenderMonitor(const UString& projectFile, const TEncoderParams& params);
  // On the opening thread before the render thread starts: nothing else
  // reads the project then. False when the show passes its clip through
  // and needs no drawing.
  bool ProjectOpened(TIniFile* project);
  // Creates (or empties) the partial file; its failure is noted.
  bool OpenPartialFile();
  bool SetUpEncoder(const UString& outputFile, const TEncoderParams& params);
  // Closes the partial file and renames it to the output when complete,
  // else deletes it; true when the output is in place.
  bool PlaceOutput(bool complete);
  void NoteFailure(int32_t error);
  // Keeps the first reason the job fails for (logged with the output's name).
  void NoteFailureText(const UString& text);
  // The encoder's own reason why it could not open or go on.
  void NoteEncoderFailure();
  // The cause of a failed write to the partial file, when there was one.
  void NoteStreamFailure();
  // Frame index into the encoder's frame: drawn and read back, or the
  // clip's own frame when the show passes its clip through.
  bool DrawnFrame(TFFEncoder* encoder, int32_t index, AVFrame* frame);
  bool ClipFrame(TFFEncoder* encoder, int32_t index, AVFrame* frame);
  bool SetUpSound(int32_t sampleRate);
  // After the encoder thread started, on Encode2's caller: the show's first
  // sound files open here while the thread encodes the first frames. One
  // whose opening raises is logged and left to open, or fail, when read.
  void OpenSoundAhead();
  // Releases the render monitor after its thread ended.
  void CloseRenderMonitor();
  void EncoderThreadProc();
  // After a step that delivered nothing or lost its output: true when no
  // later step can deliver, with the reason noted.
  bool StepCannotRecover();
  // The partial file has lost its name (its folder was removed): writes
  // still succeed, into a file nobody can reach, and only the rename at the
  // end would fail. Asked after every step, so the encode ends at once.
  bool OutputUnlinked() const;
  // Why no later step can deliver; empty while one may.
  UString UnrecoverableStep();
  // Lock held.
  void WaitWhilePaused();
  void UpdateElapsed();
  int32_t ElapsedNow() const;
  // Lock held: a kept preview bitmap of the size that nobody else holds,
  // or a new one kept for later.
  TRef<TSysBitmap> TakePreviewBitmap(TPoint size);
  void KeepLatestFrame(TRef<TSysBitmap> frame);
  // On the encoder thread, after the picture is repacked.
  void KeepPreviewOf(const AVFrame* frame, int32_t index);

  TRef<TFFEncoder> fEncoder;
  TRef<TRenderMonitor> fMonitor;
  // Set when some slide of the show needs no drawing (the scaler path); the
  // render thread makes the other slides' frames.
  TRef<TClipPassThrough> fPassThrough;
  // The parameters of Encode2 while the render monitor opens the project.
  const TEncoderParams* fOpeningParams = nullptr;
  // Until Encode2 returns.
  TRef<TFrameSource> fOfferedClip;
  TRef<TAudioSource> fAudioSource;
  // The show's sound while OpenSoundAhead opens it: the encoder thread
  // reads no sound until it is cleared (lock held to clear it).
  TRef<TCompositeAudioSource> fSoundOpening;
  int32_t fWidth = 0;
  int32_t fHeight = 0;
  TRef<TStream> fOutputStream;
  UString fOutputFile;
  UString fPartialFile;
  UString fFailureText;
  UString fClipFailureText;  // encoder thread only
  TRef<TSysBitmap> fLatestFrame;  // RGB
  TPoint fPreviewArea{480, 270};
  // The matrix of the frames the encoder writes, so the preview shows
  // their colours.
  TVideoColorSpace fOutputMatrix = vcs_BT709;
  bool fPreviewWanted = true;
  int32_t fPreviewsMade = 0;
  // The preview bitmaps made so far, reused once the window let go of
  // them: the latest, the window's and a free one.
  static constexpr std::size_t kKeptPreviews = 3;
  std::vector<TRef<TSysBitmap>> fPreviewBitmaps;
  double fProgress = 0;
  double fPrePassShare = 0;
  int64_t fStartTick = 0;
  bool fStarted = false;
  int32_t fFrozenElapsedMs = 0;
  int32_t fElapsedMs = 0;
  int32_t fPausedElapsedMs = 0;
  bool fThreadEnded = false;
  bool fPaused = false;
  // The callback delivered the last frame (or, for an empty show, its blank one).
  bool fAllDelivered = false;
  bool fDone = false;
  bool fPrePass = false;
  bool fHasSound = false;
  bool fAudioFailed = false;
  bool fClipFailed = false;
  int32_t fDurationMs = 0;
  double fFrameRate = 0;
};

}  // namespace tamrel
