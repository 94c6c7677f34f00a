// The behaviour of the standard controls, independent of their look: the
// push button, check box, radio button, tool (speed) button and the
// creation of scroll bars, with the two per-window helpers: TButtonHelper
// gives a window its default (Enter) and cancel (Escape) buttons,
// TFocusHelper tells drawn controls whether focus marks are shown.
//
// Callers never name a look class: they create controls through the
// process-wide factory hooks below, which the styled units fill at start-up
// (InitializeControls). Every creating hook takes a draw frame made by the
// parent's NewChildFrame and a name, and answers the new control with its
// birth reference for the caller (the parent's list holds one of its own).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/events/kxEvents.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControls.h"
#include "ui/controls/kxFrameScrollBar.h"

namespace tamrel {

class TButtonHelper;
class TFocusHelper;
class TFrameButton;
class TFrameCheckBox;
class TFrameRadioButton;
class TFrameSpeedButton;

// --- Unit constants. ---
// Width and height modes of a new push button: exactly the style's size.
inline constexpr uint8_t kButtonSizeAtLeastDefault = 1;
inline constexpr uint8_t kButtonSizeAtMostDefault = 2;
inline constexpr uint8_t kButtonSizeFollowCaption = 4;
inline constexpr uint8_t kDefaultButtonSizeMode = kButtonSizeAtLeastDefault | kButtonSizeAtMostDefault;
inline constexpr bool kRightToLeftDefault = false;
inline constexpr bool kFlatSpeedButtonDefault = true;

// Check box states.
inline constexpr uint8_t kCheckUnchecked = 0;
inline constexpr uint8_t kCheckIndeterminate = 1;
inline constexpr uint8_t kCheckChecked = 2;

// ClickedPart of a speed button while its click is delivered.
inline constexpr int32_t kSpeedPartNone = 0;
inline constexpr int32_t kSpeedPartMain = 1;
inline constexpr int32_t kSpeedPartDropDown = 2;

// --- The hooks. ---
using TButtonFactory = TMethod<TFrameButton*(TDrawFrame* frame, const TByteString& name)>;
using TCheckBoxFactory = TMethod<TFrameCheckBox*(TDrawFrame* frame, const TByteString& name)>;
using TRadioButtonFactory = TMethod<TFrameRadioButton*(TDrawFrame* frame, const TByteString& name)>;
using TSpeedButtonFactory = TMethod<TFrameSpeedButton*(TDrawFrame* frame, const TByteString& name)>;
using TFocusHelperFunc = TMethod<TFocusHelper*(TFrameControl* control)>;

extern TButtonFactory ButtonFactoryHook;
extern TCheckBoxFactory CheckBoxFactoryHook;
extern TRadioButtonFactory RadioButtonFactoryHook;
extern TSpeedButtonFactory SpeedButtonFactoryHook;
// The scroll-bar hook is the UI core's ScrollBarFactory.
extern TFocusHelperFunc FocusHelperHook;
extern TCaptionTextFilter CaptionTextFilterHook;

// Each calls its hook. A hook that no unit installed is a programming
// error: it asserts in debug builds; release builds log it and answer nil.
TFrameButton* NewButton(TDrawFrame* frame, const TByteString& name);
TFrameCheckBox* NewCheckBox(TDrawFrame* frame, const TByteString& name);
TFrameRadioButton* NewRadioButton(TDrawFrame* frame, const TByteString& name);
TFrameSpeedButton* NewSpeedButton(TDrawFrame* frame, const TByteString& name);
// Kind 2 (0 with the right-to-left default) and kind 3, through the
// scroll-bar hook.
TFrameScrollBar* NewVerticalScrollBar(TDrawFrame* frame, const TByteString& name);
TFrameScrollBar* NewHorizontalScrollBar(TDrawFrame* frame, const TByteString& name);

// The common base of buttons, check boxes, radio buttons and speed buttons.
class TStdControl : public TFrameControl {
public:
  explicit TStdControl(TDrawFrame* frame) : TFrameControl(frame) {}
  // Mirrors the layout: the box of a check box stands at the right.
  uint8_t RightToLeft = kRightToLeftDefault ? 1 : 0;
};

class TFrameButton : public TStdControl {
public:
  // A tab stop; joins (or creates) the window's button helper.
  explicit TFrameButton(TDrawFrame* frame);
  // Leaves the helper as focused, cancel and default button first.
  void Cleanup() override;
  // Events of the caption run CaptionChanged.
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  // Tells the helper which push button holds the focus.
  void FocusStateChanged() override;

  // Base: event 1.
  virtual void CaptionChanged();
  // The default or focused standing changed. Base: redraw.
  virtual void HighlightChanged();
  // Base: redraw.
  virtual void DownChanged();
  // Store a changed byte and fire event 1.
  virtual void SetWidthMode(uint8_t mode);
  virtual void SetHeightMode(uint8_t mode);

  // Made on first use, with ampersands hidden and an ellipsis.
  TFrameCaption* GetCaption();
  TFrameCaption* Caption() const noexcept { return fCaption; }
  void SetDefault(bool value);
  void SetCancel(bool value);
  bool IsDefault() const noexcept;
  bool IsCancel() const noexcept;
  // The focused push button, or the default one while no push button has
  // the focus: the look draws it as active.
  bool IsHighlighted() const noexcept;
  void SetDown(bool value);
  bool Down() const noexcept { return fDown != 0; }
  uint8_t WidthMode() const noexcept { return fWidthMode; }
  uint8_t HeightMode() const noexcept { return fHeightMode; }
  TButtonHelper* Helper() const noexcept { return fHelper.Get(); }

private:
  TFrameCaption* fCaption = nullptr;  // a child: its parent's list holds it
  TRef<TButtonHelper> fHelper;
  uint8_t fWidthMode = kDefaultButtonSizeMode;
  uint8_t fHeightMode = kDefaultButtonSizeMode;
  uint8_t fDown = 0;
};

// One per window, in the root's tag list, subscribed to the root's event
// 15: Enter clicks the focused push button or else the default one (and is
// then handled); Escape clicks the cancel button and travels on. Only a
// button that is shown and enabled is clicked. Its three button links are
// not counted: each button clears itself on clean-up.
class TButtonHelper : public TEventHandler {
public:
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  void SetDefaultButton(TFrameButton* button);
  void SetCancelButton(TFrameButton* button);
  void SetFocusedButton(TFrameButton* button);
  TFrameButton* DefaultButton() const noexcept { return fDefaultButton; }
  TFrameButton* CancelButton() const noexcept { return fCancelButton; }
  TFrameButton* FocusedButton() const noexcept { return fFocusedButton; }

private:
  TFrameButton* fFocusedButton = nullptr;
  TFrameButton* fCancelButton = nullptr;
  TFrameButton* fDefaultButton = nullptr;
};

// One per window, in the root's tag list. Drawn controls follow its event 1
// to recompute their look; nothing fires it yet.
class TFocusHelper : public TEvents {
public:
  TFocusHelper() : TEvents(this, 16) {}
  virtual bool IsFocusShown() { return true; }
};

// The helper of the control's window, made on first use; nil for nil.
TFocusHelper* GetFocusHelper(TFrameControl* control);

class TFrameCheckBox : public TStdControl {
public:
  // A tab stop.
  explicit TFrameCheckBox(TDrawFrame* frame);
  // Base: event 6, then the children see the parent's look change; redraw.
  void EnabledChanged() override;
  void Resized() override;
  void FocusStateChanged() override;
  // Space toggles an enabled box.
  void KeyToFocused(TKeyboardData* key) override;
  // Disabled: the text in the styles' "3DShadow".
  void GetFontParams(TFontParams& font) override;

  virtual TFrameCaption* GetCaption() = 0;
  virtual void LayoutContent() {}
  // Base: event 1.
  virtual void StateChanged();

  void SetState(uint8_t state);
  uint8_t State() const noexcept { return fState; }
  void SetChecked(bool value) { SetState(value ? kCheckChecked : kCheckUnchecked); }
  bool IsChecked() const noexcept { return fState == kCheckChecked; }
  void SetAutoSize(bool value);
  bool AutoSize() const noexcept { return fAutoSize != 0; }
  // With AutoToggle the next state of the cycle; event 13 in every case.
  void Toggle();

  uint8_t AutoToggle = 1;
  uint8_t AllowIndeterminate = 0;
  uint8_t IndeterminateFirst = 0;

private:
  uint8_t fState = kCheckUnchecked;
  uint8_t fAutoSize = 1;
};

// The state that follows in the click cycle of a check box.
uint8_t NextCheckState(uint8_t state, bool allowIndeterminate, bool indeterminateFirst) noexcept;

// A group is the radio buttons that share a parent.
class TFrameRadioButton : public TStdControl {
public:
  // A tab stop.
  explicit TFrameRadioButton(TDrawFrame* frame);
  void EnabledChanged() override;
  void Resized() override;
  // Entering checks the button.
  void FocusEnterLeave(bool entering) override;
  // Tab reaches only the checked button of a group; the arrows reach all.
  int32_t NavigationKinds() override;
  void GetFontParams(TFontParams& font) override;

  virtual TFrameCaption* GetCaption() = 0;
  virtual void LayoutContent() {}
  virtual void StateChanged();

  // Checking unchecks the siblings; unchecking the parent's focused child
  // takes the focus from the group.
  void SetChecked(bool value);
  bool Checked() const noexcept { return fChecked != 0; }
  void SetAutoSize(bool value);
  bool AutoSize() const noexcept { return fAutoSize != 0; }
  // Takes the focus (which checks it), then event 13.
  void Select();

private:
  uint8_t fChecked = 0;
  uint8_t fAutoSize = 1;
};

TFrameRadioButton* FindCheckedRadioButton(TFrameControl* parent);
TFrameRadioButton* FindSiblingRadioButton(TFrameControl* control, bool forward);

class TFrameSpeedButton : public TStdControl {
public:
  // Not a tab stop; flat.
  explicit TFrameSpeedButton(TDrawFrame* frame);
  // ClickedPart 1 while event 13 runs, reset also when a handler throws.
  void Click() override;

  virtual void SetFreeSize(bool value) { fFreeSize = value ? 1 : 0; }
  virtual void SetFlat(bool value) { fFlat = value ? 1 : 0; }
  // The new flag takes effect at the next size or content change.
  virtual void AutoWidthChanged() {}
  virtual void AutoHeightChanged() {}
  // Base: event 1.
  virtual void DownChanged();
  virtual void DropDownChanged() {}
  // ClickedPart 2 while event 13 runs (not through Click).
  virtual void DropDownClick();
  virtual TFrameCaption* GetCaption() = 0;
  // A toggle button without a drop-down part flips Down; then Click.
  virtual void DoClick();

  void SetDown(bool value);
  void SetDropDown(bool value);
  void SetAutoWidth(bool value);
  void SetAutoHeight(bool value);
  bool Down() const noexcept { return fDown != 0; }
  bool Flat() const noexcept { return fFlat != 0; }
  bool DropDown() const noexcept { return fDropDown != 0; }
  bool AutoWidth() const noexcept { return fAutoWidth != 0; }
  bool AutoHeight() const noexcept { return fAutoHeight != 0; }
  bool FreeSize() const noexcept { return fFreeSize != 0; }
  int32_t ClickedPart() const noexcept { return fClickedPart; }

  // A click flips Down; users set it directly.
  uint8_t Toggle = 0;

private:
  void DeliverClick(int32_t part);

  uint8_t fDown = 0;
  uint8_t fFlat = 0;
  uint8_t fDropDown = 0;
  uint8_t fAutoWidth = 0;
  uint8_t fAutoHeight = 0;
  uint8_t fFreeSize = 0;
  int32_t fClickedPart = kSpeedPartNone;
};

// The disabled text colour of the standard controls, applied to font.
void ApplyDisabledTextColor(TFrameControl* control, TFontParams& font);

// The unit's start-up fills the focus-helper and caption-filter hooks.
void InitializeStdFrameControls();
void FinalizeStdFrameControls();

}  // namespace tamrel
