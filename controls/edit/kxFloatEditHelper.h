// Mouse and keyboard handling that turns a numeric edit into a value
// control. TFloatEditHelper drags the value one unit per pixel over the
// edit's caption (through a TMouseHook, an invisible control that gives the
// caption its drag area), steps it with the wheel, the arrow and page keys,
// resets it with the middle button or a double click, offers minimum,
// default and maximum on the right button, and, given a host container,
// shows a slider with two repeating arrow zones under the edit while the
// edit has the focus. TRepeatClickHelper repeats a control's click while the
// left button is held, paced by frame ticks under the application clock;
// the control keeps its look (a hidden or transparent control could not be
// pressed again), so the arrow zones stay drawn at the slider's ends.
//
// Both helpers are event handlers tagged on the control they serve, so they
// are found again and go with it.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "core/base/kpTypes.h"
#include "core/events/kxEvents.h"
#include "ui/controls/kxFrameControls.h"

namespace tamrel {

class TFrameEdit;
class TFrameImage;
class TFrameMediaTracker;
class TMenuDesc;
class TRepeatClickHelper;

// Limit flags of SetLimits.
inline constexpr uint8_t kFloatLimitDrag = 1;   // dragging and the slider
inline constexpr uint8_t kFloatLimitValue = 2;  // parsing and stepping

inline constexpr int32_t kZoneRepeatFirstDelayMs = 250;
inline constexpr int32_t kZoneRepeatIntervalMs = 25;

// The drag area of a caption: hit where the hooked control lies, less the
// insets; it draws nothing.
class TMouseHook : public TFrameControl {
public:
  using TFrameControl::TFrameControl;
  bool ContainsPoint(int32_t x, int32_t y) override;

  TFrameControl* Hooked = nullptr;  // the hook is its child
  int32_t InsetLeft = 0;
  int32_t InsetTop = 0;
  int32_t InsetRight = 0;
  int32_t InsetBottom = 0;
};

class TFloatEditHelper;

// Fills the right-button menu (chosen false) or acts on its choice (chosen
// true, the menu's selection set).
using TFloatEditMenuProc = std::function<void(TFloatEditHelper* helper, TMenuDesc* menu, bool chosen)>;
using TFloatEditResetProc = std::function<void(TFloatEditHelper* helper)>;

class TFloatEditHelper : public TEventHandler {
public:
  // Subscribes to the edit and its text control and writes the current
  // value back in its normal form. A nil host means no slider.
  TFloatEditHelper(TFrameEdit* edit, TFrameControl* host);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  // The flags stay only when minimum < maximum.
  void SetLimits(uint8_t flags, double minimum, double maximum);
  // Moves the mouse subscription to another drag area.
  void SetMouseHook(TMouseHook* hook);
  // The trimmed text with ',' or '.' as separator; the default value when it
  // does not parse; clamped with kFloatLimitValue.
  double GetValue() const;
  // Up to Decimals decimals, trailing zeros dropped, the locale separator.
  void SetValue(double value);
  void SetValueLimited(double value);
  void Reset();

  bool IsDragging() const noexcept { return fDragging != 0; }
  uint8_t MouseModifiers() const noexcept { return fModifierState & kModifierMask; }
  TFrameEdit* Edit() const noexcept { return fEdit; }
  TFrameMediaTracker* Slider() const noexcept { return fSlider; }
  TFrameImage* Zone(int32_t end) const noexcept { return fZones[static_cast<size_t>(end & 1)]; }
  TMouseHook* MouseHook() const noexcept { return fMouseHook; }
  uint8_t Flags() const noexcept { return fFlags; }
  double Minimum() const noexcept { return fMinimum; }
  double Maximum() const noexcept { return fMaximum; }

  TFrameControl* SliderHost = nullptr;
  double DefaultValue = 0;
  double SmallStep = 1;
  double LargeStep = 10;
  int32_t Decimals = 3;
  TFloatEditMenuProc MenuProc;
  TFloatEditResetProc ResetProc;

private:
  bool EditShown() const;
  void Normalise();
  void HookMouse(kxDrawFrameUtils::TMouseData* mouse);
  void ValueMouse(kxDrawFrameUtils::TMouseData* mouse);
  void KeyDown(TKeyboardData* key);
  void ShowMenu(const TPoint& windowPoint);
  void MenuChosen(TMenuDesc* menu);
  void MakeSlider();
  void ReleaseSlider();
  void PlaceSlider();
  void TextToSlider();
  void SliderToText();
  void ZoneRepeat(int32_t end, int32_t count);

  TFrameEdit* fEdit;  // the helper lives in its tag list
  TFrameMediaTracker* fSlider = nullptr;  // held by the host's list
  std::array<TFrameImage*, 2> fZones{};   // held by the slider's list
  uint8_t fFlags = 0;
  double fMinimum = 0;
  double fMaximum = 100;
  uint8_t fModifierState = 0;
  TMouseHook* fMouseHook = nullptr;  // held by its caption
  uint8_t fDragging = 0;
  uint8_t fNormalising = 0;
  TPoint fDragAnchor{0, 0};
  double fDragStartValue = 0;
  // One direction of the slider-text coupling runs at a time.
  bool fCoupling = false;
};

// The helper tagged on the edit; without one, nil unless create is set,
// then a new helper without slider whose drag area is a new TMouseHook on
// the caption (insets h, v, h, v) that takes over the caption's wheel flag.
TFloatEditHelper* AttachFloatEditHelper(TFrameEdit* edit, TFrameControl* caption, int32_t horizontalInset,
                                        int32_t verticalInset, bool create);
// The helper tagged on the edit; without one, nil unless create is set,
// then a new helper whose slider host is host or, when nil, the nearest
// ancestor of the edit whose frame clips its children.
TFloatEditHelper* GetFloatEditHelper(TFrameEdit* edit, bool create, TFrameControl* host);

// n is the number of repeats due at this call.
using TRepeatClickProc = std::function<void(TRepeatClickHelper* helper, int32_t n)>;

class TRepeatClickHelper : public TEventHandler {
public:
  TRepeatClickHelper(TFrameControl* control, int32_t initialDelayMs, int32_t intervalMs);
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  TFrameControl* Control() const noexcept { return fControl; }
  bool Pressed() const noexcept { return fPressed != 0; }

  // Without it the control fires its click once per call.
  TRepeatClickProc OnRepeat;

private:
  void Fire(int32_t count);
  void Tick();
  void Mouse(kxDrawFrameUtils::TMouseData* mouse);

  TFrameControl* fControl;  // the helper lives in its tag list
  int32_t fInitialDelayMs;
  int32_t fIntervalMs;
  int64_t fPressTime = 0;
  int64_t fNextDue = 0;  // milliseconds after the press
  uint8_t fPressed = 0;
};

// A new helper tagged on the control; nil for a nil control.
TRepeatClickHelper* AttachRepeatClickHelper(TFrameControl* control, int32_t initialDelayMs, int32_t intervalMs);

}  // namespace tamrel
