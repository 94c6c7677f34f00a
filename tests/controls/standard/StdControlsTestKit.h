// Standard controls on the control tests' window: makers through the
// factory hooks (the caller gets a borrowed control: its parent holds it),
// click counters and mouse gestures sent through the window's frame device.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "controls/standard/kxStdFrameControls.h"
#include "imaging/images/kxImage.h"
#include "tests/ui/controls/ControlTestKit.h"
#include "ui/input/kxInputTypes.h"

namespace tamrel {

// A control made by a factory hook on a new child frame of parent.
template <class T, class Maker>
T* MakeStd(Maker maker, TFrameControl* parent, const char* name, TRect bounds = {0, 0, 0, 0}) {
  T* control = maker(parent->NewChildFrame(), NameOf(name));
  if (!control) return nullptr;
  TRefObject::DropReference(control);
  control->SetBoundsRect(bounds);
  return control;
}

// Counts event 13 of the controls it follows and remembers the speed
// buttons' ClickedPart while it ran.
class TClickCounter : public TEventHandler {
public:
  // Kept by value, it may go before the controls it follows.
  ~TClickCounter() override { TEventHandler::Cleanup(); }
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject*) override {
    if (eventId != kCtlClick) return;
    ++Clicks;
    Last = dynamic_cast<TFrameControl*>(sender);
    if (auto* speed = dynamic_cast<TFrameSpeedButton*>(sender)) Parts.push_back(speed->ClickedPart());
  }
  void Follow(TFrameControl* control) { TFrameControl::GetEvents(control)->Subscribe(kCtlClick, this); }
  int32_t Clicks = 0;
  TFrameControl* Last = nullptr;
  std::vector<int32_t> Parts;
};

// Mouse input at window coordinates; a held left button keeps its bit.
struct TMouseDriver {
  TControlWindow& Window;
  bool Held = false;
  void Send(uint8_t kind, int32_t x, int32_t y) {
    const uint8_t shift = Held ? kMouseLeftBit : 0;
    Window.Device->DispatchMouse(Window.Root->Frame(), TPoint{x, y}, TPoint{x, y}, shift, kind,
                                 kind == kxDrawFrameUtils::kMouseMove ? 0 : kMouseButtonLeft, true);
  }
  void Move(int32_t x, int32_t y) { Send(kxDrawFrameUtils::kMouseMove, x, y); }
  void Press(int32_t x, int32_t y) {
    Held = true;
    Send(kxDrawFrameUtils::kMouseDown, x, y);
  }
  void Release(int32_t x, int32_t y) {
    Held = false;
    Send(kxDrawFrameUtils::kMouseUp, x, y);
  }
};

// Points compare and print in the tests.
inline bool operator==(const TPoint& a, const TPoint& b) noexcept { return a.X == b.X && a.Y == b.Y; }
inline void PrintTo(const TPoint& p, std::ostream* out) { *out << p.X << "," << p.Y; }

inline std::string Utf8Of(const UString& text) {
  std::string out;
  for (char16_t c : text) out.push_back(static_cast<char>(c));
  return out;
}

// Latin-1 test text as a UString.
inline UString U(const std::string& text) { return UString(text.begin(), text.end()); }

inline constexpr uint8_t kShift = kModifierShift;
inline constexpr uint8_t kAlt = kModifierAlt;
inline constexpr uint8_t kCtrl = kModifierCtrl;

// {-1, -1} for no image.
inline TPoint ImageSizeOf(TImage* image) { return image ? image->Params().Size : TPoint{-1, -1}; }

// "left,top,right,bottom".
inline std::string BoundsText(const TRect& r) {
  return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
         std::to_string(r.Bottom);
}

// An image that notes when its last reference is dropped.
class TReleaseProbe : public TImage {
public:
  TReleaseProbe(TBitmapStore* store, bool* released) : TImage(store), fReleased(released) {}
  void Cleanup() override {
    *fReleased = true;
    TImage::Cleanup();
  }

private:
  bool* fReleased;
};

}  // namespace tamrel
