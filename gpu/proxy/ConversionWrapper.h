// The device wrapper of the encoder's draw proxy: draws each frame (or each
// field) into render targets, then through one conversion program onto the
// off-screen back texture, where every pixel becomes limited-range YUV (or
// stays RGB), with fields interleaved and rows averaged as asked; the
// read-back then gives a frame with Y, U and V in red, green and blue.
// With a planes target instead, the conversion's planes program writes the
// encoder's 4:2:0 planes of the whole frame (gpu/proxy/Yuv420Planes.h) and
// they are read back at 1.5 bytes a pixel. A frame the drawer drew as only
// one opaque video frame laid texel for texel over black, with its chroma
// blocks on the frame's, takes its planes straight from the video's planes
// instead: the planes the drawing would give, without drawing the video.
//
// With queued planes the read-back does not wait for the drawing: each
// frame's planes go into a pixel-pack buffer of a ring (gpu/gl/GLPixelPack.h)
// and are taken, oldest first, a few frames later.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "gpu/gl/GLPixelPack.h"
#include "gpu/proxy/DrawProxy.h"
#include "imaging/bitmaps/SysBitmap.h"

namespace tamrel {

class T3DScreen;
class TCustomTexture;
class TRenderTargetTexture;

// The ten conversion programs (gpu/shaders), numbered 1 to 10.
enum class TConversionSource : int32_t {
  Plain = 1,
  BT709,
  Range,
  RangeBT601,
  Averaged,
  AveragedBT601,
  Fields,
  FieldsBT601,
  FieldsAveraged,
  FieldsAveragedBT601,
};
// The program's name in gpu/shaders; empty for a number outside 1 to 10.
std::string_view ConversionShaderName(TConversionSource source) noexcept;

struct TConversionChoice {
  TConversionSource Source;
  int32_t ShaderKind;
};
// The program for the settings (see T3DWrapper::Setup).
TConversionChoice ChooseConversion(bool fieldMode, bool verticalAveraging, bool yuvOutput, bool rangeFirst) noexcept;
// The program in gpu/shaders that writes the conversion's 4:2:0 planes;
// empty for the RGB conversions, whose frames are no YUV.
std::string_view PlanesShaderName(TConversionSource source) noexcept;
// The matrix of the conversion's frames when they may be taken straight
// from video planes of that matrix; nothing for the RGB conversions and
// those that mix rows or fields.
std::optional<uint8_t> DirectPlanesMatrix(TConversionSource source) noexcept;

class T3DWrapper : public TDeviceWrapper {
 public:
  T3DWrapper();
  void Cleanup() override;

  // Makes the first target (and in field mode the second) of the output
  // size and the conversion program; false when the screen's engine cannot
  // convert or the first target has no device texture.
  bool Setup(TPoint size, bool fieldMode, bool verticalAveraging, bool fieldOrder, bool yuvOutput,
             bool rangeFirst) override;
  void SetDevice(TDrawDevice* device) override;
  // The drawer's shader level is 2.
  bool CanConvert() override;
  // Draws the pass into its target and, except after the first field,
  // converts onto the back texture, or into the planes with a planes
  // target; then reads the frame back.
  bool Draw(TDrawItem* item) override;
  // Draws texture 0 (and texture 1, the other field) through the conversion
  // program over (0, 0, width, height) of the back texture.
  bool Convert(TCustomTexture* texture0, TCustomTexture* texture1, TPoint size);
  // Draws texture 0 (and texture 1) through the planes program into the
  // four plane targets of the frame.
  bool ConvertPlanes(TCustomTexture* texture0, TCustomTexture* texture1);
  // Writes the frame's planes from the video's own planes.
  bool ConvertDirectPlanes(const TDirectVideoFrame& video);
  // Whether a drawn frame takes its planes straight from the video's: a
  // conversion of the video's matrix, the video inside the drawn area, and
  // its place, size and first texel even.
  bool TakesDirectPlanes(const TDirectVideoFrame& video) const;
  // On by default; off, every frame goes through the drawn picture.
  void SetDirectPlanes(bool on) noexcept { fDirectPlanesOn = on; }
  // Frames whose planes came straight from a video's.
  int32_t DirectPlanesFrames() const noexcept { return fDirectPlanesFrames; }

  // On: the planes of the target frame are drawn, with or without target
  // planes, and not read back; QueuePlanes reads them.
  void SetQueuedPlanes(bool on) noexcept { fQueuedPlanes = on; }
  // Issues the read-back of the last planes drawn for the target planes'
  // frame (video black before any) into a ring of `depth` frames, under the
  // tag; false when the ring is full or the read fails.
  bool QueuePlanes(int32_t tag, int32_t depth);
  int32_t QueuedPlanes() const noexcept { return fPlanesRing ? fPlanesRing->InFlight() : 0; }
  // Hands the oldest queued frame, its tag and its planes (a bitmap as
  // gpu/proxy/Yuv420Planes.h lays out, valid for the call only, not to be
  // written) to use(int32_t, TSysBitmap&), waiting for its drawing; false
  // when none is queued or it cannot be read (it is dropped then).
  template <class Use>
  bool TakeQueuedPlanes(Use&& use) {
    return fPlanesRing && fPlanesRing->TakeOldest([this, &use](int32_t tag, std::span<const uint8_t> bytes) {
      const TRef<TSysBitmap> planes = QueuedPlanesView(bytes);
      use(tag, *planes);
    });
  }
  // Forgets the queued frames.
  void DropQueuedPlanes() noexcept;
  // Frees the ring's buffers; on the drawing thread.
  void ReleaseQueuedPlanes() noexcept;

  T3DScreen* Screen() const noexcept { return fScreen.Get(); }
  TRenderTargetTexture* FirstTarget() const noexcept { return fFirst.Get(); }
  TRenderTargetTexture* SecondTarget() const noexcept { return fSecond.Get(); }
  TConversionSource Source() const noexcept { return fSource; }

 private:
  // The Y pairs of the blocks' top and bottom rows, Cb and Cr: one texel
  // per 2 x 2 block of the frame.
  enum : uint8_t { kTopLuma, kBottomLuma, kCb, kCr, kPlaneTargets };

  // The program of the slot, compiled at its first use: an encode draws
  // planes and never the 4:4:4 form, a show without a straight frame never
  // the direct one. Nil for an empty name or a failed compile.
  TDrawOperator* Program(TRef<TDrawOperator>& slot, std::string_view name);
  bool DrawPass(TDrawItem* item);
  // Draws the item into the pushed target. A frame that takes its planes
  // straight from a video's (video set) is drawn without that video; one
  // that turns out to need it after all is drawn again whole, and so are the
  // rest of the show's frames.
  bool DrawFrameItem(TDrawItem* item, const TDirectVideoFrame*& video);
  // The plane targets for the frame bitmap's blocks, made anew for another size.
  bool PreparePlaneTargets();
  // One quad of the textures over (0, 0, width, height) of the bound
  // target, texels mapped to pixels.
  void DrawPixelQuad(std::span<TCustomTexture* const> textures, TPoint size);
  // The program over the frame's blocks into the four plane targets, with
  // its two integer registers.
  bool DrawPlanes(TDrawOperator* program, std::span<TCustomTexture* const> textures,
                  const std::array<int32_t, 4>& first, const std::array<int32_t, 4>& second);
  // Where a plane target's texels lie in a frame's planes (gpu/proxy/Yuv420Planes.h):
  // from row FirstRow on, every RowStep-th row, ByteOffset bytes in, as
  // texels of Format.
  struct TPlanePlace {
    int32_t FirstRow;
    int32_t RowStep;
    int32_t ByteOffset;
    TPixelFormat* Format;
  };
  static std::array<TPlanePlace, kPlaneTargets> PlanePlaces(int32_t lumaRows, int32_t chromaWidth) noexcept;
  bool ReadPlanes();
  // Planes are drawn: into a target bitmap, or queued for the target frame.
  bool DrawsPlanes() const noexcept;
  // One texel per 2 x 2 block of the planes' frame.
  TPoint PlaneBlocks() const noexcept;
  // Every plane target video black, for a frame read before any was drawn.
  void ClearPlaneTargets();
  // The planes bitmap over a queued frame's bytes.
  TRef<TSysBitmap> QueuedPlanesView(std::span<const uint8_t> bytes) const;

  TRef<TRenderTargetTexture> fFirst;
  TRef<TRenderTargetTexture> fSecond;
  TRef<TDrawOperator> fShader;
  TRef<TDrawOperator> fPlanesShader;
  TRef<TDrawOperator> fDirectShader;
  TRef<TRenderTargetTexture> fPlaneTargets[kPlaneTargets];
  TRef<T3DScreen> fScreen;
  TConversionSource fSource = TConversionSource::Plain;
  int32_t fShaderKind = 0;
  bool fDirectPlanesOn = true;
  bool fDeferVideo = true;
  int32_t fDirectPlanesFrames = 0;
  bool fQueuedPlanes = false;
  // The plane targets hold a drawn frame (or video black).
  bool fPlanesWritten = false;
  // The planes bitmap's size of the queued frames.
  TPoint fQueuedSize{0, 0};
  std::unique_ptr<TGLPixelPackRing> fPlanesRing;
};

// A proxy over a new conversion wrapper: what DrawProxyFactory makes.
TRef<TDrawProxy> MakeOffscreenDrawProxy();
// Installs MakeOffscreenDrawProxy into DrawProxyFactory.
void InitializeConversionWrapper();

}  // namespace tamrel
