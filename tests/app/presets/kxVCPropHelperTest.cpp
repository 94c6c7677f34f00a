// Preset properties as option lines: their order, the sub-lines of choices,
// stored values, the file-count rules, "Resolution", and the linked times
// of a trimming group.
#include "app/presets/kxVCPropHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/data/vcProgramData.h"
#include "app/presets/kxVideoPreset.h"
#include "controls/edit/kxFrameEdit.h"
#include "controls/options/kxFrameSegmentEditor.h"
#include "controls/options/kxZylTimeEdit.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/text/kxUTF8.h"
#include "tests/app/presets/PresetTestKit.h"
#include "tests/core/ManualClock.h"
#include "tests/fakeplatform/FakeDialogs.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/ui/controls/ControlTestKit.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"

namespace tamrel {
namespace {

using testing::TPresetFolder;

// Returns the 160x120 clip path as UTF-16. The resolution test expects the focused file's size,
// 160 by 120, to fill the width and height cells.
UString PropLinesClip() {
  std::vector<std::string> args = TestPattern(160, 120, 2);
  for (const char* option : {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}) args.push_back(option);
  return Utf8ToUtf16(MediaFixture("proplines-160x120.mp4", args));
}

// The properties end up under paths such as "Trimming:StartTime". The duration names the start and
// end as its a and b. The trim line names all three times it keeps in step with its bar.
const char* const kTrimGroup =
    "<prop guid=\"Trimming\" caption=\"Trimming\" calc=\"Duration\">"
    "<prop guid=\"StartTime\" caption=\"Start\" subtype=\"time\"/>"
    "<prop guid=\"Duration\" caption=\"Duration\" subtype=\"time\" a=\"StartTime\" b=\"EndTime\"/>"
    "<prop guid=\"EndTime\" caption=\"End\" subtype=\"time\"/>"
    "<prop guid=\"trim\" caption=\"Trim\" subtype=\"trim\" start=\"StartTime\" duration=\"Duration\" "
    "last=\"EndTime\"/>"
    "</prop>";

// ClipMs is the clip length that TrimInfo reports when the helper asks for trim information, with
// the clip always starting at position 0.
struct PropLinesTest : ::testing::Test {
  TManualClock Clock{1000};
  TControlWindow Window;
  TRef<TFrameOptionsList> List;
  TPresetFolder Folder;
  TRef<TZYLVideoPreset> Preset;
  TRef<TVCPropHelper> Helper;
  std::vector<TOptionsProp*> Changes;
  UString FocusedFile;
  int32_t ClipMs = 10000;

  // The list's first line belongs to the window, not to the preset. The tests check that
  // ShowPreset leaves it alone and puts the preset's lines after it, from FirstLine on.
  void SetUp() override {
    List = NewFrameOptionsList(Window.Root.Get());
    List->AddLine(0)->AddProp(&NewLabelProp, u"The window's own line");
    Helper = MakeRef<TVCPropHelper>(List.Get());
  }
  // The helper is released before the list whose lines it built.
  void TearDown() override {
    Helper.Reset();
    List.Reset();
  }

  static void Record(PropLinesTest* self, TOptionsProp* cell, bool) { self->Changes.push_back(cell); }
  static void TrimInfo(PropLinesTest* self, TRefObject*, int32_t& position, int32_t& duration) {
    position = 0;
    duration = self->ClipMs;
  }
  static void FileName(PropLinesTest* self, UString& path, TRefObject*) { path = self->FocusedFile; }

  // The preset is loaded only while none is held. Tests that reset Preset get a fresh load, and
  // the others keep editing and re-showing the same one. `files` is the number of selected files
  // passed to ShowPreset.
  void Show(const std::string& properties, int32_t files = 1) {
    if (!Preset) Preset = Folder.Load("<properties>" + properties + "</properties>");
    ASSERT_TRUE(Preset);
    Helper->ShowPreset(Preset.Get(), files);
  }
  void Listen() { Helper->OnValueChanged = TVCValueChangedProc::Of<&PropLinesTest::Record>(this); }
  void ProvideTrimInfo() { Helper->TrimInfoProvider = TVCTrimInfoProc::Of<&PropLinesTest::TrimInfo>(this); }

  // The names of the preset's lines.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    // Counts from FirstLine, so the window's own line never appears among the names.
    for (int32_t i = Helper->FirstLine(); i < List->LineCount(); ++i) names.push_back(List->Line(i)->Name().ToAnsi());
    return names;
  }
  TOptionsLine* Line(const char16_t* tag) const { return Helper->FindLine(tag); }
  TOptionsProp* Cell(const char16_t* tag, int32_t index) const {
    TOptionsLine* line = Line(tag);
    return line ? line->Prop(index) : nullptr;
  }
  // Reads the value the preset keeps, which can differ from what the cell shows.
  UString Stored(const char16_t* path) const { return Preset->FindProp(path)->StoredValue(); }
  int64_t TimeOf(const char16_t* path) const { return Helper->FindTimeEdit(path)->GetTime(); }
};

TEST_F(PropLinesTest, GlobalPropertiesComeFirstThenTheOthersInDocumentOrderThenOneEmptyLine) {
  Show("<prop guid=\"A\" caption=\"A\" subtype=\"edit\"/>"
       "<prop guid=\"G1\" caption=\"G1\" subtype=\"edit\" global=\"Yes\"/>"
       "<prop guid=\"B\" caption=\"B\" subtype=\"function\" a=\"0\" b=\"10\"/>"
       "<prop guid=\"G2\" caption=\"G2\" subtype=\"color\" global=\"yes\"/>"
       "<prop guid=\"C\" caption=\"C\" subtype=\"checkbox\"><prop guid=\"off\"/><prop guid=\"on\"/></prop>");
  // A top-level property with children gets a header line above its own.
  const std::vector<std::string> expected = {"G1", "G2", "A", "B", "", "C", ""};
  EXPECT_EQ(Names(), expected);
  EXPECT_EQ(List->Line(0)->PropCount(), 1) << "the window's line stays";
  EXPECT_EQ(List->Line(5)->FormatIndex(), kVCFormatBase + 3);
  EXPECT_EQ(List->Line(6)->FormatIndex(), kVCFormatBase + 4);
  TOptionsLine* last = List->Line(List->LineCount() - 1);
  EXPECT_EQ(last->FormatIndex(), 0);
  EXPECT_EQ(last->PropCount(), 1);

  // Showing the preset again rebuilds its lines, not more of them.
  Helper->ShowPreset(Preset.Get(), 1);
  EXPECT_EQ(Names(), expected);
}

// Sub-lines are named by property path, such as "Mode:a:ax". Choosing item 1 (entry b) swaps ax
// for b1 and b2, and item 2 (entry c) removes them. Only the drop-down cell reports a change. A
// press on the caption in cell 0 restores the default entry, a, which is item 0.
TEST_F(PropLinesTest, AnotherEnumEntryReplacesExactlyThePreviousSubLines) {
  Show("<prop guid=\"Mode\" caption=\"Mode\" subtype=\"enum\" isheader=\"0\" default=\"a\">"
       "<prop guid=\"a\" caption=\"EntryA\"><prop guid=\"ax\" caption=\"AX\" subtype=\"edit\"/></prop>"
       "<prop guid=\"b\" caption=\"EntryB\"><prop guid=\"b1\" caption=\"B1\" subtype=\"edit\"/>"
       "<prop guid=\"b2\" caption=\"B2\" subtype=\"time\"/></prop>"
       "<prop guid=\"c\" caption=\"EntryC\"/>"
       "</prop>"
       "<prop guid=\"After\" caption=\"After\" subtype=\"edit\"/>");
  using TNames = std::vector<std::string>;
  EXPECT_EQ(Names(), (TNames{"Mode", "Mode:a:ax", "After", ""}));

  Cell(u"Mode", 2)->SetValue(u"1");  // the drop-down's item index
  EXPECT_EQ(Names(), (TNames{"Mode", "Mode:b:b1", "Mode:b:b2", "After", ""}));

  Listen();
  Cell(u"Mode", 2)->SetValue(u"2");
  EXPECT_EQ(Names(), (TNames{"Mode", "After", ""})) << "an entry without lines leaves none";
  EXPECT_EQ(Stored(u"Mode"), u"c");
  ASSERT_EQ(Changes.size(), 1u);
  EXPECT_EQ(Changes[0], Cell(u"Mode", 2));

  // A press on the caption link restores the default: shown, stored and
  // with its sub-lines.
  TFrameControl* caption = Cell(u"Mode", 0)->Control();
  auto press = MakeRef<kxDrawFrameUtils::TMouseData>();
  press->Kind = kxDrawFrameUtils::kMouseDown;
  press->Button = kMouseButtonLeft;
  caption->NotifyEvent(kCtlMouseEvent, press.Get());
  EXPECT_EQ(Names(), (TNames{"Mode", "Mode:a:ax", "After", ""}));
  EXPECT_EQ(Stored(u"Mode"), u"a");
  EXPECT_EQ(Cell(u"Mode", 2)->GetValue(), u"0");
}

// An emptied edit shows nothing but keeps "clip" stored. With a = 0 and b = 200, 250 is stored as
// 200, and 12.5 is kept as given (dec = 1). Setting a colour's value alone is not enough; the
// value is stored only when the button reports Changed.
TEST_F(PropLinesTest, EditedValuesAreStoredAndAnEmptiedEditKeepsTheStoredValue) {
  Show("<prop guid=\"Name\" caption=\"Name\" subtype=\"edit\"/>"
       "<prop guid=\"Volume\" caption=\"Volume\" subtype=\"function\" a=\"0\" b=\"200\" dec=\"1\"/>"
       "<prop guid=\"Back\" caption=\"Back\" subtype=\"color\"/>");
  Listen();
  Cell(u"Name", 2)->SetValue(u"clip");
  EXPECT_EQ(Stored(u"Name"), u"clip");
  Cell(u"Name", 2)->SetValue(u"");
  EXPECT_EQ(Cell(u"Name", 2)->GetValue(), u"");
  EXPECT_EQ(Stored(u"Name"), u"clip");

  // A number beyond the range is stored at its limit.
  Cell(u"Volume", 2)->SetValue(u"250");
  EXPECT_EQ(Stored(u"Volume"), u"200");
  Cell(u"Volume", 2)->SetValue(u"12.5");
  EXPECT_EQ(Stored(u"Volume"), u"12.5");

  // The colour dialog announces its choice through the button.
  Cell(u"Back", 2)->SetValue(u"10,20,30,128");
  Cell(u"Back", 2)->Control()->Changed(nullptr);
  EXPECT_EQ(Stored(u"Back"), u"10,20,30,128");
}

// The Subst key maps Back to the template's Background:Color, which is 10,20,30,255. The cell
// shows it without the fourth field but stores nothing. Other has no key, so it keeps the button's
// own colour.
TEST_F(PropLinesTest, AColourWithoutValueTakesTheTemplatesColour) {
  Preset = Folder.Load(
      "<properties><prop guid=\"Back\" caption=\"Back\" subtype=\"color\"/>"
      "<prop guid=\"Other\" caption=\"Other\" subtype=\"color\"/></properties>"
      "<slide><subst section=\"Subst\"><key guid=\"Back\" name=\"Background:Color\"/></subst></slide>\n",
      "[Subst]\r\nobject container:Container\r\n  object Background:Rectangle\r\n    Color=10,20,30,255\r\n"
      "  end\r\nend\r\n");
  ASSERT_TRUE(Preset);
  Helper->ShowPreset(Preset.Get(), 1);
  EXPECT_EQ(Cell(u"Back", 2)->GetValue(), u"10,20,30");
  EXPECT_EQ(Stored(u"Back"), u"") << "shown, not stored";
  // Without a key the colour stays the button's own.
  EXPECT_NE(Cell(u"Other", 2)->GetValue(), u"10,20,30");
}

// The limits "x" and "y" are not numbers, so "loud" is shown unchanged. The time edit reads "soon"
// as 0; it is filled only because trim info is provided, as TimeEditsStayEmptyWithoutTheTrimInfo
// shows.
TEST_F(PropLinesTest, ValuesThatAreNoNumbersShowAsGivenAndCountZeroInTimeEdits) {
  ProvideTrimInfo();
  Show("<prop guid=\"Volume\" caption=\"Volume\" subtype=\"function\" a=\"x\" b=\"y\"/>"
       "<prop guid=\"At\" caption=\"At\" subtype=\"time\"/>");
  Preset->FindProp(u"Volume")->SetValue(u"loud");
  Preset->FindProp(u"At")->SetValue(u"soon");
  Helper->ShowPreset(Preset.Get(), 1);
  EXPECT_EQ(Cell(u"Volume", 2)->GetValue(), u"loud");
  EXPECT_EQ(Helper->FindTimeEdit(u"At")->GetTime(), 0);
}

// The preset is reset in each case so every case starts from a fresh load. An empty value is
// indeterminate for two files and unchecked for one, and both store "off". "Yes" and "1" check the
// box, and "off" leaves it unchecked.
TEST_F(PropLinesTest, CheckBoxStatesByValueAndFileCount) {
  struct TCase {
    const char* value;
    int32_t files;
    uint8_t state;
    const char16_t* stored;
  };
  const TCase cases[] = {
      {"", 2, kCheckIndeterminate, u"off"},
      {"", 1, kCheckUnchecked, u"off"},
      {"Yes", 2, kCheckChecked, u"on"},
      {"1", 1, kCheckChecked, u"on"},
      {"off", 1, kCheckUnchecked, u"off"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " / " + std::to_string(c.files));
    Preset.Reset();
    Show("<prop guid=\"Mute\" caption=\"Mute\" subtype=\"checkbox\" isheader=\"0\">"
         "<prop guid=\"off\"/><prop guid=\"on\"/></prop>");
    Preset->FindProp(u"Mute")->SetValue(Utf8ToUtf16(c.value));
    Helper->ShowPreset(Preset.Get(), c.files);
    auto* box = dynamic_cast<TFrameCheckBox*>(Cell(u"Mute", 0)->Control());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->State(), c.state);
    EXPECT_EQ(Stored(u"Mute"), c.stored);
  }
}

// Cell 3 is the button and cell 2 the path edit. The scripted dialogs run once per click. A cancel
// leaves the stored path empty, and a confirmed file goes into both the edit and the preset.
TEST_F(PropLinesTest, TheOpenButtonShowsItsIconAndPutsTheChosenFileIntoTheEdit) {
  Show("<prop guid=\"Logo\" caption=\"Logo\" subtype=\"opendialog\" filemask=\"*.png\"/>");
  Listen();
  TFrameControl* button = Cell(u"Logo", 3)->Control();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->Name(), TByteString::FromText(kOpenDialogButtonName));
  auto* icon = dynamic_cast<TFrameImage*>(FindControlByName(button, NameOf("icon")));
  ASSERT_NE(icon, nullptr) << "the bundle's OpenDialogEdit.bmp";
  EXPECT_EQ(icon->Width(), 16);
  EXPECT_EQ(icon->Height(), 16);

  TScriptedDialogs dialogs;
  dialogs.Cancel();
  button->Click();
  EXPECT_EQ(dialogs.Runs, 1);
  EXPECT_EQ(Stored(u"Logo"), u"");
  dialogs.Confirm({u"/tmp/logo.png"});
  button->Click();
  EXPECT_EQ(Cell(u"Logo", 2)->GetValue(), u"/tmp/logo.png");
  EXPECT_EQ(Stored(u"Logo"), u"/tmp/logo.png");
}

// A line marked multiselect="No" is hidden while two files are shown and appears again for one.
// Lines without the mark stay visible.
TEST_F(PropLinesTest, MultiselectNoLinesHideForSeveralFiles) {
  Show("<prop guid=\"Title\" caption=\"Title\" subtype=\"edit\" multiselect=\"No\"/>"
       "<prop guid=\"Other\" caption=\"Other\" subtype=\"edit\"/>");
  EXPECT_TRUE(Line(u"Title")->IsVisible());
  Helper->ShowPreset(Preset.Get(), 2);
  EXPECT_FALSE(Line(u"Title")->IsVisible());
  EXPECT_TRUE(Line(u"Other")->IsVisible());
  Helper->ShowPreset(Preset.Get(), 1);
  EXPECT_TRUE(Line(u"Title")->IsVisible());
}

// A global choice of 1280x720 hides the line and shows its width, 1280. With "Auto", the line
// shows the focused file's 160 by 120. The property's own 640x360 comes before the file's size.
// Editing the height cell to 480 stores "640x480".
TEST_F(PropLinesTest, ResolutionFollowsTheGlobalChoiceThenThePropertyThenTheFocusedFile) {
  FocusedFile = PropLinesClip();
  ASSERT_FALSE(FocusedFile.empty());
  Helper->FileNameProvider = TVCFileNameProc::Of<&PropLinesTest::FileName>(this);
  const std::string body = "<prop guid=\"Resolution\" subtype=\"Resolution\" global=\"Yes\" default=\"Auto\"/>";

  Helper->SetGlobalResolution(u"1280x720");
  Show(body);
  EXPECT_FALSE(Line(u"Resolution")->IsVisible());
  EXPECT_EQ(Cell(u"Resolution", 1)->GetValue(), u"1280");

  Helper->SetGlobalResolution(u"Auto");
  Helper->ShowPreset(Preset.Get(), 1);
  EXPECT_TRUE(Line(u"Resolution")->IsVisible());
  EXPECT_EQ(Cell(u"Resolution", 1)->GetValue(), u"160");
  EXPECT_EQ(Cell(u"Resolution", 3)->GetValue(), u"120");

  // The property's own value comes before the file's size, and an edit
  // writes width and height back.
  Preset->FindProp(u"Resolution")->SetValue(u"640x360");
  Helper->ShowPreset(Preset.Get(), 1);
  EXPECT_EQ(Cell(u"Resolution", 1)->GetValue(), u"640");
  Listen();
  Cell(u"Resolution", 3)->SetValue(u"480");
  EXPECT_EQ(Stored(u"Resolution"), u"640x480");
}

// Each case starts from 2000 + 3000 = 5000 on a fresh preset. A duration of 9000 keeps the end
// inside the 10000 ms clip by moving the start back to 10000 − 9000 = 1000. A start of 1500 keeps
// the end at 5000, so the duration becomes 5000 − 1500 = 3500.
TEST_F(PropLinesTest, TrimmingTimesStayLinked) {
  struct TCase {
    const char16_t* changed;
    const char16_t* value;
    int64_t start, duration, end;
  };
  const TCase cases[] = {
      {u"Trimming:Duration", u"9000", 1000, 9000, 10000},
      {u"Trimming:StartTime", u"8000", 8000, 3000, 8100},
      {u"Trimming:EndTime", u"50", 0, 3000, 50},
      {u"Trimming:StartTime", u"1500", 1500, 3500, 5000},
  };
  ProvideTrimInfo();
  Listen();
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.changed) + " = " + Utf16ToUtf8(c.value));
    Preset.Reset();
    Show(kTrimGroup);
    Preset->FindProp(u"Trimming:StartTime")->SetValue(u"2000");
    Preset->FindProp(u"Trimming:Duration")->SetValue(u"3000");
    Helper->ShowPreset(Preset.Get(), 1);
    ASSERT_EQ(TimeOf(u"Trimming:EndTime"), 5000);

    Cell(c.changed, 2)->SetValue(c.value);
    EXPECT_EQ(TimeOf(u"Trimming:StartTime"), c.start);
    EXPECT_EQ(TimeOf(u"Trimming:Duration"), c.duration);
    EXPECT_EQ(TimeOf(u"Trimming:EndTime"), c.end);
    EXPECT_EQ(Stored(u"Trimming:StartTime"), Utf8ToUtf16(std::to_string(c.start)));
    EXPECT_EQ(Stored(u"Trimming:EndTime"), Utf8ToUtf16(std::to_string(c.end)));
    // The bar follows the edits.
    ASSERT_NE(Helper->TrimHelper(), nullptr);
    TFrameTrimControl* bar = Helper->TrimHelper()->TrimControl();
    EXPECT_EQ(bar->GetStartTime(), c.start);
    EXPECT_EQ(bar->GetLength(), ClipMs);
  }
}

// With no values set, the duration and end come from the clip's 10000 ms. The duration is also
// stored, and the bar shows it.
TEST_F(PropLinesTest, TrimLineFillsTheMissingDurationAndEndFromTheClip) {
  ProvideTrimInfo();
  Show(kTrimGroup);
  EXPECT_EQ(TimeOf(u"Trimming:StartTime"), 0);
  EXPECT_EQ(TimeOf(u"Trimming:Duration"), 10000);
  EXPECT_EQ(TimeOf(u"Trimming:EndTime"), 10000);
  EXPECT_EQ(Stored(u"Trimming:Duration"), u"10000");
  EXPECT_EQ(Helper->TrimHelper()->TrimControl()->GetDuration(), 10000);
}

// With two files, the three time lines and the trim line are all hidden and the trim helper is not
// shown. With one file, all of them appear again.
TEST_F(PropLinesTest, TrimLineAndItsTimeLinesHideForSeveralFiles) {
  ProvideTrimInfo();
  Show(kTrimGroup, 2);
  for (const char16_t* tag : {u"Trimming:StartTime", u"Trimming:Duration", u"Trimming:EndTime", u"Trimming:trim"}) {
    SCOPED_TRACE(Utf16ToUtf8(tag));
    ASSERT_NE(Line(tag), nullptr);
    EXPECT_FALSE(Line(tag)->IsVisible());
  }
  EXPECT_FALSE(Helper->TrimHelper()->IsShown());
  Helper->ShowPreset(Preset.Get(), 1);
  for (const char16_t* tag : {u"Trimming:StartTime", u"Trimming:Duration", u"Trimming:EndTime", u"Trimming:trim"})
    EXPECT_TRUE(Line(tag)->IsVisible());
  EXPECT_TRUE(Helper->TrimHelper()->IsShown());
}

// No TrimInfoProvider is set, so even the stored start of 2000 leaves both time edits blank.
TEST_F(PropLinesTest, TimeEditsStayEmptyWithoutTheTrimInfo) {
  Show(kTrimGroup);
  Preset->FindProp(u"Trimming:StartTime")->SetValue(u"2000");
  Helper->ShowPreset(Preset.Get(), 1);
  EXPECT_EQ(Cell(u"Trimming:StartTime", 2)->GetValue(), u"");
  EXPECT_EQ(Cell(u"Trimming:Duration", 2)->GetValue(), u"");
}

// After the property helper is released, the trim helper still moves its own start edit. The
// handle-move notification is sent with no mouse data.
TEST_F(PropLinesTest, TheTrimLineOutlivesTheHelperSafely) {
  ProvideTrimInfo();
  Show(kTrimGroup);
  TTrimHelper* trim = Helper->TrimHelper();
  ASSERT_NE(trim, nullptr);
  Helper.Reset();
  // The bar still moves its edits; nothing reaches the released helper.
  trim->TrimControl()->Editor()->SetStart(4000);
  trim->TrimControl()->NotifyEvent(kTrimHandleMoved, nullptr);
  EXPECT_EQ(trim->StartEdit()->GetTime(), 4000);
}

// Deleting the preset's lines also removes them from the helper's lookup, and the trim helper goes
// with its line.
TEST_F(PropLinesTest, LinesLeaveTheIndexWithTheirLinesAndTheTrimHelperIsForgotten) {
  ProvideTrimInfo();
  Show(kTrimGroup);
  ASSERT_NE(Helper->TrimHelper(), nullptr);
  List->DeleteLines(Helper->FirstLine(), List->LineCount() - 1);
  EXPECT_EQ(Line(u"Trimming:trim"), nullptr);
  EXPECT_EQ(Line(u"Trimming:StartTime"), nullptr);
  EXPECT_EQ(Helper->TrimHelper(), nullptr);
}

// Loads the "Main" package from the program's resources. Resolution comes first because it is a
// global property, and the other names only need to appear somewhere.
TEST_F(PropLinesTest, MainPackageShowsItsProperties) {
  Preset = LoadPresetPackage(u"Main", PlatformProgramFolders().Resources + u"/PresetList/");
  ASSERT_TRUE(Preset);
  ProvideTrimInfo();
  Helper->ShowPreset(Preset.Get(), 1);
  const std::vector<std::string> names = Names();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "Resolution");
  for (const char* name : {"Trimming:trim", "FitMode", "Volume", "Mute", "BackColor"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

// Each column adds a rounded scaled step to the one before: 30 + 360 = 390, + 112 = 502, + 15 =
// 517, + 112 = 629, + 15 = 644. The last column sits 30 from the list's right edge.
TEST(PropLineFormatsTest, ResolutionColumnsAddTheirRoundedStepsAtScale1Point5) {
  TControlWindow window(144);
  TRef<TFrameOptionsList> list = NewFrameOptionsList(window.Root.Get());
  TRef<TVCPropHelper> helper = MakeRef<TVCPropHelper>(list.Get());
  // u(10) = 15, u(240) = 360, u(75) = round(112.5) = 112; u(85) would be 128.
  const int32_t expected[] = {30, 390, 502, 517, 629, 644, list->Width() - 30};
  TOptionsLineFormat* format = list->GetLineFormat(kVCFormatBase + 5);
  ASSERT_EQ(format->Count(), 7);
  for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(format->Column(i), expected[i]) << "column " << i;
  helper.Reset();
}

}  // namespace
}  // namespace tamrel
