// Hints: the small tool-tip window that opens under the pointer when it
// rests on a control.
//
// A TFrameControlHint in the control's tag list follows the control's mouse
// events: the first move starts the waiting (frame ticks), later moves
// remember where the hint goes (16 units below the pointer) and when the
// pointer last moved; a tick after the pointer rested longer than the delay
// while the window is active opens a THintForm, a popup window with the
// lines in the "info" colours, kept on its display. Presses, leaving the
// control and moves while it has the focus hide the hint.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "core/base/kpTypes.h"
#include "core/events/kxEvents.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

class THintForm;

// The width limit that keeps a hint on one line.
inline constexpr int32_t kHintOneLine = std::numeric_limits<int32_t>::max();

class TFrameControlHint : public TEventHandler {
public:
  enum : int32_t { kIdle = 0, kWaiting = 1, kShown = 2 };

  // attach: replaces any hint helper of the control, joins its tag list and
  // follows its mouse events; otherwise only its clean-up.
  TFrameControlHint(TFrameControl* control, bool attach);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  // Wraps the text into lines narrower than maxWidth in the control's
  // default font; false (nothing changed) without a control or fonts.
  bool WrapHintText(const UString& text, int32_t maxWidth);
  void SetLines(std::vector<UString> lines) { fLines = std::move(lines); }
  void Hide();

  TFrameControl* Control() const noexcept { return fControl; }
  const std::vector<UString>& Lines() const noexcept { return fLines; }
  int32_t Delay() const noexcept { return fDelay; }
  void SetDelay(int32_t delay) noexcept { fDelay = delay; }
  int32_t State() const noexcept { return fState; }
  TPoint Position() const noexcept { return fPosition; }
  THintForm* HintWindow() const noexcept { return fHintWindow; }

private:
  friend class THintForm;
  void PointerMoved(TRefObject* data);
  void Tick();
  void StopTicking();
  void ShowHintWindow();

  TFrameControl* fControl;  // nil once the control went
  TFormServices* fWindow;   // the control's window at creation
  std::vector<UString> fLines;
  int32_t fDelay = 1000;
  bool fTicking = false;
  int32_t fState = kIdle;
  TPoint fPosition{0, 0};
  uint32_t fLastMove = 0;
  THintForm* fHintWindow = nullptr;  // its window holds it
  TRef<TFormServices> fHintServices;  // the hint window's, while shown
};

class THintForm : public TFormComponent {
public:
  // Use Open: it makes the window the form fills.
  THintForm(TFrameControl* owner, bool followOwner, TFrameControlHint* hint);
  void Cleanup() override;

  // A popup window (kind 5) at (x, y) with the lines laid out and centred,
  // kept on its display; positioned, not shown. Nil without a window factory.
  static TRef<TFormServices> Open(TFrameControlHint* hint, int32_t x, int32_t y, TColor textColor, TColor background,
                         const std::vector<UString>& lines);

private:
  friend class TFrameControlHint;
  void Build(int32_t x, int32_t y, TColor textColor, TColor background, const std::vector<UString>& lines);

  TFrameControlHint* fHint;  // nil once the hint forgot the window
};

// A nil text removes the hint; otherwise the helper (found or made) gets the
// text as lines narrower than maxWidth, or as one line for kHintOneLine or
// when it cannot be wrapped.
TFrameControlHint* SetControlHint(TFrameControl* control, const UString* text, int32_t maxWidth);
TFrameControlHint* SetControlHint(TFrameControl* control, const UString& text, int32_t maxWidth);
TFrameControlHint* GetControlHint(TFrameControl* control);
TFrameControlHint* GetOrCreateControlHint(TFrameControl* control);
void RemoveControlHint(TFrameControl* control);

// The display whose area overlaps the rectangle most (the first of equals,
// 0 when none does); refresh enumerates the displays again first.
int32_t DisplayIndexFromRect(const TRect& rect, bool refresh);
// The first display holding the point, 0 when none.
int32_t DisplayIndexFromPoint(TPoint point);
// Shifts the rectangle into the display's area (the main display's for an
// index outside the list): right, then left, then bottom, then top, so the
// left and top edges win for a rectangle larger than the area. True when
// it moved.
bool ClampRectToDisplay(int32_t index, TRect& rect, bool refresh);

}  // namespace tamrel
