/*
 * Lays out options dialogs as rows. TFrameOptionsList owns a content panel that stacks
 * TOptionsLine panels vertically, and each line places TOptionsProp controls between column edges
 * taken from a shared, indexed TOptionsLineFormat. Realign and LayoutLines stack the lines, size
 * the content and show a vertical scroll bar that is made on first need; scrolling is done by
 * moving the content panel. Lines and properties hold back pointers (fList, fLine) that either
 * side clears on cleanup, and line indices are renumbered after each insert or removal. A group
 * counter stamps lines and their properties, which marks the ranges for group queries and keeps
 * radio buttons in a group exclusive.
 */
#include "controls/options/kxFrameOptionsList.h"

#include <algorithm>
#include <cmath>

#include "controls/options/kxFrameCaptionUtils.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/base/kpTypes.h"
#include "core/text/kxCaseFolding.h"
#include "core/text/kxStringUtils.h"
#include "core/time/kxClock.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"

namespace tamrel {

// Read only when a group header is made, so changing it later colours only later headers.
TColor OptionsDividerColor = kDefaultOptionsDividerColor;

namespace {

// Moves a counter for a scope and back, also when a factory raises.
class TCounterGuard {
public:
  // The delta is added here and taken back in the destructor, so nested guards stack: two guards
  // of -1 lower the counter by 2 until both scopes end.
  TCounterGuard(int32_t& counter, int32_t delta) noexcept : fCounter(counter), fDelta(delta) { fCounter += fDelta; }
  ~TCounterGuard() { fCounter -= fDelta; }
  TCounterGuard(const TCounterGuard&) = delete;
  TCounterGuard& operator=(const TCounterGuard&) = delete;

private:
  int32_t& fCounter;
  int32_t fDelta;
};

// Design values of the list at 96 DPI.
constexpr double kFirstColumnX = 12;
// One wheel notch and the scroll bar's small step, scaled vertically.
constexpr double kWheelStep = 32;
constexpr double kPropMarginX = 3;
constexpr double kPropMarginY = 4;
constexpr double kGroupHeaderMarginY = 13;
// The spacer is not scaled.
constexpr int32_t kSpacerHeight = 8;

// Clock values are cut to 32 bits; RevealStep compares unsigned differences, which stay correct
// when the value wraps.
uint32_t OptionsListNowMs() { return static_cast<uint32_t>(ClockMs()); }

TByteString NameOf(const char16_t* text) { return TByteString::FromText(text); }

}  // namespace

// --- TOptionsLineFormat ---

int32_t TOptionsLineFormat::AddColumn(int32_t x) {
  fColumns.push_back(x);
  // Returns the index of the column just added.
  return Count() - 1;
}

int32_t TOptionsLineFormat::AddColumns(std::span<const int32_t> values, int32_t n) {
  // At most n values (a negative n counts as 0) and never more than the span holds; the result is
  // the last index, or -1 for a still-empty format.
  const auto take = std::min(values.size(), static_cast<size_t>(std::max(n, 0)));
  fColumns.insert(fColumns.end(), values.begin(), values.begin() + static_cast<std::ptrdiff_t>(take));
  return Count() - 1;
}

void TOptionsLineFormat::SetColumns(std::span<const int32_t> values, int32_t start) {
  // A negative start counts as 0, and the format grows with zero columns as needed. Example: with
  // 2 columns, writing 2 values at start 3 gives 5 columns, with column 2 set to 0.
  start = std::max(start, 0);
  const size_t end = static_cast<size_t>(start) + values.size();
  if (fColumns.size() < end) fColumns.resize(end, 0);
  std::copy(values.begin(), values.end(), fColumns.begin() + start);
}

void TOptionsLineFormat::Assign(const TOptionsLineFormat& other) {
  fColumns = other.fColumns;
  Ordered = other.Ordered;
}

int32_t TOptionsLineFormat::Column(int32_t index) const noexcept {
  // An index out of range reads as 0.
  return index >= 0 && index < Count() ? fColumns[static_cast<size_t>(index)] : 0;
}

// --- TOptionsProp ---

TOptionsProp::TOptionsProp(TDrawFrame* frame)
    : TFrameControl(frame),
      MarginLeft(ScaleX(kPropMarginX)),
      MarginTop(ScaleY(kPropMarginY)),
      MarginRight(ScaleX(kPropMarginX)),
      MarginBottom(ScaleY(kPropMarginY)) {}

void TOptionsProp::Cleanup() {
  // fLine is cleared before the erase, and a line's own Cleanup clears it first, so a property is
  // never erased twice from a vector that is being cleared.
  if (TOptionsLine* line = fLine) {
    fLine = nullptr;
    std::erase(line->fProps, this);
  }
  fControl = nullptr;
  fCaption = nullptr;
  fExtra = nullptr;
  TFrameControl::Cleanup();
}

void TOptionsProp::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameControl::HandleEvent(sender, eventId, data);
  // Only events of the followed control matter here.
  if (!sender || sender != fControl) return;
  if (eventId == kCtlCleanup) {
    // Labels and group headers use one object as control and caption, so both pointers are dropped
    // together.
    if (fCaption == fControl) fCaption = nullptr;
    fControl = nullptr;
  } else if (eventId == kCtlChanged) {
    UncheckGroupRadios();
  }
}

void TOptionsProp::UncheckGroupRadios() {
  auto* radio = dynamic_cast<TFrameRadioButton*>(fControl);
  // Only a checked radio button clears the others. The scan covers every property of every line in
  // the list whose group stamp matches, not only the lines next to it.
  if (!radio || !radio->Checked() || !fLine || !fLine->List()) return;
  TFrameOptionsList* list = fLine->List();
  for (int32_t i = 0; i < list->LineCount(); ++i) {
    TOptionsLine* line = list->Line(i);
    for (int32_t k = 0; k < line->PropCount(); ++k) {
      TOptionsProp* other = line->Prop(k);
      if (other == this || other->fGroup != fGroup) continue;
      if (auto* otherRadio = dynamic_cast<TFrameRadioButton*>(other->fControl)) otherRadio->SetChecked(false);
    }
  }
}

void TOptionsProp::Resized() {
  if (fExtra) {
    // With an extra control (a group header's divider), the caption keeps its preferred width at
    // full height and the extra sits past the margins, centred plus one. Example: with a caption
    // 80 wide, margins 3 and 3, and a divider 1 high in a prop 40 high, the divider starts at x
    // 86, y 20.
    const int32_t captionWidth = fCaption ? fCaption->GetWidth() : 0;
    if (fCaption) fCaption->SetBoundsRect(MakeRect(0, 0, captionWidth, Height()));
    const int32_t x = captionWidth + MarginLeft + MarginRight;
    const int32_t y = (Height() - fExtra->Height()) / 2 + 1;
    // The right edge is at least x, so the extra never gets a negative width.
    fExtra->SetBoundsRect(MakeRect(x, y, std::max(x, Width()), y + fExtra->Height()));
  } else if (fControl) {
    fControl->SetBoundsRect(MakeRect(0, 0, Width(), Height()));
  }
  TFrameControl::Resized();
}

int32_t TOptionsProp::GetWidth() { return fControl ? fControl->GetWidth() : Width(); }
int32_t TOptionsProp::GetHeight() { return fControl ? fControl->GetHeight() : Height(); }

// The base stores nothing: reads give an empty string and writes are dropped. TOptionsPropProxy
// sends both to its accessor.
void TOptionsProp::AccessValue(UString& value, const UString&, bool) { value.clear(); }

UString TOptionsProp::GetCaption() { return fCaption ? fCaption->Text() : UString(); }

void TOptionsProp::SetCaption(const UString& text) {
  if (fCaption) fCaption->SetText(RemoveAmpersands(text));
}

bool TOptionsProp::SetParam(const UString& name, const TByteString& value) {
  // The name maps through the Keys keyword table to an id; the base SetParamById accepts none.
  return SetParamById(KeywordValue(Keys, name), value);
}

bool TOptionsProp::SetParamById(int32_t, const TByteString&) { return false; }
bool TOptionsProp::ApplyParam(int32_t, const TByteString&) { return false; }
bool TOptionsProp::HasValue() { return false; }

UString TOptionsProp::GetNameText() { return Name().ToText(); }

UString TOptionsProp::GetValue() {
  UString value;
  AccessValue(value, UString(), false);
  const int32_t count = fItems.Count();
  int32_t index = 0;
  // With items set, a stored value that parses as an index in range reads back as that item's
  // text. Example: with items "Low,High", a stored "1" gives "High" and a stored "3" gives "3".
  if (count > 0 && TryTextToInt(value, index) == 0 && index >= 0 && index < count) return fItems.ItemText(index);
  return value;
}

void TOptionsProp::SetValue(const UString& text) {
  UString written = text;
  for (int32_t i = 0; i < fItems.Count(); ++i) {
    // The reverse of GetValue: text matching an item, ignoring case, is written as the item's
    // index, so "high" is stored as "1"; other text is stored as it is.
    if (SameTextIgnoreCase(fItems.ItemText(i), text)) {
      written = IntegerToText(i);
      break;
    }
  }
  UString old;
  AccessValue(old, written, true);
}

int32_t TOptionsProp::GetIntValue() {
  UString value;
  AccessValue(value, UString(), false);
  int32_t result = 0;
  // Text that is not a number reads as 0.
  return TryTextToInt(value, result) == 0 ? result : 0;
}

bool TOptionsProp::GetBoolValue() {
  UString value;
  AccessValue(value, UString(), false);
  // Only the exact text "1" is true.
  return value == u"1";
}

void TOptionsProp::SetIntValue(int32_t value) {
  UString old;
  AccessValue(old, IntegerToText(value), true);
}

void TOptionsProp::SetBoolValue(bool value) {
  UString old;
  AccessValue(old, value ? u"1" : u"0", true);
}

void TOptionsProp::SetControls(TFrameControl* control, TFrameCaption* caption) {
  // A replaced control is no longer followed, and a new control is followed for cleanup and
  // changes. Setting the same control again subscribes nothing more; the caption is stored but not
  // followed.
  if (fControl && fControl != control) {
    TFrameControl::GetEvents(fControl)->UnsubscribeAll(this);
  }
  if (control && control != fControl) {
    static constexpr int32_t kFollowed[] = {kCtlCleanup, kCtlChanged};
    TFrameControl::GetEvents(control)->SubscribeTags(kFollowed, this);
  }
  fControl = control;
  fCaption = caption;
}

void TOptionsProp::SetControlName(const TByteString& name) {
  if (fControl) fControl->SetNameText(name);
}

// The text is split at commas into the items used by GetValue and SetValue.
void TOptionsProp::SetItems(const UString& commaText) { fItems.SplitText(commaText, u','); }

void TOptionsPropProxy::AccessValue(UString& value, const UString& newText, bool write) {
  // Without an accessor or a control, reads are empty and writes are dropped.
  if (ValueAccessor && Control())
    ValueAccessor(value, Control(), newText, write);
  else
    value.clear();
}

// --- TOptionsLine ---

TOptionsLine::TOptionsLine(TDrawFrame* frame, TFrameOptionsList* list) : TFramePanel(frame), fList(list) {
  // Lines pass the wheel on, so the list can scroll from anywhere over them.
  SetAcceptsWheel(false);
}

void TOptionsLine::Cleanup() {
  // Properties are detached before the vector is cleared, so their own Cleanup leaves it alone.
  // The line then leaves the list's vector, and every line after it gets its index again.
  for (TOptionsProp* prop : fProps) prop->fLine = nullptr;
  fProps.clear();
  if (TFrameOptionsList* list = fList) {
    fList = nullptr;
    const auto it = std::find(list->fLines.begin(), list->fLines.end(), this);
    if (it != list->fLines.end()) {
      const auto from = static_cast<int32_t>(it - list->fLines.begin());
      list->fLines.erase(it);
      list->Renumber(from);
    }
  }
  TFramePanel::Cleanup();
}

void TOptionsLine::FrameTick() {
  // Frame ticks drive the delayed show or hide started by StartReveal.
  RevealStep();
  TFramePanel::FrameTick();
}

TOptionsProp* TOptionsLine::Prop(int32_t index) const noexcept {
  return index >= 0 && index < static_cast<int32_t>(fProps.size()) ? fProps[static_cast<size_t>(index)] : nullptr;
}

TOptionsProp* TOptionsLine::AddProp(TOptionsPropFactory factory, std::optional<UString> caption,
                                    std::optional<UString> value) {
  return InsertProp(PropCount(), factory, std::move(caption), std::move(value));
}

TOptionsProp* TOptionsLine::InsertProp(int32_t index, TOptionsPropFactory factory, std::optional<UString> caption,
                                       std::optional<UString> value) {
  // index may equal PropCount, which appends.
  if (index < 0 || index > PropCount() || !factory) return nullptr;
  TRef<TOptionsProp> prop;
  {
    // Everything the factory builds lets the wheel through to the list.
    TCounterGuard noWheel(DefaultAcceptsWheel, -1);
    // The guard lowers DefaultAcceptsWheel only while the factory runs.
    prop = TRef<TOptionsProp>::Adopt(factory(NewChildFrame()));
  }
  if (!prop) return nullptr;
  // Caption and value are applied before the property joins the line, so the relayout below
  // measures the final text.
  if (caption) prop->SetCaption(*caption);
  if (value) prop->SetValue(*value);
  fProps.insert(fProps.begin() + index, prop.Get());
  prop->fLine = this;
  // The property takes the line's group stamp, which UncheckGroupRadios compares.
  prop->fGroup = fGroup;
  Relayout();
  // The line's child list holds the property.
  return prop.Get();
}

TFrameControl* TOptionsLine::GetPropControl(int32_t index) const noexcept {
  TOptionsProp* prop = Prop(index);
  return prop ? prop->Control() : nullptr;
}

bool TOptionsLine::DeleteProp(int32_t index, bool relayout) {
  TOptionsProp* prop = Prop(index);
  if (!prop) return false;
  const int32_t oldHeight = Height();
  fProps.erase(fProps.begin() + index);
  prop->fLine = nullptr;
  // Reset releases the reference that removal returned.
  RemoveChildAt(prop->IndexInParent()).Reset();
  if (relayout) {
    Relayout();
    // Lines above are not affected, so the list realigns from the next line, and only when this
    // line's height changed.
    if (fList && Height() != oldHeight) fList->Realign(fIndex + 1);
  }
  return true;
}

int32_t TOptionsLine::GetColumnX(int32_t i) {
  if (!fList) return 0;
  const int32_t clientWidth = fList->GetClientSize().X;
  const TOptionsLineFormat* format =
      fFormatIndex >= 0 && fFormatIndex < static_cast<int32_t>(fList->fFormats.size())
          ? fList->fFormats[static_cast<size_t>(fFormatIndex)].Get()
          : nullptr;
  // With no format or an index past its columns, edge 0 is the left end and every other edge is
  // the client width, so a property past the last column stretches to the right side.
  if (!format || i < 0 || i >= format->Count()) return i <= 0 ? 0 : clientWidth;
  int32_t x = std::min(format->Column(i), clientWidth);
  // An ordered format never lets an edge pass a later one. Example: with columns {12, 200, 150}
  // and a client width of 400, edge 1 is 150.
  if (format->Ordered)
    for (int32_t j = i + 1; j < format->Count(); ++j) x = std::min(x, format->Column(j));
  return x;
}

void TOptionsLine::Relayout() {
  const int32_t count = PropCount();
  // count + 1 edges: property k lies between edge k and edge k + 1, less its margins. Example:
  // format 0's single column 12 and a client width of 300 give edges 12 and 300, so a property
  // with margins 3 and 3 is 282 wide.
  std::vector<int32_t> columns(static_cast<size_t>(count) + 1);
  for (int32_t k = 0; k <= count; ++k) columns[static_cast<size_t>(k)] = GetColumnX(k);
  const int32_t listMargin = fList ? fList->MarginLeft : 0;
  int32_t lineHeight = 0;
  int32_t rightEdge = 0;
  for (int32_t k = 0; k < count; ++k) {
    TOptionsProp* prop = fProps[static_cast<size_t>(k)];
    const int32_t width =
        columns[static_cast<size_t>(k) + 1] - columns[static_cast<size_t>(k)] - prop->MarginLeft - prop->MarginRight;
    // The first resize hands the new width to the control through Resized, so GetHeight on the
    // next line is measured at that width.
    prop->SetSize(width, prop->Height());
    prop->SetSize(width, prop->GetHeight());
    lineHeight = std::max(lineHeight, prop->MarginTop + prop->Height() + prop->MarginBottom);
    rightEdge = std::max(rightEdge, listMargin + columns[static_cast<size_t>(k)] + prop->MarginLeft + prop->Width() +
                                        prop->MarginRight);
  }
  // Inside a list, the line spans the list's width less the scroll bar; detached, it spans its
  // rightmost property.
  if (fList)
    SetSize(fList->Width() - fList->BarWidth(), lineHeight);
  else
    SetSize(rightEdge, lineHeight);
  for (int32_t k = 0; k < count; ++k) {
    TOptionsProp* prop = fProps[static_cast<size_t>(k)];
    const int32_t x = listMargin + columns[static_cast<size_t>(k)] + prop->MarginLeft;
    // The margin box of each property is centred in the line's height.
    const int32_t y = (lineHeight - (prop->MarginTop + prop->MarginBottom + prop->Height())) / 2 + prop->MarginTop;
    prop->SetPosition(x, y);
  }
}

void TOptionsLine::ScrollIntoView() {
  // Nothing scrolls while the bar is hidden; BoundsCallback may supply another rectangle than the
  // line's bounds.
  if (!fList || !fList->ScrollBarVisible()) return;
  fList->ScrollRectIntoView(BoundsCallback ? BoundsCallback(this) : GetBounds());
}

void TOptionsLine::StartReveal(uint32_t now, uint32_t delay, bool show) {
  fRevealStart = now;
  fRevealDelay = delay;
  fRevealShow = show;
  fRevealPending = true;
  RequestFrameTick();
}

void TOptionsLine::RevealStep() {
  if (!fRevealPending) return;
  if (OptionsListNowMs() - fRevealStart > fRevealDelay) {
    fRevealPending = false;
    SetVisible(fRevealShow);
    if (fList) fList->Realign(0);
  } else {
    RequestFrameTick();
  }
}

// --- TFrameOptionsList ---

TRef<TFrameOptionsList> NewFrameOptionsList(TFrameControl* owner) {
  return TFormComponent::Create<TFrameOptionsList>(owner, true, true, false);
}

void TFrameOptionsList::Init() {
  fBackgroundColor = 0;
  ClickTakesFocus = true;
  // The qualified call makes the panel a direct child of the list, not of the content panel.
  fContent = NewFramePanel(TFrameControl::NewChildFrame(), NameOf(u"content"));
  // The list's child list holds the panel.
  TRefObject::DropReference(fContent);
  fContent->SetColor(fBackgroundColor);
  // Clicks on free content space reach the panel, which ContentMouse turns into focus.
  fContent->HitMode = kPanelHitRect;
  static constexpr int32_t kFollowed[] = {kCtlMouseEvent, kCtlFocusChangeEnd, kCtlCleanup};
  TFrameControl::GetEvents(fContent)->SubscribeTags(kFollowed, this);
  // Format 0 starts with one ordered column at 12 scaled units, so a single property on such a
  // line fills from there to the right edge.
  TOptionsLineFormat* first = GetLineFormat(0);
  first->AddColumn(ScaleX(kFirstColumnX));
  first->Ordered = true;
  Realign(0);
}

void TFrameOptionsList::Cleanup() {
  // Lines are detached before the base cleanup destroys them, so their Cleanup does not edit
  // fLines while the list goes away; formats are released last.
  for (TOptionsLine* line : fLines) line->fList = nullptr;
  fLines.clear();
  TFormComponent::Cleanup();
  fFormats.clear();
}

TDrawFrame* TFrameOptionsList::NewChildFrame() {
  // Frames asked for through the list go onto the content panel once it exists; the scroll bar
  // uses the qualified call to stay on the list itself.
  return fContent ? fContent->NewChildFrame() : TFrameControl::NewChildFrame();
}

TOptionsLine* TFrameOptionsList::Line(int32_t index) const noexcept {
  return index >= 0 && index < LineCountConst() ? fLines[static_cast<size_t>(index)] : nullptr;
}

TOptionsLineFormat* TFrameOptionsList::GetLineFormat(int32_t index) {
  if (index < 0) return nullptr;
  // Formats are made on first request, and a negative index gets nil. Example: asking for 3 with
  // one format grows the vector to 4 and fills slot 3, while slots 1 and 2 stay empty and
  // GetColumnX treats them as no format.
  if (static_cast<size_t>(index) >= fFormats.size()) fFormats.resize(static_cast<size_t>(index) + 1);
  TRef<TOptionsLineFormat>& format = fFormats[static_cast<size_t>(index)];
  if (!format) format = MakeRef<TOptionsLineFormat>();
  return format.Get();
}

TOptionsLine* TFrameOptionsList::AddLine(int32_t formatIndex) { return InsertLine(LineCountConst(), formatIndex); }

TOptionsLine* TFrameOptionsList::AddLineOnFrame(TDrawFrame* frame, int32_t formatIndex) {
  return InsertLineOnFrame(frame, LineCountConst(), formatIndex);
}

TOptionsLine* TFrameOptionsList::InsertLine(int32_t index, int32_t formatIndex) {
  TOptionsLine* before = Line(index);
  // The new frame goes before the frame of the line now at index, so the frame order matches
  // fLines; with no line there, it is appended.
  TDrawFrame* frame = before ? TDrawFrame::InsertChildFrameBefore(fContent->Frame(), before->Frame())
                             : fContent->NewChildFrame();
  return InsertLineOnFrame(frame, index, formatIndex);
}

TOptionsLine* TFrameOptionsList::InsertLineOnFrame(TDrawFrame* frame, int32_t index, int32_t formatIndex) {
  if (!frame) return nullptr;
  const int32_t count = LineCountConst();
  // An index out of range appends the line.
  if (index < 0 || index > count) index = count;
  // A line without properties keeps a little height.
  if (count > 0 && fLines.back()->PropCount() == 0) fLines.back()->AddProp(&NewSpacerProp);
  auto* line = new TOptionsLine(frame, this);
  // The content panel's child list holds the line.
  TRefObject::DropReference(line);
  line->SetColor(fBackgroundColor);
  line->fFormatIndex = formatIndex;
  // The new line takes the current group counter, so it joins the group of the latest AddGroup.
  line->fGroup = fGroupCounter;
  fLines.insert(fLines.begin() + index, line);
  // Lines from index on get their indices again and are laid out again from there.
  Renumber(index);
  Realign(index);
  return line;
}

void TFrameOptionsList::Renumber(int32_t from) {
  for (int32_t i = std::max(from, 0); i < LineCountConst(); ++i) fLines[static_cast<size_t>(i)]->fIndex = i;
}

TOptionsLine* TFrameOptionsList::AddGroup(const UString& caption, int32_t formatIndex) {
  // The counter rises before the header line is added, so the header and every line added after it
  // share one group until the next AddGroup.
  ++fGroupCounter;
  TOptionsLine* line = AddLine(formatIndex);
  line->AddProp(&NewGroupHeaderProp, caption);
  // AddProp relaid only the line, so the list realigns from it to place the lines below.
  Realign(line->Index());
  return line;
}

TOptionsLine* TFrameOptionsList::AddColoredGroup(const UString& caption, TColor color, int32_t formatIndex) {
  TOptionsLine* line = AddGroup(caption, formatIndex);
  // Prop 0 is the header made by NewGroupHeaderProp; its extra control is the divider.
  if (auto* divider = dynamic_cast<TFramePanel*>(line->Prop(0)->Extra())) divider->SetColor(color);
  return line;
}

// An empty list gets a first line with format 0.
TOptionsLine* TFrameOptionsList::GetLastLine() { return fLines.empty() ? AddLine(0) : fLines.back(); }

void TFrameOptionsList::DeleteLines(int32_t first, int32_t last) {
  first = std::max(first, 0);
  const int32_t count = LineCountConst();
  // first below 0 counts as 0, and last past the end is cut to the last line. No Realign runs
  // here, so the remaining lines keep their positions until the next one.
  if (first >= count || last < first) return;
  last = std::min(last, count - 1);
  // The group of the last line freed or moved.
  fGroupCounter = fLines.back()->fGroup;
  std::vector<TOptionsLine*> doomed(fLines.begin() + first, fLines.begin() + last + 1);
  fLines.erase(fLines.begin() + first, fLines.begin() + last + 1);
  Renumber(first);
  for (TOptionsLine* line : doomed) {
    line->fList = nullptr;
    // A removed line loses the focus before it leaves the content panel.
    if (fContent->FocusedChild() == line) fContent->SetFocusedChild(nullptr);
    fContent->RemoveChildAt(line->IndexInParent()).Reset();
  }
}

int32_t TFrameOptionsList::GetGroupStart(const TOptionsLine* line) const {
  if (!line || line->fList != this) return -1;
  int32_t i = line->fIndex;
  while (i > 0 && fLines[static_cast<size_t>(i) - 1]->fGroup == line->fGroup) --i;
  return i;
}

int32_t TFrameOptionsList::GetGroupEnd(const TOptionsLine* line) const {
  if (!line || line->fList != this) return -1;
  int32_t i = line->fIndex;
  while (i + 1 < LineCountConst() && fLines[static_cast<size_t>(i) + 1]->fGroup == line->fGroup) ++i;
  return i;
}

void TFrameOptionsList::ShowLines(int32_t first, int32_t last, bool show) {
  first = std::max(first, 0);
  last = std::min(last, LineCountConst() - 1);
  // Only the visibility changes; the caller must realign to close or open the gaps.
  for (int32_t i = first; i <= last; ++i) fLines[static_cast<size_t>(i)]->SetVisible(show);
}

void TFrameOptionsList::ShowLinesAnimated(int32_t first, int32_t last, bool show, uint32_t duration) {
  if (duration == 0) {
    ShowLines(first, last, show);
    Realign(0);
    return;
  }
  first = std::max(first, 0);
  last = std::min(last, LineCountConst() - 1);
  if (last < first) return;
  const auto n = static_cast<uint32_t>(last - first + 1);
  const uint32_t now = OptionsListNowMs();
  for (uint32_t k = 1; k <= n; ++k) {
    const int32_t index = show ? last - static_cast<int32_t>(k - 1) : first + static_cast<int32_t>(k - 1);
    fLines[static_cast<size_t>(index)]->StartReveal(now, duration * k / n, show);
  }
}

bool TFrameOptionsList::ForEachProp(TForEachPropProc callback, bool onlyWithValue) {
  if (!callback) return false;
  TForEachPropContext context;
  for (int32_t i = 0; i < LineCountConst(); ++i) {
    TOptionsLine* line = fLines[static_cast<size_t>(i)];
    for (int32_t k = 0; k < line->PropCount(); ++k) {
      TOptionsProp* prop = line->Prop(k);
      // Base properties report no value, so with onlyWithValue they are skipped.
      if (onlyWithValue && !prop->HasValue()) continue;
      context.LineIndex = i;
      context.PropIndex = k;
      callback(prop, context);
      // One context serves every call, so Stop set by the callback ends the walk and gives false;
      // a full walk gives true.
      if (context.Stop) return false;
    }
  }
  return true;
}

TFrameControl* TFrameOptionsList::FindControl(const TByteString& name) { return FindControlByName(this, name); }

TOptionsLine* TFrameOptionsList::GetFocusedLine() const {
  auto* line = dynamic_cast<TOptionsLine*>(fContent ? fContent->FocusedChild() : nullptr);
  // The content's focused child counts only when it is a line still linked to this list.
  return line && line->fList == this ? line : nullptr;
}

void TFrameOptionsList::SetClipping(bool on) {
  if (on == fClip) return;
  fClip = on;
  if (!Frame()) return;
  // The clip rectangle is set before clipping is enabled, and Resized keeps it the list's size.
  if (on) TDrawFrame::SetClipRect(Frame(), MakeRect(0, 0, Width(), Height()));
  TDrawFrame::SetClipping(Frame(), on);
}

void TFrameOptionsList::SetBackgroundColor(TColor color) {
  fBackgroundColor = color;
  if (fContent) fContent->SetColor(color);
}

bool TFrameOptionsList::ScrollBarVisible() const noexcept { return fScrollBar && fScrollBar->IsVisible(); }

int32_t TFrameOptionsList::BarWidth() const noexcept { return ScrollBarVisible() ? fScrollBar->Width() : 0; }

TPoint TFrameOptionsList::GetClientSize() const {
  const int32_t contentHeight = fContent ? fContent->Height() : 0;
  // Width excludes both margins and a visible bar; the height comes from the content panel, not
  // from the list.
  return {Width() - MarginLeft - MarginRight - BarWidth(), contentHeight - MarginTop - MarginBottom};
}

int32_t TFrameOptionsList::CaptionShortfall() const {
  int32_t shortfall = 0;
  for (const TOptionsLine* line : fLines)
    for (TOptionsProp* prop : line->fProps)
      if (TFrameCaption* caption = prop->Caption())
        shortfall = std::max(shortfall, caption->GetWidth() - caption->Width());
  return shortfall;
}

int32_t TFrameOptionsList::LayoutLines(int32_t from) {
  if (!fContent) return 0;
  const int32_t count = LineCountConst();
  int32_t y = MarginTop;
  // A later start continues below the line before it, whose height counts only when it is visible;
  // lines above are not moved.
  if (from > 0) {
    from = std::min(from, count);
    const TOptionsLine* previous = fLines[static_cast<size_t>(from) - 1];
    y = previous->GetPosition().Y + (previous->IsVisible() ? previous->Height() : 0);
  } else {
    from = 0;
  }
  // Columns are measured against the content width, so size it first.
  const int32_t contentWidth = Width() - BarWidth() - MarginLeft - MarginRight;
  fContent->SetSize(contentWidth, fContent->Height());
  for (int32_t i = from; i < count; ++i) {
    TOptionsLine* line = fLines[static_cast<size_t>(i)];
    line->Relayout();
    // Lines sit at -MarginLeft inside content placed at MarginLeft, so they begin at the list's
    // left edge and Relayout adds the margin to each property.
    line->SetPosition(-MarginLeft, y);
    if (line->IsVisible()) y += line->Height();
  }
  y += MarginBottom;
  if (!ScrollBarVisible()) fContent->SetPosition(MarginLeft, 0);
  fContent->SetSize(contentWidth, std::max(y, Height()));
  return y;
}

int32_t TFrameOptionsList::Realign(int32_t fromIndex) {
  const int32_t contentHeight = LayoutLines(fromIndex);
  // A bar is needed only when the content is taller than the list and NoScrollBar is off. A change
  // of visibility goes through SetScrollBarVisible, which relays out because the client width
  // changes.
  const bool needed = contentHeight > Height() && !NoScrollBar;
  if (needed != ScrollBarVisible())
    SetScrollBarVisible(needed);
  else if (needed)
    UpdateScrollBar();
  return contentHeight;
}

void TFrameOptionsList::SetScrollBarVisible(bool show) {
  if (show == ScrollBarVisible()) return;
  if (show) {
    if (!fScrollBar) {
      const TScrollBarFactory factory = ScrollBarMaker ? ScrollBarMaker : CurrentScrollBarFactory();
      {
        // While the factory runs the counter is lowered, and the bar is then also set not to
        // accept the wheel, so MouseWheel on the list does the wheel scrolling.
        TCounterGuard noWheel(DefaultAcceptsWheel, -1);
        fScrollBar = factory(TFrameControl::NewChildFrame(), kScrollBarVertical, NameOf(u"scrollbar"));
      }
      // When no bar can be made, it stays hidden and nothing is laid out again.
      if (!fScrollBar) return;
      // The list's child list holds the bar.
      TRefObject::DropReference(fScrollBar);
      fScrollBar->SetAcceptsWheel(false);
      static constexpr int32_t kFollowed[] = {kCtlChanged, kCtlCleanup};
      TFrameControl::GetEvents(fScrollBar)->SubscribeTags(kFollowed, this);
    }
    UpdateScrollBar();
    fScrollBar->SetVisible(true);
  } else {
    fScrollBar->SetVisible(false);
    // Hiding the bar returns the content to the top.
    fContent->SetPosition(MarginLeft, 0);
  }
  // The client width has changed, so every line is laid out again before the bar is updated.
  LayoutLines(0);
  UpdateScrollBar();
}

void TFrameOptionsList::UpdateScrollBar() {
  if (!fScrollBar) return;
  // The bar spans the list's height at its right edge.
  fScrollBar->SetSize(fScrollBar->Width(), Height());
  fScrollBar->SetPosition(Width() - fScrollBar->Width(), 0);
  const int32_t listHeight = Height();
  const int32_t contentHeight = fContent->Height();
  if (!ScrollBarVisible() || contentHeight <= listHeight) return;
  const int32_t range = contentHeight - listHeight;
  int32_t offset = -fContent->GetPosition().Y;
  // After content shrinks, an offset past the new range is pulled back to its end.
  if (offset > range) {
    MoveContentTo(-range);
    offset = range;
  }
  // Position is offset / range and the thumb is list / content. Example: with content 1000 and the
  // list 400, offset 300 gives range 600, position 0.5, thumb 0.4 and a large step of about 0.667.
  fScrollBar->SetParams(false, static_cast<double>(offset) / range, static_cast<double>(listHeight) / contentHeight);
  fScrollBar->SetSmallStep(static_cast<double>(ScaleY(kWheelStep)) / range);
  fScrollBar->SetLargeStep(static_cast<double>(listHeight) / range);
}

void TFrameOptionsList::MoveContentTo(int32_t y) { fContent->SetPosition(MarginLeft, y); }

void TFrameOptionsList::ScrollBarMoved() {
  if (!ScrollBarVisible()) return;
  const int32_t range = fContent->Height() - Height();
  // The inverse of UpdateScrollBar: the bar's fraction of the range, rounded to whole units.
  const int32_t offset = range > 0 ? static_cast<int32_t>(std::nearbyint(range * fScrollBar->Position())) : 0;
  MoveContentTo(-offset);
}

void TFrameOptionsList::MouseWheel(kxDrawFrameUtils::TMouseData* mouse) {
  const int32_t range = fContent->Height() - Height();
  if (!ScrollBarVisible() || range <= 0) return;
  int32_t delta = 0;
  if (mouse->Wheel.Precise) {
    const TControlStyles* styles = GetStyles();
    const double scale = styles ? styles->ScaleY : 1.0;
    // Precise wheel data gives scaled pixels; otherwise notches of 32 scaled units are used. The
    // delta's sign is flipped before it is added to the offset.
    delta = -static_cast<int32_t>(std::nearbyint(MouseWheelPixelDeltaY(mouse->Wheel, this) * scale));
  } else {
    delta = -(MouseWheelSteps(mouse->Wheel) * ScaleY(kWheelStep));
  }
  // The offset stays within 0..range. Example: with range 600 and offset 580, a delta of 32 stops
  // at 600.
  const int32_t offset = std::clamp(-fContent->GetPosition().Y + delta, 0, range);
  MoveContentTo(-offset);
  UpdateScrollBar();
  // The content moved under the pointer, so the hover state is worked out again.
  RefreshMouseHover();
}

void TFrameOptionsList::ContentMouse(kxDrawFrameUtils::TMouseData* mouse) {
  if (!mouse) return;
  if (mouse->Kind == kxDrawFrameUtils::kMouseWheel) {
    MouseWheel(mouse);
  } else if (mouse->Kind == kxDrawFrameUtils::kMouseDown && mouse->Button == kMouseButtonLeft && ClickTakesFocus) {
    fContent->SetFocusedChild(nullptr);
    fContent->TakeFocus();
  }
}

void TFrameOptionsList::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  ContentMouse(mouse);
  TFormComponent::MouseEvent(mouse);
}

void TFrameOptionsList::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFormComponent::HandleEvent(sender, eventId, data);
  if (!sender) return;
  if (sender == fScrollBar) {
    // A bar that goes away is forgotten; a later SetScrollBarVisible makes a new one.
    if (eventId == kCtlChanged)
      ScrollBarMoved();
    else if (eventId == kCtlCleanup)
      fScrollBar = nullptr;
  } else if (sender == fContent) {
    if (eventId == kCtlMouseEvent) {
      ContentMouse(dynamic_cast<kxDrawFrameUtils::TMouseData*>(data));
    } else if (eventId == kCtlFocusChangeEnd) {
      if (TOptionsLine* line = GetFocusedLine()) line->ScrollIntoView();
    } else if (eventId == kCtlCleanup) {
      fContent = nullptr;
    }
  }
}

void TFrameOptionsList::FocusEnterLeave(bool entering) {
  TFormComponent::FocusEnterLeave(entering);
  // Focus entering the list scrolls the focused line into view.
  if (entering)
    if (TOptionsLine* line = GetFocusedLine()) line->ScrollIntoView();
}

void TFrameOptionsList::Resized() {
  TFormComponent::Resized();
  if (!fContent) return;
  // The bar first takes the new height, then Realign decides whether it is still needed.
  UpdateScrollBar();
  Realign(0);
  if (fClip && Frame()) TDrawFrame::SetClipRect(Frame(), MakeRect(0, 0, Width(), Height()));
}

void TFrameOptionsList::ScrollRectIntoView(const TRect& rect) {
  // The rectangle is in content coordinates, and an empty rectangle does nothing. Example: with
  // the list 400 high and the content at -100, a rectangle at 520..560 moves the content to -160.
  if (!fContent || rect.Right <= rect.Left || rect.Bottom <= rect.Top) return;
  const int32_t y = fContent->GetPosition().Y;
  if (y + rect.Top < 0) {
    MoveContentTo(-rect.Top);
    UpdateScrollBar();
  } else if (y + rect.Bottom > Height()) {
    MoveContentTo(-(rect.Bottom - Height()));
    UpdateScrollBar();
  }
}

void TFrameOptionsList::ScrollControlIntoView(TFrameControl* control) {
  if (!control || !fContent) return;
  TPoint at{0, 0};
  TFrameControl* c = control;
  // Positions are summed up the parents until the content panel; a control outside it (the chain
  // ends in nil) is left alone.
  for (; c && c != fContent; c = c->Parent()) {
    const TPoint p = c->GetPosition();
    at.X += p.X;
    at.Y += p.Y;
  }
  if (!c) return;
  ScrollRectIntoView(MakeRect(at.X, at.Y, at.X + control->Width(), at.Y + control->Height()));
}

// --- Factories and placement helpers ---

TOptionsProp* NewGroupHeaderProp(TDrawFrame* frame) {
  auto* prop = new TOptionsProp(frame);
  // The caption is both control and caption of the header, in the dialog font, and the header gets
  // 13 scaled units of margin above and below.
  TFrameCaption* caption = NewFrameCaption(prop->NewChildFrame(), NameOf(u"caption"));
  TRefObject::DropReference(caption);
  if (TControlStyles* styles = prop->GetStyles()) caption->SetFont(styles->DialogFont, 0);
  TFramePanel* divider = NewFramePanel(prop->NewChildFrame(), NameOf(u"divider"));
  TRefObject::DropReference(divider);
  divider->SetColor(OptionsDividerColor);
  // The divider is one unit high and never takes hits, so clicks fall through to the header.
  divider->HitMode = kPanelHitNever;
  divider->SetSize(0, 1);
  prop->SetControls(caption, caption);
  prop->SetExtra(divider);
  prop->MarginTop = prop->ScaleY(kGroupHeaderMarginY);
  prop->MarginBottom = prop->MarginTop;
  return prop;
}

TOptionsProp* NewSpacerProp(TDrawFrame* frame) {
  auto* prop = new TOptionsProp(frame);
  // Without a control, GetHeight returns this fixed height, so Relayout keeps it.
  prop->SetSize(0, kSpacerHeight);
  return prop;
}

TOptionsProp* NewLabelProp(TDrawFrame* frame) {
  auto* prop = new TOptionsProp(frame);
  AddLabelCaption(prop);
  return prop;
}

TFrameCaption* AddLabelCaption(TOptionsProp* prop) {
  // The caption is both control and caption. Its link helper is passed through and disabled, and
  // it gets the text font when styles exist.
  TFrameCaption* caption = NewFrameCaption(prop->NewChildFrame(), NameOf(u"caption"));
  TRefObject::DropReference(caption);
  prop->SetControls(caption, caption);
  THyperlinkHelper* link = GetHyperlinkHelper(caption);
  link->SetPassThrough(true);
  link->SetDisabled(true);
  if (TControlStyles* styles = prop->GetStyles()) link->SetFont(styles->TextFont);
  return caption;
}

void CenterBetween(TFrameControl* control, TPoint top, TPoint bottom) {
  if (!control) return;
  // Only the vertical position changes. Example: between y 0 and y 30, a control 20 high goes to y
  // 5.
  control->SetPosition(control->GetPosition().X, top.Y + (bottom.Y - top.Y - control->Height()) / 2);
}

void AlignRightTo(TFrameControl* control, int32_t x) {
  if (!control) return;
  // Puts the control's right edge at x and keeps its vertical position.
  control->SetPosition(x - control->Width(), control->GetPosition().Y);
}

}  // namespace tamrel
