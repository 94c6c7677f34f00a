// The shadow serializer over real settings lists, and the presets file with
// its menus; the presets' questions run modally over a fake-platform window,
// driven by the fake application's modal-loop script.
#include "controls/shadow/ZylShadowFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>

#include "controls/dialogs/kxFrameInputBox.h"
#include "controls/dialogs/kxFrameMessageBox.h"
#include "controls/edit/kxFrameEdit.h"
#include "controls/edit/kxStdFrameEdit.h"
#include "controls/color/kxFrameColorHelper.h"
#include "controls/color/kxFrameColorPanel.h"
#include "controls/color/kxFrameColorSamplePanel.h"
#include "ui/themes/kxStdTabControl.h"
#include "controls/standard/kxStdFrameControls.h"
#include "controls/media/kxFrameMediaControls.h"
#include "controls/options/kxFrameOptionsProps.h"
#include "controls/popup/kxFrameComboBox.h"
#include "controls/popup/kxPopupForm.h"
#include "ui/controls/kxFrameList.h"
#include "ui/controls/kxCommFrameControls.h"
#include "formats/local/kxLocal.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/frames/kxDrawFrameUtils.h"
#include "ui/input/kxInputTypes.h"
#include "formats/objtext/kxIni.h"
#include "formats/options/OptionsList.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/effects/CurvesUnit.h"
#include "imaging/images/kxImage.h"
#include "controls/standard/kxStdFrameControls.h"
#include "tests/controls/dialogs/ModalBoxAnswers.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/fakeplatform/FakePlatform.h"
#include "tests/fakeplatform/SoftwareDrawer.h"
#include "ui/forms/kxForms.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/services/kxFormServices.h"
#include "ui/menus/kxMenuServices.h"

namespace tamrel {
namespace {

// Copies the bytes of the text's byte form into a std::string, sized by ByteCount rather than by a
// terminator, so tests can compare texts with plain string literals.
std::string ByteTextOf(const UString& text) {
  const TByteString bytes = TByteString::FromText(text);
  return std::string(reinterpret_cast<const char*>(bytes.Data()), static_cast<std::size_t>(bytes.ByteCount()));
}

// An editor bound to a path, holding its value text.
struct TFakeProp : IOptionsProp {
  // The name text the serializer reads. Tests write it as "::Key:Default": the part after the last
  // colon is the value shown when the stored text is no number, e.g. "::Distance:15" shows 15 for
  // "abc".
  UString Path;
  // LoadProp writes the shown text here and SaveProp reads it back, so tests set this field
  // directly to play a user's edit.
  UString Value;
  TFakeProp(UString path, UString value = UString()) : Path(std::move(path)), Value(std::move(value)) {}
  UString GetNameText() override { return Path; }
  UString GetValue() override { return Value; }
  void SetValue(const UString& text) override { Value = text; }
  bool HoldsValue() override { return true; }
};

// One settings document with two sections, "a" and "b", which each test hands to the serializer as
// it needs. gtest builds a fresh fixture per test, so the serializer and sections start empty
// every time.
class ShadowSerializerTest : public ::testing::Test {
protected:
  void SetUp() override {
    document = MakeRef<TIniFile>();
    first = IniAddSection(document.Get(), u"a");
    second = IniAddSection(document.Get(), u"b");
  }
  static std::string Read(TIniList* list, const UString& key) {
    return ByteTextOf(IniReadString(list, key, u"<none>"));
  }
  TRef<TIniFile> document;
  TIniList* first = nullptr;
  TIniList* second = nullptr;
  TRef<TShadowSerializer> serializer = MakeRef<TShadowSerializer>();
};

TEST_F(ShadowSerializerTest, KindsPickTheirPrefix) {
  // Kind 7 matches none of the named kinds and falls back to the object prefix "Shadow".
  EXPECT_EQ(ByteTextOf(ShadowKeyPrefix(sdkObject)), "Shadow");
  EXPECT_EQ(ByteTextOf(ShadowKeyPrefix(sdkGlobal)), "opt_global_Shadow");
  EXPECT_EQ(ByteTextOf(ShadowKeyPrefix(sdkComment)), "Comment_Shadow");
  EXPECT_EQ(ByteTextOf(ShadowKeyPrefix(7)), "Shadow");
}

// When the lists disagree on a key, the editor shows an empty text. Saving that empty text leaves
// every list as it was, while an agreed key that was edited goes to all lists.
TEST_F(ShadowSerializerTest, DifferingListsShowMixedAndAnEmptyEditorWritesNothing) {
  IniWriteString(first, u"ShadowOpacity", u"40");
  IniWriteString(second, u"ShadowOpacity", u"70");
  IniWriteString(first, u"ShadowAngle", u"30");
  IniWriteString(second, u"ShadowAngle", u"30");
  serializer->AddList(first);
  serializer->AddList(second);
  // A null list is ignored; only the two real sections are counted.
  serializer->AddList(nullptr);
  EXPECT_EQ(serializer->ListCount(), 2);

  TFakeProp opacity(u"::Opacity:59", u"12");
  TFakeProp angle(u"::Angle:45");
  serializer->LoadProp(&opacity);
  serializer->LoadProp(&angle);
  // The disagreeing opacities replace the editor's previous "12" with an empty text rather than
  // keeping it.
  EXPECT_EQ(ByteTextOf(opacity.Value), "");
  EXPECT_EQ(ByteTextOf(angle.Value), "30");

  angle.Value = u"50";
  serializer->SaveProp(&opacity);
  serializer->SaveProp(&angle);
  EXPECT_EQ(Read(first, u"ShadowOpacity"), "40");
  EXPECT_EQ(Read(second, u"ShadowOpacity"), "70");
  EXPECT_EQ(Read(first, u"ShadowAngle"), "50");
  EXPECT_EQ(Read(second, u"ShadowAngle"), "50");
}

// Settings store the distance at a tenth of what the editor shows. Loading multiplies by ten ("2"
// gives "20", "0.25" gives "2.5") and saving divides (35 gives "3.5"). Text that is no number
// falls back to the default after the path's last colon.
TEST_F(ShadowSerializerTest, DistanceIsShownTenfoldWithFifteenForNoNumber) {
  serializer->AddList(first);
  TFakeProp distance(u"::Distance:15");
  struct TCase {
    const char16_t* Stored;
    const char* Shown;
  };
  for (const TCase& c : {TCase{u"2", "20"}, TCase{u"0.25", "2.5"}, TCase{u"abc", "15"}}) {
    IniWriteString(first, u"ShadowDistance", c.Stored);
    serializer->LoadProp(&distance);
    EXPECT_EQ(ByteTextOf(distance.Value), c.Shown) << ByteTextOf(c.Stored);
  }
  // Replaces the value with an empty byte string. The key stays in the list but holds nothing,
  // which still shows the default.
  IniFindItem(first, u"ShadowDistance")->SetValue(TByteString());
  serializer->LoadProp(&distance);
  EXPECT_EQ(ByteTextOf(distance.Value), "15") << "a missing distance shows the editor's default";

  distance.Value = u"35";
  serializer->SaveProp(&distance);
  EXPECT_EQ(Read(first, u"ShadowDistance"), "3.5");
}

// The editor's colour carries the stored opacity as its alpha: opacity 100 loads as alpha 255. On
// save, the colour key gets only the red, green and blue values, and the alpha goes back into the
// opacity key as a percentage.
TEST_F(ShadowSerializerTest, ColourCarriesTheOpacityAsAlpha) {
  serializer->AddList(first);
  IniWriteString(first, u"ShadowColor", u"255,0,0");
  IniWriteString(first, u"ShadowOpacity", u"100");
  TFakeProp color(u"::ShdColorA:0");
  serializer->LoadProp(&color);
  const TColor shown = StrToColor(TByteString::FromText(color.Value), 0);
  EXPECT_EQ(ColorAlpha(shown), 255);
  EXPECT_EQ(ColorRed(shown), 255);

  // Alpha 51 of 255 is 20 percent, so ShadowOpacity must come back as 20 and ShadowColor as
  // "0,255,0".
  color.Value = ColorToStr(SetColorAlpha(0x00FF00u, 51), cfHex, true);  // green, alpha 51 = 20 %
  serializer->SaveProp(&color);
  EXPECT_EQ(Read(first, u"ShadowColor"), "0,255,0");
  EXPECT_DOUBLE_EQ(IniGetFloat(IniFindItem(first, u"ShadowOpacity"), 0.0), 20.0);
  // The editor's full text, alpha included, is also kept under the prefix plus the path's key
  // name.
  EXPECT_EQ(Read(first, u"ShadowShdColorA"), ByteTextOf(color.Value));
}

// The 3D switch key takes no "Shadow" prefix. Lists that disagree load as "2", the check box's
// third state. Saving "2" writes nothing, and only a definite "1" or "0" reaches every list.
TEST_F(ShadowSerializerTest, ThreeDSwitchIsUnprefixedAndItsThirdStateWritesNothing) {
  IniWriteString(first, u"3DShadow", u"1");
  IniWriteString(second, u"3DShadow", u"0");
  serializer->AddList(first);
  serializer->AddList(second);
  TFakeProp threeD(u"::3DShadow:0");
  serializer->LoadProp(&threeD);
  EXPECT_EQ(ByteTextOf(threeD.Value), "2") << "disagreeing lists put the check box in its third state";
  serializer->SaveProp(&threeD);
  EXPECT_EQ(Read(first, u"3DShadow"), "1");
  EXPECT_EQ(Read(second, u"3DShadow"), "0");
  threeD.Value = u"1";
  serializer->SaveProp(&threeD);
  EXPECT_EQ(Read(second, u"3DShadow"), "1");
}

// SaveColors takes a copy of the raw colour text before SaveProp overwrites it with "255,255,255".
// RestoreColors then puts back the exact original text "#102030", not a reformatted colour.
TEST_F(ShadowSerializerTest, RestoreColorsPutsBackTheRawColour) {
  IniWriteString(first, u"Comment_ShadowColor", u"#102030");
  // With the comment prefix, the colour key read and written is "Comment_ShadowColor".
  serializer->SetPrefix(ShadowKeyPrefix(sdkComment));
  serializer->AddList(first);
  serializer->SaveColors();
  TFakeProp color(u"::ShdColorA:0", u"#FFFFFF");
  serializer->SaveProp(&color);
  EXPECT_EQ(Read(first, u"Comment_ShadowColor"), "255,255,255");
  serializer->RestoreColors();
  EXPECT_EQ(Read(first, u"Comment_ShadowColor"), "#102030");
}

// --- presets ---

// A shown owner window on the fake platform for the modal questions.
class ShadowPresetsTest : public ::testing::Test, protected TModalBoxAnswers {
protected:
  // The owner is a themed form that is not freed on close, so the fixture's reference keeps it
  // alive until TearDown. It is shown and activated so the modal questions have an active window
  // to run over. The folder name joins the random seed and the test name, so each test reads and
  // writes its own presets file.
  void SetUp() override {
    owner = CreateFormServicesThemed(0, kWindowKindDefault, false);
    ASSERT_TRUE(owner);
    owner->SetFreeOnClose(false);
    owner->SetBounds({100, 100}, {500, 400});
    owner->Show();
    OwnerController()->UserActivate();
    folder = std::filesystem::temp_directory_path() /
             ("shadow_presets_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    file = (folder / "ovr_shadows.ini").u16string();
  }
  // The modal-loop hook is cleared first, so a script left by a test cannot run while the
  // remaining steps pump messages. Dropping the owner before Pump lets the fake application
  // process whatever closing the form queued.
  void TearDown() override {
    platform.App->OnProcessMessages = nullptr;
    std::filesystem::remove_all(folder);
    owner.Reset();
    platform.App->Pump();
    ClearDefaultFormColor();
    ReleasePendingHandlers();
  }
  // The fake controller of the owner's form, through which modal children and activation are
  // reached.
  TFakeFormController* OwnerController() { return TFakeFormController::Of(ServicesForm(owner.Get())); }
  // An ofstream opened this way truncates, so each call replaces the whole presets file with the
  // given text.
  void WriteFile(const std::string& text) { std::ofstream(folder / "ovr_shadows.ini") << text; }
  // One preset section. Its Size becomes the drop shadow's radius and its cdIndex the curve preset
  // index. Its Color value is the one whose alpha the tests expect to be 0xBF.
  static std::string Section(int index, const std::string& name) {
    return "[" + std::to_string(index) + "]\nName=" + name +
           "\nColor=-1090519040\nAngle=30\nDistance=12\nSize=8\ncdCount=-1\ncdIndex=3\n";
  }
  // Reads the presets file back from disk after Cleanup. A failed load is reported, but the test
  // still gets an empty document to query.
  TRef<TIniFile> SavedFile() {
    auto document = MakeRef<TIniFile>();
    EXPECT_TRUE(IniLoadFromFile(document.Get(), file));
    return document;
  }
  // A preset list over the fixture's owner and file. It calls StoreValues when a preset takes the
  // current values and ApplyValues when a preset is chosen.
  TRef<TDSPresetList> NewList() {
    return MakeRef<TDSPresetList>(owner.Get(), TDSPresetProc::Of<&StoreValues>(this),
                                  TDSPresetProc::Of<&ApplyValues>(this), file);
  }
  // Counts the stores and sets the angle to 77, so a test can see that a new preset got its values
  // from this callback.
  static void StoreValues(ShadowPresetsTest* self, TDropShadowWrapper* shadow) {
    ++self->stores;
    shadow->Angle = 77;
  }
  // Records the shadow that was applied, so tests can compare it with the list's own preset
  // shadow.
  static void ApplyValues(ShadowPresetsTest* self, TDropShadowWrapper* shadow) { self->applied = shadow; }
  // A null menu gives an empty caption list instead of failing.
  static std::vector<std::string> Captions(TMenuDesc* menu) {
    std::vector<std::string> out;
    for (int32_t i = 0; menu && i < menu->Count(); ++i) out.push_back(ByteTextOf(menu->Item(i).Caption));
    return out;
  }

  // Modal boxes run over the owner.
  TFakeApplication* AnswersApplication() override { return platform.App.Get(); }
  // Modal boxes in these tests run over the owner's form, not over a dialog's window.
  TFormController* AnswersOwner() override { return OwnerController(); }

  // Declared before the owner, so as members these are destroyed after it.
  TFakePlatform platform;
  TSoftwareSurfaces surfaces;
  TRef<TFormServices> owner;
  std::filesystem::path folder;
  UString file;
  int stores = 0;
  TDropShadowWrapper* applied = nullptr;
};

// The count says 3, but section [1] is missing, so only the first and third are read. Cleanup then
// writes the survivors renumbered from 0: "Third" moves to section 1, and the count becomes 2.
TEST_F(ShadowPresetsTest, AnUnreadablePresetIsSkippedAndTheRestSurviveTheSave) {
  WriteFile("[General]\nCount=3\n" + Section(0, "First") + Section(2, "Third"));
  auto list = NewList();
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(ByteTextOf(list->At(0)->Name), "First");
  EXPECT_EQ(ByteTextOf(list->At(1)->Name), "Third");
  TDropShadowWrapper* shadow = list->At(1)->Shadow();
  EXPECT_DOUBLE_EQ(shadow->Angle, 30);
  EXPECT_DOUBLE_EQ(shadow->Distance, 12);
  EXPECT_DOUBLE_EQ(shadow->DropShadow()->GetRadius(), 8);
  EXPECT_EQ(shadow->DropShadow()->Curves()->PresetIndex(), 3);
  EXPECT_EQ(ColorAlpha(shadow->Color), 0xBF);
  // Cleanup writes the list to the file, which SavedFile then reads.
  list->Cleanup();
  auto saved = SavedFile();
  EXPECT_EQ(IniReadSectionInteger(saved.Get(), u"General", u"Count", 0), 2);
  EXPECT_EQ(ByteTextOf(IniReadSectionString(saved.Get(), u"1", u"Name", u"")), "Third");
  EXPECT_EQ(IniReadSectionInteger(saved.Get(), u"1", u"cdIndex", 0), 3);
}

// Only sections that exist are read, however large the count is. "[007]" is not read as section 7,
// and the rest come back sorted by name, not by section number.
TEST_F(ShadowPresetsTest, TheCountIsBoundedByTheSectionsPresent) {
  // The largest count with a handful of sections, out of order, one of them
  // beyond the count and one not in the canonical number form.
  WriteFile("[General]\nCount=2147483647\n" + Section(9, "Ninth") + Section(1, "First") + Section(1000, "Far") +
            "[007]\nName=Padded\n");
  auto list = NewList();
  ASSERT_EQ(list->Count(), 3);
  // The list keeps its presets in name order.
  EXPECT_EQ(ByteTextOf(list->At(0)->Name), "Far");
  EXPECT_EQ(ByteTextOf(list->At(1)->Name), "First");
  EXPECT_EQ(ByteTextOf(list->At(2)->Name), "Ninth");
  WriteFile("[General]\nCount=10\n" + Section(9, "Ninth") + Section(1000, "Far"));
  // With a count of 10, section 9 is read and section 1000 is dropped.
  EXPECT_EQ(NewList()->Count(), 1) << "a section at or beyond the count is not a preset";
}

// Without a file there are no presets, ItemsCount falls back to 10, and the menu holds only the
// save item and the separator, with no delete submenu.
TEST_F(ShadowPresetsTest, AMissingFileGivesNoPresetsAndAMenuWithoutDelete) {
  auto list = NewList();
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->ItemsCount(), 10);
  EXPECT_EQ(list->Menu()->Count(), 2) << "save and the separator";
  EXPECT_EQ(list->Menu()->IndexOfName(u"delete"), -1);
  EXPECT_EQ(list->DeleteMenu(), nullptr);
}

// Twelve presets but ItemsCount 10. The menu holds save, the delete submenu and the separator,
// followed by the first ten presets in natural order, so "Shadow 2" comes before "Shadow 10".
// Presets beyond ItemsCount are left out of the menus but still saved.
TEST_F(ShadowPresetsTest, MenusShowItemsCountNamesInNaturalOrderAndAllAreSaved) {
  std::string text = "[General]\nCount=12\nItemsCount=10\n";
  // Section i is named "Shadow 12-i", so the file's order is the reverse of the name order the
  // list keeps.
  for (int i = 0; i < 12; ++i) text += Section(i, "Shadow " + std::to_string(12 - i));
  WriteFile(text);
  auto list = NewList();
  ASSERT_EQ(list->Count(), 12);
  const std::vector<std::string> menu = Captions(list->Menu());
  ASSERT_EQ(menu.size(), 13u);
  EXPECT_EQ(menu[2], "-");
  EXPECT_EQ(menu[3], "Shadow 1");
  EXPECT_EQ(menu[4], "Shadow 2");
  EXPECT_EQ(menu[12], "Shadow 10");
  ASSERT_NE(list->DeleteMenu(), nullptr);
  EXPECT_EQ(list->DeleteMenu()->Count(), 10);
  EXPECT_EQ(list->Menu()->Item(1).SubMenu.Get(), list->DeleteMenu());
  list->Cleanup();
  auto saved = SavedFile();
  EXPECT_EQ(IniReadSectionInteger(saved.Get(), u"General", u"Count", 0), 12);
  EXPECT_EQ(IniReadSectionInteger(saved.Get(), u"General", u"ItemsCount", 0), 10);
  // Saving writes the presets in the list's sorted order, so the last section holds the last name,
  // "Shadow 12".
  EXPECT_EQ(ByteTextOf(IniReadSectionString(saved.Get(), u"11", u"Name", u"")), "Shadow 12");
}

// Item 1 opens the delete submenu, item 2 is the separator, and -1, 5 and 99 fall outside the two
// presets, so none of them applies anything. Item 4 is the second preset in name order, "b".
TEST_F(ShadowPresetsTest, TheSaveItemAppliesAndOtherItemsDoNothing) {
  WriteFile("[General]\nCount=2\n" + Section(0, "b") + Section(1, "a"));
  auto list = NewList();
  for (int32_t item : {1, 2, -1, 5, 99}) list->OnPresetMenu(item);
  EXPECT_EQ(applied, nullptr);
  EXPECT_EQ(list->Current(), nullptr);
  list->OnPresetMenu(4);
  EXPECT_EQ(applied, list->At(1)->Shadow());
  EXPECT_EQ(ByteTextOf(list->Current()->Name), "b");
}

// Item 0 is the save item: it asks for a name and stores the current values through StoreValues.
// Saving again under an existing name asks whether to replace it. Declining changes nothing,
// agreeing replaces that preset in place, and cancelling the name box saves nothing.
TEST_F(ShadowPresetsTest, SavingUnderTheCurrentNameAsksAndCancelKeepsTheList) {
  auto list = NewList();
  AnswerName(u"Soft");
  list->OnPresetMenu(0);
  ASSERT_EQ(list->Count(), 1);
  EXPECT_EQ(stores, 1);
  EXPECT_DOUBLE_EQ(list->At(0)->Shadow()->Angle, 77);
  TDSPreset* soft = list->Current();
  ASSERT_NE(soft, nullptr);

  AnswerName(u"Soft");
  // Button 1 declines the replace question, as the unchanged count and store count show.
  AnswerQuestion(1);
  list->SavePreset();
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(list->Count(), 1);
  EXPECT_EQ(list->Current(), soft);
  EXPECT_EQ(stores, 1);

  AnswerName(u"Soft");
  AnswerQuestion(0);
  list->SavePreset();
  EXPECT_EQ(list->Count(), 1) << "the current preset is replaced";
  EXPECT_EQ(stores, 2);

  // A custom answer that presses Cancel in the name box. It returns whether a box was found, so
  // the script keeps waiting until the box is up.
  Answer([](TFrameControl* root) {
    auto* box = Box<TInputBoxFrame>(root);
    if (box) box->CancelButton()->Click();
    return box != nullptr;
  });
  list->SavePreset();
  EXPECT_EQ(list->Count(), 1) << "a cancelled name saves nothing";
  EXPECT_EQ(stores, 2);
}

// The delete submenu names its items by the preset's index ("0"), not by its caption. A name full
// of commas and bars is therefore still deleted. The question's first button agrees, its second
// declines, and an index beyond the list does nothing.
TEST_F(ShadowPresetsTest, APresetWithSeparatorsInItsNameIsDeletedByIndex) {
  WriteFile("[General]\nCount=3\n" + Section(0, "z") + Section(1, "a,b|c") + Section(2, "m"));
  auto list = NewList();
  ASSERT_EQ(ByteTextOf(list->At(0)->Name), "a,b|c");
  ASSERT_EQ(list->DeleteMenu()->Count(), 3);
  EXPECT_EQ(ByteTextOf(list->DeleteMenu()->Item(0).Caption), "a,b|c");
  EXPECT_EQ(list->DeleteMenu()->Item(0).Name.ToText(), u"0");

  AnswerQuestion(1);
  list->DeletePreset(0);
  EXPECT_EQ(list->Count(), 3) << "declined";
  AnswerQuestion(0);
  list->DeletePreset(0);
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(ByteTextOf(list->At(0)->Name), "m");
  EXPECT_EQ(ByteTextOf(list->At(1)->Name), "z");
  list->DeletePreset(7);
  EXPECT_EQ(list->Count(), 2);
}


}  // namespace
}  // namespace tamrel

namespace tamrel {
namespace {

// The picture's pixel at (x, y) as read back from the image's bitmap.
TFColor PreviewPixel(TImage* image, int32_t x, int32_t y) {
  // Reads the whole row y as 24-bit pixels and picks column x. The row buffer is 32 wide, which
  // matches the preview's size.
  TDirectBitmap* bitmap = image->DirectBitmap();
  std::vector<TFColor> row(32);
  bitmap->ReadRow24(row, 0, 0, y, 32);
  return row[static_cast<std::size_t>(x)];
}

// True for a grey pixel whose three channels all equal value.
bool IsColor(TFColor pixel, uint8_t value) { return pixel.R == value && pixel.G == value && pixel.B == value; }

TEST(SpreadPreviewTest, TheIdentityCurveDrawsARisingRowOfUprightGreyBars) {
  TCurvesData curves;
  curves.Reset();
  TRef<TImage> preview = NewSpreadCurvePreview(curves);
  ASSERT_TRUE(preview);
  EXPECT_TRUE(IsColor(PreviewPixel(preview.Get(), 0, 0), 0)) << "black frame";
  EXPECT_TRUE(IsColor(PreviewPixel(preview.Get(), 1, 1), 255)) << "white field";
  // Column 29 samples input 255: its bar reaches from row 28 - 254*27/256 = 2 to 29.
  EXPECT_TRUE(IsColor(PreviewPixel(preview.Get(), 29, 29), 128));
  EXPECT_TRUE(IsColor(PreviewPixel(preview.Get(), 29, 2), 128));
  EXPECT_TRUE(IsColor(PreviewPixel(preview.Get(), 29, 1), 255));
  // Column 2 samples input 0: only rows 28 and 29.
  EXPECT_TRUE(IsColor(PreviewPixel(preview.Get(), 2, 28), 128));
  EXPECT_TRUE(IsColor(PreviewPixel(preview.Get(), 2, 27), 255));

  // The placeholder keeps the white field where a curve would draw its bars, and its black frame
  // reaches the corner (31, 31).
  TRef<TImage> placeholder = NewSpreadPreviewPlaceholder();
  EXPECT_TRUE(IsColor(PreviewPixel(placeholder.Get(), 2, 28), 255));
  EXPECT_TRUE(IsColor(PreviewPixel(placeholder.Get(), 31, 31), 0));
}


}  // namespace
}  // namespace tamrel

namespace tamrel {
namespace {

// Spread names with three leading spaces, looked up by whole text; "   c" is index 2 and "   none"
// matches none.
const std::vector<UString> kSpreads{u"   a", u"   b", u"   c", u"   d"};

// Each text that is no number takes the editor's default: angle 45, distance 15 (ten times the
// stored 1.5), size 16 and opacity 59. Unreadable colour text gives opaque black, an unknown
// spread gives index -1, and the third check-box state counts as no 3D.
TEST(ShadowValuesTest, TextsThatAreNoNumbersTakeTheEditorDefaults) {
  TShadowTexts texts;
  texts.Color = u"junk";
  texts.Opacity = u"x";
  texts.Spread = u"   none";
  texts.ThreeDState = 2;
  const TShadowDialogParams params = ShadowParamsFromTexts(texts, kSpreads);
  EXPECT_DOUBLE_EQ(params.Angle, 45);
  EXPECT_DOUBLE_EQ(params.Distance, 15) << "ten times the stored 1.5";
  EXPECT_DOUBLE_EQ(params.Size, 16);
  EXPECT_DOUBLE_EQ(params.Opacity, 59);
  EXPECT_EQ(params.SpreadIndex, -1);
  EXPECT_EQ(params.Red + params.Green + params.Blue, 0) << "opaque black";
  EXPECT_EQ(params.ThreeD, 0) << "only the checked state counts";
}

TEST(ShadowValuesTest, APresetRoundTripsThroughTheDialogTexts) {
  // The fields in order are colour, opacity, angle, distance (left empty), size, spread and the 3D
  // state.
  TShadowTexts texts{u"10,20,30", u"40", u"30.5", u"", u"8.25", u"   c", 1};
  auto shadow = MakeRef<TDropShadowWrapper>();
  StoreShadowTexts(texts, kSpreads, shadow.Get());
  EXPECT_EQ(ColorAlpha(shadow->Color), 102) << "round(40 x 2.55)";
  EXPECT_DOUBLE_EQ(shadow->Distance, 15) << "an empty distance keeps the dialog's default, not 1.5";
  EXPECT_EQ(shadow->DropShadow()->Curves()->PresetIndex(), 2);

  // Converting back shows the stored distance tenfold again and the opacity recovered from the
  // colour's alpha.
  const TShadowTexts shown = ShadowTextsOf(shadow.Get(), kSpreads);
  EXPECT_EQ(ByteTextOf(shown.Color), "10,20,30");
  EXPECT_EQ(ByteTextOf(shown.Opacity), "40");
  EXPECT_EQ(ByteTextOf(shown.Angle), "30.5");
  EXPECT_EQ(ByteTextOf(shown.Distance), "15");
  EXPECT_EQ(ByteTextOf(shown.Size), "8.25");
  EXPECT_EQ(ByteTextOf(shown.Spread), "   c");
}


// The dialog over the fake owner window. The presets file is the bare
// "ovr_shadows.ini" of the working folder, so each test works in its own.
class ShadowDialogTest : public ShadowPresetsTest {
protected:
  // The base setup first makes the folder, and the working folder then moves into it, so the
  // dialog's bare "ovr_shadows.ini" is this test's own file.
  void SetUp() override {
    ShadowPresetsTest::SetUp();
    previousFolder = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    document = MakeRef<TIniFile>();
    first = IniAddSection(document.Get(), u"first");
    second = IniAddSection(document.Get(), u"second");
  }
  // The dialog is released while its folder and owner still exist. The working folder is restored
  // before the base teardown deletes the temporary folder.
  void TearDown() override {
    ReleaseShadowDialog(dialog);
    std::filesystem::current_path(previousFolder);
    ShadowPresetsTest::TearDown();
  }
  // Counts live-preview calls and checks that each one names both the dialog and its window.
  static void CountLive(ShadowDialogTest* self, TZylShadowFrame* shown, TFormServices* window) {
    ++self->liveCalls;
    EXPECT_NE(shown, nullptr);
    EXPECT_NE(window, nullptr);
  }
  TShadowLiveProc Live() { return TShadowLiveProc::Of<&CountLive>(this); }
  // "<no edit>" marks a property whose control is not a text edit, so the comparison fails instead
  // of crashing.
  static std::string Text(TOptionsProp* prop) {
    auto* edit = dynamic_cast<TFrameEdit*>(prop->Control());
    return edit ? Utf8Of(edit->GetText()) : std::string("<no edit>");
  }
  static void Type(TOptionsProp* prop, const UString& text) { dynamic_cast<TFrameEdit*>(prop->Control())->SetText(text); }
  // Swaps '.' for the locale's decimal separator, since the edits show numbers with it; for
  // example "74.9" becomes "74,9" under a comma separator.
  static std::string Local(const std::string& number) {
    std::string out = number;
    for (char& c : out)
      if (c == '.') c = static_cast<char>(DecimalSeparator());
    return out;
  }
  std::string Read(TIniList* list, const UString& key) { return Utf8Of(IniReadString(list, key, u"<none>")); }

  std::filesystem::path previousFolder;
  TRef<TIniFile> document;
  TIniList* first = nullptr;
  TIniList* second = nullptr;
  TRef<TZylShadowFrame> dialog;
  int liveCalls = 0;
};

// The object kind reads "ShadowAngle" and shows the 3D line. The comment kind reads
// "Comment_ShadowAngle". The global kind finds no key and shows the default 45. Only the object
// kind has the 3D line.
TEST_F(ShadowDialogTest, TheKindChoosesThePrefixAndTheThreeDLine) {
  IniWriteString(first, u"ShadowAngle", u"30");
  IniWriteString(first, u"Comment_ShadowAngle", u"120");
  for (auto [kind, angle, threeD] : {std::tuple{sdkObject, "30", true}, std::tuple{sdkComment, "120", false},
                                     std::tuple{sdkGlobal, "45", false}}) {
    dialog = NewShadowDialog(kind);
    ASSERT_TRUE(dialog);
    dialog->LoadFromSettings(first);
    EXPECT_EQ(Text(dialog->AngleEdit()), Local(angle)) << "kind " << kind;
    EXPECT_EQ(dialog->IsThreeDLineShown(), threeD) << "kind " << kind;
    EXPECT_EQ(dialog->Serializer()->ListCount(), 0) << "the list is attached only while loading";
    ReleaseShadowDialog(dialog);
  }
}

// The stored "2" shows as 20, and the distance slider sits where the exponential mapper puts 20. A
// typed 35 goes back to the settings as "3.5", while GetShadowParams reports it in the dialog's
// own units as 35.
TEST_F(ShadowDialogTest, DistanceIsShownTenfoldAndEnteredValuesAreStoredBack) {
  IniWriteString(first, u"ShadowDistance", u"2");
  IniWriteString(first, u"ShadowOpacity", u"40");
  dialog = NewShadowDialog(sdkObject);
  dialog->LoadFromSettings(first);
  EXPECT_EQ(Text(dialog->DistanceEdit()), Local("20"));
  EXPECT_EQ(Text(dialog->OpacityEdit()), Local("40"));
  EXPECT_NEAR(dialog->DistanceSlider()->Slider()->Position() * 100,
              dialog->DistanceMapper().ValueToPosition(20), 1e-4)
      << "the slider follows through the exponential mapper";
  Type(dialog->DistanceEdit(), u"35");
  dialog->SaveToSettings(first);
  EXPECT_EQ(Read(first, u"ShadowDistance"), "3.5");
  const TShadowDialogParams params = dialog->GetShadowParams();
  EXPECT_DOUBLE_EQ(params.Distance, 35);
  EXPECT_DOUBLE_EQ(params.Opacity, 40);
  EXPECT_EQ(params.ThreeD, 0);
}

// Opacity disagrees and shows empty, and 3D disagrees and shows "2". SaveControls then writes only
// the angle that was edited, to both lists, and leaves each list's own opacity and 3D values in
// place.
TEST_F(ShadowDialogTest, MixedValuesShowEmptyOrThirdStateAndWriteNothing) {
  IniWriteString(first, u"ShadowOpacity", u"40");
  IniWriteString(second, u"ShadowOpacity", u"70");
  IniWriteString(first, u"3DShadow", u"1");
  IniWriteString(second, u"3DShadow", u"0");
  IniWriteString(first, u"ShadowAngle", u"30");
  IniWriteString(second, u"ShadowAngle", u"30");
  dialog = NewShadowDialog(sdkObject);
  dialog->AddSettingsList(first);
  dialog->AddSettingsList(second);
  dialog->Reload();
  EXPECT_EQ(Text(dialog->OpacityEdit()), "");
  EXPECT_EQ(Utf8Of(dialog->ThreeDBox()->GetValue()), "2");
  EXPECT_EQ(dialog->GetShadowParams().ThreeD, 0) << "only the checked state counts as 3D";
  Type(dialog->AngleEdit(), u"50");
  dialog->SaveControls();
  dialog->ClearSettingsLists();
  EXPECT_EQ(Read(first, u"ShadowOpacity"), "40");
  EXPECT_EQ(Read(second, u"ShadowOpacity"), "70");
  EXPECT_EQ(Read(first, u"3DShadow"), "1");
  EXPECT_EQ(Read(second, u"3DShadow"), "0");
  EXPECT_EQ(Read(first, u"ShadowAngle"), "50");
  EXPECT_EQ(Read(second, u"ShadowAngle"), "50");
}

// Up and Down on a number edit step its value by one and mark the key handled. The dial, the
// distance slider and the opacity slider follow the new value, and the live preview hears of each
// step. The angle has no floor at 0, and a stepped 46.25 appears as 46.2.
TEST_F(ShadowDialogTest, ArrowsStepTheNumberEditsAndTheLinkedControlsFollow) {
  struct TCase {
    TOptionsProp* (TZylShadowFrame::*Edit)() const;
    const char16_t* Shown;
    uint16_t Key;
    const char* Expected;
  };
  const TCase cases[] = {
      {&TZylShadowFrame::AngleEdit, u"45", kKeyUp, "46"},
      {&TZylShadowFrame::AngleEdit, u"45.25", kKeyUp, "46.2"},
      {&TZylShadowFrame::AngleEdit, u"0", kKeyDown, "-1"},
      {&TZylShadowFrame::DistanceEdit, u"20", kKeyUp, "21"},
      {&TZylShadowFrame::OpacityEdit, u"50", kKeyDown, "49"},
  };
  dialog = NewShadowDialog(sdkObject);
  dialog->LiveCallback = Live();
  for (const TCase& c : cases) {
    // Calls the case's getter through its member-function pointer on the dialog.
    TOptionsProp* prop = (dialog.Get()->*c.Edit)();
    Type(prop, c.Shown);
    auto* text = dynamic_cast<TFrameEdit*>(prop->Control())->Text();
    auto key = MakeRef<TKeyboardData>();
    key->Key = c.Key;
    key->Kind = kKeyboardDown;
    const int before = liveCalls;
    // Delivers the key to the edit's inner text control, where the dialog's step handling runs.
    text->KeyToFocused(key.Get());
    EXPECT_EQ(Text(prop), Local(c.Expected)) << Utf8Of(c.Shown);
    EXPECT_EQ(key->Handled, 1);
    EXPECT_GE(liveCalls, before + 1) << "the live preview hears of the step";
  }
  // The last angle case left -1 degrees. Adding one degree in radians to the dial's angle must
  // come to a whole number of turns.
  EXPECT_NEAR(std::remainder(dialog->AngleDial()->Angle() + 1.0 / 180.0 * 3.14159265358979, 2 * 3.14159265358979),
              0, 1e-9)
      << "the dial follows the angle";
  EXPECT_NEAR(dialog->DistanceSlider()->Slider()->Position() * 100, dialog->DistanceMapper().ValueToPosition(21),
              1e-4);
  EXPECT_NEAR(dialog->OpacitySlider()->Slider()->Position(), 0.49, 1e-6);

  // Up on a text that is no number is left to the edit.
  Type(dialog->SizeEdit(), u"abc");
  auto key = MakeRef<TKeyboardData>();
  key->Key = kKeyUp;
  key->Kind = kKeyboardDown;
  dynamic_cast<TFrameEdit*>(dialog->SizeEdit()->Control())->Text()->KeyToFocused(key.Get());
  EXPECT_EQ(Text(dialog->SizeEdit()), "abc");
}

// Moving the opacity slider to 0.4 shows 40 and sets the colour's alpha to 102, keeping its red of
// 10. Turning the dial to a quarter turn shows 90 and tells the live preview exactly once.
TEST_F(ShadowDialogTest, TheOpacitySliderSetsTheColoursAlphaAndTheDialTheAngle) {
  dialog = NewShadowDialog(sdkObject);
  dialog->LiveCallback = Live();
  dialog->ColorEditor()->SetValue(u"10,20,30");
  dialog->OpacitySlider()->Slider()->SetPosition(true, 0.4f);
  EXPECT_EQ(Text(dialog->OpacityEdit()), Local("40"));
  EXPECT_EQ(ColorAlpha(dialog->ColorEditor()->ColorHelper()->Color()), 102) << "round(40 x 2.55)";
  EXPECT_EQ(ColorRed(dialog->ColorEditor()->ColorHelper()->Color()), 10);
  EXPECT_GE(liveCalls, 1);
  const int before = liveCalls;
  dialog->OnAngleDial(3.14159265358979 / 2);
  EXPECT_EQ(Text(dialog->AngleEdit()), Local("90"));
  EXPECT_EQ(liveCalls, before + 1);
}

// Choosing spread 3 shows that spread's preview on the button. A caption that names no spread
// shows the placeholder and reports spread index -1. Each drop-down entry carries a picture of its
// own spread; if an entry had several image views, the last one found would be compared.
TEST_F(ShadowDialogTest, TheSpreadButtonShowsThePreviewOfItsSpreadOrThePlaceholder) {
  dialog = NewShadowDialog(sdkObject);
  ASSERT_EQ(dialog->SpreadNames().size(), 10u);
  EXPECT_EQ(Utf8Of(dialog->SpreadNames()[3]).substr(0, 3), "   ");
  dialog->SpreadEditor()->SetValue(u"3");
  ASSERT_NE(dialog->SpreadPreviewControl(), nullptr);
  EXPECT_EQ(dialog->SpreadPreviewControl()->Image(), dialog->SpreadPreview(3));
  dialog->SpreadEditor()->Button()->GetCaption()->SetText(u"no such spread");
  EXPECT_EQ(dialog->SpreadPreviewControl()->Image(), dialog->SpreadPlaceholder());
  EXPECT_EQ(dialog->GetShadowParams().SpreadIndex, -1);

  // Each drop-down entry shows its spread's picture.
  TPopupMenu* popup = dialog->SpreadEditor()->Combo()->GetPopupMenu(true);
  ASSERT_NE(popup, nullptr);
  TFrameList* entries = popup->List();
  ASSERT_EQ(entries->Count(), 10);
  for (int32_t i = 0; i < entries->Count(); ++i) {
    TFrameControl* entry = entries->ItemAt(i);
    TImage* shown = nullptr;
    for (int32_t c = 0; c < entry->ChildCount(); ++c)
      if (auto* view = dynamic_cast<TFrameImage*>(entry->ChildAt(c))) shown = view->Image();
    EXPECT_EQ(shown, dialog->SpreadPreview(i)) << "entry " << i;
  }
}

// The preset's alpha 0xBF is 191 of 255, so the opacity edit shows 74.9. Applying the preset calls
// the live preview once, not once per field.
TEST_F(ShadowDialogTest, ChoosingAPresetShowsItsValuesAndTellsTheLivePreview) {
  WriteFile("[General]\nCount=1\n" + Section(0, "Soft"));
  dialog = NewShadowDialog(sdkObject);
  dialog->LiveCallback = Live();
  ASSERT_EQ(dialog->Presets()->Count(), 1);
  TMenuDesc::Choose(dialog->Presets()->Menu(), TDSPresetList::kFirstPresetItem);
  EXPECT_EQ(Text(dialog->AngleEdit()), Local("30"));
  EXPECT_EQ(Text(dialog->DistanceEdit()), Local("12"));
  EXPECT_EQ(Text(dialog->SizeEdit()), Local("8"));
  EXPECT_EQ(Text(dialog->OpacityEdit()), Local("74.9"));
  EXPECT_EQ(dialog->GetShadowParams().SpreadIndex, 3);
  EXPECT_EQ(liveCalls, 1);
}

// On Cancel, the settings keep their stored distance and opacity, and the live preview is told
// once more after the edits. On OK, only the typed distance is written, as "3.5".
TEST_F(ShadowDialogTest, CancelRestoresTheSettingsAndTellsTheLivePreviewOnce) {
  IniWriteString(first, u"ShadowDistance", u"2");
  IniWriteString(first, u"ShadowOpacity", u"40");
  int livesAtCancel = -1;
  // Runs inside the dialog's modal loop. It returns false until the shadow dialog is up, then
  // edits two fields and cancels.
  Answer([this, &livesAtCancel](TFrameControl* root) {
    auto* shown = Box<TZylShadowFrame>(root);
    if (!shown) return false;
    Type(shown->DistanceEdit(), u"35");
    Type(shown->OpacityEdit(), u"90");
    livesAtCancel = liveCalls;
    shown->CancelButton()->Click();
    return true;
  });
  // Cancelling makes the dialog report false.
  EXPECT_FALSE(ShowShadowDialog(owner.Get(), sdkObject, first, Live()));
  EXPECT_GE(livesAtCancel, 2) << "each edit told the live preview";
  EXPECT_EQ(liveCalls, livesAtCancel + 1);
  EXPECT_EQ(Read(first, u"ShadowDistance"), "2");
  EXPECT_EQ(Read(first, u"ShadowOpacity"), "40");

  Answer([this](TFrameControl* root) {
    auto* shown = Box<TZylShadowFrame>(root);
    if (!shown) return false;
    Type(shown->DistanceEdit(), u"35");
    shown->OkButton()->Click();
    return true;
  });
  liveCalls = 0;
  EXPECT_TRUE(ShowShadowDialog(owner.Get(), sdkObject, first, Live()));
  EXPECT_GE(liveCalls, 1);
  EXPECT_EQ(Read(first, u"ShadowDistance"), "3.5");
  EXPECT_EQ(Read(first, u"ShadowOpacity"), "40");
}

// The colour dialog previews preset cell 8 on its third page and is then cancelled. Only the
// colour (10,20,30) and its opacity-derived alpha of 102 come back; the angle typed before it
// keeps "77".
TEST_F(ShadowDialogTest, CancellingTheColourDialogRestoresOnlyTheColourAndItsOpacity) {
  // The colour dialog keeps its recent colours in a cache of this test's own.
  TRef<TColorCache> previousCache = TRef<TColorCache>::Share(GetColorCache());
  // A fresh cache keeps recent colours from leaking between tests. The previous cache goes back
  // right after the dialog closes.
  SetColorCache(MakeRef<TColorCache>().Get());
  IniWriteString(first, u"ShadowColor", u"10,20,30");
  IniWriteString(first, u"ShadowOpacity", u"40");
  dialog = NewShadowDialog(sdkObject);
  dialog->LiveCallback = Live();
  dialog->LoadFromSettings(first);
  Type(dialog->AngleEdit(), u"77");
  TColorDlgHelper* helper = dialog->ColorEditor()->ColorHelper();
  struct TOwner {
    TRefObject* Window;
    // Ignores the helper and gives the fixture's owner form as the colour dialog's owner.
    TRefObject* Owner(TColorDlgHelper*) { return Window; }
  } colorOwner{owner.Get()};
  helper->OnGetOwner = TColorOwnerProc::Bind<&TOwner::Owner>(&colorOwner);
  TColor previewed = 0;
  Answer([&](TFrameControl* root) {
    auto* panel = Box<TFrameColorDlgPanel>(root);
    if (!panel) return false;
    panel->TabControl()->SetActivePage(panel->TabControl()->GetPage(2));
    panel->Presets()->Cell(8)->Click();
    previewed = helper->Color();
    panel->ModalHelper()->CancelButton()->Click();
    return true;
  });
  liveCalls = 0;
  helper->RunDialog();
  SetColorCache(previousCache.Get());
  EXPECT_NE(ColorRed(previewed), 10) << "the dialog previewed another colour";
  EXPECT_GE(liveCalls, 2) << "the preview and the restore reach the live callback";
  EXPECT_EQ(Text(dialog->AngleEdit()), "77") << "the session's other edits stay";
  EXPECT_EQ(Text(dialog->OpacityEdit()), Local("40"));
  const TShadowDialogParams params = dialog->GetShadowParams();
  EXPECT_EQ(params.Red, 10);
  EXPECT_EQ(params.Green, 20);
  EXPECT_EQ(params.Blue, 30);
  EXPECT_EQ(ColorAlpha(helper->Color()), 102);
}

// The delete question runs modally over the shadow dialog's own window, not the owner's. The hook
// therefore searches that window's modal child on every message pass and presses the message box's
// first button, which agrees. The submenu is then rebuilt with the one remaining preset.
TEST_F(ShadowDialogTest, TheDeleteSubmenuDeletesThePresetItNames) {
  WriteFile("[General]\nCount=2\n" + Section(0, "z") + Section(1, "a,b|c"));
  dialog = NewShadowDialog(sdkObject);
  TMenuDesc* deleteMenu = dialog->Presets()->DeleteMenu();
  ASSERT_NE(deleteMenu, nullptr);
  ASSERT_EQ(Utf8Of(deleteMenu->Item(0).Caption), "a,b|c");
  // The question runs modally over the dialog's window; its first button agrees.
  TFakeFormController* dialogWindow = TFakeFormController::Of(ServicesForm(FormServicesOfControl(dialog.Get())));
  platform.App->OnProcessMessages = [&] {
    TFormController* child = dialogWindow->ModalChild();
    auto* form = child ? dynamic_cast<TServiceForm*>(child->Form()) : nullptr;
    TFrameControl* root = form ? form->RootControl() : nullptr;
    if (auto* box = root ? Box<TFrameMessageBox>(root) : nullptr) box->GetButton(0)->Click();
  };
  TMenuDesc::Choose(deleteMenu, 0);
  // Cleared at once, so the hook cannot press buttons during later message pumping.
  platform.App->OnProcessMessages = nullptr;
  ASSERT_EQ(dialog->Presets()->Count(), 1);
  EXPECT_EQ(Utf8Of(dialog->Presets()->At(0)->Name), "z");
  ASSERT_NE(dialog->Presets()->DeleteMenu(), nullptr);
  EXPECT_EQ(dialog->Presets()->DeleteMenu()->Count(), 1) << "the rebuilt submenu";
}

}  // namespace
}  // namespace tamrel
