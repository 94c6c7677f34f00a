// The single-line text edit of every window: TFrameEditText keeps its text
// in a TTextStore (the text with its cached laid-out form), draws it with a
// blinking caret and a selection, scrolls sideways in 64-pixel steps to
// keep the caret in view, and takes keys, the mouse and composed text from
// the platform's input method (TEditInputClient). Every replacement passes
// the edit's undo object (TStdUndo unless another is installed), and a
// shared context menu offers Undo, Redo, Cut, Copy, Paste, Delete and
// Select All.
//
// Positions are UTF-16 boundaries 0..length; every position handed in is
// clamped. Modifier bits are the key record's: Ctrl (8) plays Command, Alt
// (4) plays Option, Super (1) plays Control. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "imaging/pixels/kxColorTypes.h"
#include "text/elements/kxTextElement.h"
#include "ui/controls/kxFrameControls.h"
#include "ui/input/kxTextInputClient.h"

namespace tamrel {

class TEditInputClient;
class TEditTextUndo;
class TFrameEditText;
class TMenuDesc;

// Command ids of the edit context menu (0 is a separator).
inline constexpr int32_t kEditCmdUndo = 1;
inline constexpr int32_t kEditCmdRedo = 2;
inline constexpr int32_t kEditCmdCut = 3;
inline constexpr int32_t kEditCmdCopy = 4;
inline constexpr int32_t kEditCmdPaste = 5;
inline constexpr int32_t kEditCmdDelete = 6;
inline constexpr int32_t kEditCmdSelectAll = 7;
// The tag the edit subscribes to its menu copy with.
inline constexpr int32_t kEditMenuTag = 100;
inline constexpr int32_t kEditBlinkPeriodMs = 500;
inline constexpr int32_t kEditScrollStep = 64;
inline constexpr int32_t kEditMinWidth = 4;
// Alignment codes of the text.
inline constexpr uint8_t kEditAlignLeft = 1;
inline constexpr uint8_t kEditAlignCenter = 2;
// The context-menu key (the keyboard's Menu/Application key).
inline constexpr uint16_t kKeyContextMenu = 93;

// The text and its laid-out form. The element is built on demand and
// dropped whenever text, font or password character change; colours go
// into the cached element without a rebuild.
class TTextStore : public TRefObject {
public:
  // owner: the control whose frame makes elements and measures fonts (not
  // owned; its frame may change over its life).
  TTextStore(TFrameHandler* owner, const TFontParams& font);
  void Cleanup() override;

  const UString& Text() const noexcept { return fText; }
  int32_t Length() const noexcept { return static_cast<int32_t>(fText.size()); }
  // Deletes |length| units from position (from position + length when the
  // length is negative), inserts the text at the range's start and answers
  // the position after it. The range is clipped to the text.
  int32_t Replace(int32_t position, int32_t length, const UString& text);
  // The x offset of a caret position in the laid-out text; 0 for position
  // 0, an empty text or no frame.
  int32_t GetCaretX(int32_t position);
  int32_t GetTextWidth();
  // Only colours when name, size and style are the same.
  void SetFont(const TFontParams& font);
  void SetColors(const TFontColors& colors);
  // Codes below 32 mean none.
  void SetPasswordChar(char16_t character);
  char16_t PasswordChar() const noexcept { return fPasswordChar; }
  // Draws the element with its pen origin at origin, cut at the clip.
  void Draw(TDrawSurface* surface, TPoint origin, const TRect& clip);

  const TFontParams& Font() const noexcept { return fFont; }
  // Ascent, descent and line height of the font; zeros without a frame.
  const kxTextElement::TFontSize& Metrics() const noexcept { return fMetrics; }
  // Built on demand; nil without a frame.
  TTextElement* Element();

private:
  void FetchMetrics();

  TFrameHandler* fOwner;
  TFontParams fFont;
  UString fText;
  TRef<TTextElement> fElement;
  kxTextElement::TFontSize fMetrics{};
  char16_t fPasswordChar = 0;
};

// What the platform's input-method window needs to stand by the caret.
struct TCaretReport {
  bool Active = false;
  // The caret's top in the window's client coordinates.
  TPoint Position{0, 0};
  TFontParams Font;
};

class TFrameEditText : public TFrameControl {
public:
  explicit TFrameEditText(TDrawFrame* frame);
  // Stops blinking, releases store and undo, detaches the input client.
  void Cleanup() override;

  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void GetPaintRect(TRect& rect) override;
  void Paint(TDrawSurface* surface) override;
  // The edits' common hit test, EditMouseHitTest.
  int32_t MouseHitTest(kxDrawFrameUtils::TMouseData* mouse) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void ConstrainSize(int32_t& width, int32_t& height) override;
  void Resized() override;
  void FocusStateChanged() override;
  void FrameTick() override;
  void KeyToFocused(TKeyboardData* key) override;
  void ParentStyleChanged(bool& cont) override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;

  // --- Text ---
  const UString& GetText() const noexcept;
  int32_t TextLength() const noexcept;
  // An undoable replacement of the whole text; the caret ends at its end.
  void SetText(const UString& text);
  void SetReadOnly(bool flag) noexcept { fReadOnly = flag; }
  // kEditAlignCenter centres a text narrower than the edit; every other
  // code keeps it at the left.
  void SetAlignment(uint8_t code);
  uint8_t Alignment() const noexcept { return fAlignment; }
  bool ReadOnly() const noexcept { return fReadOnly; }
  // Codes below 32 mean none.
  void SetPasswordChar(char16_t character);
  char16_t PasswordChar() const noexcept { return fPasswordChar; }

  // --- Selection and editing ---
  int32_t Caret() const noexcept { return fCaret; }
  int32_t Anchor() const noexcept { return fAnchor; }
  bool SelectionEmpty() const noexcept { return fCaret == fAnchor; }
  // Event 1 when the selection changed.
  void SetSelection(int32_t caret, int32_t anchor);
  void SelectAll();
  // With Shift the anchor stays (the selection grows); no event.
  void MoveCaret(uint8_t modifiers, int32_t position);
  // Through the undo object (made when missing); event 1.
  void ReplaceSelection(const UString& text);
  // Selects start (caret) to start + length (anchor) and replaces that;
  // answers the text replaced.
  UString ReplaceRange(int32_t start, int32_t length, const UString& text);
  UString GetSelectedText() const;

  // --- Word positions ---
  int32_t WordStartBefore(int32_t position) const;
  int32_t NextWordPosition(int32_t position) const;
  // The boundary nearest to the control's x (ties to the left), clamped.
  int32_t PositionAtX(int32_t x);
  void ScrollToCaret();

  // --- Undo ---
  TEditTextUndo* Undo() const noexcept { return fUndo.Get(); }
  // Releases the previous undo object.
  void SetUndo(TRef<TEditTextUndo> undo);
  // False on a read-only edit, without an undo object or step.
  bool UndoStep(bool redo);

  // --- Context menu ---
  // At a point in screen pixels, where the menu services place pop-ups;
  // false without window or menu services.
  bool ShowContextMenu(TPoint point);
  bool IsCommandEnabled(int32_t command);
  // A command of the menu; nothing while it is not enabled.
  void RunCommand(int32_t command);

  // --- State for the platform and tests ---
  TEditInputClient* InputClient() const noexcept { return fInputClient.Get(); }
  TTextStore* Store() const noexcept { return fStore.Get(); }
  const TCaretReport& CaretReport() const noexcept { return fCaretReport; }
  int32_t Scroll() const noexcept { return fScroll; }
  int32_t CaretX() const noexcept { return fCaretX; }
  bool CaretShown() const noexcept { return fCaretShown; }
  int32_t BlinkRequests() const noexcept { return fBlinkRequests; }
  TColor CaretBaseColor() const noexcept { return fCaretBaseColor; }
  // The area every text drawing is clipped to: the control grown by half
  // a caret width on both sides.
  TRect TextPaintRect();

private:
  // False when the selection is the same already.
  bool StoreSelection(int32_t caret, int32_t anchor);
  void StartBlink();
  void StopBlink();
  void UpdateBaseline();
  void TakeParentFont();
  void KeyDown(TKeyboardData* key);
  void CharKey(TKeyboardData* key);
  bool DeleteKey(uint16_t key, uint8_t modifiers);
  bool NavigationKey(uint16_t key, uint8_t modifiers);
  void DeleteRange(int32_t caret, int32_t anchor);
  void CopySelection();
  void PasteClipboard();
  void ReportCaret(bool focused);
  void TellInputClient();
  void DrawTextIn(TDrawSurface* surface, int32_t x0, const TRect& clip);
  // The font's line height, or the control's height when it has none.
  int32_t LineHeight() const;
  // Where the unscrolled text starts: 0, or the centring margin.
  int32_t TextLeft();

  TRef<TTextStore> fStore;
  int32_t fAnchor = 0;
  int32_t fCaret = 0;
  TRef<TEditInputClient> fInputClient;
  bool fCaretShown = false;
  bool fLastFocused = false;
  int64_t fBlinkStart = 0;
  int32_t fScroll = 0;
  int32_t fCaretX = 0;
  TColor fCaretBaseColor = 0;
  TRef<TEditTextUndo> fUndo;
  bool fReadOnly = false;
  uint8_t fAlignment = kEditAlignLeft;
  bool fDragSuppressed = false;
  char16_t fPasswordChar = 0;
  TCaretReport fCaretReport;
  int32_t fBlinkRequests = 0;
  bool fTickRequested = false;
};

// A new edit on the frame (made by the parent's NewChildFrame), named; the
// caller gets the birth reference.
TFrameEditText* NewFrameEditText(TDrawFrame* frame, const TByteString& name);

// The hit test of every edit kind: the point decides, and a wheel event
// needs the focus as well. So a focused edit takes the wheel only under the
// pointer (elsewhere the list it sits in scrolls) and never a gesture that
// another control claimed.
int32_t EditMouseHitTest(TFrameControl* edit, kxDrawFrameUtils::TMouseData* mouse);

// The edit as the platform's input method sees it.
class TEditInputClient : public TTextInputClient {
public:
  explicit TEditInputClient(TFrameEditText* edit) noexcept : fEdit(edit) {}

  // The bookkeeping of the base, then the edit's selection (caret = End).
  bool SetSelection(TTextRange range) override;
  // False (and nothing changes) on a read-only edit.
  bool ReplaceText(const UString& text, int32_t start, int32_t length) override;
  // The caret's line in window coordinates, from the caret report.
  TRect InputRect() override;
  UString GetSubText(int32_t start, int32_t length) const;
  int32_t GetTextLength() const;

  void Detach() noexcept { fEdit = nullptr; }

private:
  TFrameEditText* fEdit;  // not owned; nil once the edit went
};

// The undo interface of the edit: told before every replacement and
// selection change, and asked to apply steps.
class TEditTextUndo : public TRefObject {
public:
  explicit TEditTextUndo(TFrameEditText* edit) noexcept : fEdit(edit) {}
  // False cancels the replacement.
  virtual bool BeforeReplace(const UString& newText) = 0;
  virtual void SelectionChanging(int32_t newCaret, int32_t newAnchor) = 0;
  // One step back (false) or forward (true); true when one was applied.
  virtual bool Apply(bool redo) = 0;
  virtual bool CanApply(bool redo) = 0;

  TFrameEditText* Edit() const noexcept { return fEdit; }
  void Detach() noexcept { fEdit = nullptr; }

protected:
  TFrameEditText* fEdit;  // not owned
};

// Grouping states of TStdUndo.
inline constexpr uint8_t kUndoGroupNone = 0;
inline constexpr uint8_t kUndoGroupTyping = 1;
inline constexpr uint8_t kUndoGroupBackspace = 2;

// The unlimited standard history. Consecutive typed characters at the end
// of the previous insertion form one step, so do consecutive Backspaces;
// a caret move by the user between them starts a new step.
class TStdUndo : public TEditTextUndo {
public:
  // |Position| is where the step's range starts; negative when the caret
  // stood at its end. Length is what the range holds now, Text what Apply
  // puts back.
  struct TRecord {
    int32_t Position = 0;
    int32_t Length = 0;
    UString Text;
  };

  using TEditTextUndo::TEditTextUndo;
  bool BeforeReplace(const UString& newText) override;
  void SelectionChanging(int32_t newCaret, int32_t newAnchor) override;
  bool Apply(bool redo) override;
  bool CanApply(bool redo) override;

  int32_t Count() const noexcept { return static_cast<int32_t>(fRecords.size()); }
  int32_t RedoCount() const noexcept { return fRedoCount; }
  uint8_t GroupState() const noexcept { return fGroupState; }
  const TRecord& RecordAt(int32_t index) const { return fRecords[static_cast<std::size_t>(index)]; }

private:
  void DropRedo();

  std::vector<TRecord> fRecords;
  int32_t fRedoCount = 0;
  uint8_t fGroupState = kUndoGroupNone;
  int32_t fApplying = 0;
};

// Delimiters: codes 0-47, 58-64, 91-96 and 123-127; everything else
// (digits, letters, every code from 128 up) belongs to words.
bool IsEditDelimiter(char16_t character) noexcept;

// The shared "EditContextMenu" description; nil outside the unit's life.
TMenuDesc* EditContextMenu() noexcept;
// Pops up a copy of the shared menu at the window point for a text control:
// each command enabled as the control answers, clicks reported to the
// control under the tag. False when the control's window has no menus.
using TEditCommandEnabled = TMethod<bool(int32_t command)>;
bool PopupEditContextMenu(TFrameControl* control, TPoint windowPoint, TEditCommandEnabled enabled, int32_t tag);
void InitializeStdFrameEdit();
void FinalizeStdFrameEdit();

}  // namespace tamrel
