// The draw tree the drawer paints for one frame: TDrawItem, the node of the
// root item, the slides and every slide object, and the records with which
// the items hand their pictures, video frames and boxes to the drawer. The
// drawer knows nothing of slides: it only calls the virtual operations here.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/calc/kxFloatTypes.h"
#include "imaging/pixels/kxColorTypes.h"

namespace tamrel {

class TCustom3DDrawer;
class T3DTexture;

// The colour grade of a picture or a group. Mode 0: none; 1: a 3D lookup
// table; 2: per-channel curves. Strength blends TableA (0) into TableB (1).
// The tables are not held: their owner keeps them alive while drawing.
struct TColorGradeParams {
  float Strength = 0;
  T3DTexture* TableA = nullptr;
  T3DTexture* TableB = nullptr;
  uint8_t Mode = 0;
};

// How a picture is drawn. The texture request key of a picture is (Level,
// Columns, Rows, SpriteSheet, Premultiplied).
struct TImageDrawParams {
  uint8_t Perspective = 0;  // through a perspective-correct mesh
  uint8_t Premultiplied = 0;
  float Opacity = 100;      // percent
  uint8_t FilterMode = 2;   // 0 smooth sampling; anything else switches it off
  TFloatRect Crop{0, 0, 0, 0};  // picture pixels; empty: the whole picture
  uint8_t UseTint = 0;
  TFColor Tint{255, 255, 255};
  int32_t Level = 0;        // the picture is used at 1 / 2^Level of its size
  float TextureValue = 0;
  uint8_t SpriteSheet = 0;
  int32_t Columns = 1;
  int32_t Rows = 1;
  int32_t ItemValue = -1;
  TColorGradeParams Grade;
  int32_t MapKind = 0;      // 2: a height map drawn as a normal map
};

// The matrices of TVideoDrawParams::ColorMatrix.
inline constexpr uint8_t kColorMatrixBT709 = 0, kColorMatrixBT2020 = 1, kColorMatrixBT601 = 2;

// How a decoded video frame is drawn.
struct TVideoDrawParams {
  float Opacity = 100;  // percent
  uint8_t Perspective = 0;
  uint8_t Deinterlace = 0;  // 0 none; 1, 2 interpolate the first or second field
  TFloatRect SourceRect{0, 0, 0, 0};  // luma pixels
  uint8_t ChromaKey = 0;
  float KeyU = 0, KeyV = 0;  // chroma units 0..1
  float KeyThreshold = 0;
  TColorGradeParams Grade;
  uint8_t ColorMatrix = kColorMatrixBT709;
  double Blend = 0;         // share of the second frame, clamped to 0..1
};

// A filled box: GradientMode 8 is solid Color1; 0..7 spread the two
// colours over the corners.
struct TBoxDrawParams {
  uint8_t SmoothLeft = 0, SmoothTop = 0, SmoothRight = 0, SmoothBottom = 0;
  uint8_t GradientMode = 8;
  TColor Color1 = 0xFF000000;
  TColor Color2 = 0xFF000000;
  float Width = 1, Height = 1;
  float Opacity = 100;  // percent
  TColorGradeParams Grade;
};

// A node of the draw tree. Subclasses keep their own children.
class TDrawItem : public TRefObject {
public:
  // The appearance changed since the last frame; cleared by the root when
  // it rebuilds its children.
  bool Changed = false;
  bool Dirty = false;
  // Set by the drawer on both slides while a slide-effect filter draws their
  // upper layers.
  bool ForegroundOnly = false;

  virtual bool IsChanged() { return Changed || Dirty; }
  // Above 0.00001 blurs the item, below 0 sharpens it.
  virtual float GetBlurAmount() { return 0; }
  virtual float GetOpacity() { return 100; }
  // The item and its children are composed off screen, then drawn with
  // GetOpacity / colour graded.
  virtual bool UsesGroupOpacity() { return false; }
  virtual bool UsesGroupColorGrade() { return false; }
  virtual bool GetBlurSwitch() { return false; }
  virtual int32_t GetBlurKind() { return 1; }
  virtual double GetBlurParam1() { return 0.5; }
  virtual double GetBlurParam2() { return 0.0; }
  virtual void GetColorGrade(TColorGradeParams& grade, TCustom3DDrawer* drawer);
  // Once after each finished frame.
  virtual void FrameDone() {}
  // The item's content and its children.
  virtual void Draw(TCustom3DDrawer* drawer) = 0;
  // Prepares the content for a time before it is drawn (transitions).
  virtual void PrepareAtTime(TCustom3DDrawer* /*drawer*/, double /*time1*/, double /*time2*/) {}
};

// The show clock: the current show time in ms. Every slide container holds
// one; the encoder's time holder and the show engine's clock implement it.
// It is declared here, beside the draw item, so that the project model,
// which links before the engine, can implement it too.
class ITiming {
public:
  static constexpr TGUID IID = {0x6B1E29A4, 0x3C57, 0x4D0E, {0x9A, 0x41, 0x27, 0x8E, 0x5D, 0xC3, 0x10, 0x7F}};

  // The implementing object, through which holders keep it alive.
  virtual TRefObject* TimingObject() = 0;
  virtual double GetTime() = 0;

protected:
  ~ITiming() = default;
};

}  // namespace tamrel
