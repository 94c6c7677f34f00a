/*
 * Tests the slide items of SlideCtrls2: theme margins and item sizes per DPI, the FitSize scaling
 * helper, picture, placeholder and shadow painting, shared shadow pictures, in-view behaviour
 * inside a list view, thumbnail request and cancel callbacks, thumbnail ownership, hit testing and
 * cloning. Each test builds a TItemWindow, adds items through it with the 13-point test font, and
 * checks geometry directly or through the calls and pixels a TRecordingDrawSurface records.
 * TRequestLog turns the request and cancel callbacks into text lines so their order can be
 * compared as one vector; it has to be declared before the window so it outlives the items that
 * cancel into it.
 */
#include "controls/lists/SlideCtrls2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/lists/kxListView3.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/fakeplatform/RecordingDrawSurface.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"

namespace tamrel {
namespace {

using SlideCtrls2::FitSize;

// The test device's line height is the font size + 1: 14 here.
constexpr float kFontSize = 13;
// Fill colour of every test thumbnail; pixel checks compare against it directly.
constexpr TColor kThumbColor = 0xFF3060C0u;

// alpha picks a format with an alpha channel, which the shadow test relies on; Detach hands the
// bitmap's reference over to ImageFromBitmap.
TRef<TImage> SolidImage(TPoint size, bool alpha, TColor color = kThumbColor) {
  auto bitmap = MakeRef<TDirectBitmap>(size.X, size.Y, alpha ? FormatA8R8G8B8 : FormatR8G8B8);
  bitmap->FillRect(MakeRect(0, 0, size.X, size.Y), color);
  return ImageFromBitmap(bitmap.Detach(), true, u"solid");
}

// Each callback becomes one line "what key WxH", so a whole sequence compares as a single vector.
struct TRequestLog {
  std::vector<std::string> Lines;
  void Request(TFrameSlideItem*, const UString& key, TPoint size) { Note("request", key, size); }
  void Cancel(TFrameSlideItem*, const UString& key, TPoint size) { Note("cancel", key, size); }
  void Note(const char* what, const UString& key, TPoint size) {
    Lines.push_back(std::string(what) + " " + Utf8Of(key) + " " + std::to_string(size.X) + "x" +
                    std::to_string(size.Y));
  }
  // Both callbacks are bound to this object's address, so the log must stay alive for as long as
  // the item can still call them.
  void Follow(TFrameSlideItem* item) {
    item->OnRequestThumbnail = TThumbnailRequestProc::Bind<&TRequestLog::Request>(this);
    item->OnCancelThumbnail = TThumbnailRequestProc::Bind<&TRequestLog::Cancel>(this);
  }
};

// The 2000 x 1500 root leaves room for every item size used here.
struct TItemWindow {
  TControlWindow Window;
  explicit TItemWindow(float dpi = 96) : Window(dpi) { Window.Root->SetSize(2000, 1500); }

  // A free item (always in view) with the test font.
  TFrameSlideItem* Add(TPoint size, bool caption = true) {
    // No list view parent, so the item counts as always in view; dropping the reference from new
    // leaves the item's lifetime to the references held elsewhere.
    auto* item = new TFrameSlideItem(nullptr, Window.Root->NewChildFrame());
    TRefObject::DropReference(item);
    TFontParams font = item->Theme()->Font;
    font.Size = kFontSize;
    item->SetFontParams(font);
    item->Theme()->ShowCaption = caption;
    item->SetSizePoint(size);
    return item;
  }
};

// Items whose picture area is 300 x 150 at 96 DPI: margins 6, 8, 6, 8, and
// with the caption 14 + 8 more in height.
constexpr TPoint kItemWithCaption{312, 188};
// Width 6 + 300 + 6 = 312; height 8 + 150 + 8 = 166, and the caption variant adds 14 + 8 to reach
// 188.
constexpr TPoint kItemWithoutCaption{312, 166};

// Formats a rect as "left,top WxH" so that a placement fits into one string comparison.
std::string PlacementText(const TRect& r) {
  return std::to_string(r.Left) + "," + std::to_string(r.Top) + " " + std::to_string(RectWidth(r)) + "x" +
         std::to_string(RectHeight(r));
}

TEST(SlideTheme, DefaultThemeAndItemSizes) {
  struct TCase {
    float Dpi;
    bool Caption;
    TPoint Picture;
    TPoint Item;
  };
  // At 144 DPI the picture size stays 300 x 150 while the margins scale: 9 + 300 + 9 = 318 and 12
  // + 150 + 12 = 174, plus 14 + 12 with the caption for 200.
  const TCase cases[] = {
      {96, true, {300, 150}, {312, 188}},
      {96, false, {300, 150}, {312, 166}},
      // trunc(6 x 1.5) = 9, trunc(8 x 1.5) = 12, the gap 12.
      {144, true, {300, 150}, {318, 200}},
      {144, false, {300, 150}, {318, 174}},
  };
  for (const TCase& c : cases) {
    TItemWindow w(c.Dpi);
    TFrameSlideItem* item = w.Add({10, 10}, c.Caption);
    TSlideTheme* theme = item->Theme();
    // The theme fields keep their 96-DPI values, even at 144 DPI; only the derived sizes scale.
    EXPECT_EQ(theme->Left, 6);
    EXPECT_EQ(theme->Top, 8);
    EXPECT_EQ(theme->Right, 6);
    EXPECT_EQ(theme->Bottom, 8);
    EXPECT_FALSE(theme->ContainsPoint(0, 0));
    const TPoint size = theme->ItemSizeForPicture(c.Picture);
    EXPECT_EQ(size, c.Item) << c.Dpi << " " << c.Caption;
    // The picture area of that size is the picture again.
    EXPECT_EQ(RectSize(theme->GetPictureArea(size)), c.Picture) << c.Dpi << " " << c.Caption;
  }
  // The theme starts with the styles' text font.
  TItemWindow w;
  // Made directly rather than through Add, so the font is still the one the theme started with.
  auto* item = new TFrameSlideItem(nullptr, w.Window.Root->NewChildFrame());
  TRefObject::DropReference(item);
  EXPECT_TRUE(SameFontParams(item->Theme()->Font, w.Window.Root->Styles->TextFont));
}

TEST(SlideTheme, CaptionRectSitsAboveTheBottomMargin) {
  TItemWindow w;
  TFrameSlideItem* item = w.Add(kItemWithCaption);
  // The caption starts below picture and gap, 8 + 150 + 8 = 166, and is one 14-pixel line tall.
  EXPECT_EQ(PlacementText(item->GetCaptionRect()), "6,166 300x14");
  EXPECT_EQ(PlacementText(item->GetPictureArea()), "6,8 300x150");
  ASSERT_NE(item->CaptionControl(), nullptr);
  EXPECT_EQ(item->CaptionControl()->GetPosition(), (TPoint{6, 166}));
  EXPECT_EQ(item->CaptionControl()->Width(), 300);
  item->Theme()->ShowCaption = false;
  // Without the caption the rect collapses to an empty one at the item height minus the bottom
  // margin, 188 - 8 = 180.
  EXPECT_EQ(PlacementText(item->GetCaptionRect()), "6,180 0x0");
}

TEST(SlideFitSize, ScalesByTheSmallerRatio) {
  struct TCase {
    TPoint Image, Box, Fit;
  };
  // The image is scaled by min(box / image) per axis: 400 x 300 in 300 x 150 gives min(0.75, 0.5)
  // = 0.5 and so 200 x 150; 3 x 2 gives min(100, 75) = 75 and so 225 x 150. A zero or negative
  // size on either side yields 0 x 0.
  const TCase cases[] = {
      {{400, 300}, {300, 150}, {200, 150}},
      {{600, 100}, {300, 150}, {300, 50}},
      {{3, 2}, {300, 150}, {225, 150}},
      {{100, 100}, {100, 100}, {100, 100}},
      // 2.5 rounds to even.
      {{5, 10}, {100, 1}, {0, 1}},
      {{10, 4}, {5, 100}, {5, 2}},
      {{0, 0}, {100, 100}, {0, 0}},
      {{100, 100}, {0, 0}, {0, 0}},
      {{-5, 10}, {100, 100}, {0, 0}},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(FitSize(c.Image, c.Box), c.Fit) << c.Image.X << "x" << c.Image.Y << " in " << c.Box.X << "x" << c.Box.Y;
}

TEST(SlideItemPaint, PicturePlacementAndPlaceholder) {
  struct TCase {
    const char* Name;
    bool Caption;
    TPoint Thumbnail;  // 0 x 0: none
    std::vector<std::string> Calls;
  };
  // Each DrawImage line is the shadow, drawn 8 pixels up and left of the picture; DrawImageEx
  // clips to the area 6,8..306,158. A 600 x 100 picture scales to 300 x 50 and sits at 8 + 150 -
  // 50 = 108 with the caption, or at 8 + 50 = 58 without it.
  const TCase cases[] = {
      // Scale 0.5: 200 x 150 at x offset 50 (6 + 50).
      {"scaled, caption", true, {400, 300},
       {"DrawImage 0,0 312,188 at 48,0",
        "DrawImageEx 6,8 306,158 kind 1 offset 56,8 matrix 0.5,0,0,0.5 opacity 1"}},
      // A wide picture sits on the area's bottom with the caption...
      {"wide, caption", true, {600, 100},
       {"DrawImage 0,0 312,188 at -2,100",
        "DrawImageEx 6,8 306,158 kind 1 offset 6,108 matrix 0.5,0,0,0.5 opacity 1"}},
      // ... and is centred without it.
      {"wide, no caption", false, {600, 100},
       {"DrawImage 0,0 312,166 at -2,50",
        "DrawImageEx 6,8 306,158 kind 1 offset 6,58 matrix 0.5,0,0,0.5 opacity 1"}},
      // Made for this area: drawn unscaled.
      {"exact", true, {300, 100}, {"DrawImage 0,0 312,188 at -2,50", "DrawImage 6,8 306,158 at 6,58"}},
      {"exact, no caption", false, {300, 100}, {"DrawImage 0,0 312,166 at -2,25", "DrawImage 6,8 306,158 at 6,33"}},
      // No thumbnail: the 3:2 placeholder, its shadow only with the caption.
      {"placeholder", true, {0, 0}, {"DrawImage 0,0 312,188 at 35,0", "FillRect 43,8 268,158 #dark"}},
      {"placeholder, no caption", false, {0, 0}, {"FillRect 43,8 268,158 #dark"}},
  };
  for (const TCase& c : cases) {
    TItemWindow w;
    TFrameSlideItem* item = w.Add(c.Caption ? kItemWithCaption : kItemWithoutCaption, c.Caption);
    if (c.Thumbnail.X > 0) {
      TRef<TImage> image = SolidImage(c.Thumbnail, false);
      // Once the item takes the image it empties the caller's holder, which the next line checks.
      ASSERT_TRUE(item->SetThumbnail(image, c.Thumbnail, c.Thumbnail, true));
      EXPECT_EQ(image.Get(), nullptr);
    }
    auto surface = MakeRef<TRecordingDrawSurface>(400, 200);
    item->Paint(surface.Get());
    std::vector<std::string> calls = surface->Calls;
    // The placeholder's colour is the sheet's "3DDkShadow"; checked apart.
    const TColor dark = w.Window.Root->Styles->DkShadow3D;
    // Each FillRect line ends in nine characters of colour text; these become "#dark" so the
    // expected lines need no literal colour, and the pixel check below confirms the colour itself.
    for (std::string& line : calls)
      if (line.rfind("FillRect", 0) == 0) line.replace(line.size() - 9, 9, "#dark");
    EXPECT_EQ(calls, c.Calls) << c.Name;
    if (c.Thumbnail.X == 0) { EXPECT_EQ(surface->Pixel(150, 100), dark) << c.Name; }
  }
}

TEST(SlideItemPaint, ShadowIsDarkerBesideThePicture) {
  TItemWindow w;
  TFrameSlideItem* item = w.Add(kItemWithCaption);
  TRef<TImage> image = SolidImage({300, 100}, false);
  ASSERT_TRUE(item->SetThumbnail(image, {300, 150}, {300, 100}, false));
  auto surface = MakeRef<TRecordingDrawSurface>(400, 200);
  // A white background makes the shadow's darkening measurable.
  surface->FillRect({0, 0}, {400, 200}, 0xFFFFFFFFu);
  item->Paint(surface.Get());
  EXPECT_EQ(surface->Pixel(150, 100), kThumbColor);
  // Right of and below the picture the shadow darkens the white.
  const TColor right = surface->Pixel(308, 110);
  const TColor below = surface->Pixel(150, 160);
  EXPECT_LT(ColorRed(right), 240);
  EXPECT_LT(ColorRed(below), 240);
  // Equal red and blue mean the shadow only darkens and adds no tint.
  EXPECT_EQ(ColorRed(right), ColorBlue(right));
  // Far outside it stays white.
  EXPECT_EQ(surface->Pixel(390, 190), 0xFFFFFFFFu);
  EXPECT_EQ(item->Shadow().Offset, (TPoint{-8, -8}));
  EXPECT_EQ(item->ShadowSize(), (TPoint{300, 100}));
  // The shadow picture is 20 pixels larger than the picture on each axis and is drawn offset by
  // -8.
  EXPECT_EQ(item->Shadow().Image->Params().Size, (TPoint{320, 120}));
}

TEST(SlideItemShadow, NoShadowForAlphaOrAnEmptyArea) {
  TItemWindow w;
  TFrameSlideItem* item = w.Add(kItemWithCaption);
  TRef<TImage> image = SolidImage({300, 150}, true);
  ASSERT_TRUE(item->SetThumbnail(image, {300, 150}, {300, 150}, false));
  // A thumbnail with an alpha channel gets no shadow picture.
  EXPECT_EQ(item->Shadow().Image.Get(), nullptr);
  TSlideShadow shadow;
  EXPECT_FALSE(item->GetShadow({300, 150}, shadow));
  EXPECT_FALSE(item->GetShadow({0, 150}, shadow));
  // An item smaller than its margins has no area and paints nothing.
  TFrameSlideItem* tiny = w.Add({10, 10}, false);
  EXPECT_EQ(tiny->Shadow().Image.Get(), nullptr);
  auto surface = MakeRef<TRecordingDrawSurface>(20, 20);
  tiny->Paint(surface.Get());
  EXPECT_TRUE(surface->Calls.empty());
  // A negative size is refused by the shared cache itself.
  EXPECT_FALSE(ShadowCache()->GetShadow({-1, 5}, shadow));
}

TEST(SlideItemShadow, EqualItemsShareOneShadowPicture) {
  TItemWindow w;
  // ShadowImagesMade counts the shadow pictures made, so the difference shows how many these items
  // caused.
  const int32_t before = ShadowImagesMade();
  std::vector<TFrameSlideItem*> items;
  for (int32_t i = 0; i < 200; ++i) items.push_back(w.Add({211, 177}));
  // All 200 equal items result in exactly one shadow picture being made.
  EXPECT_EQ(ShadowImagesMade() - before, 1);
  for (TFrameSlideItem* item : items) {
    ASSERT_NE(item->Shadow().Image.Get(), nullptr);
    // Every item's image shares the first item's pixel store.
    EXPECT_EQ(item->Shadow().Image->Store(), items[0]->Shadow().Image->Store());
  }
  // A picture size of 1024 or more bypasses the table but still finds the
  // picture while someone holds it.
  TSlideShadow a;
  TSlideShadow b;
  const int32_t wide = ShadowImagesMade();
  ASSERT_TRUE(ShadowCache()->GetShadow({1500, 100}, a));
  ASSERT_TRUE(ShadowCache()->GetShadow({1500, 100}, b));
  EXPECT_EQ(ShadowImagesMade() - wide, 1);
  EXPECT_EQ(a.Image->Store(), b.Image->Store());
}

TEST(SlideItemView, OutOfViewItemsPaintWhiteWithoutCaptions) {
  TItemWindow w;
  auto* view = w.Window.Add<TFrameListView>(w.Window.Root.Get(), "view", false, MakeRect(0, 0, 376, 200));
  // Holding layout batches the twelve inserts into one layout pass at ReleaseLayout.
  view->HoldLayout();
  std::vector<TFrameSlideItem*> items;
  for (int32_t i = 0; i < 12; ++i) {
    TDrawFrame* frame = view->InsertItem(i);
    auto* item = new TFrameSlideItem(view, frame);
    TRefObject::DropReference(item);
    item->SetSize(110, 78);
    view->GetItem(i)->SetContent(item);
    items.push_back(item);
  }
  view->ReleaseLayout();
  // The items only get captions once layout has placed them, so whether a caption control exists
  // follows from whether the item is in view.
  for (TFrameSlideItem* item : items) item->SetCaption(u"item");
  EXPECT_NE(items[0]->CaptionControl(), nullptr);
  EXPECT_TRUE(items[0]->IsInView());
  TFrameSlideItem* far = items[11];
  EXPECT_FALSE(far->IsInView());
  EXPECT_EQ(far->CaptionControl(), nullptr);
  auto surface = MakeRef<TRecordingDrawSurface>(120, 80);
  far->Paint(surface.Get());
  // An item out of view paints only a white fill of its own bounds.
  EXPECT_EQ(surface->Calls, (std::vector<std::string>{"FillRect 0,0 110,78 #FFFFFFFF"}));
  // Scrolled into view, it makes its caption.
  view->ScrollToFraction(false, 1.0);
  EXPECT_TRUE(far->IsInView());
  EXPECT_NE(far->CaptionControl(), nullptr);
  // OnIsInView replaces the built-in test.
  struct TNever {
    bool InView(TFrameSlideItem*) { return false; }
  } never;
  items[0]->OnIsInView = TSlideItemQuery::Bind<&TNever::InView>(&never);
  EXPECT_FALSE(items[0]->IsInView());
}

TEST(SlideItemRequests, RefusedThumbnailStaysWithTheCaller) {
  TItemWindow w;
  // Area 120 x 90.
  TFrameSlideItem* item = w.Add({132, 128});
  ASSERT_EQ(RectSize(item->GetPictureArea()), (TPoint{120, 90}));
  bool released = false;
  TRef<TImage> base = SolidImage({100, 100}, false);
  // The probe sets released when it is freed, which shows who still holds the image.
  TRef<TImage> probe = TRef<TImage>::Adopt(new TReleaseProbe(base->Store(), &released));
  // Claimed for 100 x 100 while the area is 120 x 90, and not forced, so the item refuses it and
  // the caller keeps it.
  EXPECT_FALSE(item->SetThumbnail(probe, {100, 100}, {100, 100}, false));
  EXPECT_NE(probe.Get(), nullptr);
  EXPECT_EQ(item->Thumbnail(), nullptr);
  EXPECT_FALSE(released);
  // Made for the area: taken, and the holder is empty.
  EXPECT_TRUE(item->SetThumbnail(probe, {120, 90}, {100, 100}, false));
  EXPECT_EQ(probe.Get(), nullptr);
  EXPECT_FALSE(released);
  EXPECT_EQ(item->SourceSize(), (TPoint{100, 100}));
  // A new thumbnail releases the old one.
  TRef<TImage> next = SolidImage({120, 90}, false);
  EXPECT_TRUE(item->SetThumbnail(next, {120, 90}, {400, 300}, false));
  // Replacing the thumbnail frees the probe that the item took before.
  EXPECT_TRUE(released);
}

TEST(SlideItemRequests, EveryRequestCancelsFirstAndReleaseCancelsOnce) {
  // The log outlives the items, which cancel into it when released.
  TRequestLog log;
  TItemWindow w;
  TFrameSlideItem* item = w.Add({132, 128});
  item->SetKey(u"a.jpg");
  log.Follow(item);
  // Every request is preceded by a cancel for the same key, and the resize to 152 wide gives a new
  // area of 140 x 90 and a second pair.
  EXPECT_TRUE(item->RequestThumbnail(false));
  item->SetSize(152, 128);
  EXPECT_EQ(log.Lines, (std::vector<std::string>{"cancel a.jpg 120x90", "request a.jpg 120x90", "cancel a.jpg 140x90",
                                                 "request a.jpg 140x90"}));
  // The whole picture, fitting the area: nothing more to ask for.
  TRef<TImage> whole = SolidImage({60, 40}, false);
  ASSERT_TRUE(item->SetThumbnail(whole, {140, 90}, {60, 40}, false));
  log.Lines.clear();
  // The whole 60 x 40 source already fits in the area, so an unforced request is skipped and logs
  // nothing.
  EXPECT_FALSE(item->RequestThumbnail(false));
  EXPECT_TRUE(log.Lines.empty());
  // Forcing it sends the cancel and request pair anyway.
  EXPECT_TRUE(item->RequestThumbnail(true));
  EXPECT_EQ(log.Lines.size(), 2u);
  log.Lines.clear();
  // Removing the item and dropping the returned reference releases it, which cancels once with a 0
  // x 0 size.
  w.Window.Root->RemoveChildAt(item->IndexInParent()).Reset();
  EXPECT_EQ(log.Lines, (std::vector<std::string>{"cancel a.jpg 0x0"}));
}

TEST(SlideItemRequests, FinalAndLargerThumbnails) {
  struct TCase {
    TPoint Thumbnail;  // 0 x 0: none
    TPoint Source;
    bool Final;
    bool Larger;
  };
  // Area 120 x 90, no caption text.
  const TCase cases[] = {
      {{0, 0}, {400, 300}, false, false},
      {{120, 90}, {0, 0}, false, false},
      {{120, 90}, {400, 300}, true, false},
      {{120, 60}, {400, 200}, true, false},
      {{80, 60}, {400, 300}, false, true},
      // The whole small picture.
      {{50, 40}, {50, 40}, true, false},
      {{50, 40}, {51, 40}, false, false},
      {{60, 45}, {400, 300}, false, false},  // exactly half: not between
      {{61, 46}, {400, 300}, false, true},
  };
  for (const TCase& c : cases) {
    TItemWindow w;
    TFrameSlideItem* item = w.Add({132, 128});
    if (c.Thumbnail.X > 0) {
      TRef<TImage> image = SolidImage(c.Thumbnail, false);
      // Area {0, 0} with the last argument true still installs the thumbnail, so that only Source
      // decides the outcome.
      ASSERT_TRUE(item->SetThumbnail(image, {0, 0}, c.Source, true));
    }
    const std::string name = std::to_string(c.Thumbnail.X) + "x" + std::to_string(c.Thumbnail.Y) + " of " +
                             std::to_string(c.Source.X) + "x" + std::to_string(c.Source.Y);
    EXPECT_EQ(item->HasFinalThumbnail(), c.Final) << name;
    EXPECT_EQ(item->NeedsLargerThumbnail(), c.Larger) << name;
  }
}

TEST(SlideItemHits, PictureOrCaptionText) {
  TItemWindow w;
  TFrameSlideItem* item = w.Add(kItemWithCaption);
  item->SetCaption(u"abc");
  // Without a thumbnail the whole item hits.
  EXPECT_TRUE(item->ContainsPoint(1, 1));
  EXPECT_FALSE(item->ContainsPoint(312, 10));
  TRef<TImage> image = SolidImage({300, 100}, false);
  ASSERT_TRUE(item->SetThumbnail(image, {300, 150}, {300, 100}, false));
  // The picture: 6,58 300 x 100.
  EXPECT_TRUE(item->ContainsPoint(6, 58));
  // Above the picture only the caption's text columns hit.
  EXPECT_FALSE(item->ContainsPoint(200, 57));
  // Inside the left margin, beside the picture, so it misses.
  EXPECT_FALSE(item->ContainsPoint(2, 100));
  // The caption's three characters, not its empty rest.
  const TFrameCaption* caption = item->CaptionControl();
  ASSERT_NE(caption, nullptr);
  const int32_t textX = caption->GetPosition().X + caption->TextPos().X;
  // The caption line spans 166..180, so y = 170 lands on it, and only over the three drawn
  // characters.
  EXPECT_TRUE(item->ContainsPoint(textX + 2, 170));
  EXPECT_FALSE(item->ContainsPoint(300, 170));
  // The caption lets the mouse through, so the item alone decides what the caption area hits.
  EXPECT_TRUE(caption->MouseTransparent);
}

TEST(SlideItemCopies, CloneAssignAndDragImage) {
  // The log outlives the items, which cancel into it when released.
  TRequestLog log;
  TItemWindow w;
  TFrameSlideItem* item = w.Add(kItemWithCaption);
  item->SetNameText(NameOf("first"));
  item->SetCaption(u"first.jpg");
  item->SetKey(u"first.jpg");
  TRef<TImage> image = SolidImage({300, 150}, false);
  ASSERT_TRUE(item->SetThumbnail(image, {300, 150}, {600, 300}, false));
  log.Follow(item);

  // The copy takes the name, caption, key, font, size and callbacks from the original.
  TRef<TFrameSlideItem> copy = item->Clone(w.Window.Root->NewChildFrame());
  EXPECT_EQ(copy->Name().ToAnsi(), "first");
  EXPECT_EQ(copy->GetCaption(), u"first.jpg");
  EXPECT_EQ(copy->GetKey(), u"first.jpg");
  EXPECT_EQ(copy->Theme()->Font.Size, kFontSize);
  EXPECT_EQ(copy->Width(), kItemWithCaption.X);
  ASSERT_NE(copy->Thumbnail(), nullptr);
  // The copy gets its own image object that shares the original's pixel store.
  EXPECT_NE(copy->Thumbnail(), item->Thumbnail());
  EXPECT_EQ(copy->Thumbnail()->Store(), item->Thumbnail()->Store());
  // The copy asks for its own thumbnail at once.
  ASSERT_GE(log.Lines.size(), 2u);
  // The copy's callbacks write to the same log, so its own cancel and request pair are the last
  // two lines.
  EXPECT_EQ(log.Lines[log.Lines.size() - 2], "cancel first.jpg 300x150");
  EXPECT_EQ(log.Lines.back(), "request first.jpg 300x150");

  TRef<TImage> drag = item->MakeDragImage();
  ASSERT_NE(drag.Get(), nullptr);
  // The drag image takes the thumbnail's size and the caption as its name, and has alpha even
  // though the thumbnail has none.
  EXPECT_EQ(drag->Params().Size, (TPoint{300, 150}));
  EXPECT_EQ(drag->Params().Name, u"first.jpg");
  EXPECT_TRUE(drag->Params().PixelFormat->HasAlpha());
  EXPECT_EQ(FColorAToColor(drag->DirectBitmap()->Row32(5)[5]), kThumbColor);
  TFrameSlideItem* empty = w.Add({50, 50});
  // An item without a thumbnail yields no drag image.
  EXPECT_EQ(empty->MakeDragImage().Get(), nullptr);
  copy->OnCancelThumbnail = {};
}

}  // namespace
}  // namespace tamrel
