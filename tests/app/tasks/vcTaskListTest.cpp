// The task list over real task folders written with the task document
// writer: the order of the rows, the rescan's focus and reloads, the
// toggle, the row texts and icons, and the progress of a running task.
#include "app/tasks/vcTaskList.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/icons/vcAppIcons.h"
#include "controls/options/kxFrameHint.h"
#include "controls/options/kxFrameListBox.h"
#include "controls/progress/kxSmallProgress.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/text/kxUTF8.h"
#include "formats/objtext/kxIni.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/kxImage.h"
#include "tests/core/TestFolder.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/ui/controls/ControlTestKit.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameList.h"
#include "tests/core/TextHelpers.h"

namespace tamrel {
namespace {

using tasklist::TTaskData;
using tasklist::TTaskDocument;

// Builds a fixed GUID whose digit for n sits at index 36, just before the closing brace. For
// example, Guid(3) ends in "000000000003}", so Guid(3)[36] is '3'. The helpers identify rows by
// that one character, which works only while n is a single digit.
UString Guid(int n) {
  const std::string text = "{00000000-0000-0000-0000-00000000000" + std::to_string(n) + "}";
  return UString(text.begin(), text.end());
}

// A pause query that always answers yes; bound as the list's IsPaused, it makes waiting rows read
// as paused.
bool RunnerPaused() { return true; }

// Records each button callback as "edit" or "delete" plus the GUID digit of the row it received,
// so a test can check both the order of the calls and the row passed.
struct TRowCalls {
  std::vector<std::string> Log;
  void Edit(TFrameTaskListItem* row) { Log.push_back("edit " + std::string(1, static_cast<char>(row->Guid()[36]))); }
  void Delete(TFrameTaskListItem* row) {
    Log.push_back("delete " + std::string(1, static_cast<char>(row->Guid()[36])));
  }
};

// Each test gets a fresh "TaksList" folder under its test folder, a 400 by 600 window and a 300 by
// 600 panel that owns the list. Tasks are written to disk first; the list is then built by
// MakeList and filled by Rescan.
class TaskListTest : public TestFolder {
protected:
  void SetUp() override {
    TestFolder::SetUp();
    std::filesystem::create_directories(Native("TaksList"));
    Window.Root->SetSize(400, 600);
    Owner = Window.Add<TFramePanel>(Window.Root.Get(), "panel", false, MakeRect(0, 0, 300, 600));
  }
  void TearDown() override {
    // The list is released before the base teardown, so it and its rows go before the test folder
    // does.
    List.Reset();
    TestFolder::TearDown();
  }
  UString Folder() const { return Path("TaksList"); }
  TVCTaskList* MakeList() {
    // Replaces any earlier list, so a test can build it again and the helpers below always read
    // the newest one.
    List = MakeRef<TVCTaskList>(Owner, Folder(), Path(""));
    return List.Get();
  }
  // A task of the files (names only: their durations read as 0) with the
  // item states; its document dated age seconds back.
  void Write(int n, std::vector<uint8_t> states, int age, int files = 1, const UString& error = UString()) {
    // Every item gets the same output path; only the input names differ, as
    // "/clips/task<n>-<i>.mp4".
    TTaskDocument task;
    task.Guid = Guid(n);
    task.PresetName = u"Main";
    task.PresetMode = tasklist::tpm_OutputPerFile;
    for (int i = 0; i < files; ++i) {
      const std::string name = "/clips/task" + std::to_string(n) + "-" + std::to_string(i) + ".mp4";
      task.Items.push_back({UString(name.begin(), name.end()), nullptr});
      task.Outputs.push_back(u"/out/o.mp4");
    }
    // An ASSERT inside this void helper returns from the helper only; the test itself goes on.
    ASSERT_TRUE(WriteTaskDocument(Folder(), task));
    // The states are written through a second TTaskData opened on the document now on disk. The
    // error text is set only on skipped items, before their state. Items beyond the states vector
    // keep what was written.
    TRef<TTaskData> data = MakeRef<TTaskData>(Guid(n), Folder(), Path(""));
    for (std::size_t i = 0; i < states.size(); ++i) {
      if (states[i] == tasklist::ts_Skipped) data->SetItemError(static_cast<int32_t>(i), error);
      data->SetItemState(static_cast<int32_t>(i), states[i]);
    }
    // Aging comes last because writing the states renews the document's date. The age decides the
    // order among rows of the same kind.
    Age(n, age);
  }
  // Backdates the TaskData file's modification time by the given seconds; that date is what the
  // list compares to notice a changed document.
  void Age(int n, int seconds) {
    const auto path = Document(n);
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds));
  }
  std::filesystem::path Document(int n) const {
    const UString guid = Guid(n);
    return Native("TaksList/" + std::string(guid.begin(), guid.end()) + "/TaskData");
  }
  // Removing the whole task folder makes the task vanish at the next rescan.
  void Delete(int n) {
    const UString guid = Guid(n);
    std::filesystem::remove_all(Native("TaksList/" + std::string(guid.begin(), guid.end())));
  }
  // The rows' GUID numbers in list order.
  std::string Order() const {
    std::string order;
    // Joins each row's GUID digit in list order, so rows for tasks 1, 2, 4 and 3 read "1243".
    for (int32_t i = 0; i < List->RowCount(); ++i) order += static_cast<char>(List->Row(i)->Guid()[36]);
    return order;
  }
  TFrameTaskListItem* RowOf(int n) const {
    for (int32_t i = 0; i < List->RowCount(); ++i)
      if (List->Row(i)->Guid() == Guid(n)) return List->Row(i);
    return nullptr;
  }
  // The state bar's whole text, before any cutting, narrowed for comparison.
  std::string BarText(int n) const { return Narrow(RowOf(n)->StateBar()->DisplayText()); }

  TControlWindow Window;
  TFramePanel* Owner = nullptr;
  TRef<TVCTaskList> List;
};

TEST_F(TaskListTest, FailedThenWaitingThenFinishedOlderFirst) {
  Write(1, {tasklist::ts_Skipped}, 40);
  Write(2, {tasklist::ts_Waiting}, 30);
  Write(3, {tasklist::ts_Finished}, 20);
  Write(4, {tasklist::ts_Waiting}, 10);
  MakeList()->Rescan();
  // Skipped tasks come first, then waiting ones, then finished ones; within a kind the older
  // document goes first. So 1 leads, then 2 (30 s back) before 4 (10 s back), then 3.
  EXPECT_EQ(Order(), "1243");
  EXPECT_EQ(BarText(1), "Skipped");
  EXPECT_EQ(BarText(2), "Wait");
  EXPECT_EQ(BarText(3), "Finished");
  EXPECT_FLOAT_EQ(RowOf(3)->StateBar()->Percent(), 100);
  EXPECT_EQ(List->FocusedRow(), List->Row(0)) << "without a focus the first row takes it";
}

TEST_F(TaskListTest, ASkippedRowTellsWhy) {
  Write(1, {tasklist::ts_Skipped}, 20, 1, u"No space left on device");
  Write(2, {tasklist::ts_Finished, tasklist::ts_Skipped}, 10, 2, u"Cancelled");
  MakeList()->Rescan();
  EXPECT_EQ(BarText(1), "Skipped: No space left on device");
  EXPECT_EQ(BarText(2), "Skipped: Cancelled");
}

TEST_F(TaskListTest, ALongStateTextIsCutAtItsEndWithTheWholeTextAsTheRowsHint) {
  const UString reason = u"No space left on device while writing /out/a-rather-long-output-name.converted.mp4";
  Write(1, {tasklist::ts_Skipped}, 20, 1, reason);
  Write(2, {tasklist::ts_Skipped}, 10, 1, u"Cancelled");
  MakeList()->Rescan();
  const UString whole = u"Skipped: " + reason;

  TFrameSmallProgress* bar = RowOf(1)->StateBar();
  EXPECT_EQ(bar->DisplayText(), whole);
  ASSERT_TRUE(bar->TextElided());
  const UString shown = bar->ShownText();
  // The start stays, the end gives way to the ellipsis, and it fits.
  ASSERT_GT(shown.size(), 10u);
  // U+2026 is the horizontal ellipsis.
  EXPECT_EQ(shown.back(), u'\u2026');
  EXPECT_EQ(whole.substr(0, shown.size() - 1), shown.substr(0, shown.size() - 1));
  ASSERT_NE(bar->TextElement(), nullptr);
  EXPECT_LE(bar->TextElement()->GetTextWidth(), bar->Width());
  ASSERT_NE(RowOf(1)->StateHint(), nullptr);
  ASSERT_EQ(RowOf(1)->StateHint()->Lines().size(), 1u);
  EXPECT_EQ(RowOf(1)->StateHint()->Lines()[0], whole);

  // A text that fits is whole and needs no hint.
  EXPECT_FALSE(RowOf(2)->StateBar()->TextElided());
  EXPECT_EQ(RowOf(2)->StateBar()->ShownText(), u"Skipped: Cancelled");
  EXPECT_EQ(RowOf(2)->StateHint(), nullptr);

  // A row wide enough for the text shows it whole and drops the hint.
  RowOf(1)->SetSize(4000, RowOf(1)->Height());
  EXPECT_FALSE(bar->TextElided());
  EXPECT_EQ(bar->ShownText(), whole);
  EXPECT_EQ(RowOf(1)->StateHint(), nullptr);
}

TEST_F(TaskListTest, AWaitingTaskUnderWayComesFirst) {
  Write(1, {tasklist::ts_Waiting, tasklist::ts_Waiting}, 30, 2);
  Write(2, {tasklist::ts_Finished, tasklist::ts_Waiting}, 10, 2);
  MakeList()->Rescan();
  // Task 2 has a finished item, so it is under way. It goes before task 1 although its document is
  // 20 seconds younger.
  EXPECT_EQ(Order(), "21");
}

TEST_F(TaskListTest, TwoWaitingTasksUnderWayKeepTheOlderFirst) {
  Write(1, {tasklist::ts_Finished, tasklist::ts_Waiting}, 30, 2);
  Write(2, {tasklist::ts_Finished, tasklist::ts_Waiting}, 10, 2);
  Write(3, {tasklist::ts_Waiting}, 40);
  MakeList()->Rescan();
  // Both tasks are under way, so 1 (30 s back) goes before 2 (10 s back). Task 3 is waiting but
  // not begun, so it follows even though it is the oldest.
  EXPECT_EQ(Order(), "123");
}

TEST_F(TaskListTest, PausedRunnerShowsPausedOnWaitingRows) {
  Write(1, {tasklist::ts_Waiting}, 10);
  MakeList()->IsPaused = TTaskPausedProc::Of<&RunnerPaused>();
  List->Rescan();
  EXPECT_EQ(BarText(1), "Paused");
}

TEST_F(TaskListTest, RescanKeepsTheFocusedTaskElseTheIndexElseTheLastRow) {
  // Ages of 40, 30, 20 and 10 seconds give the order 1234.
  for (int n = 1; n <= 4; ++n) Write(n, {tasklist::ts_Waiting}, 50 - n * 10);
  MakeList()->Rescan();
  ASSERT_EQ(Order(), "1234");

  // FocusTask reports whether a row with that GUID exists; the later call for the removed task 4
  // returns false.
  ASSERT_TRUE(List->FocusTask(Guid(3)));
  Delete(1);
  List->Rescan();
  EXPECT_EQ(Order(), "234");
  EXPECT_EQ(List->FocusedRow()->Guid(), Guid(3)) << "the same task";

  Delete(3);  // the focused task, at index 1
  List->Rescan();
  EXPECT_EQ(Order(), "24");
  EXPECT_EQ(List->FocusedRow()->Guid(), Guid(4)) << "the same index";

  Delete(4);  // focused at index 1, beyond the list now
  List->Rescan();
  EXPECT_EQ(Order(), "2");
  EXPECT_EQ(List->FocusedRow()->Guid(), Guid(2)) << "the last row";
  EXPECT_FALSE(List->FocusTask(Guid(4)));
}

TEST_F(TaskListTest, ChangedDocumentDateReloadsTheRowAndAMissingDocumentDropsIt) {
  Write(1, {tasklist::ts_Waiting}, 20);
  Write(2, {tasklist::ts_Waiting}, 10);
  MakeList()->Rescan();
  TFrameTaskListItem* row = RowOf(1);
  TTaskData* before = row->Task();
  // A freshly loaded row reports no change while its document's date matches the one it read.
  EXPECT_FALSE(row->HasChanged());
  List->Rescan();
  EXPECT_EQ(RowOf(1)->Task(), before) << "an unchanged document keeps the row's task";

  // Another process finishes the task: the new date reloads the row.
  {
    // A separate TTaskData writes the finished state as another process would. The block ends it
    // before the date is set.
    TRef<TTaskData> outside = MakeRef<TTaskData>(Guid(1), Folder(), Path(""));
    outside->SetItemState(0, tasklist::ts_Finished);
  }
  // Five seconds back differs from the twenty the row read, so HasChanged turns true.
  Age(1, 5);
  EXPECT_TRUE(row->HasChanged());
  List->Rescan();
  EXPECT_EQ(RowOf(1), row) << "the row stays";
  EXPECT_NE(row->Task(), before);
  EXPECT_EQ(BarText(1), "Finished");
  // Now finished, task 1 moves after the waiting task 2.
  EXPECT_EQ(Order(), "21");

  // Only the document file goes and the folder stays, yet the row is dropped.
  std::filesystem::remove(Document(2));
  List->Rescan();
  EXPECT_EQ(Order(), "1") << "a folder without TaskData is no task";
}

TEST_F(TaskListTest, ToggleHidesAndShowsTheFinishedRows) {
  Write(1, {tasklist::ts_Waiting}, 20);
  Write(2, {tasklist::ts_Finished}, 10);
  MakeList()->Rescan();
  TFrameShowHideTaskControl* toggle = List->Toggle();
  // With a finished row present, the toggle starts in the showing state and offers to hide.
  EXPECT_TRUE(toggle->ShowFinished()) << "a finished row is shown";
  EXPECT_EQ(Narrow(toggle->Caption()->Text()), "?Hide Finished?");

  toggle->Caption()->Click();
  EXPECT_FALSE(toggle->ShowFinished());
  EXPECT_EQ(Narrow(toggle->Caption()->Text()), "?Show Finished?");
  EXPECT_FALSE(RowOf(2)->IsEnabled()) << "finished rows are hidden";
  EXPECT_FALSE(RowOf(2)->IsVisible()) << "and not painted";
  EXPECT_TRUE(RowOf(1)->IsEnabled());

  // The toggle follows the last shown row.
  const TPoint rowBottom = TFrameControl::LocalToForm(RowOf(1), 0, RowOf(1)->Height());
  EXPECT_EQ(TFrameControl::LocalToForm(toggle, 0, 0).Y, rowBottom.Y);

  // A waiting task that finishes stays visible until the toggle is applied
  // again; the next rescan reads "Hide Finished" since it shows.
  {
    TRef<TTaskData> outside = MakeRef<TTaskData>(Guid(1), Folder(), Path(""));
    outside->SetItemState(0, tasklist::ts_Finished);
  }
  Age(1, 5);
  // After the rescan, the now finished task 1 is still enabled, and the toggle reads as showing
  // again.
  List->Rescan();
  EXPECT_TRUE(RowOf(1)->IsEnabled());
  EXPECT_TRUE(toggle->ShowFinished());
  EXPECT_EQ(Narrow(toggle->Caption()->Text()), "?Hide Finished?");
}

// The toggle's link is clicked while the pointer makes it hot, then the
// pointer leaves: its caption shows the new state whole, with and without a
// scroll bar beside the rows, from either state. The renderer measures the
// hot link's underline-only font narrower than the plain one (73 against 80
// pixels for "Hide Finished" under Xvfb); a narrower glyph width of the test
// device while hot stands for that.
TEST_F(TaskListTest, ToggleCaptionClickedWhileHotShowsItsWholeTextOnceLeft) {
  // The number of waiting tasks beside the one finished task, and whether finished rows were shown
  // before the click.
  struct TCase {
    int OpenRows;
    bool ShowFinishedBefore;
  };
  for (const TCase& c : {TCase{1, false}, TCase{1, true}, TCase{12, false}, TCase{12, true}}) {
    SCOPED_TRACE(std::to_string(c.OpenRows) + " open rows, finished shown before: " +
                 std::to_string(c.ShowFinishedBefore));
    // The folder is emptied for each case so that the previous case's tasks do not remain.
    std::filesystem::remove_all(Native("TaksList"));
    std::filesystem::create_directories(Native("TaksList"));
    Owner->SetSize(240, 600);
    // Task 1 is finished and the rest are waiting, aged 49 seconds downwards. With 12 open rows
    // the list needs a scroll bar, as the assertion below checks.
    for (int n = 1; n <= c.OpenRows + 1; ++n) Write(n, {n == 1 ? tasklist::ts_Finished : tasklist::ts_Waiting}, 50 - n);
    MakeList()->Rescan();
    TFrameShowHideTaskControl* toggle = List->Toggle();
    TFrameCaption* caption = toggle->Caption();
    // The state is set directly so that the click below starts from the wanted state.
    toggle->SetShowFinished(c.ShowFinishedBefore);
    TFrameListBox* box = List->ListBox();
    ASSERT_EQ(box->Viewport()->Width() < box->Width(), c.OpenRows > 1) << "a scroll bar beside many rows only";

    const auto move = [&](TPoint at) {
      // Sends a pointer move to the root frame at the given form point.
      Window.Device->DispatchMouse(Window.Root->Frame(), at, at, 0, kxDrawFrameUtils::kMouseMove, 0, true);
    };
    Window.Device->GlyphWidth = 9;
    // Puts the pointer 5 pixels right of and 2 below the start of the caption's text, so the link
    // turns hot.
    move(TFrameControl::LocalToForm(caption, caption->TextPos().X + 5, caption->TextPos().Y + 2));
    ASSERT_EQ(caption->Font().Style, FontStyleBit(fs_Underline)) << "the link is hot";
    caption->Click();
    Window.Device->GlyphWidth = 10;
    move({5, 5});
    ASSERT_EQ(caption->Font().Style, TFontStyleSet{0}) << "the link is plain again";

    // The click flipped the state: from showing, the caption now offers "Show".
    EXPECT_EQ(Narrow(caption->Text()), c.ShowFinishedBefore ? "?Show Finished?" : "?Hide Finished?");
    EXPECT_EQ(caption->LayoutMode(), kCaptionWholeText);
    EXPECT_EQ(caption->Width(), caption->GetWidth());
    // For example, a toggle 200 wide with a caption 80 wide puts the caption at x 60.
    EXPECT_EQ(caption->GetPosition().X, (toggle->Width() - caption->Width()) / 2) << "centred";
    // Released so that MakeList builds a fresh list over the next case's folder.
    List.Reset();
  }
}

TEST_F(TaskListTest, ARunningTasksProgressNeverGoesBack) {
  // Two items of one second each.
  std::vector<std::string> args = TestPattern(160, 90, 1);
  // These options encode the pattern with libx264 at the ultrafast preset in yuv420p.
  for (const char* option : {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}) args.push_back(option);
  const UString clip = Utf8ToUtf16(MediaFixture("tasklist-progress-160x90-1s.mp4", args));
  // An empty path means the fixture clip could not be made.
  ASSERT_FALSE(clip.empty());
  TTaskDocument document{.Guid = Guid(1), .PresetName = u"Main", .PresetMode = tasklist::tpm_OutputPerFile};
  document.Items = {{clip, nullptr}, {clip, nullptr}};
  document.Outputs = {u"/out/a.mp4", u"/out/b.mp4"};
  ASSERT_TRUE(WriteTaskDocument(Folder(), document));
  MakeList()->Rescan();
  TFrameTaskListItem* row = RowOf(1);
  const auto percent = [&] { return RowOf(1)->StateBar()->Percent(); };

  // Item 0 is at 80 % of its 1000 ms, out of 2000 ms in all: 800 / 2000 gives 40.
  row->ShowProgress(80);
  EXPECT_FLOAT_EQ(percent(), 40);
  row->ShowProgress(60);  // the encode's own figure dipped
  // The bar keeps its highest value rather than dropping to 30.
  EXPECT_FLOAT_EQ(percent(), 40);
  // The first item ends: the row reloads its document between two polls.
  MakeRef<TTaskData>(Guid(1), Folder(), Path(""))->SetItemState(0, tasklist::ts_Finished);
  // The row reloads the changed document before the next progress figure arrives.
  List->UpdateRow(Guid(1), nullptr, true);
  // The reload alone does not move the bar.
  EXPECT_FLOAT_EQ(percent(), 40);
  RowOf(1)->ShowProgress(20);
  // The finished 1000 ms plus 20 % of the second 1000 ms gives 1200 / 2000, which is 60.
  EXPECT_FLOAT_EQ(percent(), 60);

  // Started again from nothing, the bar starts from nothing too.
  TRef<TTaskData> restarted = MakeRef<TTaskData>(Guid(1), Folder(), Path(""));
  restarted->SetItemState(0, tasklist::ts_Waiting);
  List->UpdateRow(Guid(1), nullptr, true);
  RowOf(1)->ShowProgress(10);
  // With item 0 waiting again, 10 % of its 1000 ms is 100 of 2000, which is 5. Here the bar does
  // go back below 60, unlike the dip within a run.
  EXPECT_FLOAT_EQ(percent(), 5);
}

TEST_F(TaskListTest, MoreFilesCaptionOnlyUnderTasksOfSeveralFiles) {
  // Empty state vectors leave the item states as written.
  Write(1, {}, 20, 3);
  Write(2, {}, 10, 1);
  MakeList()->Rescan();
  ASSERT_NE(RowOf(1)->MoreFilesCaption(), nullptr);
  // With three files, the name caption shows the first file's name and this line counts the other
  // two.
  EXPECT_EQ(Narrow(RowOf(1)->MoreFilesCaption()->Text()), "and 2 file(-s)");
  EXPECT_EQ(Narrow(RowOf(1)->NameCaption()->Text()), "task1-0.mp4");
  EXPECT_EQ(RowOf(2)->MoreFilesCaption(), nullptr);
  EXPECT_GT(RowOf(1)->Height(), RowOf(2)->Height());
  // Below the name: the more-files line, then the bar, each 10 below.
  TFrameTaskListItem* row = RowOf(1);
  const int32_t nameBottom = row->NameCaption()->GetPosition().Y + row->NameCaption()->Height();
  EXPECT_EQ(row->MoreFilesCaption()->GetPosition().Y, nameBottom + 10);
  EXPECT_EQ(row->StateBar()->GetPosition().Y,
            row->MoreFilesCaption()->GetPosition().Y + row->MoreFilesCaption()->Height() + 10);
  EXPECT_EQ(row->StateBar()->Height(), 23);
  EXPECT_LE(row->NameCaption()->GetPosition().X + row->NameCaption()->Width(), row->EditButton()->GetPosition().X);
}

TEST_F(TaskListTest, RowButtonsReachTheCallbacks) {
  Write(1, {}, 10);
  MakeList()->Rescan();
  TRowCalls calls;
  List->OnEdit = TTaskRowProc::Bind<&TRowCalls::Edit>(&calls);
  List->OnDelete = TTaskRowProc::Bind<&TRowCalls::Delete>(&calls);
  RowOf(1)->EditButton()->Click();
  RowOf(1)->DeleteButton()->Click();
  // Edit, then Delete, each receiving row 1.
  EXPECT_EQ(calls.Log, (std::vector<std::string>{"edit 1", "delete 1"}));
}

// The picture on a row button (under its caption).
TImage* ButtonIcon(TFrameSpeedButton* button) {
  // The icon is a TFrameImage child of the button's caption; the first one found is returned, or
  // null if there is none.
  TFrameCaption* caption = button->GetCaption();
  for (int32_t i = 0; i < caption->ChildCount(); ++i)
    if (auto* view = dynamic_cast<TFrameImage*>(caption->ChildAt(i))) return view->Image();
  return nullptr;
}

TEST_F(TaskListTest, RowButtonsShowTheIconsOfTheBackingScale) {
  Write(1, {}, 10);
  // The list here is built on its own panel in this window rather than through MakeList.
  TControlWindow scaled(144);  // backing scale 1.5
  scaled.Root->SetSize(400, 600);
  auto* panel = scaled.Add<TFramePanel>(scaled.Root.Get(), "panel", false, MakeRect(0, 0, 300, 600));
  TRef<TVCTaskList> list = MakeRef<TVCTaskList>(panel, Folder(), Path(""));
  list->Rescan();
  ASSERT_EQ(list->RowCount(), 1);
  for (TFrameSpeedButton* button : {list->Row(0)->EditButton(), list->Row(0)->DeleteButton()}) {
    TImage* icon = ButtonIcon(button);
    ASSERT_NE(icon, nullptr);
    // At that scale both icons are 24 pixels wide, matching RowIconSize(1.5).
    EXPECT_EQ(icon->Params().Size.X, 24);
  }
  // Built through the fixture in its default window, the icons fall back to 16 pixels.
  MakeList()->Rescan();
  EXPECT_EQ(ButtonIcon(RowOf(1)->EditButton())->Params().Size.X, 16) << "scale 1";
  list.Reset();
}

TEST(TaskProgressTest, FinishedItemsAndTheRunningShareOverTheTotal) {
  struct TCase {
    std::vector<int32_t> Durations;
    std::vector<uint8_t> States;
    double Percent;
    double Expected;
  };
  // Each case gives durations in ms, item states, the running item's own percent and the expected
  // overall percent. Items in state 1 count whole: 60000 plus half of 30000 gives 75000 of 120000,
  // which is 62.5. With nothing done, half of the first 60000 is 30000, which is 25. Half of 3 ms
  // is 1.5, rounded to 2, so 2 of 3 gives 66.67.
  const std::vector<TCase> cases{
      {{60000, 30000, 30000}, {1, 0, 0}, 50, 62.5},
      {{60000, 30000, 30000}, {0, 0, 0}, 50, 25},
      {{60000, 30000, 30000}, {1, 2, 0}, 50, 62.5},  // a skipped item counts as the running one
      {{1000, 1000}, {1, 1}, 0, 100},
      {{3}, {0}, 50, 200.0 / 3},                      // 1.5 ms rounds to 2
      {{0, 0}, {0, 0}, 50, 0},                        // no duration: 0 %
  };
  for (const TCase& c : cases)
    EXPECT_DOUBLE_EQ(TaskProgressPercent(c.Durations, c.States, c.Percent), c.Expected);
}

TEST(RowIconTest, SizeFollowsTheBackingScale) {
  EXPECT_EQ(RowIconSize(1.0), 16);
  EXPECT_EQ(RowIconSize(1.25), 20);
  EXPECT_EQ(RowIconSize(1.5), 24);
  // A scale just under 2 stays at 24, so the size is not rounded up to the next step.
  EXPECT_EQ(RowIconSize(1.99), 24);
  EXPECT_EQ(RowIconSize(2.0), 32);
  for (int32_t size : {16, 20, 24, 32}) {
    // The Delete icon exists, square, at each of the four sizes.
    TImage* image = RowIconImage(TRowIcon::Delete, size);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Params().Size.X, size);
    EXPECT_EQ(image->Params().Size.Y, size);
  }
  ASSERT_NE(ProgramIconImage(), nullptr);
  EXPECT_EQ(ProgramIconImage()->Params().Size.X, 256);
}

// The colour of the icon's most opaque pixel.
TColor MostOpaque(TImage* image) {
  TBitmap* bitmap = image->GetBitmap();
  // The bitmap is copied into a direct A8R8G8B8 bitmap so that each row reads as 32-bit pixels.
  auto copy = MakeRef<TDirectBitmap>(bitmap->Width(), bitmap->Height(), FormatA8R8G8B8);
  copy->CopyFromBitmap(bitmap);
  TColor best = 0;
  for (int32_t y = 0; y < copy->Height(); ++y)
    for (int32_t x = 0; x < copy->Width(); ++x) {
      const TColor c = FColorAToColor(copy->Row32(y)[x]);
      // The top byte is alpha. A pixel replaces the best only when it is strictly more opaque, so
      // the first of equally opaque pixels wins, and a fully transparent image gives 0.
      if ((c >> 24) > (best >> 24)) best = c;
    }
  return best;
}

TEST(RowIconTest, BlackOnLightThemesAndWhiteOnDarkOnes) {
  TControlWindow light(144);
  TRef<TImage> onLight = RowIconForStyles(TRowIcon::Edit, light.Root->Styles.Get(), 1.5);
  ASSERT_TRUE(onLight);
  EXPECT_EQ(onLight->Params().Size.X, 24);
  // Opaque black on the light theme at 24 pixels for scale 1.5.
  EXPECT_EQ(MostOpaque(onLight.Get()), 0xFF000000u);

  TControlWindow dark(96);
  dark.Store = BuiltInStore(1);
  // The dark window's styles are rebuilt from BuiltInStore(1) on its own device; the next
  // assertion checks that this makes the theme dark.
  dark.Root->Styles = MakeRef<TControlStyles>(dark.Store.Get(), dark.Device.Get());
  ASSERT_TRUE(dark.Root->Styles->IsDarkTheme());
  TRef<TImage> onDark = RowIconForStyles(TRowIcon::Edit, dark.Root->Styles.Get(), 1.0);
  EXPECT_EQ(onDark->Params().Size.X, 16);
  // Opaque white on the dark theme, at 16 pixels for scale 1.0.
  EXPECT_EQ(MostOpaque(onDark.Get()), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace tamrel
