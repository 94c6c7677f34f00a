// The file strip: items mirrored from the file list, their size, their
// thumbnails, the drop hint, drags inside the strip and the context menu.
#include "app/converter/kxVCListView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/drag/kxDragDrop.h"
#include "controls/lists/SlideCtrls2.h"
#include "controls/lists/kxSlideAnimation.h"
#include "core/text/kxStrings.h"
#include "core/text/kxUTF8.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/kxImage.h"
#include "tests/core/ManualClock.h"
#include "tests/core/PumpApplication.h"
#include "tests/fakeplatform/FakeFormController.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/ui/controls/ControlTestKit.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"

namespace tamrel {
namespace {

// Builds a small H.264 clip of the given size from a test pattern, encoded as yuv420p, and returns
// its fixture path as the UTF-16 string the helper's file list takes.
UString StripClip(const char* name, int width, int height) {
  std::vector<std::string> args = TestPattern(width, height, 1);
  for (const char* option : {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}) args.push_back(option);
  return Utf8ToUtf16(MediaFixture(name, args));
}

// Keeps the given order and any duplicates, since the strip's item order and its handling of
// repeated paths both come from this list.
TRef<TStringList> Names(std::initializer_list<UString> paths) {
  auto list = MakeRef<TStringList>();
  for (const UString& path : paths) list->AppendString(path);
  return list;
}

// A strip on a host panel whose viewport is 103 pixels high at 96 DPI.
struct StripTest : ::testing::Test {
  // Animations advance only when TickAfter moves this clock and runs frame ticks, so item
  // positions are read at exact times: 150 ms into a 300 ms slide is half-way.
  TManualClock Clock{1000};
  // The drag picture's window.
  TFakeControllers Controllers;
  TRef<TPumpApplication> App = MakeRef<TPumpApplication>();
  TControlWindow Window;
  TFramePanel* Host = nullptr;
  TRef<TVCListViewHelper> Helper;
  // The mask of held mouse buttons, sent with every event; Press sets a bit before dispatching and
  // Release clears it, so a move between them reports the button as held.
  uint8_t Buttons = 0;
  int32_t MenuCalls = 0;
  std::vector<int32_t> Drops;
  std::vector<UString> Dragged;

  void SetUp() override {
    Window.Root->SetSize(1000, 400);
    Host = Window.Add<TFramePanel>(Window.Root.Get(), "host", false, MakeRect(0, 0, 700, 200));
    Helper = MakeRef<TVCListViewHelper>(Host);
    // The bar height is the part of the list view outside the scroller; it can be read only once
    // the helper has built its list view, and adding it makes the scroller exactly 103 pixels
    // high.
    const int32_t bar = Helper->ListView()->Height() - Helper->ListView()->Scroller()->Height();
    Host->SetSize(700, 103 + bar);
    // With scrolling unanimated, a scroll takes effect at once and item positions depend only on
    // the slide animations the tests drive.
    Helper->ListView()->AnimatedScroll = false;
  }
  void TearDown() override {
    // Releases the helper before the fixture's window goes, then pumps so that anything queued by
    // the release still runs while the window and host exist.
    Helper.Reset();
    App->Pump();
  }

  TFrameListView* View() const { return Helper->ListView(); }
  // Lists the files and lets the items slide to their places.
  void Show(std::initializer_list<UString> paths) {
    Helper->SetFiles(Names(paths).Get());
    // 300 ms is the full length of a slide, so every item rests at its final place afterwards.
    TickAfter(300);
  }
  TFrameSlideItem* Slide(int32_t i) const { return Helper->SlideItemAt(i); }
  void TickAfter(int64_t ms) {
    Clock.Advance(ms);
    Window.Device->RunFrameTicks();
  }
  // Solid thumbnails of distinct colours, so no worker is needed.
  void GiveThumbnails() {
    for (int32_t i = 0; i < View()->GetCount(); ++i) {
      // Item i gets red 20 * (i + 1): item 0 is 20, item 1 is 40, item 4 is 100; the drag picture
      // tests tell the stacked pictures apart by these values.
      const auto shade = static_cast<uint8_t>(20 * (i + 1));
      TRef<TImage> image = MakeSolidImage({120, 90}, MakeColor(shade, 0, 0, 255));
      Slide(i)->SetThumbnail(image, {120, 90}, {120, 90}, true);
    }
  }
  // Pumps until every current item has a thumbnail; the tests assert on the result.
  bool WaitForThumbnails() {
    return App->PumpUntil([&] {
      for (int32_t i = 0; i < View()->GetCount(); ++i)
        if (!Slide(i)->Thumbnail()) return false;
      return true;
    });
  }

  void Send(uint8_t kind, TPoint p, int32_t button) {
    Window.Device->DispatchMouse(Window.Root->Frame(), p, p, Buttons, kind, button, true);
  }
  void Press(TPoint p, int32_t button = kMouseButtonLeft) {
    // Maps the button to its bit in the held mask; any button other than left counts as right.
    Buttons |= button == kMouseButtonLeft ? kMouseLeftBit : kMouseRightBit;
    Send(kxDrawFrameUtils::kMouseDown, p, button);
  }
  void Move(TPoint p) { Send(kxDrawFrameUtils::kMouseMove, p, 0); }
  void Release(TPoint p, int32_t button = kMouseButtonLeft) {
    Buttons &= button == kMouseButtonLeft ? ~kMouseLeftBit : ~kMouseRightBit;
    Send(kxDrawFrameUtils::kMouseUp, p, button);
  }
  // A point in the middle of item i's picture, in form coordinates.
  TPoint On(int32_t i) const {
    const TRect r = View()->GetItemRect(i);
    // Integer midpoint of the item rectangle, which GetItemRect gives in form coordinates, the
    // same space the mouse events use.
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }

  // Static callbacks that take the fixture as their first argument; ListenToDrags and the
  // context-menu test bind them to this with Of.
  static void Menu(StripTest* self, TFrameControl*, TVCMouseData*) { ++self->MenuCalls; }
  // Fills the helper's list with the chosen names and returns how many there are; with an empty
  // Dragged the count is 0 and no drag starts.
  static int32_t DragAll(StripTest* self, TStringList* files) {
    for (const UString& name : self->Dragged) files->AppendString(name);
    return files->ItemCount();
  }
  // Records each reported index, so the drop test can check that exactly one call came and which
  // index it carried.
  static bool Drop(StripTest* self, int32_t index, TDragDropData*, TVCMouseData*) {
    self->Drops.push_back(index);
    return true;
  }
  // Must run before the press that begins a drag, because the helper reads these handlers when the
  // drag starts.
  void ListenToDrags(std::vector<UString> dragged) {
    Dragged = std::move(dragged);
    Helper->OnDragFiles = TVCDragFilesProc::Of<&StripTest::DragAll>(this);
    Helper->OnDrop = TVCDropProc::Of<&StripTest::Drop>(this);
  }
};

TEST_F(StripTest, AnEmptyListShowsTheCentredHintAndTheFirstFileHidesIt) {
  // SetFiles returns the number of items; an empty list leaves the strip empty and the hint shown.
  EXPECT_EQ(Helper->SetFiles(Names({}).Get()), 0);
  TFrameCaption* hint = Helper->DropHint();
  EXPECT_TRUE(hint->IsVisible());
  EXPECT_EQ(hint->Text(), u"Add Video File?");
  TFontParams font;
  hint->GetFontParams(font);
  EXPECT_EQ(font.Size, 15);
  EXPECT_EQ(font.Style & FontStyleBit(fs_Bold), 0);
  EXPECT_EQ(font.Colors.Color1.R, 100);
  EXPECT_EQ(font.Colors.Color1.B, 100);
  const TRect r = hint->GetBounds();
  // The hint is centred on the host in both directions, using integer halves of the spare space.
  EXPECT_EQ(r.Left, (Host->Width() - hint->Width()) / 2);
  EXPECT_EQ(r.Top, (Host->Height() - hint->Height()) / 2);
  EXPECT_EQ(View()->GetCount(), 0);

  EXPECT_EQ(Helper->SetFiles(Names({u"/clips/one.mp4"}).Get()), 1);
  EXPECT_FALSE(hint->IsVisible());
  // The caption drops the directory and the extension, while the key keeps the full path given to
  // SetFiles.
  EXPECT_EQ(Slide(0)->GetCaption(), u"one");
  EXPECT_EQ(Slide(0)->GetKey(), u"/clips/one.mp4");
}

TEST_F(StripTest, AViewportOf103PixelsGivesItemsOf132By100) {
  Show({u"/a.mp4", u"/b.mp4"});
  // A 103-pixel viewport gives items 100 high and 132 wide, laid edge to edge, so item i starts at
  // 132 * i.
  EXPECT_EQ(View()->Scroller()->Height(), 103);
  EXPECT_EQ(View()->GetItemSize().X, 132);
  EXPECT_EQ(View()->GetItemSize().Y, 100);
  EXPECT_EQ(Slide(1)->Width(), 132);
  EXPECT_EQ(Slide(1)->Height(), 100);
  EXPECT_EQ(View()->GetItem(1)->GetPosition().X, 132);
}

TEST_F(StripTest, TheSamePathTwiceMakesTwoItemsThatBothTakeTheOneThumbnail) {
  const UString clip = StripClip("strip-160x120.mp4", 160, 120);
  Helper->SetFiles(Names({clip, clip}).Get());
  ASSERT_EQ(View()->GetCount(), 2);
  // Each entry gets its own item, and each item its own picture object, even when two entries name
  // the same file; ItemsOf finds both.
  EXPECT_NE(Slide(0), Slide(1));
  ASSERT_TRUE(WaitForThumbnails());
  EXPECT_NE(Slide(0)->Thumbnail(), Slide(1)->Thumbnail());
  EXPECT_EQ(Helper->ItemsOf(clip).size(), 2u);
}

TEST_F(StripTest, AFileWithoutAPictureKeepsItsItemEmpty) {
  const UString clip = StripClip("strip-160x120.mp4", 160, 120);
  Helper->SetFiles(Names({u"/no/such/file.mp4", clip}).Get());
  // The readable clip's thumbnail shows that the pool has run; the test then waits for the queue
  // to empty and the worker to idle.
  ASSERT_TRUE(App->PumpUntil([&] { return Slide(1)->Thumbnail() != nullptr; }));
  App->PumpUntil([&] { return Helper->Pool()->TaskCount() == 0 && Helper->Pool()->Worker()->IsIdle(); });
  // The predicate is never true, so this only pumps for 100 ms to let any late result reach the
  // first item.
  App->PumpUntil([] { return false; }, 100);
  EXPECT_EQ(Slide(0)->Thumbnail(), nullptr);
}

TEST_F(StripTest, MovingTheLastEntryToTheFrontReusesItsItemAndSlidesTheItemsOver300Ms) {
  const UString a = StripClip("strip-a.mp4", 160, 120);
  const UString b = StripClip("strip-b.mp4", 176, 144);
  const UString c = StripClip("strip-c.mp4", 128, 96);
  Show({a, b, c});
  ASSERT_TRUE(WaitForThumbnails());
  TFrameSlideItem* itemC = Slide(2);
  TImage* pictureC = itemC->Thumbnail();
  TFrameSlideItem* itemA = Slide(0);
  // Held, the pool keeps any new request queued where the test sees it.
  Helper->Pool()->SetSuspended(1);

  // The three paths are the same, so each item is reused with its thumbnail: c's item moves from x
  // 264 to the front and no new thumbnail task is queued.
  Helper->SetFiles(Names({c, a, b}).Get());
  EXPECT_EQ(Slide(0), itemC);
  EXPECT_EQ(Slide(1), itemA);
  EXPECT_EQ(Slide(0)->Thumbnail(), pictureC);
  EXPECT_EQ(Helper->Pool()->TaskCount(), 0);
  // The moved item starts where it stood and glides to the front.
  EXPECT_EQ(View()->GetItem(0)->GetPosition().X, 264);
  TickAfter(150);
  // The slide is linear: 150 of 300 ms moves item c from 264 half-way to 0, that is 132.
  EXPECT_EQ(View()->GetItem(0)->GetPosition().X, 132);
  TickAfter(150);
  EXPECT_EQ(View()->GetItem(0)->GetPosition().X, 0);
  // b's item, at 132 before the reorder, ends at the third place.
  EXPECT_EQ(View()->GetItem(2)->GetPosition().X, 264);
}

TEST_F(StripTest, RemovedPathsLeaveAndAddedOnesArrive) {
  Helper->SetFiles(Names({u"/a.mp4", u"/b.mp4", u"/c.mp4"}).Get());
  TFrameSlideItem* itemC = Slide(2);
  // a and b go; c's item is reused at the front, and d gets a new item after it.
  Helper->SetFiles(Names({u"/c.mp4", u"/d.mp4"}).Get());
  ASSERT_EQ(View()->GetCount(), 2);
  EXPECT_EQ(Slide(0), itemC);
  EXPECT_EQ(Slide(1)->GetKey(), u"/d.mp4");
  EXPECT_TRUE(Helper->ItemsOf(u"/a.mp4").empty());
  EXPECT_EQ(Helper->ItemsOf(u"/d.mp4").size(), 1u);
}

TEST_F(StripTest, DropIndexFollowsTheNearerEdge) {
  Show({u"/a.mp4", u"/b.mp4", u"/c.mp4"});
  const int32_t left = View()->GetItemRect(0).Left;
  struct TCase {
    int32_t X;
    int32_t Index;
  };
  // Items are 132 wide: half-way across item 1 (132 + 66) still drops at 1.
  const TCase cases[] = {{-50, 0}, {10, 0}, {66, 0}, {67, 1}, {198, 1}, {199, 2}, {330, 2}, {331, 3}, {900, 3}};
  // Offsets are taken from item 0's left edge. A point up to an item's centre drops before that
  // item and a point past it drops after, so 66 gives 0 and 67 gives 1; anything left of the strip
  // gives 0 and anything past the last centre gives the item count, 3.
  for (const TCase& c : cases) EXPECT_EQ(Helper->DropIndexAt(left + c.X), c.Index) << c.X;
}

TEST_F(StripTest, ADragWithoutFilesNeverStarts) {
  Show({u"/a.mp4", u"/b.mp4", u"/c.mp4"});
  // No drag handler is set yet, so the 10-pixel move does not start a drag.
  Press(On(0));
  Move({On(0).X + 10, On(0).Y});
  EXPECT_FALSE(DragDropManager()->Dragging());
  Release({On(0).X + 10, On(0).Y});

  ListenToDrags({});
  Press(On(0));
  Move({On(0).X + 10, On(0).Y});
  EXPECT_FALSE(DragDropManager()->Dragging());
  EXPECT_FALSE(Helper->Caret()->IsVisible());
  Release({On(0).X + 10, On(0).Y});
}

TEST_F(StripTest, DraggingOneItemOpensAGapAndADropReportsItsIndexOnce) {
  Show({u"/a.mp4", u"/b.mp4", u"/c.mp4", u"/d.mp4"});
  ListenToDrags({u"/a.mp4"});
  const TPoint start = On(0);
  Press(start);
  Move({start.X + 10, start.Y});
  ASSERT_TRUE(DragDropManager()->Dragging());
  EXPECT_TRUE(Helper->Caret()->IsVisible());
  // Right of item 2's centre: the gap opens before item 3.
  const TPoint over{View()->GetItemRect(2).Right - 10, start.Y};
  Move(over);
  // Lets the items slide fully apart around the drop point.
  TickAfter(300);
  // Item 0's left edge, converted to container coordinates; the earlier items moved 4 pixels left.
  const int32_t left = View()->Container()->FormToLocalPoint({View()->GetItemRect(0).Left, 0}).X;
  // Item 2 moves 4 pixels left and item 3 moves 4 pixels right, opening an 8-pixel gap between
  // them.
  EXPECT_EQ(View()->GetItem(2)->GetPosition().X, 264 - 4);
  EXPECT_EQ(View()->GetItem(3)->GetPosition().X, 396 + 4);
  EXPECT_EQ(left, -4);
  // The caret stands where item 3 was when the pointer moved.
  EXPECT_EQ(Helper->Caret()->GetPosition().X, 396);
  // Any further move puts the caret at item 3's current place, 396 + 4.
  Move({over.X + 1, over.Y});
  EXPECT_EQ(Helper->Caret()->GetPosition().X, 396 + 4);
  Release({over.X + 1, over.Y});
  EXPECT_FALSE(DragDropManager()->Dragging());
  // The drop reports index 3 once and hides the caret.
  EXPECT_EQ(Drops, std::vector<int32_t>{3});
  EXPECT_FALSE(Helper->Caret()->IsVisible());
  // The items snap home; the list itself is the owner's to reorder.
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(View()->GetItem(i)->GetPosition().X, 132 * i);
    EXPECT_EQ(kxSlideAnimation::FindMoveHelper(View()->GetItem(i)), nullptr);
  }
  // Focus goes to the drop index.
  EXPECT_EQ(View()->GetFocusedIndex(), 3);
}

TEST_F(StripTest, DraggingEveryItemShowsNoGap) {
  Show({u"/a.mp4", u"/b.mp4"});
  ListenToDrags({u"/a.mp4", u"/b.mp4"});
  const TPoint start = On(0);
  Press(start);
  Move({start.X + 10, start.Y});
  ASSERT_TRUE(DragDropManager()->Dragging());
  // Every item is dragged, so none moves aside: item 0 has no move animation and item 1 stays at
  // 132.
  Move(On(1));
  TickAfter(300);
  EXPECT_EQ(kxSlideAnimation::FindMoveHelper(View()->GetItem(0)), nullptr);
  EXPECT_EQ(View()->GetItem(1)->GetPosition().X, 132);
  Release(On(1));
}

TEST_F(StripTest, ADropOutsideTheStripMovesTheItemsBackAndCallsNothing) {
  Show({u"/a.mp4", u"/b.mp4", u"/c.mp4"});
  ListenToDrags({u"/a.mp4"});
  const TPoint start = On(0);
  Press(start);
  Move({start.X + 10, start.Y});
  // Item 1's centre drops at index 1, so items 1 and 2 move 4 pixels right: item 2 stands at 268.
  Move(On(1));
  TickAfter(300);
  EXPECT_EQ(View()->GetItem(2)->GetPosition().X, 264 + 4);
  // y 350 is below the host but inside the 400-pixel root, so the release lands outside the strip.
  Move({start.X, 350});
  Release({start.X, 350});
  // 400 ms is more than a full 300 ms slide, so the items are back at 132 * i.
  TickAfter(400);
  EXPECT_TRUE(Drops.empty());
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(View()->GetItem(i)->GetPosition().X, 132 * i);
  EXPECT_FALSE(Helper->Caret()->IsVisible());
}

TEST_F(StripTest, SevenDraggedFilesGiveAStackOfFiveAndACountBadge) {
  std::vector<UString> paths;
  auto names = MakeRef<TStringList>();
  for (int32_t i = 0; i < 8; ++i) {
    paths.push_back(u"/clip" + IntegerToText(i) + u".mp4");
    names->AppendString(paths.back());
  }
  Helper->SetFiles(names.Get());
  TickAfter(300);
  GiveThumbnails();
  // Files 0 to 6 are dragged and file 7 is not; the grab is on item 4.
  ListenToDrags({paths.begin(), paths.begin() + 7});
  Press(On(4));
  Move({On(4).X + 10, On(4).Y});
  ASSERT_TRUE(DragDropManager()->Dragging());
  ASSERT_EQ(Helper->DraggedNames()->ItemCount(), 7);

  TPoint anchor{};
  TRef<TImage> picture = Helper->MakeDragPicture(On(4), &anchor);
  ASSERT_TRUE(picture);
  auto* bitmap = picture->DirectBitmap();
  ASSERT_NE(bitmap, nullptr);
  const TPoint t = Slide(0)->Thumbnail()->Params().Size;
  // Five pictures are stacked 5 pixels apart: four steps add 20 in each direction. The stack holds
  // dragged files 0 to 3 with the grabbed item 4 on top.
  ASSERT_EQ(bitmap->Width(), t.X + 20);
  ASSERT_EQ(bitmap->Height(), t.Y + 20);
  // Top-left: the first dragged file's thumbnail (red 20) at 5/8 alpha.
  const TFColorA corner = bitmap->Row32(1)[1];
  EXPECT_EQ(corner.R, 20);
  // The 5/8 alpha is 255 * 5 / 8 = 159 in integer arithmetic.
  EXPECT_EQ(corner.A, 255 * 5 / 8);
  // Bottom-right: the grabbed item (index 4, red 100) on top.
  const TFColorA last = bitmap->Row32(bitmap->Height() - 2)[bitmap->Width() - 2];
  EXPECT_EQ(last.R, 100);
  // The fourth stacked picture's top-left lies 15 pixels in.
  EXPECT_EQ(bitmap->Row32(16)[16].R, 80);
  // The badge's outer ring is the selection colour, fully opaque.
  TControlStyles* styles = View()->GetStyles();
  ASSERT_NE(styles, nullptr);
  const int32_t cx = bitmap->Width() / 2, cy = bitmap->Height() / 2;
  int32_t top = cy;
  while (top > 0 && bitmap->Row32(top - 1)[cx].A == 255) --top;
  const TFColorA ring = bitmap->Row32(top)[cx];
  EXPECT_EQ(FColorAToColor(ring) & 0xFFFFFF, styles->SelectionBackground & 0xFFFFFF);
  // The inside is the font's background; the "7" puts a few pixels of
  // nearly the (dark) text colour on it.
  const TFColor back = styles->TextFont.Colors.Color2;
  // Two pixels below the ring top lies the badge's inside.
  const TFColorA inside = bitmap->Row32(top + 2)[cx];
  EXPECT_EQ(inside.R, back.R);
  EXPECT_EQ(inside.A, 255);
  int32_t inked = 0;
  // Counts dark pixels in a 21-pixel-wide column through the badge; at least four show that the
  // count was drawn.
  for (int32_t y = top + 2; y < bitmap->Height() - top - 2; ++y)
    for (int32_t x = cx - 10; x <= cx + 10; ++x)
      if (bitmap->Row32(y)[x].R < 0x40 && bitmap->Row32(y)[x].G < 0x40) ++inked;
  EXPECT_GE(inked, 4);
  Release({On(4).X + 10, On(4).Y});
}

TEST_F(StripTest, OneDraggedFileHasNoBadgeAndAnItemWithoutThumbnailNoPicture) {
  Show({u"/a.mp4", u"/b.mp4"});
  ListenToDrags({u"/b.mp4"});
  Press(On(1));
  Move({On(1).X + 10, On(1).Y});
  ASSERT_TRUE(DragDropManager()->Dragging());
  // Neither item has a thumbnail yet, so the helper returns no picture.
  EXPECT_FALSE(Helper->MakeDragPicture(On(1)));
  GiveThumbnails();
  TRef<TImage> picture = Helper->MakeDragPicture(On(1));
  ASSERT_TRUE(picture);
  auto* bitmap = picture->DirectBitmap();
  ASSERT_NE(bitmap, nullptr);
  // With one file there is no stack offset, so the picture is exactly the 120-pixel thumbnail.
  EXPECT_EQ(bitmap->Width(), 120);
  const TFColorA centre = bitmap->Row32(45)[60];
  // Pixel (60, 45) is the centre of item 1's red-40 thumbnail, drawn at 5/8 alpha.
  EXPECT_EQ(centre.R, 40);
  EXPECT_EQ(centre.A, 255 * 5 / 8);
  Release({On(1).X + 10, On(1).Y});
}

TEST_F(StripTest, OnlyARightButtonReleaseCallsTheContextMenu) {
  Show({u"/a.mp4", u"/b.mp4"});
  Helper->OnContextMenu = TVCContextMenuProc::Of<&StripTest::Menu>(this);
  Press(On(1), kMouseButtonRight);
  // Pressing the right button alone calls nothing; only its release does.
  EXPECT_EQ(MenuCalls, 0);
  Release(On(1), kMouseButtonRight);
  EXPECT_EQ(MenuCalls, 1);
  // A left press and release leave the count at 1.
  Press(On(0));
  Release(On(0));
  EXPECT_EQ(MenuCalls, 1);
}

TEST_F(StripTest, TheHelperMayGoBeforeItsItemsAndTheHostBeforeTheHelper) {
  Helper->SetFiles(Names({u"/a.mp4", u"/b.mp4"}).Get());
  // The helper goes while its items still live in the host.
  Helper.Reset();
  // The items go with the host after the helper: they no longer call it.
  Window.Root->RemoveChildAt(Host->IndexInParent());
  Host = Window.Add<TFramePanel>(Window.Root.Get(), "second", false, MakeRect(0, 0, 700, 120));
  Helper = MakeRef<TVCListViewHelper>(Host);
  Helper->SetFiles(Names({u"/a.mp4"}).Get());
  // The host goes while the helper still lives: the list view is then null, yet SetFiles still
  // returns the count, and the relayout and text calls below still complete.
  Window.Root->RemoveChildAt(Host->IndexInParent());
  EXPECT_EQ(Helper->ListView(), nullptr);
  EXPECT_EQ(Helper->SetFiles(Names({u"/a.mp4", u"/b.mp4"}).Get()), 2);
  Helper->Relayout();
  Helper->UpdateTexts();
}

}  // namespace
}  // namespace tamrel

namespace tamrel {
namespace {

TEST(FileListDropTarget, AcceptsATextItemOfTheFileListFormatOnly) {
  TControlWindow window;
  TFrameControl* control = window.Add(window.Root.Get(), "target");
  auto* target = new TDragDropHelper_FileList(DragDropManager(), control);
  struct TCase {
    const char* Format;
    uint8_t Kind;
    bool Accepted;
  };
  // Only the file-list format with kind 1 or 4 is accepted; kind 2 and any other format name are
  // refused.
  const TCase cases[] = {{kDragDropFileList, 1, true},
                         {kDragDropFileList, 4, true},
                         {kDragDropFileList, 2, false},
                         {"DragDrop_Other", 1, false}};
  for (const TCase& c : cases) {
    auto data = MakeRef<TDragDropData>();
    // The format name is turned into UTF-16 and then into a byte string, the form in which
    // AddFormat takes it.
    data->AddFormat(TByteString::FromText(Utf8ToUtf16(c.Format)), c.Kind);
    EXPECT_EQ(target->CanAccept(data.Get(), nullptr), c.Accepted) << c.Format << " " << int(c.Kind);
  }
  // Data with several formats is accepted when any one of them matches, and null data is refused.
  auto mixed = MakeRef<TDragDropData>();
  mixed->AddFormat(TByteString::FromText(u"DragDrop_Other"), 1);
  mixed->AddFormat(DragDropFileListFormat(), 4);
  EXPECT_TRUE(target->CanAccept(mixed.Get(), nullptr));
  EXPECT_FALSE(target->CanAccept(nullptr, nullptr));
  // For the mixed data, DragOver with flags 0 returns 1.
  EXPECT_EQ(target->DragOver(mixed.Get(), nullptr, 0), 1);
}

}  // namespace
}  // namespace tamrel
