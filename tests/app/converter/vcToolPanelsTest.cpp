// The converter's tool panels: placement, texts, the resolution chooser,
// the size edits and the bottom panel's bars.
#include "app/converter/vcToolPanels.h"

#include <gtest/gtest.h>

#include <vector>

#include <map>
#include <string>

#include "app/presets/kxVCPropHelper.h"
#include "controls/edit/kxFrameEdit.h"
#include "controls/options/kxFrameOptionsList.h"
#include "controls/options/kxFrameToolBar.h"
#include "controls/popup/kxFrameComboBox.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/text/kxStrings.h"
#include "formats/local/kxLocal.h"
#include "tests/core/ManualClock.h"
#include "tests/ui/controls/ControlTestKit.h"
#include "ui/controls/kxFrameCaption.h"

namespace tamrel {
namespace {

// Translations the test sets; anything else answers its default.
struct TTestTranslator {
  // Maps a (section, key) pair to the text a test sets. A pair that is not in the map makes
  // Translate return the caller's default, which is why untranslated captions read like
  // "?Resolution?".
  std::map<std::pair<UString, UString>, UString> Texts;
  TTranslateProc Previous;
  // Installs itself when constructed and keeps the translator it replaced so that the destructor
  // can put it back. As a fixture member it is installed before SetUp builds the panel, so the
  // panel's first texts already go through it.
  TTestTranslator() { Previous = InstallTranslator(TTranslateProc::Of<&TTestTranslator::Translate>(this)); }
  ~TTestTranslator() { InstallTranslator(Previous); }
  // Static, with self as the first argument, so that TTranslateProc::Of can bind it to this
  // instance. The text is written into result rather than returned.
  static void Translate(TTestTranslator* self, UString& result, const UString& section, const UString& key,
                        const UString& defaultText) {
    const auto found = self->Texts.find({section, key});
    result = found == self->Texts.end() ? defaultText : found->second;
  }
};

// Renders a rectangle as "Left,Top Right,Bottom" so that a failed comparison prints both
// rectangles in readable form.
std::string Text(const TRect& r) {
  return std::to_string(r.Left) + "," + std::to_string(r.Top) + " " + std::to_string(r.Right) + "," +
         std::to_string(r.Bottom);
}

// A 1000x600 root holds an options list whose line format supplies the column positions. A
// property helper is built over that list, and the top panel is laid out against the helper's
// columns.
struct TopPanelTest : ::testing::Test {
  TManualClock Clock{1000};
  TTestTranslator Translator;
  TControlWindow Window;
  TRef<TFrameOptionsList> List;
  TRef<TVCPropHelper> Props;
  TTopToolPanel* Panel = nullptr;
  // Makes Fill produce the Russian texts for the "Auto" and "Custom" entries, so a test can change
  // the entries' texts the way a language switch would.
  bool Russian = false;

  void SetUp() override {
    Window.Root->SetSize(1000, 600);
    List = NewFrameOptionsList(Window.Root.Get());
    List->SetBoundsRect(MakeRect(0, 100, 800, 500));
    // The window's caption and value columns.
    const int32_t columns[] = {20, 260};
    // The value column sits at 260, so a test expects the chooser at 260 + 3 = 263. The check box
    // is expected at the caption column, 20.
    List->GetLineFormat(1)->SetColumns(columns, 0);
    Props = MakeRef<TVCPropHelper>(List.Get());
    // The panel is created before it has a helper. The NothingIsPlaced test shows that placement
    // waits for SetPropHelper.
    Panel = Window.Add<TTopToolPanel>(Window.Root.Get(), "top", false, MakeRect(0, 0, 800, 40));
    Panel->SetPropHelper(Props.Get());
  }
  // Releases the helper before the list it was built over.
  void TearDown() override {
    Panel = nullptr;
    Props.Reset();
    List.Reset();
  }
  // Clears the list before appending, so every refill yields exactly four items instead of adding
  // to the old ones. Entry 0 is always "Auto" or its Russian text.
  static void Fill(TopPanelTest* self, TStringList* items) {
    items->ReleaseItems();
    for (const char16_t* entry : {u"Auto", u"1280x720", u"1920x1080", u"Custom"}) {
      UString text = entry;
      if (self->Russian && text == u"Auto") text = u"Авто";
      if (self->Russian && text == u"Custom") text = u"Другое";
      items->AppendString(text);
    }
  }
  // Refills right after installing the handler, so the chooser has entries before the first check.
  void InstallFill() {
    Panel->SetFillHandler(TVCResolutionFillProc::Of<&TopPanelTest::Fill>(this));
    Panel->RefillResolutionList();
  }
  // The text the chooser's caption shows as the current choice.
  UString Shown() const { return Panel->ResolutionChooser()->GetCaption()->Text(); }
};

TEST_F(TopPanelTest, ControlsLineUpWithThePropertyColumnsAndAreCentredVertically) {
  EXPECT_EQ(Panel->ResolutionCaption()->Text(), u"?Resolution?");
  EXPECT_EQ(Panel->JoinCheckBox()->GetCaption()->Text(), u"?UnitAllFiles?");
  // A join text that leaves the chooser on the value column.
  Translator.Texts[{u"Menu", u"Menu_UnitAllFiles"}] = u"Join";
  Panel->UpdateTexts();
  const TRect box = Panel->JoinCheckBox()->GetBounds();
  EXPECT_EQ(box.Left, 20);
  // Centred in the 40-pixel panel: the top is (40 - height) / 2, with integer division rounding
  // down.
  EXPECT_EQ(box.Top, (40 - Panel->JoinCheckBox()->Height()) / 2);
  const TRect chooser = Panel->ResolutionChooser()->GetBounds();
  // The chooser starts 3 pixels right of the value column, which is 263 with the fixture's
  // columns.
  EXPECT_EQ(chooser.Left, List->GetLineFormat(kVCFormatBase)->Column(2) + 3);
  EXPECT_EQ(chooser.Right - chooser.Left, 125);
  // The resolution caption ends 10 pixels before the chooser, and the width edit starts 30 pixels
  // after it.
  EXPECT_EQ(Panel->ResolutionCaption()->GetBounds().Right, chooser.Left - 10);
  const TRect width = Panel->WidthEdit()->GetBounds();
  EXPECT_EQ(width.Left, chooser.Right + 30);
  EXPECT_EQ(width.Right - width.Left, 75);
  EXPECT_EQ(width.Bottom - width.Top, 23);
  // A 23-pixel edit in a 40-pixel panel gives a top of (40 - 23) / 2 = 8.
  EXPECT_EQ(width.Top, (40 - 23) / 2);
  EXPECT_EQ(Panel->TimesCaption()->GetBounds().Left, width.Right + 10);
  EXPECT_EQ(Panel->HeightEdit()->GetBounds().Left, Panel->TimesCaption()->GetBounds().Right + 10);
  // The edits and the chooser carry the names "GlobalWidth" and "GlobalAspect", and these are what
  // the test checks.
  EXPECT_EQ(Panel->WidthEdit()->Name().ToAnsi(), "GlobalWidth");
  EXPECT_EQ(Panel->ResolutionChooser()->Name().ToAnsi(), "GlobalAspect");
}

// A join text too long for the place before the resolution caption moves
// the caption, the chooser and the size edits right, keeping the gaps; a
// short one leaves the chooser on the value column.
TEST_F(TopPanelTest, ALongJoinTextMovesTheResolutionControlsRight) {
  const int32_t column = List->GetLineFormat(kVCFormatBase)->Column(2) + 3;
  // Pins the column at 263, so the later comparisons with column rest on a known number.
  ASSERT_EQ(column, 263);
  Translator.Texts[{u"Menu", u"Menu_UnitAllFiles"}] = u"Join";
  Panel->UpdateTexts();
  EXPECT_EQ(Panel->ResolutionChooser()->GetBounds().Left, column);
  // With a short join text the caption keeps at least 20 pixels from the check box.
  EXPECT_GE(Panel->ResolutionCaption()->GetBounds().Left, Panel->JoinCheckBox()->GetBounds().Right + 20);

  // The caption cannot fit before the column, so it moves to box.Right + 20 and pushes the chooser
  // and the edits right. The 10- and 30-pixel gaps stay the same.
  Translator.Texts[{u"Menu", u"Menu_UnitAllFiles"}] = u"Join all the listed files into one single output file";
  Panel->UpdateTexts();
  const TRect box = Panel->JoinCheckBox()->GetBounds();
  const TRect caption = Panel->ResolutionCaption()->GetBounds();
  const TRect chooser = Panel->ResolutionChooser()->GetBounds();
  EXPECT_EQ(box.Left, 20);
  EXPECT_EQ(caption.Left, box.Right + 20) << Text(box) << " " << Text(caption);
  EXPECT_EQ(caption.Right, chooser.Left - 10);
  EXPECT_GT(chooser.Left, column);
  EXPECT_EQ(chooser.Right - chooser.Left, 125);
  EXPECT_EQ(Panel->WidthEdit()->GetBounds().Left, chooser.Right + 30);
  EXPECT_EQ(Panel->HeightEdit()->GetBounds().Left, Panel->TimesCaption()->GetBounds().Right + 10);
}

TEST_F(TopPanelTest, ShowTasksKeeps20FromTheRightAndGrowsWithALongTranslation) {
  EXPECT_EQ(Panel->ShowTasksButton()->GetCaption()->Text(), u"?Show Tasks?");
  Translator.Texts[{u"Common", u"BtnShowTasks"}] = u"Tasks";
  Panel->UpdateTexts();
  const TRect shortButton = Panel->ShowTasksButton()->GetBounds();
  // A short caption gets the button's width of 100, measured from its right edge, which stays 20
  // pixels from the panel's right.
  EXPECT_EQ(shortButton.Right - shortButton.Left, 100);
  EXPECT_EQ(shortButton.Right, 800 - 20);

  Translator.Texts[{u"Common", u"BtnShowTasks"}] = u"Show every task of the queue, finished or not";
  Panel->UpdateTexts();
  const TRect longButton = Panel->ShowTasksButton()->GetBounds();
  EXPECT_GT(longButton.Right - longButton.Left, 100);
  // A long caption widens the button, and the bounds agree with GetWidth. The right edge still
  // stays at 780.
  EXPECT_EQ(longButton.Right - longButton.Left, Panel->ShowTasksButton()->GetWidth());
  EXPECT_EQ(longButton.Right, 800 - 20);

  // On a resize the button is placed again from the new right edge: 900 - 20 = 880.
  Panel->SetSize(900, 40);
  EXPECT_EQ(Panel->ShowTasksButton()->GetBounds().Right, 900 - 20);
}

TEST_F(TopPanelTest, NothingIsPlacedBeforeThePropertyHelperIsKnown) {
  auto* early = Window.Add<TTopToolPanel>(Window.Root.Get(), "early", false, MakeRect(0, 50, 800, 40));
  // Without a helper the button has not been placed and is still at 0.
  EXPECT_EQ(early->ShowTasksButton()->GetBounds().Left, 0);
  early->SetPropHelper(Props.Get());
  // Setting the helper lays the panel out, giving 800 - 20 = 780.
  EXPECT_EQ(early->ShowTasksButton()->GetBounds().Right, 780);
}

TEST_F(TopPanelTest, TheChooserShowsEntryZeroUntilAChoiceAndTheSameEntryAfterALanguageChange) {
  InstallFill();
  EXPECT_EQ(Shown(), u"Auto");
  EXPECT_EQ(Panel->ResolutionCombo()->Items.ItemCount(), 4);
  // Opening refills and shows entry 0 again.
  Panel->ResolutionCombo()->BeforeOpen(Panel->ResolutionChooser());
  EXPECT_EQ(Shown(), u"Auto");
  EXPECT_EQ(Panel->ResolutionCombo()->Items.ItemCount(), 4);

  // Choosing "Custom", entry 3, by its caption. After the texts change, the chooser shows entry
  // 3's new text, "Другое", not entry 0's.
  Panel->ResolutionChooser()->GetCaption()->SetText(u"Custom");
  Russian = true;
  Panel->UpdateTexts();
  EXPECT_EQ(Shown(), u"Другое");
  // "Авто" is entry 0 in the Russian list, so UpdateTexts keeps it as it is.
  Panel->ResolutionChooser()->GetCaption()->SetText(u"Авто");
  Panel->UpdateTexts();
  EXPECT_EQ(Shown(), u"Авто");
}

TEST_F(TopPanelTest, ATypedSizeSurvivesResizesAndTextRefreshes) {
  // The edits start with 1920 and 1280.
  EXPECT_EQ(Panel->WidthEdit()->GetText(), u"1920");
  EXPECT_EQ(Panel->HeightEdit()->GetText(), u"1280");
  Panel->WidthEdit()->SetText(u"1280");
  Panel->HeightEdit()->SetText(u"720");
  // A resize, a text refresh and a layout run in turn, and none of them brings back the starting
  // size.
  Panel->SetSize(640, 40);
  Panel->UpdateTexts();
  Panel->Layout();
  EXPECT_EQ(Panel->WidthEdit()->GetText(), u"1280");
  EXPECT_EQ(Panel->HeightEdit()->GetText(), u"720");
}

TEST_F(TopPanelTest, CustomSizeSwitchesTheEditsAndTheirCaptionTogether) {
  // Switching custom size off disables both edits and the "times" caption between them, while the
  // chooser stays enabled.
  Panel->SetCustomSizeEnabled(false);
  EXPECT_FALSE(Panel->WidthEdit()->IsEnabled());
  EXPECT_FALSE(Panel->TimesCaption()->IsEnabled());
  EXPECT_FALSE(Panel->HeightEdit()->IsEnabled());
  EXPECT_TRUE(Panel->ResolutionChooser()->IsEnabled());
  Panel->SetCustomSizeEnabled(true);
  EXPECT_TRUE(Panel->WidthEdit()->IsEnabled());
  EXPECT_TRUE(Panel->HeightEdit()->IsEnabled());
}

TEST(BottomPanelTest, IsSixtySevenScaledPixelsHigh) {
  TControlWindow window;
  auto* panel = window.Add<TVCBottomToolPanel>(window.Root.Get(), "bottom", false, MakeRect(0, 0, 600, 67));
  // 67 pixels at the default scale. A window built with 192 gives 134, twice as high.
  EXPECT_EQ(panel->GetHeight(), 67);
  TControlWindow large(192);
  auto* scaled = large.Add<TVCBottomToolPanel>(large.Root.Get(), "bottom", false, MakeRect(0, 0, 600, 134));
  EXPECT_EQ(scaled->GetHeight(), 134);
}

TEST(BottomPanelTest, HoldsTheTwoButtonsAboveAStatusBarOfFourCaptions) {
  TManualClock clock{1000};
  TControlWindow window;
  window.Root->SetSize(1000, 400);
  auto* panel = window.Add<TVCBottomToolPanel>(window.Root.Get(), "bottom", false, MakeRect(0, 0, 600, 67));
  // The two items keep their names, BtnAddFile and BtnConvert, which RouteToolButtonClick uses.
  ASSERT_EQ(panel->ToolBar()->GetCount(), 2);
  EXPECT_EQ(panel->ToolBar()->GetItemName(0), u"BtnAddFile");
  EXPECT_EQ(panel->ToolBar()->GetItemName(1), u"BtnConvert");
  ASSERT_NE(panel->Button(0), nullptr);
  EXPECT_EQ(panel->Button(0)->GetCaption()->Text(), u"?Add file?");
  EXPECT_EQ(panel->Button(1)->GetCaption()->Text(), u"?Convert?");
  EXPECT_GE(panel->Button(0)->Width(), 100);
  // The tool bar takes the top 43 pixels, and the status bar takes the remaining 24, from 43 to
  // 67.
  EXPECT_EQ(Text(panel->ToolBarPanel()->GetBounds()), Text(MakeRect(0, 0, 600, 43)));
  EXPECT_EQ(Text(panel->StatusBarPanel()->GetBounds()), Text(MakeRect(0, 43, 600, 67)));
  EXPECT_EQ(panel->StatusBarPanel()->Name().ToAnsi(), "StatusBar");

  ASSERT_EQ(panel->StatusBar()->GetCount(), 4);
  const char16_t* names[] = {u"Status_SelectCount", u"Status_Resolution", u"Status_Duration", u"Status_FileName"};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(panel->StatusBar()->GetItemName(i), names[i]);
  // The first three status captions have the fixed widths 100, 75 and 90.
  EXPECT_EQ(panel->StatusCaption(0)->Width(), 100);
  EXPECT_EQ(panel->StatusCaption(1)->Width(), 75);
  EXPECT_EQ(panel->StatusCaption(2)->Width(), 90);
  // The fourth caption fills the rest of the 600 pixels: everything after the third caption's
  // right edge, less one spacing of 7 and the bar's right margin.
  const int32_t rest = 600 - panel->StatusCaption(2)->GetBounds().Right - panel->StatusBar()->Spacing() -
                       panel->StatusBar()->GetMargins().Right;
  EXPECT_EQ(panel->StatusCaption(3)->Width(), rest);
  EXPECT_EQ(panel->StatusBar()->Spacing(), 7);
}

// Counts how often each action runs, so the test can see which action, if any, a click reached.
struct TClickLog {
  int32_t Adds = 0;
  int32_t Tasks = 0;
  static void Add(TClickLog* self) { ++self->Adds; }
  static void Task(TClickLog* self) { ++self->Tasks; }
};

TEST(BottomPanelTest, ToolBarClicksRunAddFilesAndCreateTaskByTheItemsNames) {
  TControlWindow window;
  auto* panel = window.Add<TVCBottomToolPanel>(window.Root.Get(), "bottom", false, MakeRect(0, 0, 600, 67));
  TClickLog log;
  // The first action is for adding files and the second for creating a task.
  TVCToolActions actions{TMethod<void()>::Of<&TClickLog::Add>(&log), TMethod<void()>::Of<&TClickLog::Task>(&log)};
  // Index 0, item BtnAddFile, runs the add action; index 1, BtnConvert, runs the task action.
  RouteToolButtonClick(panel->ToolBar(), 0, actions);
  EXPECT_EQ(log.Adds, 1);
  RouteToolButtonClick(panel->ToolBar(), 1, actions);
  EXPECT_EQ(log.Tasks, 1);
  // An index past the end, a negative index and a null bar each run nothing, so both counts stay
  // at 1.
  RouteToolButtonClick(panel->ToolBar(), 2, actions);
  RouteToolButtonClick(panel->ToolBar(), -1, actions);
  RouteToolButtonClick(nullptr, 0, actions);
  EXPECT_EQ(log.Adds, 1);
  EXPECT_EQ(log.Tasks, 1);
}

struct TBarClicks {
  std::vector<int32_t> Indexes;
  // Records the indexes in the order they arrive.
  static void Clicked(TBarClicks* self, TToolBarHelper*, int32_t index) { self->Indexes.push_back(index); }
};

TEST(BottomPanelTest, AClickedButtonReachesTheBarsClickHandler) {
  TControlWindow window;
  auto* panel = window.Add<TVCBottomToolPanel>(window.Root.Get(), "bottom", false, MakeRect(0, 0, 600, 67));
  TBarClicks clicks;
  panel->ToolBar()->SetClickHandler(TToolClickHandler::Of<&TBarClicks::Clicked>(&clicks));
  panel->Button(1)->Click();
  panel->Button(0)->Click();
  // Clicking button 1 and then button 0 delivers 1 and then 0, so each button reports its own
  // index to the bar's handler.
  EXPECT_EQ(clicks.Indexes, (std::vector<int32_t>{1, 0}));
}

}  // namespace
}  // namespace tamrel
