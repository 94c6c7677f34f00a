// Combo behaviour tagged onto existing controls: the system has no combo
// box control. A TComboHelper attached to an edit, a push button or a speed
// button keeps the choices as texts, opens them in a pop-up menu under (or
// over) the control, previews and commits choices through text callbacks,
// steps the value with arrow, page and wheel keys without opening, and
// closes the list on Escape, a choice or a second click. One helper can
// serve several controls of one window. TPopupHelper is the base that
// registers controls and dispatches their events.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "controls/popup/kxPopupForm.h"
#include "core/base/Hooks.h"
#include "core/events/kxEvents.h"
#include "core/text/kxStrings.h"
#include "ui/frames/kxDrawFrameUtils.h"

namespace tamrel {

class TFrameButton;
class TFrameCaption;
class TFrameEdit;
class TFrameImage;
class TFrameList;
class TFrameListItem;
class TFrameSpeedButton;

// The open-list shortcut: Down with exactly Alt.
inline constexpr uint16_t kComboOpenKey = 40;
inline constexpr uint8_t kComboOpenShift = 4;
// A close less than this long ago keeps a click from reopening the list.
inline constexpr uint32_t kComboReopenGuardMs = 200;
// Typed characters within this pause build one search prefix.
inline constexpr uint32_t kComboTypeAheadMs = 1000;

using TComboGetText = TMethod<void(UString& text, TFrameControl* display)>;
using TComboSetText = TMethod<void(TFrameControl* control, TFrameControl* display, const UString& text, bool apply)>;
using TComboMayOpen = TMethod<bool(TFrameControl* control)>;
using TComboSetDown = TMethod<void(TFrameControl* control, bool down)>;

struct TComboData {
  TFrameControl* Control = nullptr;
  TFrameControl* Display = nullptr;
  TComboGetText GetText;
  TComboSetText SetText;
  TComboMayOpen MayOpen;
  bool TakeFocus = false;
  TComboSetDown SetDown;
  UString SavedText;

  UString ReadText() const;
};

class TPopupHelper : public TEventHandler {
public:
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  virtual void TextChanged(TComboData* /*data*/) {}
  virtual void KeyDown(TKeyboardData* /*key*/) {}
  virtual void Step(TFrameControl* /*control*/, int32_t /*delta*/) {}
  // Alt+Down on a registered control opens its list.
  virtual void KeyBubble(TFrameControl* control, TKeyboardData* key);
  virtual void TypeAhead(TFrameControl* /*control*/, TKeyboardData* /*key*/) {}
  virtual void OpenPopup(TComboData* data) = 0;
  // Nil when the control is registered already.
  virtual TComboData* AddControl(TFrameControl* control, TFrameControl* display, TComboGetText getText,
                                 TComboSetText setText, TComboSetDown setDown, bool takeFocus);
  void RemoveControl(TFrameControl* control);

  TComboData* DataOf(TFrameControl* control) const noexcept;
  TComboData* DataOfDisplay(TFrameControl* display) const noexcept;
  TFrameControl* CurrentControl() const noexcept { return fCurrentControl; }
  TPopupMenu* Popup() const noexcept { return fPopup.Get(); }
  int32_t ControlCount() const noexcept { return static_cast<int32_t>(fData.size()); }

  TFrameControl* OwnerControl = nullptr;
  bool DropUp = false;
  bool AlignRight = false;

protected:
  TFrameControl* fCurrentControl = nullptr;
  std::vector<std::unique_ptr<TComboData>> fData;
  TRef<TPopupMenu> fPopup;
  // Set while the helper writes a text itself: the display's change
  // notification is its own and is not taken for typing.
  bool fWriting = false;
};

class TComboHelper : public TPopupHelper {
public:
  using TItemFactory = TMethod<TFrameListItem*(TComboData* data, TFrameList* list, int32_t index, const UString& text)>;
  using TOnSelect = TMethod<void(TComboHelper* helper, TFrameControl* display, const UString& text, bool final)>;
  using TBeforeOpen = TMethod<void(TFrameControl* control)>;

  TComboHelper();
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  void TextChanged(TComboData* data) override;
  void KeyDown(TKeyboardData* key) override;
  void Step(TFrameControl* control, int32_t delta) override;
  void KeyBubble(TFrameControl* control, TKeyboardData* key) override;
  void TypeAhead(TFrameControl* control, TKeyboardData* key) override;
  void OpenPopup(TComboData* data) override;

  virtual TPopupMenu* GetPopupMenu(bool rebuild);
  virtual void ChoiceMade(bool cancelled, const UString& text);
  virtual UString GetItemText(int32_t index);

  // The first count texts (all for a negative count).
  void AddStrings(std::span<const UString> texts, int32_t count = -1);
  // The index of the control's text among the items, -1 when absent or
  // the control is not registered or has no readable text.
  int32_t GetItemIndex(TFrameControl* control);
  TFrameList* GetMenuList();
  bool IsOpen();

  TStringList Items;
  bool ItemsOwnObjects = false;
  int32_t FirstIndex = 0;
  TItemFactory ItemFactory;
  TOnSelect OnSelect;
  TBeforeOpen BeforeOpen;
  bool RebuildOnOpen = true;
  bool LiveSelection = false;
  bool NoHoverPreview = false;

  UString ChosenText() const { return fChosenText; }
  TFrameImage* ArrowImage = nullptr;  // a child of the button
  uint32_t LastChoiceTick() const noexcept { return fLastChoiceTick; }
  const UString& TypeAheadText() const noexcept { return fTypeAheadText; }

private:
  void PopupClosed(TPopupForm* popup, int32_t reason);
  void Write(TComboData* data, const UString& text, bool final, bool apply);
  void FocusRow(int32_t index);
  TFrameList* OpenList() const noexcept;

  uint32_t fLastChoiceTick = 0;
  bool fHasClosed = false;
  uint32_t fTypeAheadTick = 0;
  UString fTypeAheadText;
  UString fChosenText;
  bool fTyping = false;
};

// Keeps an image at the right edge of a control, vertically centred, also
// after every resize of the control, and the control's caption (its first
// caption child) ending a small gap before the image: a text too long for
// the rest is cut with the caption's ellipsis instead of running under the
// image. The caption is followed too, since its owner lays it out again on
// every text change. Lives in the image's tag list.
class TIconAnchorHelper : public TEventHandler {
public:
  TIconAnchorHelper(TFrameControl* control, TFrameControl* image);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Place();

  TFrameControl* Control() const noexcept { return fControl; }
  TFrameControl* Image() const noexcept { return fImage; }
  TFrameCaption* Caption() const noexcept { return fCaption; }

private:
  // Where the image stands in the control.
  int32_t ImageLeft() const;
  void KeepCaptionClear();

  TFrameControl* fControl;            // followed for resizes and its clean-up
  TFrameControl* fImage;              // the helper's tag owner
  TFrameCaption* fCaption = nullptr;  // a child of the control, followed likewise
};

// A downward triangle in the "txt" text colour on a new image child of the
// control, anchored at its right edge.
TFrameImage* NewDropDownArrow(TFrameControl* control);

// The first index >= start whose item begins with the text (compared
// without case over the text's length); -1 when none or start is past the
// end.
int32_t IndexOfPrefix(TStringList& items, const UString& text, int32_t start);

// The helper already on the control, else a new one tagged on it.
TComboHelper* AttachEditCombo(TFrameControl* owner, TFrameEdit* edit, bool withButton);
TComboHelper* AttachButtonCombo(TFrameControl* owner, TFrameButton* button, bool withArrow);
TComboHelper* AttachSpeedButtonCombo(TFrameControl* owner, TFrameSpeedButton* button, bool withArrow);
TComboHelper* GetComboHelper(TFrameControl* control);

// Readers of the registered controls' texts: an edit text, a caption.
void ReadEditText(UString& text, TFrameControl* display);
void ReadCaptionText(UString& text, TFrameControl* display);
// An edit opens only while its side button is the drop-down button.
bool EditMayOpen(TFrameControl* control);
void SetSpeedButtonDown(TFrameControl* control, bool down);

// Writers of the registered controls' texts.
// The edit: a completion after what was typed stays selected.
void WriteEditText(TFrameControl* control, TFrameControl* display, const UString& text, bool apply);
// A caption: the text filter is off for the call, so "&" stays visible.
void WriteCaptionText(TFrameControl* control, TFrameControl* display, const UString& text, bool apply);

}  // namespace tamrel
