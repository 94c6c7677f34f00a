// The multi-line text editor and its paragraph layout.
//
// TFrameMultiline is one paragraph: its text is split into runs of one
// bidirectional class, each with a text element of its own, and the runs
// are broken into lines at space runs to fit the control's width. Painting
// and measuring use the cached elements; only text changes rebuild runs.
// It also serves alone as a wrapped multi-line label.
//
// TFrameMemo keeps one paragraph per line of its text in a scroll box and
// numbers its text with flat offsets in which every paragraph break counts
// one unit. TFrameMemoCaret draws the blinking caret and turns keys and
// mouse events into selections and edits; TTextMemoInputClient carries the
// platform's text input in flat offsets; TMemoUndo keeps the history.
//
// Modifier bits are the key record's: Ctrl plays Command, Alt plays Option.
// Main thread only.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "controls/edit/kxStdFrameEdit.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "text/bidi/kxBiDiUtils.h"
#include "text/elements/kxTextElement.h"
#include "ui/controls/kxFrameControls.h"
#include "ui/input/kxTextInputClient.h"

namespace tamrel {

class TFrameBorder;
class TFrameMemo;
class TFrameMemoCaret;
class TFrameScrollBox;
class TMemoUndo;
class TTextMemoInputClient;

// Events of the memo beyond the control's own.
inline constexpr int32_t kMemoFontChanged = 101;
inline constexpr int32_t kMemoCaretMoved = 102;
// The tag the memo subscribes to its context-menu copy with.
inline constexpr int32_t kMemoMenuTag = 116;
inline constexpr int32_t kMemoBlinkPeriodMs = 500;
inline constexpr int32_t kMemoClickIntervalMs = 500;

// Alignment codes of hit testing.
inline constexpr uint8_t kMemoAlignCentre = 0;
inline constexpr uint8_t kMemoAlignLeft = 1;
inline constexpr uint8_t kMemoAlignRight = 2;

// --- One paragraph ---

class TFrameMultiline : public TFrameControl {
public:
  struct TRunRecord {
    TRun Bidi{};           // as split, then as resolved
    int32_t Width = 0;     // pixels
    int32_t Start = 1;     // 1-based in the text
    int32_t Length = 0;    // characters
    uint8_t Category = 0;  // of the first character
  };
  struct TLineRecord {
    int32_t Start = 1;  // 1-based text position of the first character
    int32_t Run = 0;
    int32_t Offset = 0;  // characters into that run
    int32_t Width = 0;
    // The part of each run the line touches, in run order.
    std::vector<int32_t> PieceWidths;
  };
  // One piece of a line: the characters [From, To) of run Run, at X.
  struct TPiece {
    int32_t Run = 0;
    int32_t From = 0;
    int32_t To = 0;
    int32_t X = 0;
    int32_t Width = 0;
  };
  struct THit {
    bool Found = false;
    int32_t Position = 0;  // 0-based
    bool AtWrap = false;
  };

  // The font is the styles' "txt"/"def" font; alignment left.
  explicit TFrameMultiline(TDrawFrame* frame);
  void Cleanup() override;

  void Paint(TDrawSurface* surface) override;
  void GetPaintRect(TRect& rect) override;
  void Resized() override;
  void GetFontParams(TFontParams& font) override { font = fFont; }
  // Mouse events fall through to the memo.
  bool ContainsPoint(int32_t, int32_t) override { return false; }
  // The unwrapped width: all runs side by side.
  int32_t GetWidth() override;
  int32_t GetHeight() override { return GetHeight(Width()); }
  // The height the paragraph needs at that width; counts lines afresh for
  // a width other than the current one without touching the stored lines.
  int32_t GetHeight(int32_t width);

  const UString& Text() const noexcept { return fText; }
  void SetText(const UString& text);
  int32_t GetTextLength() const noexcept { return static_cast<int32_t>(fText.size()); }
  // 1-based; start clamped to 1..length + 1, end to start + count.
  void SetSelection(int32_t start, int32_t count);
  // Both ends directly (the memo's paragraph selections); 1-based.
  void SetSelectionEnds(int32_t start, int32_t end);
  int32_t SelectionStart() const noexcept { return fSelStart; }
  int32_t SelectionEnd() const noexcept { return fSelEnd; }
  UString GetSelectedText() const;
  // Answers the replaced text; the selection ends after the new text.
  UString ReplaceSelection(const UString& text);
  // Text edits of the memo: no selection bookkeeping, one relayout each.
  // ReplaceText answers the characters [from0, to0) it replaced.
  UString ReplaceText(int32_t from0, int32_t to0, const UString& text);
  void InsertText(int32_t position0, const UString& text) { ReplaceText(position0, position0, text); }
  UString DeleteText(int32_t from0, int32_t to0) { return ReplaceText(from0, to0, UString()); }
  void SetFont(const TFontParams& font);
  const TFontParams& Font() const noexcept { return fFont; }
  void SetWordWrap(bool flag);
  bool WordWrap() const noexcept { return fWordWrap; }
  void SetRightToLeft(bool flag);
  void SetAlignment(uint8_t code);
  uint8_t Alignment() const noexcept { return fAlignment; }
  int32_t GetLineHeight();

  // In paragraph coordinates; empty for positions outside the text.
  TRect GetCaretRect(int32_t position1);
  // The position under a window point.
  THit PositionAtPoint(TPoint windowPoint);
  bool FindRun(int32_t position1, int32_t& run) const;
  // The run after the one holding the position; -1 past the last.
  int32_t RunAfter(int32_t position1) const;
  // The run before the one holding the position (the run before when it
  // is a run start); -1 before the first.
  int32_t RunBefore(int32_t position1) const;
  // The line count for position = length.
  int32_t LineOfPosition(int32_t position0) const;
  bool IsRightToLeftRun(int32_t run) const;

  int32_t RunCount() const noexcept { return static_cast<int32_t>(fRuns.size()); }
  const TRunRecord& RunAt(int32_t index) const { return fRuns[static_cast<std::size_t>(index)]; }
  TTextElement* RunElement(int32_t index) const { return fElements[static_cast<std::size_t>(index)].Get(); }
  int32_t LineCount() const noexcept { return fLineCount; }
  const TLineRecord& LineAt(int32_t index) const { return fLines[static_cast<std::size_t>(index)]; }
  // The 0-based text position after the line's last character.
  int32_t LineEnd(int32_t line) const;
  // The line's pieces in visual order, x from 0.
  std::vector<TPiece> VisualPieces(int32_t line);
  // How many times the lines were computed (layout tests and benchmarks).
  int32_t WrapCount() const noexcept { return fWrapCount; }

private:
  // A place between characters: run index and characters into it.
  struct TSpot {
    int32_t Run = 0;
    int32_t Offset = 0;
  };
  void OnRun(int32_t start, int32_t count, TRun run);
  // Runs, lines and the selection's clamp after the text changed.
  void TextChanged();
  void BuildRuns();
  void Wrap();
  // The end of the line starting at start and its width.
  TSpot FindLineBreak(TSpot start, int32_t available, int32_t& width);
  // Width of characters [from, to) of a run, from the element's prefixes.
  int32_t PartWidth(int32_t run, int32_t from, int32_t to);
  int32_t FitCount(int32_t run, int32_t from, int32_t room);
  TSpot LineEndSpot(int32_t line) const;
  int32_t LineStartX(int32_t lineWidth) const;
  void DrawPiece(TDrawSurface* surface, const TPiece& piece, int32_t top, int32_t height);

  UString fText;
  TFontParams fFont;
  int32_t fWrappedWidth = 0;
  int32_t fSelStart = 1;
  int32_t fSelEnd = 1;
  std::vector<TRunRecord> fRuns;
  TDynRunArray fBidi;  // the runs' classes and levels, for reordering
  std::vector<TRef<TTextElement>> fElements;
  std::vector<TLineRecord> fLines;  // records kept when the count shrinks
  int32_t fLineCount = 0;
  bool fWordWrap = false;
  bool fRightToLeft = false;
  uint8_t fAlignment = kMemoAlignLeft;
  int32_t fLineHeight = -1;
  int32_t fWrapCount = 0;
};

// --- The memo ---

// A place in the memo: paragraph index and character position 0..length.
struct TMemoPosition {
  int32_t Paragraph = 0;
  int32_t Char = 0;
};
constexpr bool operator==(const TMemoPosition& a, const TMemoPosition& b) noexcept {
  return a.Paragraph == b.Paragraph && a.Char == b.Char;
}
constexpr bool operator<(const TMemoPosition& a, const TMemoPosition& b) noexcept {
  return a.Paragraph < b.Paragraph || (a.Paragraph == b.Paragraph && a.Char < b.Char);
}

// The content control: paints nothing and lets the mouse through.
class TTrasparent : public TFrameControl {
public:
  using TFrameControl::TFrameControl;
  bool ContainsPoint(int32_t, int32_t) override { return false; }
};

class TFrameMemo : public TFrameControl {
public:
  explicit TFrameMemo(TDrawFrame* frame);
  void Cleanup() override;

  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  // The edits' common hit test, EditMouseHitTest.
  int32_t MouseHitTest(kxDrawFrameUtils::TMouseData* mouse) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void Resized() override;
  void FocusStateChanged() override;
  // Lays out and fires event 1 unless an update hold defers it.
  void Changed(TRefObject* data) override;
  void KeyToFocused(TKeyboardData* key) override;
  void KeyBubble(TKeyboardData* key) override;
  void GetFontParams(TFontParams& font) override { font = fFont; }

  // --- Text ---
  // All paragraphs joined with CR LF.
  UString GetText();
  int32_t GetParagraphCount();
  UString GetParagraphText(int32_t index);
  TFrameMultiline* Paragraph(int32_t index);
  UString GetSelectedText();
  // Answers the replaced text.
  UString ReplaceSelection(const UString& text);
  // A new paragraph at index 0..count, keeping the selection on its text;
  // into an empty memo (one empty paragraph) the text is simply inserted.
  bool InsertLine(int32_t index, const UString& text);
  bool ReadOnly = false;

  // --- Selection ---
  void SetSelection(TMemoPosition anchor, TMemoPosition caret);
  // The selection a Backspace or Delete makes before it deletes: the undo
  // step in progress goes on.
  void ExtendSelectionKeepingStep(TMemoPosition anchor, TMemoPosition caret);
  void SetCaret(TMemoPosition position) { SetSelection(position, position); }
  void SelectAll();
  // Through the input client; with extend the anchor stays.
  void MoveCaretToFlat(int32_t offset, bool extend);
  TMemoPosition Anchor() const noexcept { return fAnchor; }
  TMemoPosition Caret() const noexcept { return fCaret; }
  bool SelectionEmpty() const noexcept { return fAnchor == fCaret; }
  int32_t FlatOffset(TMemoPosition position);
  TMemoPosition PositionOfFlat(int32_t offset);
  // Characters of all paragraphs plus one per break.
  int32_t FlatLength();

  // --- Look ---
  void SetFont(const TFontParams& font);
  const TFontParams& Font() const noexcept { return fFont; }
  void SetColor(TColor color);
  void SetWordWrap(bool flag);
  bool WordWrap() const noexcept { return fWordWrap; }
  void SetAlignment(uint8_t code);

  // --- Layout and scrolling ---
  void BeginUpdate();
  void EndUpdate();
  int32_t UpdateHold() const noexcept { return fUpdateHold; }
  void Layout();
  void ScrollToPosition(TMemoPosition position);
  void ScrollToCaret() { ScrollToPosition(fCaret); }
  // Scrolls a rectangle of the scrolled area into view with margins.
  void ScrollRectIntoView(const TRect& rect, int32_t mx, int32_t my);
  // The paragraph under a window point, clamped to the first and last.
  TMemoPosition PositionAtPoint(TPoint windowPoint, bool& atWrap);
  int32_t MarginX() const noexcept { return fMarginX; }
  int32_t MarginY() const noexcept { return fMarginY; }

  // --- Context menu ---
  bool ShowContextMenu(TPoint windowPoint);
  bool IsCommandEnabled(int32_t command);
  // Refused while the command is disabled.
  void RunCommand(int32_t command);
  bool UndoStep(bool redo);

  // --- Parts, for the caret, tests and benchmarks ---
  TFrameScrollBox* ScrollBox() const noexcept { return fScrollBox; }
  TTrasparent* Content() const noexcept { return fContent; }
  TFrameMemoCaret* CaretControl() const noexcept { return fCaretControl; }
  TFrameBorder* Border() const noexcept { return fBorder; }
  TTextMemoInputClient* InputClient() const noexcept { return fInputClient.Get(); }
  TMemoUndo* Undo() const noexcept { return fUndo.Get(); }
  int32_t LayoutCount() const noexcept { return fLayoutCount; }
  void CopySelection();
  void PasteClipboard();

private:
  friend class TMemoUndo;
  void EnsureParagraph();
  TFrameMultiline* NewParagraph(int32_t index, const UString& text);
  void RemoveParagraph(int32_t index);
  // Answers the flat length inserted.
  int32_t InsertAt(TMemoPosition position, const UString& text);
  UString DeleteRange(TMemoPosition from, TMemoPosition to);
  TMemoPosition Clamped(TMemoPosition position);
  void UpdateParagraphSelections();
  void TellInputClient();
  void LayoutOnce();
  // Paragraphs from..to need laying out again; from every change of text,
  // paragraph list, font, wrapping or width.
  void MarkForLayout(int32_t from, int32_t to);
  void MarkAllForLayout() { MarkForLayout(0, INT32_MAX); }
  // The flat offset of a paragraph's start (index 0..count); the cached
  // starts stay valid up to the first paragraph that changed.
  int32_t FlatStart(int32_t paragraph);
  void ParagraphTextChanged(int32_t paragraph);

  std::vector<TFrameMultiline*> fParagraphs;  // the content's child list holds them
  TTrasparent* fContent = nullptr;
  TFrameScrollBox* fScrollBox = nullptr;
  int32_t fMarginX = 5;
  int32_t fMarginY = 5;
  TFrameBorder* fBorder = nullptr;
  bool fWordWrap = false;
  TMemoPosition fAnchor;
  TMemoPosition fCaret;
  TFontParams fFont;
  TFrameMemoCaret* fCaretControl = nullptr;
  TRef<TMemoUndo> fUndo;
  uint8_t fAlignment = kMemoAlignLeft;
  int32_t fUpdateHold = 0;
  bool fScrollPending = false;
  TRef<TTextMemoInputClient> fInputClient;
  // Paragraphs whose selection may be set: [first, last].
  int32_t fSelFirst = 0;
  int32_t fSelLast = -1;
  bool fLayingOut = false;
  bool fRelayout = false;
  bool fReplacing = false;
  bool fKeepUndoStep = false;
  int32_t fDirtyFrom = 0;
  int32_t fDirtyTo = INT32_MAX;
  int32_t fLaidOutWrapWidth = -1;
  // The widest paragraph's width; stale when the widest may have narrowed.
  int32_t fWidest = 0;
  bool fWidestStale = true;
  std::vector<int32_t> fFlatStarts;
  int32_t fFlatValid = 0;
  int32_t fLayoutCount = 0;
};

// A new memo on the frame, named; the caller gets the birth reference.
TFrameMemo* NewFrameMemo(TDrawFrame* frame, const TByteString& name);

// --- The caret ---

class TFrameMemoCaret : public TFrameControl {
public:
  TFrameMemoCaret(TDrawFrame* frame, TFrameMemo* memo);
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Moved() override;
  void Paint(TDrawSurface* surface) override;
  void EnabledChanged() override;
  void FrameTick() override;
  bool ContainsPoint(int32_t, int32_t) override { return false; }

  void Forget() noexcept { fMemo = nullptr; }
  void RestartBlink();
  void PlaceCaret();
  void UpdateCaretReport();
  bool Shown() const noexcept { return fShown; }
  const TCaretReport& CaretReport() const noexcept { return fReport; }

  // The target of a caret command from the caret; false when it cannot move.
  bool Target(int32_t command, TMemoPosition& target);

private:
  void HandleKey(TKeyboardData* key);
  bool KeyCommand(TKeyboardData* key);
  void HandleMouse(kxDrawFrameUtils::TMouseData* mouse);
  void Wheel(kxDrawFrameUtils::TMouseData* mouse);
  bool CharLeft(TMemoPosition& p);
  bool CharRight(TMemoPosition& p);
  bool WordLeft(TMemoPosition& p);
  bool WordRight(TMemoPosition& p);
  bool LineStart(TMemoPosition& p);
  bool LineEnd(TMemoPosition& p);
  bool LineMove(TMemoPosition& p, int32_t lines, bool page);
  void SelectRunAt(TPoint windowPoint);
  void DeleteToward(bool backspace, bool word);

  TFrameMemo* fMemo;  // not owned: the memo holds the caret
  int64_t fLastClickTime = -1000000;
  TPoint fLastClickPoint{0, 0};
  int32_t fClickCount = 0;
  int64_t fBlinkStart = 0;
  bool fShown = false;
  bool fTickRequested = false;
  TCaretReport fReport;
};

// --- Text input ---

class TTextMemoInputClient : public TTextInputClient {
public:
  explicit TTextMemoInputClient(TFrameMemo* memo);
  // Bookkeeping, then the memo's selection when the range changed.
  bool SetSelection(TTextRange range) override;
  // False on a read-only memo.
  bool ReplaceText(const UString& text, int32_t start, int32_t length) override;
  TRect InputRect() override;
  UString GetSubText(int32_t start, int32_t length);
  int32_t GetTextLength();
  void Detach() noexcept { fMemo = nullptr; }

private:
  TFrameMemo* fMemo;  // not owned
};

// --- Undo ---

inline constexpr uint8_t kMemoUndoNone = 0;
inline constexpr uint8_t kMemoUndoInsert = 1;
inline constexpr uint8_t kMemoUndoApplied = 2;
inline constexpr uint8_t kMemoUndoDeleteBefore = 3;
inline constexpr uint8_t kMemoUndoDeleteAfter = 4;

class TMemoUndo : public TRefObject {
public:
  struct TRecord {
    TMemoPosition Start;
    TMemoPosition End;
    UString Text;
  };
  explicit TMemoUndo(TFrameMemo* memo);

  void BeforeReplace(const UString& text);
  void AfterReplace();
  void SelectionChanged();
  bool Apply(bool redo);
  bool CanUndo() const noexcept { return !fApplying && fTop > 1; }
  bool CanRedo() const noexcept { return !fApplying && fRedoCount > 0; }
  bool Applying() const noexcept { return fApplying; }
  int32_t Top() const noexcept { return fTop; }
  int32_t RedoCount() const noexcept { return fRedoCount; }
  uint8_t State() const noexcept { return fState; }
  const TRecord& RecordAt(int32_t index) const { return fRecords[static_cast<std::size_t>(index)]; }
  void Detach() noexcept { fMemo = nullptr; }

private:
  std::vector<TRecord> fRecords;  // record 0 is never used
  int32_t fTop = 1;
  int32_t fRedoCount = 0;
  uint8_t fState = kMemoUndoNone;
  bool fApplying = false;
  TFrameMemo* fMemo;  // not owned
};

}  // namespace tamrel
