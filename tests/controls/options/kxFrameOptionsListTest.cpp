/*
 * Checks the options list, a scrolling column of lines whose properties are placed by numbered
 * line formats. A fixture builds a 400 x 300 list in a test window with a manual clock starting at
 * 1000 ms. Its helpers add label lines, send wheel records and run frame ticks at set times. The
 * tests cover column layout and margins, stacking and the scroll bar, and line and property edits
 * with bad indexes. They also cover groups, wheel and bar scrolling, focus, values and item lists,
 * loading and saving through an INI-backed store, animated showing and hiding, and the placement
 * and format helpers.
 */
#include "controls/options/kxFrameOptionsList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <typeinfo>

#include "controls/edit/kxStdFrameEdit.h"
#include "controls/options/kxFrameCaptionUtils.h"
#include "formats/objtext/kxIni.h"
#include "formats/options/kxFrameOptionsUtils.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/core/ManualClock.h"
#include "ui/controls/kxFrameCaption.h"

namespace tamrel {
namespace {

// The test device measures 10 pixels a character; the window is 96 DPI, so
// properties have margins of 3 x 4 and format 0 starts at 12.

// An editor that holds its value as text.
class TValueControl : public TGroupControl {
public:
  explicit TValueControl(TDrawFrame* frame) : TGroupControl(frame) {
    SetTabStop(true);
    SetSize(50, 20);
  }
  // A fixed height of 20, so line heights in the tests do not depend on text measurement.
  int32_t GetHeight() override { return 20; }
  UString Value;
};

// Always reports the editor's current text through value, and replaces it with newText only when
// write is set.
void AccessTextValue(UString& value, TFrameControl* control, const UString& newText, bool write) {
  auto* editor = static_cast<TValueControl*>(control);
  value = editor->Value;
  if (write) editor->Value = newText;
}

TOptionsProp* NewValueProp(TDrawFrame* frame) {
  auto* prop = new TOptionsPropProxy(frame);
  auto* editor = new TValueControl(prop->NewChildFrame());
  TRefObject::DropReference(editor);
  prop->SetControls(editor, nullptr);
  // Binds the accessor, so the property's value reads and writes go through the editor's Value.
  prop->ValueAccessor = TOptionsValueAccessor::Of<&AccessTextValue>();
  return prop;
}

TOptionsProp* NewRadioProp(TDrawFrame* frame) {
  auto* prop = new TOptionsProp(frame);
  TFrameRadioButton* radio = NewRadioButton(prop->NewChildFrame(), NameOf("radio"));
  TRefObject::DropReference(radio);
  // The radio button's own caption serves as the property caption.
  prop->SetControls(radio, radio->GetCaption());
  return prop;
}

// The program's single-line edit as the editor, without a value accessor
// (the library's NewEditProp has one).
TOptionsProp* NewBareEditProp(TDrawFrame* frame) {
  auto* prop = new TOptionsProp(frame);
  TFrameEditText* edit = NewFrameEditText(prop->NewChildFrame(), NameOf("edit"));
  TRefObject::DropReference(edit);
  prop->SetControls(edit, nullptr);
  return prop;
}

// Counts factory calls, to show that a bad index never builds a property.
int gFactoryCalls = 0;
TOptionsProp* CountingFactory(TDrawFrame* frame) {
  ++gFactoryCalls;
  return NewLabelProp(frame);
}
// A factory that throws, used to check that AddProp restores DefaultAcceptsWheel.
TOptionsProp* RaisingFactory(TDrawFrame*) { throw std::runtime_error("factory"); }

// Collects the properties and stops at the second.
void VisitTwo(std::vector<TOptionsProp*>* seen, TOptionsProp* prop, TForEachPropContext& context) {
  seen->push_back(prop);
  // Asks the walk to stop as soon as two properties have been collected.
  context.Stop = seen->size() == 2;
}

TValueControl* ValueEditor(TOptionsProp* prop) { return static_cast<TValueControl*>(prop->Control()); }

struct TListWindow {
  TManualClock Clock{1000};
  TControlWindow Window;
  TRef<TFrameOptionsList> List;

  TListWindow() { List = NewFrameOptionsList(Window.Root.Get()); }
  // The list is released explicitly before the window is torn down.
  ~TListWindow() { List.Reset(); }

  // count lines, each with one label.
  void AddLabelLines(int32_t count) {
    // Each line uses format 0 with the label "Line i"; a single Realign follows all of them.
    for (int32_t i = 0; i < count; ++i) List->AddLine(0)->AddProp(&NewLabelProp, u"Line " + IntegerToText(i));
    List->Realign(0);
  }
  int32_t ContentY() const { return List->Content()->GetPosition().Y; }
  // The scroll range, so content Y runs from 0 down to -Range().
  int32_t Range() const { return List->Content()->Height() - List->Height(); }
  void Wheel(int32_t steps, bool precise = false, float pixels = 0) {
    // Puts the pointer at (100, 100), inside the list, before the wheel record goes out.
    TMouseDriver{Window}.Move(100, 100);
    TMouseWheelRecord record;
    InitWheelRecord(record, steps, 0, nullptr);
    record.Precise = precise ? 1 : 0;
    // A precise record carries its pixel delta in VertDelta.
    record.VertDelta = pixels;
    Window.Device->DispatchWheel(Window.Root->Frame(), 0, record);
  }
  void TickAt(int64_t ms) {
    // Sets an absolute time rather than adding to it, then runs the ticks so the animations see
    // that time.
    Clock.Set(ms);
    Window.Device->RunFrameTicks();
  }
};

TEST(OptionsListLayout, FollowsTheLineFormats) {
  TListWindow w;
  TFrameOptionsList* list = w.List.Get();
  EXPECT_EQ(list->Width(), 400);
  EXPECT_EQ(list->Height(), 300);

  // An empty list: its margins and no bar.
  list->MarginLeft = 10;
  list->MarginTop = 5;
  list->MarginRight = 6;
  list->MarginBottom = 7;
  // An empty list reports only its vertical margins: 5 at the top plus 7 at the bottom gives 12.
  EXPECT_EQ(list->Realign(0), 12);
  EXPECT_FALSE(list->ScrollBarVisible());
  // The client width is 400 - 10 - 6 = 384.
  const int32_t clientWidth = 400 - 10 - 6;
  EXPECT_EQ(list->GetClientSize().X, clientWidth);

  // A line after a line without properties gives that one a spacer.
  TOptionsLine* empty = list->AddLine(0);
  list->AddLine(0);
  ASSERT_EQ(empty->PropCount(), 1);
  EXPECT_EQ(empty->Prop(0)->Height(), 8);
  EXPECT_EQ(empty->Height(), 8 + 4 + 4);
  EXPECT_EQ(empty->Prop(0)->Control(), nullptr);

  // Format 1: the last property reaches the right edge; extra properties
  // of a format with fewer columns get no width.
  const int32_t columns[] = {0, 100};
  list->GetLineFormat(1)->AddColumns(columns, 5);
  EXPECT_EQ(list->GetLineFormat(1)->Count(), 2);
  TOptionsLine* line = list->AddLine(1);
  for (int32_t i = 0; i < 3; ++i) line->AddProp(&NewLabelProp, u"x");
  list->Realign(0);
  struct TCase {
    int32_t Prop, X, Width;
  };
  // Property 0 starts at margin 10 + column 0 + 3 and is 100 - 6 wide. Property 1 runs from column
  // 100 to the client edge: 384 - 100 - 6 = 278. Property 2 has no column, so it sits past the
  // edge with no width.
  const TCase cases[] = {{0, 10 + 0 + 3, 100 - 6}, {1, 10 + 100 + 3, clientWidth - 100 - 6}, {2, 10 + clientWidth + 3, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Prop);
    EXPECT_EQ(line->Prop(c.Prop)->GetPosition().X, c.X);
    EXPECT_EQ(line->Prop(c.Prop)->Width(), c.Width);
  }
  EXPECT_EQ(line->Prop(1)->GetPosition().X + line->Prop(1)->Width() + 3, 10 + clientWidth);
  // Lines span the list from its left edge; columns start at the margin.
  EXPECT_EQ(line->GetPosition().X, -10);
  EXPECT_EQ(line->Width(), 400);

  // Ordered pulls a column back to a later smaller one.
  const int32_t unordered[] = {50, 200, 120};
  TOptionsLineFormat* format = list->GetLineFormat(2);
  format->SetColumns(unordered, 0);
  TOptionsLine* ordered = list->AddLine(2);
  EXPECT_EQ(ordered->GetColumnX(1), 200);
  format->Ordered = true;
  EXPECT_EQ(ordered->GetColumnX(0), 50);
  EXPECT_EQ(ordered->GetColumnX(1), 120);
  EXPECT_EQ(ordered->GetColumnX(3), clientWidth);

  // A negative format index: one full-width column.
  EXPECT_EQ(list->GetLineFormat(-1), nullptr);
  // A negative format has no format object and gives one column across the client width: 384 - 6 =
  // 378.
  TOptionsLine* free = list->AddLine(-1);
  free->AddProp(&NewLabelProp, u"free");
  EXPECT_EQ(free->Prop(0)->Width(), clientWidth - 6);
  // Format 0 starts at 12.
  TOptionsLine* standard = list->AddLine(0);
  standard->AddProp(&NewLabelProp, u"standard");
  // 10 for the margin, 12 for the start of format 0 and 3 for the property margin give 25.
  EXPECT_EQ(standard->Prop(0)->GetPosition().X, 10 + 12 + 3);
}

TEST(OptionsListLayout, StacksLinesAndShowsTheBarOnlyWhileNeeded) {
  TListWindow w;
  TFrameOptionsList* list = w.List.Get();
  w.AddLabelLines(3);
  const int32_t lineHeight = list->Line(0)->Height();
  EXPECT_GT(lineHeight, 8);
  EXPECT_EQ(list->Line(1)->GetPosition().Y, lineHeight);
  EXPECT_FALSE(list->ScrollBarVisible());

  // Hidden lines take no height.
  list->ShowLines(1, 1, false);
  list->Realign(0);
  EXPECT_EQ(list->Line(2)->GetPosition().Y, lineHeight);
  // The range -5..50 is clipped to the lines that exist, so every line is shown again.
  list->ShowLines(-5, 50, true);

  w.AddLabelLines(40);
  ASSERT_TRUE(list->ScrollBarVisible());
  TFrameScrollBar* bar = list->ScrollBar();
  // The bar sits on the right edge at full height, and lines narrow by its width.
  EXPECT_EQ(bar->GetPosition().X, 400 - bar->Width());
  EXPECT_EQ(bar->Height(), 300);
  EXPECT_EQ(list->Line(0)->Width(), 400 - bar->Width());
  // The page size is the visible fraction: 300 over the content height.
  EXPECT_FLOAT_EQ(bar->PageSize(), static_cast<float>(300.0 / list->Content()->Height()));

  // Scrolled to the end, then most lines go: the bar hides and the content
  // returns to the top.
  w.Wheel(-1000);
  EXPECT_EQ(w.ContentY(), -w.Range());
  list->DeleteLines(2, 1000);
  EXPECT_EQ(list->LineCount(), 2);
  list->Realign(0);
  EXPECT_FALSE(list->ScrollBarVisible());
  EXPECT_EQ(w.ContentY(), 0);
  // Content shorter than the list is stretched to the list's height of 300.
  EXPECT_EQ(list->Content()->Height(), 300);
  EXPECT_EQ(list->Line(0)->Width(), 400);
}

TEST(OptionsListLayout, BarFromTheListsOwnMakerOrNoneAtAll) {
  TListWindow w;
  TFrameOptionsList* list = w.List.Get();
  // The list's own maker builds a plain bar, and that bar does not accept the wheel.
  list->ScrollBarMaker = TScrollBarFactory::Of<&NewPlainScrollBar>();
  w.AddLabelLines(40);
  ASSERT_TRUE(list->ScrollBarVisible());
  EXPECT_EQ(typeid(*list->ScrollBar()), typeid(TFrameScrollBar));
  EXPECT_FALSE(list->ScrollBar()->AcceptsWheel());

  // Without a bar the content panel simply grows.
  TListWindow plain;
  // Set before any line is added, so a bar is never made.
  plain.List->NoScrollBar = true;
  plain.AddLabelLines(40);
  EXPECT_EQ(plain.List->ScrollBar(), nullptr);
  EXPECT_GT(plain.List->Content()->Height(), 300);
  EXPECT_EQ(plain.List->Line(0)->Width(), 400);
  plain.Wheel(-3);
  // With no bar, the wheel does not scroll the content.
  EXPECT_EQ(plain.ContentY(), 0);

  // A resized list lays its lines out for the new width.
  w.Window.Root->SetSize(300, 2000);
  EXPECT_EQ(list->Width(), 300);
  EXPECT_FALSE(list->ScrollBarVisible());
  EXPECT_EQ(list->Line(0)->Width(), 300);
  EXPECT_EQ(list->Line(0)->Prop(0)->Width(), 300 - 12 - 6);
}

TEST(OptionsListLines, BadIndexesChangeNothing) {
  TListWindow w;
  TFrameOptionsList* list = w.List.Get();
  w.AddLabelLines(4);
  TOptionsLine* line = list->Line(1);

  gFactoryCalls = 0;
  EXPECT_EQ(line->InsertProp(-1, &CountingFactory), nullptr);
  // A line with one property accepts insertion indexes 0 and 1 only. Here -1 and 2 return null
  // without calling the factory.
  EXPECT_EQ(line->InsertProp(2, &CountingFactory), nullptr);
  EXPECT_EQ(gFactoryCalls, 0);
  EXPECT_NE(line->InsertProp(0, &CountingFactory), nullptr);
  EXPECT_EQ(gFactoryCalls, 1);
  EXPECT_EQ(line->PropCount(), 2);
  EXPECT_EQ(line->GetPropControl(5), nullptr);
  // Out-of-range lookups give null, and out-of-range deletes give false.
  EXPECT_FALSE(line->DeleteProp(5, true));
  EXPECT_TRUE(line->DeleteProp(0, true));
  EXPECT_EQ(line->PropCount(), 1);

  // A raising factory leaves the wheel counter restored.
  const int32_t counter = DefaultAcceptsWheel;
  EXPECT_THROW(line->AddProp(&RaisingFactory), std::runtime_error);
  EXPECT_EQ(DefaultAcceptsWheel, counter);
  EXPECT_EQ(line->PropCount(), 1);

  list->DeleteLines(3, 1);
  // The range (3, 1) is reversed and the range starting at 4 lies past the last index of 3, so
  // neither deletes anything.
  list->DeleteLines(4, 9);
  EXPECT_EQ(list->LineCount(), 4);
  // Inserting far beyond the end appends; the indexes follow.
  TOptionsLine* inserted = list->InsertLine(0, 0);
  // The arguments are the index and the format. Inserting at 0 pushes the held line from 1 to 2,
  // and index 99 appends as index 5.
  EXPECT_EQ(inserted->Index(), 0);
  EXPECT_EQ(line->Index(), 2);
  EXPECT_EQ(list->InsertLine(99, 0)->Index(), 5);
  // The range -3..0 is clipped to the first line, which is deleted, so the held line returns to
  // index 1.
  list->DeleteLines(-3, 0);
  EXPECT_EQ(line->Index(), 1);
  EXPECT_EQ(list->Line(1), line);
}

TEST(OptionsListLines, GroupsNumberTheirLinesAndDeletionContinuesTheLastGroup) {
  TListWindow w;
  TFrameOptionsList* list = w.List.Get();
  TOptionsLine* header1 = list->AddGroup(u"First", 0);
  TOptionsLine* a = list->AddLine(0);
  TOptionsLine* header2 = list->AddColoredGroup(u"Second", 0xFF112233u, 0);
  TOptionsLine* b = list->AddLine(0);
  // Each group header starts a new number from 1, and the lines after it take that number.
  EXPECT_EQ(header1->Group(), 1);
  EXPECT_EQ(a->Group(), 1);
  EXPECT_EQ(b->Group(), 2);
  // The group starts at index 2 (header2) and ends at index 1 (line a) for group 1.
  EXPECT_EQ(list->GetGroupStart(b), 2);
  EXPECT_EQ(list->GetGroupEnd(header1), 1);
  // The header's divider is the property's Extra panel. It takes the given colour, or
  // OptionsDividerColor for a plain group.
  auto* divider = dynamic_cast<TFramePanel*>(header2->Prop(0)->Extra());
  ASSERT_NE(divider, nullptr);
  EXPECT_EQ(divider->Color(), 0xFF112233u);
  EXPECT_EQ(dynamic_cast<TFramePanel*>(header1->Prop(0)->Extra())->Color(), OptionsDividerColor);
  EXPECT_EQ(header1->Prop(0)->GetCaption(), u"First");
  EXPECT_EQ(header1->Prop(0)->MarginTop, 13);
  // The divider runs from right of the caption to the property's right edge.
  TOptionsProp* header = header1->Prop(0);
  TFrameCaption* caption = header->Caption();
  EXPECT_EQ(divider->Height(), 1);
  // The divider starts 6 pixels right of the caption and ends at the property's right edge.
  EXPECT_EQ(header->Extra()->GetPosition().X, caption->Width() + 6);
  EXPECT_EQ(header->Extra()->GetBounds().Right, header->Width());

  // Deleting header1 and line a leaves group 2 last, and a new line joins it.
  list->DeleteLines(0, 1);
  TOptionsLine* c = list->AddLine(0);
  EXPECT_EQ(c->Group(), 2);
}

TEST(OptionsListScrolling, WheelStepsAndPreciseDeltasStayInsideTheContent) {
  TListWindow w;
  TFrameOptionsList* list = w.List.Get();
  w.AddLabelLines(40);
  ASSERT_TRUE(list->ScrollBarVisible());
  const int32_t range = w.Range();
  ASSERT_GT(range, 200);

  w.Wheel(-3);
  // Each step scrolls 32 pixels, so three steps give 96. The bar position is 96 over the range.
  EXPECT_EQ(w.ContentY(), -96);
  EXPECT_FLOAT_EQ(list->ScrollBar()->Position(), static_cast<float>(96.0 / range));
  EXPECT_FLOAT_EQ(list->ScrollBar()->SmallStep(), static_cast<float>(32.0 / range));
  w.Wheel(5);
  EXPECT_EQ(w.ContentY(), 0);
  w.Wheel(0, true, -50.4f);
  // A precise delta of -50.4 rounds to -50.
  EXPECT_EQ(w.ContentY(), -50);
  w.Wheel(-1000);
  EXPECT_EQ(w.ContentY(), -range);
  EXPECT_NEAR(list->ScrollBar()->Position(), 1.0, 1e-9);

  // The bar moves the content too.
  list->ScrollBar()->SetParams(true, 0.5, list->ScrollBar()->PageSize());
  // Setting the bar to half moves the content to half the range, rounded to the nearest pixel.
  EXPECT_EQ(w.ContentY(), -static_cast<int32_t>(std::nearbyint(range * 0.5)));

  // A rectangle above the view comes to the top edge, one below to the bottom.
  list->ScrollRectIntoView(MakeRect(0, 10, 50, 30));
  // A rectangle at 10..30 comes to the top edge (Y -10). One at 400..420 brings its bottom to the
  // 300-pixel edge (Y -120).
  EXPECT_EQ(w.ContentY(), -10);
  list->ScrollRectIntoView(MakeRect(0, 400, 50, 420));
  EXPECT_EQ(w.ContentY(), -(420 - 300));
  list->ScrollControlIntoView(list->Line(0)->Prop(0)->Control());
  // Brings the property's top to the top of the view.
  EXPECT_EQ(w.ContentY(), -list->Line(0)->Prop(0)->GetPosition().Y);
}

TEST(OptionsListFocus, FocusedLinesScrollIntoViewAndLoseTheFocusFirst) {
  TListWindow w;
  TFrameOptionsList* list = w.List.Get();
  w.AddLabelLines(30);
  TOptionsLine* line = list->AddLine(0);
  TOptionsProp* prop = line->AddProp(&NewBareEditProp);
  w.AddLabelLines(5);
  EXPECT_GT(prop->Height(), 0);
  // The edit does not take the wheel, so wheel steps over it still go to the list.
  EXPECT_FALSE(prop->Control()->AcceptsWheel());

  // Focusing an editor scrolls its line into view.
  prop->Control()->TakeFocus();
  EXPECT_EQ(list->GetFocusedLine(), line);
  const int32_t bottom = w.ContentY() + line->GetBounds().Bottom;
  // The focused line is scrolled until its bottom meets the list's bottom edge at 300.
  EXPECT_EQ(bottom, 300);

  // A click on empty space takes the focus from the editor.
  const TPoint emptySpot = TFrameControl::LocalToForm(line, 4, line->Height() / 2);
  TMouseDriver mouse{w.Window};
  mouse.Press(emptySpot.X, emptySpot.Y);
  mouse.Release(emptySpot.X, emptySpot.Y);
  EXPECT_FALSE(prop->Control()->Focused());
  // The focus falls back to the list's content panel.
  EXPECT_EQ(FocusEnd(w.Window.Root.Get()), list->Content());

  // Deleting the focused line clears the focus before the line goes.
  prop->Control()->TakeFocus();
  TLines log;
  TEventLogger logger(&log);
  line->SetNameText(NameOf("line"));
  prop->Control()->SetNameText(NameOf("editor"));
  logger.Follow(line, {kCtlCleanup});
  logger.Follow(prop->Control(), {kCtlFocusState});
  list->DeleteLines(line->Index(), line->Index());
  // The editor's focus-state event is logged before the line's cleanup event.
  EXPECT_EQ(log, (TLines{"editor: 5", "line: 0"}));
  EXPECT_EQ(list->Content()->FocusedChild(), nullptr);
  // One line gone from 36.
  EXPECT_EQ(list->LineCount(), 35);
}

TEST(OptionsListValues, ItemsCaptionsAndRadioGroups) {
  TListWindow w;
  TFrameOptionsList* list = w.List.Get();
  TOptionsProp* prop = list->AddLine(0)->AddProp(&NewValueProp, std::nullopt, u"1");
  // The third AddProp argument is the starting value "1". With items set, that index reads back as
  // the item "high".
  prop->SetItems(u"low,high");
  EXPECT_EQ(prop->GetValue(), u"high");
  // Item names are matched without regard to case and stored as their index; unknown text such as
  // "medium" is stored and read back as it is.
  prop->SetValue(u"HIGH");
  EXPECT_EQ(ValueEditor(prop)->Value, u"1");
  prop->SetValue(u"LOW");
  EXPECT_EQ(ValueEditor(prop)->Value, u"0");
  EXPECT_EQ(prop->GetValue(), u"low");
  prop->SetValue(u"medium");
  EXPECT_EQ(ValueEditor(prop)->Value, u"medium");
  EXPECT_EQ(prop->GetValue(), u"medium");
  prop->SetValue(u"7");
  // "7" is past the two items, so it reads back as text and as the number 7.
  EXPECT_EQ(prop->GetValue(), u"7");
  EXPECT_EQ(prop->GetIntValue(), 7);
  prop->SetBoolValue(true);
  EXPECT_TRUE(prop->GetBoolValue());
  prop->SetIntValue(-3);
  EXPECT_EQ(ValueEditor(prop)->Value, u"-3");
  EXPECT_TRUE(prop->HasValue());

  // Captions lose their "&" marks; a doubled one leaves one.
  TOptionsProp* label = list->AddLine(0)->AddProp(&NewLabelProp, u"A&&B");
  // A single "&" is dropped and a doubled "&&" leaves one: "&File &&" becomes "File &".
  EXPECT_EQ(label->GetCaption(), u"A&B");
  label->SetCaption(u"&File &&");
  EXPECT_EQ(label->GetCaption(), u"File &");
  // A label holds no value and reads back as empty.
  EXPECT_FALSE(label->HasValue());
  EXPECT_EQ(label->GetValue(), u"");

  // Radio properties of one group in different lines exclude each other.
  list->AddGroup(u"One", 0);
  TOptionsProp* r1 = list->AddLine(0)->AddProp(&NewRadioProp, u"r1");
  TOptionsProp* r2 = list->AddLine(0)->AddProp(&NewRadioProp, u"r2");
  list->AddGroup(u"Two", 0);
  TOptionsProp* r3 = list->AddLine(0)->AddProp(&NewRadioProp, u"r3");
  auto radio = [](TOptionsProp* p) { return static_cast<TFrameRadioButton*>(p->Control()); };
  radio(r2)->SetChecked(true);
  radio(r3)->SetChecked(true);
  radio(r1)->SetChecked(true);
  // r1 and r2 share group One, so checking r1 clears r2; r3 in group Two stays checked.
  EXPECT_TRUE(radio(r1)->Checked());
  EXPECT_FALSE(radio(r2)->Checked());
  EXPECT_TRUE(radio(r3)->Checked());
  EXPECT_EQ(r1->GetCaption(), u"r1");
}

TEST(OptionsListValues, OptionStoresLoadSaveAndCompareNamedValues) {
  TListWindow w;
  TFrameOptionsList* list = w.List.Get();
  TOptionsLine* line = list->AddLine(0);
  TOptionsProp* quality = line->AddProp(&NewValueProp, std::nullopt, u"80");
  quality->SetName(NameOf(":Main:quality"));
  TOptionsProp* mode = list->AddLine(0)->AddProp(&NewValueProp, std::nullopt, u"1");
  mode->SetName(NameOf(":Main:mode"));
  mode->SetItems(u"fast,best");
  TOptionsProp* label = list->AddLine(0)->AddProp(&NewLabelProp, u"label");
  label->SetName(NameOf(":Main:label"));
  TOptionsProp* unnamed = list->AddLine(0)->AddProp(&NewValueProp, std::nullopt, u"free");

  auto store = MakeRef<TIniOptionsStore>(MakeRef<TIniFile>());
  // A property with items is saved as its item text ("best"), not its index; a label is saved
  // empty.
  store->SaveOptionsList(list);
  EXPECT_EQ(store->ReadString(u":Main:quality"), u"80");
  EXPECT_EQ(store->ReadString(u":Main:mode"), u"best");
  EXPECT_EQ(store->ReadString(u":Main:label"), u"");
  EXPECT_FALSE(store->OptionsListChanged(list));

  ValueEditor(quality)->Value = u"60";
  // The store notices a changed value by comparing it with what was saved.
  EXPECT_TRUE(store->OptionsListChanged(list));
  store->WriteString(u":Main:mode", u"FAST");
  // "FAST" is matched without regard to case and loads as index 0. The unnamed property is not
  // touched.
  store->LoadOptionsList(list);
  EXPECT_EQ(ValueEditor(quality)->Value, u"80");
  EXPECT_EQ(ValueEditor(mode)->Value, u"0");
  EXPECT_EQ(ValueEditor(unnamed)->Value, u"free");

  // The walk visits value holders in order and stops when asked.
  std::vector<TOptionsProp*> seen;
  // The walk visits quality and then mode before the visitor stops it. Both the stopped walk and
  // the walk with an empty visitor return false.
  EXPECT_FALSE(list->ForEachProp(TForEachPropProc::Of<&VisitTwo>(&seen), true));
  EXPECT_EQ(seen, (std::vector<TOptionsProp*>{quality, mode}));
  EXPECT_FALSE(list->ForEachProp({}, true));
  // Looks a property up by its full name.
  EXPECT_EQ(list->FindControl(NameOf(":Main:label")), label);
}

TEST(OptionsListAnimation, ShowsLinesFromTheLastToTheFirstOnePerStep) {
  TListWindow w;
  TFrameOptionsList* list = w.List.Get();
  w.AddLabelLines(4);
  list->ShowLines(0, 3, false);
  list->Realign(0);
  auto shown = [list] {
    std::string text;
    for (int32_t i = 0; i < list->LineCount(); ++i) text += list->Line(i)->IsVisible() ? '1' : '0';
    return text;
  };
  list->ShowLinesAnimated(-2, 9, true, 400);
  const std::pair<int64_t, std::string> steps[] = {{1050, "0000"}, {1100, "0000"}, {1101, "0001"},
                                                   {1201, "0011"}, {1301, "0111"}, {1401, "1111"}};
  for (const auto& [at, expected] : steps) {
    w.TickAt(at);
    EXPECT_EQ(shown(), expected) << at;
  }
  // Shown lines were laid out again.
  EXPECT_EQ(list->Line(1)->GetPosition().Y, list->Line(0)->Height());
  // Hiding runs from the first line on.
  list->ShowLinesAnimated(0, 3, false, 200);
  w.TickAt(1452);
  EXPECT_EQ(shown(), "0111");
  // A duration of 0 shows the lines at once, with no tick needed.
  list->ShowLinesAnimated(0, 3, true, 0);
  EXPECT_EQ(shown(), "1111");
}

TEST(OptionsListHelpers, PlacementHelpersAndFormats) {
  TControlWindow window;
  TGroupControl* control = window.Add(window.Root.Get(), "c", false, {5, 7, 25, 17});
  CenterBetween(control, {0, 100}, {0, 151});
  // The control is 10 high between y 100 and 151: (100 + 151 - 10) / 2 = 120.5, stored as 120. X
  // stays 5.
  EXPECT_EQ(control->GetPosition(), (TPoint{5, 120}));
  AlignRightTo(control, 300);
  // A 20-wide control aligned right to 300 starts at 280.
  EXPECT_EQ(control->GetPosition(), (TPoint{280, 120}));

  auto format = MakeRef<TOptionsLineFormat>();
  const int32_t values[] = {1, 2, 3};
  EXPECT_EQ(format->AddColumns(values, 2), 1);
  EXPECT_EQ(format->AddColumn(9), 2);
  format->SetColumns(values, 4);
  // With 4 as the second argument the format holds seven columns: column 3 reads 0 and column 6
  // reads 3.
  EXPECT_EQ(format->Count(), 7);
  EXPECT_EQ(format->Column(3), 0);
  EXPECT_EQ(format->Column(6), 3);
  auto copy = MakeRef<TOptionsLineFormat>();
  format->Ordered = true;
  // Assign copies the Ordered flag along with the columns.
  copy->Assign(*format);
  EXPECT_EQ(copy->Count(), 7);
  EXPECT_TRUE(copy->Ordered);
  format->Clear();
  EXPECT_EQ(format->Count(), 0);
}

}  // namespace
}  // namespace tamrel
