// The device wrapper of the encoder's draw proxy: draws each frame (or each
// field) into render targets, then through one conversion program onto the
// off-screen back texture, where every pixel becomes limited-range YUV (or
// stays RGB), with fields interleaved and rows averaged as asked; the
// read-back then gives a frame with Y, U and V in red, green and blue.
// With a planes target instead, the conversion's planes program writes the
// encoder's 4:2:0 planes of the whole frame (gpu/proxy/Yuv420Planes.h) and
// they are read back at 1.5 bytes a pixel.
#pragma once

#include <cstdint>
#include <string_view>

#include "gpu/proxy/DrawProxy.h"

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

  T3DScreen* Screen() const noexcept { return fScreen.Get(); }
  TRenderTargetTexture* FirstTarget() const noexcept { return fFirst.Get(); }
  TRenderTargetTexture* SecondTarget() const noexcept { return fSecond.Get(); }
  TDrawOperator* ConversionShader() const noexcept { return fShader.Get(); }
  TConversionSource Source() const noexcept { return fSource; }

 private:
  // The Y pairs of the blocks' top and bottom rows, Cb and Cr: one texel
  // per 2 x 2 block of the frame.
  enum : uint8_t { kTopLuma, kBottomLuma, kCb, kCr, kPlaneTargets };

  bool DrawPass(TDrawItem* item);
  // The plane targets for the frame bitmap's blocks, made anew for another size.
  bool PreparePlaneTargets();
  // One quad of texture 0 (and 1) over (0, 0, width, height) of the bound
  // target, texels mapped to pixels.
  void DrawPixelQuad(TCustomTexture* texture0, TCustomTexture* texture1, TPoint size);
  bool ReadPlanes();

  TRef<TRenderTargetTexture> fFirst;
  TRef<TRenderTargetTexture> fSecond;
  TRef<TDrawOperator> fShader;
  TRef<TDrawOperator> fPlanesShader;
  TRef<TRenderTargetTexture> fPlaneTargets[kPlaneTargets];
  TRef<T3DScreen> fScreen;
  TConversionSource fSource = TConversionSource::Plain;
};

// A proxy over a new conversion wrapper: what DrawProxyFactory makes.
TRef<TDrawProxy> MakeOffscreenDrawProxy();
// Installs MakeOffscreenDrawProxy into DrawProxyFactory.
void InitializeConversionWrapper();

}  // namespace tamrel
