// The property grid of every dialog and panel: a vertical stack of lines,
// each holding property cells in the columns of a numbered line format.
// A property owns one editor control (and maybe a caption) and reads and
// writes its value as text; a property named with an option path is loaded,
// saved and compared by an option store in one walk (the list implements
// the store's walker interfaces).
//
// Control tree: the list holds the content panel (moved vertically to
// scroll) and the vertical scroll bar, made on first need and shown only
// while the content is higher than the list. Lines are children of the
// content panel, properties of their line, editors of their property. Lines
// and properties never take the mouse themselves, so clicks and wheel turns
// on their empty parts reach the content panel; editors are built with the
// wheel counter lowered, so the wheel scrolls the list even over them.
//
// Main thread only. Bad indexes are ignored or answer nil or false.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "controls/media/kxFadeKeywords.h"
#include "core/base/Hooks.h"
#include "core/text/kxByteStringLists.h"
#include "formats/options/OptionsList.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameScrollBar.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

class TFrameCaption;
class TFrameOptionsList;
class TOptionsLine;
class TOptionsProp;

// The divider colour of group headers (the converter window sets its own).
extern TColor OptionsDividerColor;
inline constexpr TColor kDefaultOptionsDividerColor = 0xFFD5DFE5u;

// (draw frame) -> a new property on it, with its birth reference.
using TOptionsPropFactory = TOptionsProp* (*)(TDrawFrame* frame);

// (line) -> the rectangle, in content coordinates, that scrolling the line
// into view must show instead of the line's bounds.
using TLineBoundsProc = TMethod<TRect(TOptionsLine* line)>;

// What a ForEachProp callback may change: Stop ends the walk.
struct TForEachPropContext {
  int32_t LineIndex = 0;
  int32_t PropIndex = 0;
  bool Stop = false;
};
using TForEachPropProc = TMethod<void(TOptionsProp* prop, TForEachPropContext& context)>;

// The column positions of one line format, in pixels right of the list's
// left margin.
class TOptionsLineFormat : public TRefObject {
public:
  void Clear() noexcept { fColumns.clear(); }
  // Answers the new column's index.
  int32_t AddColumn(int32_t x);
  // Appends the first n values (all of them when n is larger); answers the
  // last index used.
  int32_t AddColumns(std::span<const int32_t> values, int32_t n);
  // Writes the values from column start on, growing the format as needed.
  void SetColumns(std::span<const int32_t> values, int32_t start);
  void Assign(const TOptionsLineFormat& other);

  int32_t Count() const noexcept { return static_cast<int32_t>(fColumns.size()); }
  int32_t Column(int32_t index) const noexcept;
  // Each column's position is lowered to the smallest of the later ones.
  bool Ordered = false;

private:
  std::vector<int32_t> fColumns;
};

// One property cell: its editor control, caption and extra control, its
// margins inside the column, and its value as text.
class TOptionsProp : public TFrameControl, public IOptionsProp {
public:
  explicit TOptionsProp(TDrawFrame* frame);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Resized() override;
  // Only the children take the mouse.
  bool ContainsPoint(int32_t, int32_t) override { return false; }
  // The editor's own preferred size; without editor the property's size.
  int32_t GetWidth() override;
  int32_t GetHeight() override;

  // --- The property's own operations. ---
  // Gives the current value text and, with write, applies newText.
  virtual void AccessValue(UString& value, const UString& newText, bool write);
  virtual UString GetCaption();
  // The caption without its "&" marks ("&&" keeps one).
  virtual void SetCaption(const UString& text);
  // Looks the name up in Keys (-1 when absent) and calls SetParamById.
  virtual bool SetParam(const UString& name, const TByteString& value);
  virtual bool SetParamById(int32_t id, const TByteString& value);
  // One key of a descriptor; answers whether it was accepted.
  virtual bool ApplyParam(int32_t id, const TByteString& value);
  virtual bool HasValue();

  // --- The walker's view (IOptionsProp). ---
  UString GetNameText() override;
  // With Items, an editor value that indexes them gives that item's text.
  UString GetValue() override;
  // A text equal to an item (ignoring case) writes the item's index.
  void SetValue(const UString& text) override;
  bool HoldsValue() override { return HasValue(); }

  int32_t GetIntValue();
  bool GetBoolValue();
  void SetIntValue(int32_t value);
  void SetBoolValue(bool value);

  // The property follows the editor's event 1 (radio groups).
  void SetControls(TFrameControl* control, TFrameCaption* caption);
  void SetExtra(TFrameControl* extra) noexcept { fExtra = extra; }
  void SetName(const TByteString& name) { SetNameText(name); }
  void SetControlName(const TByteString& name);
  void SetItems(const UString& commaText);

  TOptionsLine* Line() const noexcept { return fLine; }
  TFrameControl* Control() const noexcept { return fControl; }
  TFrameCaption* Caption() const noexcept { return fCaption; }
  TFrameControl* Extra() const noexcept { return fExtra; }
  int32_t Group() const noexcept { return fGroup; }
  const TCommaList& Items() const noexcept { return fItems; }
  // The parameter names a descriptor may set.
  TKeywordTable Keys;

  int32_t MarginLeft;
  int32_t MarginTop;
  int32_t MarginRight;
  int32_t MarginBottom;

private:
  friend class TOptionsLine;
  void UncheckGroupRadios();

  TOptionsLine* fLine = nullptr;
  TFrameControl* fControl = nullptr;  // children of the property
  TFrameCaption* fCaption = nullptr;
  TFrameControl* fExtra = nullptr;
  int32_t fGroup = 0;
  TCommaList fItems;
};

// (out value, editor, new text, write).
using TOptionsValueAccessor =
    TMethod<void(UString& value, TFrameControl* control, const UString& newText, bool write)>;

// A property whose value goes through an accessor on its editor.
class TOptionsPropProxy : public TOptionsProp {
public:
  using TOptionsProp::TOptionsProp;
  void AccessValue(UString& value, const UString& newText, bool write) override;
  bool HasValue() override { return static_cast<bool>(ValueAccessor); }

  TOptionsValueAccessor ValueAccessor;
};

// One line of a list: its properties in columns.
class TOptionsLine : public TFramePanel, public IOptionsLine {
public:
  TOptionsLine(TDrawFrame* frame, TFrameOptionsList* list);
  void Cleanup() override;
  // Clicks and wheel turns on empty parts reach the content panel.
  bool ContainsPoint(int32_t, int32_t) override { return false; }
  // Runs a pending show or hide once its time has come.
  void FrameTick() override;

  // --- IOptionsLine. ---
  int32_t PropCount() override { return static_cast<int32_t>(fProps.size()); }
  IOptionsProp* PropAt(int32_t index) override { return Prop(index); }

  TOptionsProp* Prop(int32_t index) const noexcept;
  TOptionsProp* AddProp(TOptionsPropFactory factory, std::optional<UString> caption = std::nullopt,
                        std::optional<UString> value = std::nullopt);
  // 0 <= index <= count, else nil without calling the factory.
  TOptionsProp* InsertProp(int32_t index, TOptionsPropFactory factory, std::optional<UString> caption = std::nullopt,
                           std::optional<UString> value = std::nullopt);
  TFrameControl* GetPropControl(int32_t index) const noexcept;
  bool DeleteProp(int32_t index, bool relayout);

  // Where column i begins, right of the list's left margin.
  int32_t GetColumnX(int32_t i);
  void Relayout();
  void ScrollIntoView();

  TFrameOptionsList* List() const noexcept { return fList; }
  int32_t Index() const noexcept { return fIndex; }
  int32_t FormatIndex() const noexcept { return fFormatIndex; }
  void SetFormatIndex(int32_t index) noexcept { fFormatIndex = index; }
  int32_t Group() const noexcept { return fGroup; }
  // A show or hide of ShowLinesAnimated is waiting for its time.
  bool RevealPending() const noexcept { return fRevealPending; }

  TLineBoundsProc BoundsCallback;

private:
  friend class TFrameOptionsList;
  friend class TOptionsProp;
  void StartReveal(uint32_t now, uint32_t delay, bool show);
  void RevealStep();

  TFrameOptionsList* fList;  // nil once detached
  int32_t fIndex = -1;
  std::vector<TOptionsProp*> fProps;  // children of the line
  uint32_t fRevealStart = 0;
  uint32_t fRevealDelay = 0;
  bool fRevealShow = false;
  bool fRevealPending = false;
  int32_t fFormatIndex = 0;
  int32_t fGroup = 0;
};

class TFrameOptionsList : public TFormComponent, public IFrameOptionsList {
public:
  using TFormComponent::TFormComponent;
  void Init() override;
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void Resized() override;
  void FocusEnterLeave(bool entering) override;
  // Inside the content panel once it exists.
  TDrawFrame* NewChildFrame() override;

  // --- IFrameOptionsList. ---
  int32_t LineCount() override { return static_cast<int32_t>(fLines.size()); }
  IOptionsLine* LineAt(int32_t index) override { return Line(index); }

  TOptionsLine* Line(int32_t index) const noexcept;
  // Made empty on first use; nil for a negative index.
  TOptionsLineFormat* GetLineFormat(int32_t index);

  TOptionsLine* AddLine(int32_t formatIndex);
  TOptionsLine* AddLineOnFrame(TDrawFrame* frame, int32_t formatIndex);
  // Before line index, or at the end when index is not below the count.
  TOptionsLine* InsertLine(int32_t index, int32_t formatIndex);
  TOptionsLine* InsertLineOnFrame(TDrawFrame* frame, int32_t index, int32_t formatIndex);
  // A new group with a header line.
  TOptionsLine* AddGroup(const UString& caption, int32_t formatIndex);
  TOptionsLine* AddColoredGroup(const UString& caption, TColor color, int32_t formatIndex);
  // Appends a line of format 0 to an empty list.
  TOptionsLine* GetLastLine();
  // Frees the clamped range without realigning; new lines continue the
  // group of the last line freed or moved.
  void DeleteLines(int32_t first, int32_t last);
  int32_t GetGroupStart(const TOptionsLine* line) const;
  int32_t GetGroupEnd(const TOptionsLine* line) const;
  void ShowLines(int32_t first, int32_t last, bool show);
  // Shows (from the last line back) or hides (from the first on) one line
  // per duration / n ms on frame ticks; 0 ms at once.
  void ShowLinesAnimated(int32_t first, int32_t last, bool show, uint32_t duration);
  // False when the walk was stopped or there is no callback.
  bool ForEachProp(TForEachPropProc callback, bool onlyWithValue);
  TFrameControl* FindControl(const TByteString& name);
  TOptionsLine* GetFocusedLine() const;
  void SetClipping(bool on);
  // Lays the lines out again from fromIndex and shows or hides the bar;
  // answers the content height.
  int32_t Realign(int32_t fromIndex);
  // Width without margins and visible bar; height of the content inside its
  // margins.
  TPoint GetClientSize() const;
  // How many pixels the most cut caption of the lines (hidden ones too)
  // lacks at the last layout; 0 when every caption shows whole. A dialog
  // sized by its layout widens by it, so no translation is cut.
  int32_t CaptionShortfall() const;
  // In content coordinates.
  void ScrollRectIntoView(const TRect& rect);
  void ScrollControlIntoView(TFrameControl* control);

  TFramePanel* Content() const noexcept { return fContent; }
  TFrameScrollBar* ScrollBar() const noexcept { return fScrollBar; }
  bool ScrollBarVisible() const noexcept;
  int32_t GroupCounter() const noexcept { return fGroupCounter; }
  TColor BackgroundColor() const noexcept { return fBackgroundColor; }
  void SetBackgroundColor(TColor color);
  bool Clip() const noexcept { return fClip; }

  // A left click on empty space takes the focus from the editors.
  bool ClickTakesFocus = true;
  // Unset: the global scroll-bar factory.
  TScrollBarFactory ScrollBarMaker;
  // The list never shows a bar; the content panel simply grows.
  bool NoScrollBar = false;
  int32_t MarginLeft = 0;
  int32_t MarginTop = 0;
  int32_t MarginRight = 0;
  int32_t MarginBottom = 0;

private:
  friend class TOptionsLine;
  friend class TOptionsProp;
  int32_t LineCountConst() const noexcept { return static_cast<int32_t>(fLines.size()); }
  int32_t LayoutLines(int32_t from);
  int32_t BarWidth() const noexcept;
  void SetScrollBarVisible(bool show);
  void UpdateScrollBar();
  void ScrollBarMoved();
  void MouseWheel(kxDrawFrameUtils::TMouseData* mouse);
  void ContentMouse(kxDrawFrameUtils::TMouseData* mouse);
  void MoveContentTo(int32_t y);
  void Renumber(int32_t from);

  std::vector<TOptionsLine*> fLines;  // children of the content panel
  int32_t fGroupCounter = 0;
  TFramePanel* fContent = nullptr;
  TFrameScrollBar* fScrollBar = nullptr;
  std::vector<TRef<TOptionsLineFormat>> fFormats;
  bool fClip = false;
  TColor fBackgroundColor = 0;
};

// A list filling its owner.
TRef<TFrameOptionsList> NewFrameOptionsList(TFrameControl* owner);

// The factories of this unit.
// A caption in the header font with a divider line to its right.
TOptionsProp* NewGroupHeaderProp(TDrawFrame* frame);
// Nothing to show: 0 wide, 8 pixels high.
TOptionsProp* NewSpacerProp(TDrawFrame* frame);
// A caption in the text font that neither reacts to the mouse nor stops clicks.
TOptionsProp* NewLabelProp(TDrawFrame* frame);
// The label's caption as control and caption of prop (a disabled,
// pass-through hyperlink caption in the text font).
TFrameCaption* AddLabelCaption(TOptionsProp* prop);

// Puts the control vertically midway between two points, keeping its x.
void CenterBetween(TFrameControl* control, TPoint top, TPoint bottom);
// Puts the control's right edge at x, keeping its y.
void AlignRightTo(TFrameControl* control, int32_t x);

}  // namespace tamrel
