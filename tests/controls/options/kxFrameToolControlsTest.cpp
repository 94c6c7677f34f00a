/*
 * Tests the factories that build tool bar items from a parameter string, and the controls they
 * make. Covered are tool and large buttons, status labels, check items, the file list size slider,
 * the comment item, the publish button and its skinned states, and the drive button with its
 * folder menu. They are checked alone and then inside tool bars and the tool bar store. Make runs
 * a factory on a fresh child frame of a parent and drops the factory's reference, so each control
 * lives in the parent's child list for the rest of the test. Tests that replace a global hook,
 * such as the icon hook, the folder list hook or the factory table, save it and put it back.
 */
#include "controls/options/kxFrameToolControls.h"

#include <gtest/gtest.h>

#include <vector>

#include "controls/edit/kxFrameEdit.h"
#include "controls/media/kxFrameMediaControls.h"
#include "core/files/kxUserFolders.h"
#include "formats/objtext/kxIni.h"
#include "imaging/images/kxImage.h"
#include "tests/controls/popup/PopupTestKit.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/fakeplatform/RecordingDrawSurface.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameList.h"
#include "ui/controls/kxFrameListItem.h"

namespace tamrel {
namespace {

// The name of the gap child that captions keep between their icon and their text.
const TByteString kSpacer = TByteString::FromText(u"spacer");

// A made item, borrowed: the parent's list holds it.
template <class T = TFrameControl>
T* Make(TToolItemFactory factory, TFrameControl* parent, const UString& param, TEventHandler* handler = nullptr) {
  // The factory gets the event handler, a new child frame of the parent, and the parameter.
  TFrameControl* control = factory(handler, parent->NewChildFrame(), param);
  // A factory that makes nothing gives null here, before any cast.
  if (!control) return nullptr;
  // Without this drop the factory's own reference would keep the control alive after the window is
  // gone.
  TRefObject::DropReference(control);
  return dynamic_cast<T*>(control);
}

int32_t ImageChildren(TFrameControl* parent) {
  int32_t n = 0;
  // Counts only the image children, so a caption without an icon gives 0.
  for (int32_t i = 0; i < parent->ChildCount(); ++i) n += dynamic_cast<TFrameImage*>(parent->ChildAt(i)) ? 1 : 0;
  return n;
}

TFrameControl* ChildNamed(TFrameControl* parent, const TByteString& name) {
  for (int32_t i = 0; i < parent->ChildCount(); ++i)
    if (parent->ChildAt(i)->Name() == name) return parent->ChildAt(i);
  return nullptr;
}

// Compares only the colour channels and leaves alpha out.
void ExpectRGB(TColor color, int r, int g, int b, const char* what) {
  EXPECT_EQ(ColorRed(color), r) << what;
  EXPECT_EQ(ColorGreen(color), g) << what;
  EXPECT_EQ(ColorBlue(color), b) << what;
}

// Counts the events of one code.
class TEventCounter : public TEventHandler {
public:
  explicit TEventCounter(int32_t code) : Code(code) {}
  // Ignores sender and data and counts only events with the chosen code.
  void HandleEvent(TRefObject*, int32_t eventId, TRefObject*) override { Count += eventId == Code ? 1 : 0; }
  int32_t Code;
  int32_t Count = 0;
};

// --- Factories ---

TEST(ToolControlFactories, AnEmptyParameterGivesAPlainButton24Wide) {
  // An empty parameter gives a 24-wide button that is not a tab stop, with neither an image nor a
  // spacer in its caption.
  TControlWindow window;
  auto* button = Make<TFrameButton>(&NewToolButtonItem, window.Root.Get(), u"");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->Width(), 24);
  EXPECT_FALSE(button->TabStop());
  TFrameCaption* caption = button->GetCaption();
  EXPECT_EQ(ImageChildren(caption), 0);
  EXPECT_EQ(ChildNamed(caption, kSpacer), nullptr);
  // Non-numeric fields take their defaults.
  auto* other = Make<TFrameButton>(&NewToolButtonItem, window.Root.Get(), u",,wide");
  // The width is the third comma field. "wide" is not a number, so the default of 24 stays.
  EXPECT_EQ(other->Width(), 24);
}

TEST(ToolControlFactories, WidthMinusOneFollowsTheCaptionAtEveryScale) {
  for (float dpi : {96.0f, 192.0f}) {
    TControlWindow window(dpi);
    // A width of -1 makes the button follow its caption. It has to grow with the text at both 96
    // and 192 dpi.
    auto* button = Make<TFrameButton>(&NewToolButtonItem, window.Root.Get(), u",,-1");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->WidthMode(), kButtonSizeFollowCaption);
    const int32_t empty = button->Width();
    button->GetCaption()->SetText(u"A much longer caption");
    EXPECT_GT(button->Width(), empty) << dpi;
    EXPECT_EQ(button->Width(), button->GetWidth()) << dpi;
    auto* fixed = Make<TFrameButton>(&NewToolButtonItem, window.Root.Get(), u",,30");
    // A fixed width is scaled by dpi / 96: 30 at 96 and 60 at 192.
    EXPECT_EQ(fixed->Width(), static_cast<int32_t>(30 * dpi / 96)) << dpi;
  }
}

TRef<TImage> TwentyPixelIcon(const UString& name, int32_t) {
  // Gives a 20 x 20 image for "known" and nothing otherwise, so the scaling and the fallbacks
  // below can both be checked.
  return name == u"known" ? FilledImage(20, 20, 0xFF102030) : TRef<TImage>();
}

TEST(ToolControlFactories, LargeButtonsIconsAndTheDropDownPart) {
  TControlWindow window;
  // The fourth field 1 turns on the drop-down part, and the third sets the width to 32.
  auto* large = Make<TFrameSpeedButton>(&NewLargeToolButtonItem, window.Root.Get(), u"ico.png,16,32,1");
  ASSERT_NE(large, nullptr);
  EXPECT_TRUE(large->DropDown());
  // The drop-down part may widen the button to its look's minimum.
  EXPECT_GE(large->Width(), 32);
  // The missing icon leaves an empty image, and the gap stays hidden
  // without a text.
  TFrameCaption* caption = large->GetCaption();
  ASSERT_EQ(ImageChildren(caption), 1);
  ASSERT_NE(ChildNamed(caption, kSpacer), nullptr);
  EXPECT_FALSE(ChildNamed(caption, kSpacer)->IsVisible());
  auto* plain = Make<TFrameSpeedButton>(&NewLargeToolButtonItem, window.Root.Get(), u"ico.png,16,32,0");
  EXPECT_FALSE(plain->DropDown());
  // Without the drop-down part the width is exactly 32, and the button does not size itself.
  EXPECT_EQ(plain->Width(), 32);
  EXPECT_GE(plain->Height(), 25);
  EXPECT_FALSE(plain->AutoWidth());

  // The icon hook comes first; an icon of another size is scaled.
  const TToolIconHook saved = InstallHook(ToolIconHook, TToolIconHook::Of<&TwentyPixelIcon>());
  // The hook's 20-pixel icon is scaled to the requested 16.
  TRef<TImage> icon = LoadToolIcon(u"known", 16);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->Params().Size.X, 16);
  EXPECT_EQ(icon->Params().Size.Y, 16);
  // An empty name and a missing file both give no icon.
  EXPECT_FALSE(LoadToolIcon(u"", 16));
  EXPECT_FALSE(LoadToolIcon(u"/no/such/icon.png", 16));
  InstallHook(ToolIconHook, saved);
}

TEST(ToolControlFactories, StatusLabelsAndCheckItems) {
  TControlWindow window;
  TFrameControl* root = window.Root.Get();
  // A status label's parameter is its width. A non-numeric or empty parameter gives 0.
  EXPECT_EQ(Make<TFrameCaption>(&NewStatusLabelItem, root, u"120")->Width(), 120);
  EXPECT_EQ(Make<TFrameCaption>(&NewStatusLabelItem, root, u"abc")->Width(), 0);
  EXPECT_EQ(Make<TFrameCaption>(&NewStatusLabelItem, root, u"")->Width(), 0);

  // A first field of 0 gave a radio item, with the second field as its checked flag.
  auto* radio = Make<TFrameRadioButton>(&NewCheckItem, root, u"0,1");
  ASSERT_NE(radio, nullptr);
  EXPECT_TRUE(radio->Checked());
  EXPECT_FALSE(Make<TFrameRadioButton>(&NewCheckItem, root, u"0,0")->Checked());
  struct TCase {
    const char16_t* Param;
    uint8_t State;
  };
  // The other first fields, "1", "x" and empty, gave a check box. The second field picks the
  // state: 1 indeterminate, 2 checked. An unknown value such as 7, a word or an empty field leaves
  // it unchecked.
  const TCase boxes[] = {{u"", kCheckUnchecked}, {u"1,1", kCheckIndeterminate}, {u"1,2", kCheckChecked},
                         {u"x,2", kCheckChecked}, {u"1,7", kCheckUnchecked},     {u"1,no", kCheckUnchecked}};
  for (const TCase& c : boxes) {
    auto* box = Make<TFrameCheckBox>(&NewCheckItem, root, c.Param);
    ASSERT_NE(box, nullptr) << Utf8Of(c.Param);
    EXPECT_EQ(box->State(), c.State) << Utf8Of(c.Param);
  }
}

TEST(ToolControlFactories, TheFileListSizeButtonHasAWholeNumberSliderFrom40To300) {
  TControlWindow window;
  auto* button = Make<TFrameSpeedButton>(&NewFileListSizeItem, window.Root.Get(), u"");
  ASSERT_NE(button, nullptr);
  auto* helper = dynamic_cast<TToolScrollHelper*>(GetScrollHelper(button));
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(helper->Minimum, 40);
  EXPECT_EQ(helper->Maximum, 300);
  EXPECT_EQ(helper->Decimals(), 0);
  EXPECT_TRUE(helper->Live);
  // The slider's owner is the parent that Make was given.
  EXPECT_EQ(helper->OwnerControl, window.Root.Get());
  EXPECT_EQ(button->GetCaption()->Spacing(), 10);
  // Values beyond the range are clamped: 1000 becomes 300.
  helper->SetValue(1000);
  EXPECT_EQ(helper->Value(), 300);
}

// --- The comment ---

TEST(ToolComment, AGrowingCaptionWidensTheItemAndTheBarLaysOutAgain) {
  TControlWindow window;
  // A 400-wide bar, with room for the comment to grow without running out of space.
  auto* panel = window.Add<TFramePanel>(window.Root.Get(), "bar", false, {0, 0, 400, 30});
  TToolBarHelper* bar = NewToolBarHelper(panel, u"bottom", true);
  auto relayed = MakeRef<TEventCounter>(kCtlChanged);
  bar->Listeners()->Subscribe(kCtlChanged, relayed.Get());
  ASSERT_GE(bar->AddItem(0, &NewToolCommentItem, u"textcomment", {}), 0);
  ASSERT_GE(bar->AddSpacer(), 0);
  auto* comment = dynamic_cast<TFrameToolComment*>(bar->GetItemControl(0));
  ASSERT_NE(comment, nullptr);
  TFrameControl* after = bar->GetItemControl(1);
  // The comment item holds a caption and a 120-wide edit with a drop-down button.
  EXPECT_EQ(comment->Edit()->Width(), 120);
  EXPECT_EQ(comment->Edit()->ButtonKind(), kEditButtonDropDown);
  const int32_t before = comment->Width();
  const int32_t afterX = after->GetPosition().X;

  comment->Caption()->SetText(u"Comment:");
  EXPECT_GT(comment->GetWidth(), before);
  EXPECT_EQ(comment->Width(), comment->GetWidth());
  // The width is the caption, a gap of 10 and the 120-wide edit.
  EXPECT_EQ(comment->Width(), 10 + comment->Caption()->Width() + 120);
  // The bar lays out again, so the following spacer moves right by exactly the comment's growth.
  EXPECT_EQ(after->GetPosition().X, afterX + comment->Width() - before);
  // The edit stands right of the caption, both centred.
  EXPECT_EQ(comment->Edit()->GetPosition().X, comment->Caption()->Width() + 10);
  EXPECT_EQ(comment->Edit()->GetPosition().Y, (comment->Height() - comment->Edit()->Height()) / 2);
  EXPECT_EQ(comment->GetHeight(), std::max(comment->Edit()->GetHeight(), comment->Caption()->GetHeight()));

  // A change of the edit's text reaches the bar as the comment's change.
  const int32_t changes = relayed->Count;
  // The edit's change reaches the bar's listeners as the comment's kCtlChanged.
  comment->Edit()->SetText(u"typed");
  EXPECT_GT(relayed->Count, changes);
}

// --- The publish button ---

struct TPublishWindow {
  TControlWindow Window;
  TFramePublishButton* Button = nullptr;
  TClickCounter Clicks;
  TPublishWindow() {
    Button = Make<TFramePublishButton>(&NewPublishButtonItem, Window.Root.Get(), u"");
    Button->SetPosition(10, 10);
    // The counter follows the button placed at 10, 10, so points from x 20 to 40 with y 20 lie on
    // it.
    Clicks.Follow(Button);
  }
};

TEST(PublishButton, MadeAt100By25WithItsCaptionAndMargins) {
  TPublishWindow w;
  EXPECT_EQ(w.Button->Width(), 100);
  EXPECT_EQ(w.Button->Height(), 25);
  EXPECT_FALSE(w.Button->TabStop());
  TFrameCaption* caption = w.Button->Caption();
  ASSERT_NE(caption, nullptr);
  EXPECT_NE(ChildNamed(caption, kSpacer), nullptr);
  EXPECT_NE(ChildNamed(caption, TByteString::FromText(u"frameimage")), nullptr);
  // The caption sits 10 in and is 80 wide: 10 + 80 + 10 = 100.
  EXPECT_EQ(caption->GetPosition().X, 10);
  EXPECT_EQ(caption->Width(), 80);
  // Auto size: the caption plus the margins.
  caption->SetText(u"Publish");
  w.Button->SetAutoSize(true);
  EXPECT_EQ(w.Button->Width(), caption->Width() + 20);
  EXPECT_EQ(w.Button->Height(), caption->Height() + 20);
  w.Button->SetInnerMargins(TRect{2, 3, 4, 5});
  // The margins read left 2, top 3, right 4, bottom 5, so the width is caption + 2 + 4 and the
  // caption's top is 3.
  EXPECT_EQ(w.Button->Width(), caption->Width() + 6);
  EXPECT_EQ(caption->GetPosition().Y, 3);
}

TEST(PublishButton, MouseStatesAndTheClick) {
  TPublishWindow w;
  TMouseDriver mouse{w.Window};
  struct TStep {
    const char* What;
    int Action;  // 0 move, 1 press, 2 release
    int32_t X;
    uint8_t State;
    int32_t Clicks;
  };
  // Dragging while pressed stays Down. Releasing on the button clicks once and goes back to Hot.
  // Moving to x 300 leaves the button and resets it to Normal.
  const TStep steps[] = {
      {"hover", 0, 20, kPublishHot, 0},         {"press", 1, 20, kPublishDown, 0},
      {"drag held", 0, 30, kPublishDown, 0},    {"release clicks", 2, 30, kPublishHot, 1},
      {"move no button", 0, 40, kPublishHot, 1}, {"leave", 0, 300, kPublishNormal, 1},
  };
  for (const TStep& s : steps) {
    if (s.Action == 0) mouse.Move(s.X, 20);
    else if (s.Action == 1) mouse.Press(s.X, 20);
    else mouse.Release(s.X, 20);
    EXPECT_EQ(w.Button->State(), s.State) << s.What;
    EXPECT_EQ(w.Clicks.Clicks, s.Clicks) << s.What;
  }
}

int gFills = 0;
// Counts how often a skin is filled while still painting the real publish skin.
void CountingSkin(TNinePatchList& list, int32_t state) {
  ++gFills;
  PublishButtonSkin(list, state);
}

TEST(PublishButton, StateImagesAreCachedPerSizeAndLayersFilledOnce) {
  TPublishWindow w;
  gFills = 0;
  w.Button->SkinFiller = &CountingSkin;
  TRef<TImage> first = w.Button->GetStateImage(kPublishNormal, {100, 25});
  ASSERT_TRUE(first);
  // A second request of the same state and size returns the cached image object.
  EXPECT_EQ(w.Button->GetStateImage(kPublishNormal, {100, 25}).Get(), first.Get());
  w.Button->SetSize(120, 25);
  TRef<TImage> resized = w.Button->GetStateImage(kPublishNormal, {120, 25});
  ASSERT_TRUE(resized);
  // A new size gives a new image, built from the same layers.
  EXPECT_NE(resized.Get(), first.Get());
  EXPECT_EQ(resized->Params().Size.X, 120);
  EXPECT_EQ(w.Button->GetStateImage(kPublishNormal, {120, 25}).Get(), resized.Get());
  // The skin was filled once for the state, although two sizes were built from it.
  EXPECT_EQ(gFills, 1);
  EXPECT_EQ(w.Button->Layers(kPublishNormal).Count, 2);

  // Bad states: no layers, and no image.
  TNinePatchList list;
  // State 7 is not valid, and its two layers are left without bitmaps.
  PublishButtonSkin(list, 7);
  ASSERT_EQ(list.Count, 2);
  EXPECT_FALSE(list.Items[0].Bitmap);
  EXPECT_FALSE(list.Items[1].Bitmap);
  NinePatchListClear(list);
  w.Button->SkinFiller = nullptr;
  // With no filler there are no layers, so no state image is made.
  EXPECT_FALSE(w.Button->GetStateImage(kPublishHot, {120, 25}));
}

TEST(PublishButton, PaintsTheSkinOfItsStateAndDisabledPaintsState3) {
  TPublishWindow w;
  struct TCase {
    const char* What;
    bool Enabled;
    uint8_t State;
    int R, G, B;  // the gradient's flat middle (row 18 of 34)
    int FR, FG, FB;  // the frame
  };
  // The hot skin's frame has the same colour as its middle. The disabled button is painted grey
  // although its state is Hot.
  const TCase cases[] = {{"normal", true, kPublishNormal, 103, 158, 250, 80, 141, 238},
                         {"hot", true, kPublishHot, 48, 121, 237, 48, 121, 237},
                         {"disabled", false, kPublishHot, 164, 164, 164, 142, 142, 142}};
  w.Button->SetSize(100, 34);
  for (const TCase& c : cases) {
    w.Button->SetEnabled(c.Enabled);
    w.Button->SetState(c.State);
    auto surface = MakeRef<TRecordingDrawSurface>(100, 34);
    w.Button->Paint(surface.Get());
    ExpectRGB(surface->Pixel(50, 18), c.R, c.G, c.B, c.What);
    ExpectRGB(surface->Pixel(0, 18), c.FR, c.FG, c.FB, c.What);
    ExpectRGB(surface->Pixel(50, 0), c.FR, c.FG, c.FB, c.What);
  }
  // Without a filler only the caption and its shadow paint.
  w.Button->SkinFiller = nullptr;
  w.Button->SetEnabled(true);
  w.Button->SetSize(90, 34);
  auto surface = MakeRef<TRecordingDrawSurface>(100, 34);
  w.Button->Paint(surface.Get());
  // At the middle of the button nothing is drawn, so alpha stays 0.
  EXPECT_EQ(ColorAlpha(surface->Pixel(50, 18)), 0);
}

TEST(PublishButton, ThePressedFrameCarriesAnInnerShadow) {
  TNinePatchList list;
  PublishButtonSkin(list, kPublishDown);
  ASSERT_TRUE(list.Items[1].Bitmap);
  // Draws only the frame layer at 15 x 12, so the shadow can be read row by row.
  TRef<TImage> image = MakeNinePatchImage(15, 12, std::span<const TNinePatch>(&list.Items[1], 1), 1, {});
  ASSERT_TRUE(image);
  auto surface = MakeRef<TRecordingDrawSurface>(15, 12);
  surface->DrawImage(image.Get(), TPoint{0, 0}, TPoint{15, 12}, 0, 0);
  const TColor inner = surface->Pixel(6, 1);
  const TColor second = surface->Pixel(6, 2);
  const TColor inside = surface->Pixel(8, 8);
  // The shadow is strongest on the first row inside the frame, fainter on the second, and gone in
  // the middle.
  EXPECT_GE(ColorAlpha(inner), 53);
  EXPECT_LE(ColorAlpha(inner), 59);
  EXPECT_GE(ColorAlpha(second), 26);
  EXPECT_LE(ColorAlpha(second), 46);
  EXPECT_EQ(ColorAlpha(inside), 0);
  NinePatchListClear(list);
}

// --- The drive button ---

class TFakeFolder : public TUserFolder {
public:
  // Fills the icon at the requested size, so no scaling takes place.
  TRef<TImage> GetIcon(int32_t pixelSize) override { return FilledImage(pixelSize, pixelSize, 0xFF336699); }
};

class TFakeFolderList : public TUserFolderList {
public:
  // at() throws on a bad index instead of reading past the list.
  TUserFolder* GetItem(int32_t index) override { return Folders.at(static_cast<size_t>(index)).Get(); }
  int32_t Count() override { return static_cast<int32_t>(Folders.size()); }
  void Add(const char16_t* name, const char16_t* path) {
    auto folder = MakeRef<TFakeFolder>();
    folder->DisplayName = name;
    folder->Path = path;
    Folders.push_back(folder);
  }
  std::vector<TRef<TFakeFolder>> Folders;
};

// The three lists the provider hands out by kind; empty slots give nil.
std::vector<TRef<TFakeFolderList>> gFolderLists;
// A negative kind, a kind past the vector, or an empty slot gives an empty reference. Otherwise
// the caller gets a shared reference to the list.
TRef<TUserFolderList> FakeFolderLists(int32_t kind) {
  if (kind < 0 || static_cast<size_t>(kind) >= gFolderLists.size() || !gFolderLists[static_cast<size_t>(kind)])
    return {};
  return TRef<TUserFolderList>::Share(gFolderLists[static_cast<size_t>(kind)].Get());
}

struct TDriveFixture : ::testing::Test {
  TUserFolderListHook Saved;
  void SetUp() override {
    // Lists 0 and 2 get two folders each, and list 1 stays empty.
    gFolderLists.assign(3, TRef<TFakeFolderList>());
    gFolderLists[0] = MakeRef<TFakeFolderList>();
    gFolderLists[0]->Add(u"Root", u"/");
    gFolderLists[0]->Add(u"Disk", u"/media/disk");
    gFolderLists[2] = MakeRef<TFakeFolderList>();
    gFolderLists[2]->Add(u"Home", u"/home/user");
    gFolderLists[2]->Add(u"Pictures", u"/home/user/Pictures/");
    Saved = InstallHook(UserFolderListHook, TUserFolderListHook::Of<&FakeFolderLists>());
  }
  void TearDown() override {
    // Puts the real folder list hook back and drops the fake lists, so the next test starts clean.
    UserFolderListHook = Saved;
    gFolderLists.clear();
  }
  // The drive helper lives in the button's tag list.
  static TDriveBtnHelper* HelperOf(TFrameControl* button) { return button->FindTagOfClass<TDriveBtnHelper>(); }
  static std::vector<UString> Entries(TDriveBtnHelper* helper) {
    std::vector<UString> out;
    for (int32_t i = 0; i < helper->Combo()->Items.ItemCount(); ++i) out.push_back(helper->Combo()->Items.TextAt(i));
    return out;
  }
  // The entry whose icon the button's caption shows; empty for none.
  static UString Shown(TDriveBtnHelper* helper) {
    // Matches the helper's image against each entry's icon. With no image it gives empty, and with
    // an image that belongs to no entry it gives "?".
    if (!helper->Image()) return {};
    TStringList& items = helper->Combo()->Items;
    for (int32_t i = 0; i < items.ItemCount(); ++i) {
      auto* info = dynamic_cast<TFolderMenuInfo*>(static_cast<TRefObject*>(items.ObjectAt(i)));
      if (info && info->Icon && info->Icon == helper->Image()->Image()) return info->Caption;
    }
    return u"?";
  }
};

TEST_F(TDriveFixture, TheMenuListsTheFoldersWithSeparatorsAndSelectsTheSecondEntry) {
  TControlWindow window;
  auto* button = Make<TFrameSpeedButton>(&NewDriveButtonItem, window.Root.Get(), u"");
  ASSERT_NE(button, nullptr);
  TDriveBtnHelper* helper = HelperOf(button);
  ASSERT_NE(helper, nullptr);
  EXPECT_TRUE(helper->Filled());
  // The lists are joined in order, with "-" as a divider. The empty list 1 adds no second divider.
  EXPECT_EQ(Entries(helper), (std::vector<UString>{u"Root", u"Disk", u"-", u"Home", u"Pictures"}));
  // With two entries, the second one, Disk, is selected, while the caption shows "/".
  EXPECT_EQ(Shown(helper), u"Disk");
  EXPECT_EQ(button->GetCaption()->Text(), u"/");
  EXPECT_EQ(ImageChildren(button->GetCaption()), 1);

  // A list firing its change refills the menu; the choice stays.
  gFolderLists[1] = MakeRef<TFakeFolderList>();
  gFolderLists[0]->Add(u"Stick", u"/media/stick");
  // The change of a single list refills the whole menu.
  gFolderLists[0]->NotifyChanged();
  EXPECT_EQ(Entries(helper), (std::vector<UString>{u"Root", u"Disk", u"Stick", u"-", u"Home", u"Pictures"}));
  gFolderLists[2]->Folders.pop_back();
  gFolderLists[2]->NotifyChanged();
  EXPECT_EQ(Entries(helper), (std::vector<UString>{u"Root", u"Disk", u"Stick", u"-", u"Home"}));
  // The refill keeps one image in the caption instead of adding another.
  EXPECT_EQ(ImageChildren(button->GetCaption()), 1);
}

TEST_F(TDriveFixture, OneEntryIsSelectedAndNoListLeavesTheMenuEmpty) {
  gFolderLists[0]->Folders.pop_back();
  gFolderLists[2].Reset();
  TControlWindow window;
  auto* button = Make<TFrameSpeedButton>(&NewDriveButtonItem, window.Root.Get(), u"");
  TDriveBtnHelper* helper = HelperOf(button);
  // With a single entry, that entry is selected.
  EXPECT_EQ(Entries(helper), (std::vector<UString>{u"Root"}));
  EXPECT_EQ(Shown(helper), u"Root");

  // With no hook at all the menu is empty, there is no image and the name is empty.
  UserFolderListHook = {};
  auto* empty = Make<TFrameSpeedButton>(&NewDriveButtonItem, window.Root.Get(), u"");
  EXPECT_TRUE(Entries(HelperOf(empty)).empty());
  EXPECT_EQ(HelperOf(empty)->Image(), nullptr);
  EXPECT_EQ(HelperOf(empty)->GetButtonName(), u"");
}

// The drive menu in a real pop-up over a shown window.
class DriveMenuTest : public PopupWindowTest {};

TEST_F(DriveMenuTest, TheRowsAreDividersOrFoldersWithTheirIcons) {
  // This fixture is not TDriveFixture, so the hook is installed and put back by hand.
  TUserFolderListHook saved = InstallHook(UserFolderListHook, TUserFolderListHook::Of<&FakeFolderLists>());
  gFolderLists.assign(3, TRef<TFakeFolderList>());
  gFolderLists[0] = MakeRef<TFakeFolderList>();
  gFolderLists[0]->Add(u"Root", u"/");
  gFolderLists[1] = MakeRef<TFakeFolderList>();
  gFolderLists[1]->Add(u"Home", u"/home/user");
  TFrameControl* root = owner->RootControl();
  auto* button = Make<TFrameSpeedButton>(&NewDriveButtonItem, root, u"");
  ASSERT_NE(button, nullptr);
  auto* helper = button->FindTagOfClass<TDriveBtnHelper>();
  TComboHelper* combo = helper->Combo();
  // The combo opens a real pop-up for the button's data.
  combo->OpenPopup(combo->DataOf(button));
  ASSERT_TRUE(combo->IsOpen());
  Keep(TRef<TPopupMenu>::Share(combo->Popup()));
  TFrameList* list = combo->GetMenuList();
  ASSERT_NE(list, nullptr);
  // Three rows: Root, a divider between the two lists, and Home.
  ASSERT_EQ(list->Count(), 3);
  EXPECT_EQ(list->ItemAt(0)->GetCaption()->Text(), u"Root");
  EXPECT_NE(dynamic_cast<TDivItem*>(list->ItemAt(1)), nullptr);
  EXPECT_EQ(list->ItemAt(2)->GetCaption()->Text(), u"Home");
  EXPECT_EQ(ImageChildren(list->ItemAt(2)->GetCaption()), 1);
  UserFolderListHook = saved;
  gFolderLists.clear();
}

// Records the relayed slider events: sender and data.
class TRelayRecorder : public TEventHandler {
public:
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override {
    if (eventId != 1) return;
    Senders.push_back(sender);
    Data.push_back(data);
  }
  std::vector<TRefObject*> Senders;
  std::vector<TRefObject*> Data;
};

TEST_F(DriveMenuTest, TheSizeSliderWritesTheCaptionLiveAndRelaysToItsTable) {
  TFrameControl* root = owner->RootControl();
  auto* button = Make<TFrameSpeedButton>(&NewFileListSizeItem, root, u"");
  ASSERT_NE(button, nullptr);
  // The bounds give the pop-up a place to open on the shown window.
  button->SetBoundsRect({10, 10, 70, 35});
  auto* sizeHelper = dynamic_cast<TToolScrollHelper*>(GetScrollHelper(button));
  ASSERT_NE(sizeHelper, nullptr);
  sizeHelper->OpenPopup(sizeHelper->DataOf(button));
  ASSERT_TRUE(sizeHelper->IsOpen());
  auto* tracker = dynamic_cast<TFrameMediaTracker*>(sizeHelper->Slider());
  ASSERT_NE(tracker, nullptr);
  tracker->SetPosition(false, 1);
  // The slider runs from 40 to 300: position 1 gives 300, and 0.5 gives 40 + 130 = 170.
  EXPECT_EQ(button->GetCaption()->Text(), u"300");
  tracker->SetPosition(false, 0.5f);
  EXPECT_EQ(button->GetCaption()->Text(), u"170");
  sizeHelper->Form()->Close();

  // A helper given a table relays each move with itself as data and the
  // control as sender; the factory's helper has none.
  auto table = TRef<TEvents>::Adopt(new TEvents(button, 16));
  auto recorder = MakeRef<TRelayRecorder>();
  table->Subscribe(1, recorder.Get());
  auto* other = Make<TFrameSpeedButton>(&NewLargeToolButtonItem, root, u",,40");
  other->SetBoundsRect({100, 10, 140, 35});
  // This helper gets the event table. The factory's helper was made without one.
  auto* relaying = new TToolScrollHelper(root, table.Get());
  relaying->AddControl(other, other->GetCaption(), TComboGetText::Of<&ReadCaptionText>(),
                       TComboSetText::Of<&WriteCaptionText>(), TComboSetDown(), false);
  // The helper is added to the button's tags, where the combo finds it.
  other->GetTagList()->Append(static_cast<TRefObject*>(relaying));
  relaying->OpenPopup(relaying->DataOf(other));
  auto* slider = dynamic_cast<TFrameMediaTracker*>(relaying->Slider());
  ASSERT_NE(slider, nullptr);
  slider->SetPosition(false, 1);
  slider->SetPosition(false, 0.25f);
  ASSERT_EQ(recorder->Senders.size(), 2u);
  // Each move is relayed with the control as sender and the helper as data.
  EXPECT_EQ(recorder->Senders[1], other);
  EXPECT_EQ(recorder->Data[1], static_cast<TRefObject*>(relaying));
  relaying->Form()->Close();
  // Clears the table's subscriptions before the recorder's reference goes.
  table->Cleanup();
}

void RecordPath(void* data, TDriveBtnHelper*, const UString& path, TRefObject*) {
  // The data pointer is the vector of picked paths set below.
  static_cast<std::vector<UString>*>(data)->push_back(path);
}

TEST_F(TDriveFixture, SelectByPathPicksTheLongestFolderAndAPickTellsTheBar) {
  TControlWindow window;
  auto handler = MakeRef<TEventCounter>(1);
  auto* button = Make<TFrameSpeedButton>(&NewDriveButtonItem, window.Root.Get(), u"", handler.Get());
  TDriveBtnHelper* helper = HelperOf(button);
  struct TCase {
    const char16_t* Path;
    const char16_t* Shown;
  };
  // The longest matching folder path wins, and case is ignored: the first case finds Pictures
  // through its trailing slash. "username" does not fall under "/home/user", so only whole path
  // parts match. The disk's own path without a trailing part shows Root, while a file inside it
  // shows Disk.
  const TCase cases[] = {{u"/HOME/USER/pictures/summer/a.jpg", u"Pictures"},
                         {u"/home/user/notes.txt", u"Home"},
                         {u"/home/username/x", u"Root"},
                         {u"relative/path", u"Root"},
                         {u"/media/disk", u"Root"},
                         {u"/media/disk/film.mp4", u"Disk"}};
  for (const TCase& c : cases) {
    helper->SelectByPath(c.Path);
    EXPECT_EQ(Shown(helper), c.Shown) << Utf8Of(c.Path);
  }

  std::vector<UString> picked;
  helper->OnFolderPicked = &RecordPath;
  helper->OnFolderPickedData = &picked;
  // An OnSelect with false does not count as a pick.
  helper->Combo()->OnSelect(helper->Combo(), button->GetCaption(), u"Pictures", false);
  EXPECT_TRUE(picked.empty());
  helper->Combo()->OnSelect(helper->Combo(), button->GetCaption(), u"Pictures", true);
  EXPECT_EQ(picked, (std::vector<UString>{u"/home/user/Pictures/"}));
  // A pick calls OnFolderPicked with the folder's path and sends event 1 to the handler once.
  EXPECT_EQ(handler->Count, 1);
  EXPECT_EQ(Shown(helper), u"Pictures");
  // The button's own click no longer reaches the bar.
  EXPECT_FALSE(TFrameControl::GetEvents(button)->Unsubscribe(kCtlClick, handler.Get()));
}

// --- With the tool bars ---

TEST(ToolBarWithToolControls, ThePublishButtonFillsTheBarsHeightAtItsEdge) {
  TControlWindow window;
  auto* panel = window.Add<TFramePanel>(window.Root.Get(), "bar", false, {0, 0, 300, 40});
  TToolBarHelper* bar = NewToolBarHelper(panel, u"top", true);
  bar->HoldRealign();
  bar->AddItem(0, &NewPublishButtonItem, u"publish", {});
  bar->AddSpacer();
  bar->ReleaseRealign();
  TFrameControl* publish = bar->GetItemControl(0);
  TFrameControl* spacer = bar->GetItemControl(1);
  // Left: x = 1, y = 0, height 40 - 1, width kept.
  EXPECT_EQ(publish->GetPosition().X, 1);
  EXPECT_EQ(publish->GetPosition().Y, 0);
  EXPECT_EQ(publish->Height(), 39);
  EXPECT_EQ(publish->Width(), 100);
  EXPECT_EQ(spacer->GetPosition().X, 101);
  // Right, with the publish button last: its right edge 1 pixel in.
  bar->SwapItems(0, 1);
  bar->SetAlignment(2);
  EXPECT_EQ(publish->GetPosition().X + publish->Width(), 299);
  // The spacer ends at the publish button's left edge: 299 - 100 - 10 = 189.
  EXPECT_EQ(spacer->GetPosition().X, 299 - 100 - 10);
}

TEST(ToolBarWithToolControls, CaptionsOfCommentsAndPublishButtons) {
  TControlWindow window;
  auto* top = window.Add<TFramePanel>(window.Root.Get(), "top", false, {0, 0, 400, 30});
  auto store = MakeRef<TToolBarStore>(nullptr);
  TToolBarHelper* bar = store->AddBar(u"top", top, 0, 0);
  // An empty key with "Note:" and "Share" makes those texts the defaults for the two items.
  IniWriteString(store->Texts(), u"localkey_textcomment", u",Note:");
  IniWriteString(store->Texts(), u"localkey_publish", u",Share");
  bar->AddItem(0, &NewToolCommentItem, u"textcomment", {});
  bar->AddItem(1, &NewPublishButtonItem, u"publish", {});
  bar->AddItem(2, &NewToolButtonItem, u"plain", u"ico.png");
  bar->UpdateCaptions();
  auto* comment = dynamic_cast<TFrameToolComment*>(bar->GetItemControl(0));
  auto* publish = dynamic_cast<TFramePublishButton*>(bar->GetItemControl(1));
  auto* plain = dynamic_cast<TFrameButton*>(bar->GetItemControl(2));
  ASSERT_TRUE(comment && publish && plain);
  EXPECT_EQ(comment->Caption()->Text(), u"Note:");
  EXPECT_EQ(publish->Caption()->Text(), u"Share");
  EXPECT_TRUE(ChildNamed(publish->Caption(), kSpacer)->IsVisible());
  // A button without a translation hides its icon's gap.
  EXPECT_EQ(plain->GetCaption()->Text(), u"");
  // The plain button got no text, so the gap beside its icon is hidden.
  EXPECT_FALSE(ChildNamed(plain->GetCaption(), kSpacer)->IsVisible());

  // The store's caption operations.
  store->SetItemCaption(u"textcomment", u"A longer note:");
  EXPECT_EQ(comment->Caption()->Width(), comment->Caption()->GetWidth());
  // Setting a longer comment caption widens the comment and moves the publish button to its new
  // right edge.
  EXPECT_EQ(publish->GetPosition().X, comment->GetPosition().X + comment->Width());
  UString text = u"unchanged";
  store->GetItemCaption(u"textcomment", text);
  EXPECT_EQ(text, u"A longer note:");
  store->SetItemCaption(u"publish", u"Go");
  EXPECT_EQ(publish->Caption()->Text(), u"Go");
  text = u"unchanged";
  store->GetItemCaption(u"publish", text);
  // SetItemCaption reaches the publish button, but GetItemCaption does not read it and leaves text
  // unchanged.
  EXPECT_EQ(text, u"unchanged");

  store->SetCommentText(u"textcomment", u"hello");
  EXPECT_EQ(store->GetCommentText(u"textcomment"), u"hello");
  // A non-comment item gives an empty comment text.
  EXPECT_EQ(store->GetCommentText(u"publish"), u"");
  store->Cleanup();
}

TEST(ToolControlHelper, TheFactoryTableNamesTheToolControls) {
  auto section = MakeRef<TIniSection>();
  IniWriteString(section.Get(), u"newproject", u"new.png,16,40");
  TToolControlHelper helper(section.Get());
  struct TCase {
    const char16_t* Item;
    const char16_t* Bar;
    TToolItemFactory Expected;
  };
  // publish takes its own factory only on bars named "top" or "top-…", in any case. On "bottom" or
  // "topbar" it falls back to the tool button.
  const TCase cases[] = {
      {u"drive", u"top", nullptr},
      {u"separator", u"bottom", &NewSeparatorControl},
      {u"spacer", u"top", &NewSpacerControl},
      {u"textcomment", u"bottom", &NewToolCommentItem},
      {u"publish", u"top-main", &NewPublishButtonItem},
      {u"publish", u"Top", &NewPublishButtonItem},
      {u"publish", u"bottom", &NewToolButtonItem},
      {u"publish", u"topbar", &NewToolButtonItem},
      {u"filelistsize", u"bottom", &NewFileListSizeItem},
      {u"slidelabel", u"bottom", &NewStatusLabelItem},
      {u"MediaFileName", u"top", &NewStatusLabelItem},
      {u"newproject", u"bottom", &NewLargeToolButtonItem},
      {u"redo", u"bottom", &NewLargeToolButtonItem},
      {u"anything", u"bottom", &NewToolButtonItem},
      {u"anything", u"top-x", &NewLargeToolButtonItem},
  };
  for (const TCase& c : cases) {
    UString param = u"kept";
    EXPECT_EQ(helper.GetItemFactory(c.Item, c.Bar, param), c.Expected) << Utf8Of(c.Item) << " " << Utf8Of(c.Bar);
  }
  UString param;
  helper.GetItemFactory(u"newproject", u"bottom", param);
  // For an item listed in the section, the section's value becomes the parameter in full.
  EXPECT_EQ(param, u"new.png,16,40");
}

}  // namespace
}  // namespace tamrel
