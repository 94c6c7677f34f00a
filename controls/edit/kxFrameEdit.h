// The styled single-line edit of dialogs and option lists: TFrameEdit
// frames an inner TFrameEditText with a painted border and up to two side
// buttons (a drop-down button, or up and down spin buttons). Border and
// buttons fade between a normal and a highlighted look on frame ticks; their
// pictures are drawn by the "edit" style (TEditStyle) and rebuilt only when
// their key (size, fade step, pressed, enabled) changes. TRepeatHelper turns
// a held side button into repeated clicks.
//
// Parts: 0 is the whole edit (its border), 1 the drop-down button or the
// lower (down) spin button, 2 the upper (up) spin button.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "controls/edit/kxStdFrameEdit.h"
#include "controls/standard/kxStyledControls.h"
#include "imaging/images/kxImage.h"
#include "ui/controls/kxFrameControls.h"

namespace tamrel {

class TFrameEdit;

// Side-button kinds.
inline constexpr int32_t kEditButtonsNone = 0;
inline constexpr int32_t kEditButtonDropDown = 1;
inline constexpr int32_t kEditButtonsSpin = 2;

inline constexpr int32_t kEditPartBorder = 0;
inline constexpr int32_t kEditPartDown = 1;  // also the drop-down button
inline constexpr int32_t kEditPartUp = 2;
inline constexpr int32_t kEditPartNone = -1;

inline constexpr int32_t kEditFadeToNormalMs = 30;
inline constexpr int32_t kEditFadeToHighlightMs = 50;

// Auto-repeat defaults.
inline constexpr int32_t kRepeatFirstDelayMs = 500;
inline constexpr int32_t kRepeatIntervalMs = 100;

struct TEditPartLayout {
  TRect Rect{0, 0, 0, 0};
  int32_t FadeToNormalMs = kEditFadeToNormalMs;
  int32_t FadeToHighlightMs = kEditFadeToHighlightMs;
};

struct TEditLayout {
  std::array<TEditPartLayout, 3> Parts{};
  // 1 border only, 2 with a drop-down button, 3 with spin buttons.
  int32_t PartCount = 1;
  TRect TextRect{0, 0, 0, 0};
};

// Kinds outside 0..2 count as 0.
int32_t ValidButtonKind(int32_t kind) noexcept;

// The style object of the sheet's "edit" section at one scale.
class TEditStyle : public TCustomStyle {
public:
  using TCustomStyle::TCustomStyle;

  // The outer size whose text rectangle is exactly textWidth x textHeight.
  virtual TPoint SizeForText(int32_t textWidth, int32_t textHeight, int32_t buttonKind);
  // Pixels, not scaled.
  virtual void Layout(TEditLayout& layout, int32_t width, int32_t height, int32_t buttonKind);
  // Draws the part's picture into picture when its key differs from the
  // picture's name; true when it was rebuilt. fade runs from 0 (normal) to
  // 1 (highlighted).
  virtual bool GetPartImage(TRef<TImage>& picture, int32_t part, int32_t width, int32_t height, int32_t buttonKind,
                            float fade, bool pressed, bool enabled);

  // The window styles whose colours the pictures use; not owned. The
  // style is shared between windows, so the edit sets it before asking
  // for pictures.
  TColorStyles* ControlStyles = nullptr;
};

// "DefEditTh:" width "," height "," fade step 0..256 "," pressed enabled.
UString EditPartImageKey(int32_t width, int32_t height, float fade, bool pressed, bool enabled);

// The style cached on the "edit" item of the control's window at its scale,
// made on first use; nil without styles.
TEditStyle* GetEditStyle(TFrameControl* control);

class TFrameEdit : public TFrameControl {
public:
  explicit TFrameEdit(TDrawFrame* frame);
  // Releases the part pictures.
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Paint(TDrawSurface* surface) override;
  // The edits' common hit test, EditMouseHitTest.
  int32_t MouseHitTest(kxDrawFrameUtils::TMouseData* mouse) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void MouseLeave() override;
  // The text turns read-only while disabled.
  void EnabledChanged() override;
  // With auto height the height follows the width.
  void ConstrainSize(int32_t& width, int32_t& height) override;
  void Resized() override;
  void FocusStateChanged() override;
  void FrameTick() override;
  // The edit's font; the text colour is "3DShadow" while disabled.
  void GetFontParams(TFontParams& font) override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;

  virtual int32_t GetHeightForWidth(int32_t width);

  UString GetText() const;
  // An undoable replacement of the whole text.
  void SetText(const UString& text);
  void SetButtonKind(int32_t kind);
  void SetAutoHeight(bool flag);
  void SetFont(const TFontParams& font);
  void SetFontColors(const TFontColors& colors);

  TFrameEditText* Text() const noexcept { return fText; }
  TEditStyle* Style() const noexcept { return fStyle; }
  const TEditLayout& Layout() const noexcept { return fLayout; }
  int32_t ButtonKind() const noexcept { return fButtonKind; }
  int32_t HotPart() const noexcept { return fHotPart; }
  int32_t PressedPart() const noexcept { return fPressedPart; }
  bool AutoHeight() const noexcept { return fAutoHeight; }
  const TFontParams& Font() const noexcept { return fFont; }
  // The current fade (0 normal .. 1 highlighted) of a part at the clock.
  float PartFade(int32_t part) const;
  TImage* PartPicture(int32_t part) const;
  // Pictures drawn since creation.
  int32_t PictureBuilds() const noexcept { return fPictureBuilds; }
  // The border's highlight: focus or the mouse over the edit or its text.
  bool BorderHighlighted() const noexcept { return Focused() || fFrameHot || fTextHot; }

private:
  struct TPartFade {
    bool Animating = false;
    float From = 0;
    float Target = 0;
    int64_t StartTick = 0;
    float RatePerMs = 0;
  };

  void LayoutParts();
  // True when any picture changed.
  bool UpdatePictures();
  void FadePartTo(int32_t part, float target);
  void StopFade(int32_t part);
  void RefreshBorder();
  void TextMouse(bool over);
  void ReleasePressed();

  TEditStyle* fStyle = nullptr;  // owned by its section
  TEditLayout fLayout;
  std::array<TRef<TImage>, 3> fPictures;
  std::array<TPartFade, 3> fFades{};
  bool fFrameHot = false;
  bool fTextHot = false;
  int32_t fPressedPart = kEditPartNone;
  TFrameEditText* fText = nullptr;  // a child: its parent's list holds it
  bool fAutoHeight = true;
  TFontParams fFont;
  int32_t fButtonKind = kEditButtonsNone;
  int32_t fHotPart = kEditPartNone;
  int32_t fPictureBuilds = 0;
};

// A new edit on frame (made by the parent's NewChildFrame), with its birth
// reference for the caller.
TFrameEdit* NewFrameEdit(TDrawFrame* frame);

// True when control is a TFrameEditText; edit is then its parent when that
// is a TFrameEdit, else nil.
bool EditOfEditText(TFrameControl* control, TFrameEdit*& edit);

// Turns a held side button into repeated clicks: one on the press, the next
// after the first delay, then one per interval while the mouse stays on the
// pressed part.
class TRepeatHelper : public TEventHandler {
public:
  explicit TRepeatHelper(TFrameEdit* control) noexcept : fControl(control) {}
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  int32_t FirstDelayMs = kRepeatFirstDelayMs;
  int32_t IntervalMs = kRepeatIntervalMs;
  bool Active() const noexcept { return fActive; }

private:
  TFrameEdit* fControl;  // the helper lives in its tag list
  int64_t fBaseTick = 0;
  int32_t fPart = kEditPartNone;
  bool fActive = false;
  bool fDispatching = false;
};

// Finds or makes the edit's helper; 0 means the default delay or interval.
TRepeatHelper* SetAutoRepeat(TFrameEdit* control, int32_t firstDelayMs, int32_t intervalMs);

}  // namespace tamrel
