// TNavPanel connects a navigation bar to the show overlay: it loads the
// bar's design document, lays the bar's pictures out, hands them to the
// overlay as image records, maps mouse events into the bar's own pixels and
// turns the bar's button presses into navigation codes for the engine.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/calc/kxFloatTypes.h"

namespace tamrel {

class TCustomNavBar;
class TFileAccessor;
class TImage;
class TSysBitmap;

// Navigation codes; they coincide with the engine's action commands (home
// is "go to slide" with slide 0).
enum : int32_t {
  kNavNone = 0,
  kNavExit = 1,
  kNavBackward = 2,
  kNavForward = 3,
  kNavHelp = 4,
  kNavPause = 5,
  kNavPrint = 6,
  kNavHome = 7,
  // The mouse is over the panel and no button set a code.
  kNavOverPanel = 20,
};

struct TNavAction {
  int32_t Code = kNavNone;
};

// The engine's methods the bar drives.
struct TNavEngineMethods {
  TMethod<bool()> IsPlaying;
  TMethod<void(double ms)> SeekTo;
  TMethod<void(float volume)> SetVolume;
  TMethod<void()> TogglePause;
};

// Adds an image record for the picture over the rectangle (index −1, which
// the variable then receives) or rebuilds the record at the index.
using TPlaceImageEvent = TMethod<void(TImage* image, TPoint topLeft, TPoint bottomRight, int32_t& index)>;

// The code of a button name (any letter case); kNavNone for others.
int32_t NavCodeForButtonName(const UString& name);

class TNavPanel : public TRefObject {
 public:
  void Cleanup() override;

  void SetLayout(TPoint topLeft, TPoint bottomRight, float viewScale, TFloatPoint anchor, TFloatPoint ownPoint);
  // (Re)builds the bar from the design document; without the document or a
  // bar factory the panel stays bar-less.
  void Setup(const UString& designFile, bool useVideoScale, bool videoExit, double showLength, double volume);
  void Tick(double time);
  // Inside BarRect (right and bottom exclusive), or CloseRect in video style.
  bool HitTest(int32_t x, int32_t y) const;

  // Each answers the navigation action of the event (code 0 for none).
  TNavAction MouseDown(int32_t button, uint8_t shift, int32_t x, int32_t y);
  TNavAction MouseMove(int32_t button, uint8_t shift, int32_t x, int32_t y);
  TNavAction MouseUp(int32_t button, uint8_t shift, int32_t x, int32_t y);

  // --- The bar's events ---
  void PlaceBar(TSysBitmap* bitmap);
  void PlaceClose(TPoint a, TPoint b);
  TRef<TSysBitmap> LoadImage(const UString& name);
  void ButtonAction(int32_t index);
  double GetShowLength() const noexcept { return ShowLength; }
  bool IsUpperHalf() const noexcept { return UpperHalf; }

  bool Pressed = false;
  TRef<TImage> BarImage, CloseImage;
  int32_t BarRecord = -1, CloseRecord = -1;
  TRef<TCustomNavBar> Bar;
  TRect BarRect{0, 0, 0, 0}, CloseRect{0, 0, 0, 0};
  float ViewScale = 10;
  TFloatPoint Anchor{0, 0}, OwnPoint{0, 0};
  TRect LayoutRect{0, 0, 0, 0};
  bool LayoutSet = false;
  bool Hover = false;
  bool UpperHalf = false;
  TNavAction Action;
  double ShowLength = 0;
  bool VideoStyle = false;
  // The show's chosen button names.
  std::vector<UString> Buttons;
  bool ShowBackground = false;
  int32_t Hue = 0;
  TNavEngineMethods Engine;
  TRef<TFileAccessor> Accessor;
  TPlaceImageEvent OnPlaceBar, OnPlaceClose;

 private:
  enum class TEventKind : uint8_t { Down, Move, Up };
  TNavAction HandleMouse(TEventKind kind, int32_t button, uint8_t shift, int32_t x, int32_t y);
  // Hands the point, mapped into the bitmap's pixels, to the bar.
  void SendToBar(TSysBitmap* bitmap, const TRect& rect, int32_t button, uint8_t shift, int32_t x, int32_t y,
                 uint8_t state);
};

}  // namespace tamrel
