// TCustomNavBar: the contract between the navigation panel and a concrete
// bar that draws its buttons into bitmaps and seeks, sets the volume and
// toggles pause through the engine's methods. Concrete bars come from
// NavBarFactory by kind; this program installs none, so every panel is
// bar-less unless a caller (a test, a plug-in) installs one.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpExceptions.h"
#include "core/base/kpTypes.h"
#include "imaging/bitmaps/SysBitmap.h"

namespace tamrel {

class TIniFile;

// An operation a bar does not implement was called.
TAMREL_EXCEPTION(EAbstractError, TCommonException);

// States of TCustomNavBar::MouseEvent.
enum : uint8_t { kNavMouseMove = 0, kNavMouseDown = 1, kNavMouseUp = 2 };

class TCustomNavBar : public TRefObject {
 public:
  // The design document and its folder (with its trailing separator).
  virtual void LoadDesign(TIniFile* design, const UString& folder);
  // The first count entries become ButtonIndices.
  virtual void SetButtons(std::span<const int32_t> indices);
  // x, y in bitmap pixels; state kNavMouseDown, kNavMouseMove or kNavMouseUp.
  virtual void MouseEvent(int32_t button, uint8_t shift, int32_t x, int32_t y, uint8_t state);
  virtual void SetTime(double ms);
  virtual void ShowVolume(double volume);
  virtual void SetLayoutWidth(int32_t width);
  virtual void SetHeight(int32_t height);
  virtual void SetScale(double scale);

  // The design's button names; a name's position is its button index.
  std::vector<UString> Names;
  std::vector<int32_t> ButtonIndices;
  // What the bar draws; the close bitmap only for a bar with its own close image.
  TRef<TSysBitmap> BarBitmap, CloseBitmap;

  TMethod<void(TSysBitmap* bitmap)> OnPlaceBar;
  TMethod<void(TPoint a, TPoint b)> OnPlaceClose;
  TMethod<void(int32_t index)> OnButton;
  TMethod<bool()> IsPlaying;
  TMethod<TRef<TSysBitmap>(const UString& name)> OnLoadImage;
  TMethod<double()> OnGetShowLength;
  TMethod<void(double ms)> SeekTo;
  TMethod<void(float volume)> SetVolume;
  TMethod<void()> TogglePause;
  TMethod<bool()> OnIsUpperHalf;
  bool ShowBackground = false;
  int32_t Hue = 0;
};

// Kind "video" or empty; answers a new bar.
using TNavBarFactory = TMethod<TRef<TCustomNavBar>(const UString& kind)>;
// Empty unless an implementation installs one.
extern TNavBarFactory NavBarFactory;
// Through the factory; nil without one.
TRef<TCustomNavBar> CreateNavBar(const UString& kind);

}  // namespace tamrel
