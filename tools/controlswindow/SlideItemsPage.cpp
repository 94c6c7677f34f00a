/*
 * Builds two list views of slide items from the six recipes in kPictures. The first is a multi-row
 * grid with captions; the second is a single-row strip whose theme factory hides captions. AddView
 * inserts the items while layout is held, releases it, and only then makes each thumbnail at the
 * size of the item's picture area. The pictures are generated bitmaps: a field of one colour with
 * a centred square one third of the shorter side. The result checks that both views hold six
 * items.
 */
#include "tools/controlswindow/SlideItemsPage.h"

#include <algorithm>

#include "controls/lists/SlideCtrls2.h"
#include "controls/lists/kxListView3.h"
#include "controls/lists/kxSlideAnimation.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "ui/controls/kxCommFrameControls.h"

namespace tamrel {

namespace {

TByteString NameOf(const char16_t* text) { return TByteString::FromText(text); }

struct TPictureRecipe {
  const char16_t* Caption;
  // MakeThumbnailFor returns early for a width of 0, so this item keeps no thumbnail.
  TPoint Size;  // 0 x 0: no thumbnail yet
  TColor Field;
  TColor Sun;
  bool Alpha;
};

constexpr TPictureRecipe kPictures[] = {
    {u"Harbour.jpg", {480, 240}, 0xFF2F6FB5u, 0xFFF2C94Cu, false},
    {u"Tower.jpg", {240, 420}, 0xFFD9692Bu, 0xFFFFF1D6u, false},
    {u"Logo.png", {300, 300}, 0x9940A040u, 0xFFFFFFFFu, true},
    {u"Loading.mov", {0, 0}, 0, 0, false},
    {u"Meadow.jpg", {400, 300}, 0xFF4C9A2Au, 0xFFE8F5C8u, false},
    {u"A long caption that is cut short.jpg", {320, 240}, 0xFF7B4EA8u, 0xFFF3E6FFu, false},
};

// A field of one colour with a lighter square in its middle.
TRef<TImage> MakePicture(const TPictureRecipe& recipe) {
  // Recipes with alpha get a format with an alpha channel; the others get a format without one.
  auto bitmap = MakeRef<TDirectBitmap>(recipe.Size.X, recipe.Size.Y, recipe.Alpha ? FormatA8R8G8B8 : FormatR8G8B8);
  bitmap->FillRect(MakeRect(0, 0, recipe.Size.X, recipe.Size.Y), recipe.Field);
  // For 480 x 240, the side is 80 and the square spans x 200 to 280 and y 80 to 160.
  const int32_t side = std::min(recipe.Size.X, recipe.Size.Y) / 3;
  const int32_t x = (recipe.Size.X - side) / 2;
  const int32_t y = (recipe.Size.Y - side) / 2;
  bitmap->FillRect(MakeRect(x, y, x + side, y + side), recipe.Sun);
  // Detach takes the bitmap's reference out of the TRef and passes it to ImageFromBitmap.
  return ImageFromBitmap(bitmap.Detach(), true, recipe.Caption);
}

// Wraps the default slide theme and turns its captions off; this is the strip's factory.
TRef<TSlideTheme> CaptionlessTheme(TControlStyles* styles, TDrawFrame* frame) {
  TRef<TSlideTheme> theme = DefaultSlideTheme(styles, frame);
  theme->ShowCaption = false;
  return theme;
}

// The owner's part: the thumbnail made at once for the size asked.
void MakeThumbnailFor(TFrameSlideItem* item, const TPictureRecipe& recipe) {
  if (recipe.Size.X <= 0) return;
  // The thumbnail follows the item's picture area, which is why this runs only after
  // ReleaseLayout.
  const TPoint area = RectSize(item->GetPictureArea());
  TRef<TImage> thumbnail =
      kxSlideAnimation::MakeThumbnail(MakePicture(recipe), true, area.X, area.Y, false, recipe.Caption);
  // A failed thumbnail leaves the item without one.
  if (thumbnail) item->SetThumbnail(thumbnail, area, recipe.Size, false);
}

TFrameListView* AddView(TFrameControl* page, const TRect& bounds, bool multiRow, TSlideThemeFactory theme) {
  auto* view = new TFrameListView(page->NewChildFrame());
  // The page's list holds the view.
  TRefObject::DropReference(view);
  view->SetNameText(NameOf(multiRow ? u"slidegrid" : u"slidestrip"));
  view->SetColor(0xFFFFFFFFu);
  view->SetBoundsRect(bounds);
  view->SetMultiRow(multiRow);
  // Both views use items 168 wide; grid items are 150 high and strip items 124.
  view->SetItemSize(168, multiRow ? 150 : 124);
  view->HoldLayout();
  int32_t index = 0;
  for (const TPictureRecipe& recipe : kPictures) {
    TDrawFrame* frame = view->InsertItem(index);
    // The grid passes an empty factory here, and the strip passes CaptionlessTheme.
    auto* item = new TFrameSlideItem(view, frame, theme);
    TRefObject::DropReference(item);
    item->SetKey(recipe.Caption);
    item->SetCaption(recipe.Caption);
    item->SetSizePoint(view->GetItemSize());
    view->GetItem(index)->SetContent(item);
    ++index;
  }
  view->ReleaseLayout();
  // The items were inserted at 0 to 5 in recipe order, so item i matches kPictures[i]. Content
  // that is not a slide item is skipped.
  for (int32_t i = 0; i < view->GetCount(); ++i)
    if (auto* item = dynamic_cast<TFrameSlideItem*>(view->GetItem(i)->Content()))
      MakeThumbnailFor(item, kPictures[i]);
  return view;
}

}  // namespace

bool BuildSlideItemsPage(TFrameControl* content) {
  TFramePanel* page = NewFramePanel(content->NewChildFrame(), NameOf(u"slideitems"));
  if (!page) return false;
  TRefObject::DropReference(page);
  page->SetBoundsRect(MakeRect(0, 0, content->Width(), content->Height()));
  page->SetColor(0xFFF0F0F0u);

  TFrameListView* grid = AddView(page, MakeRect(20, 20, 740, 340), true, {});
  // Index 4 is the "Meadow.jpg" item in the grid.
  grid->GetItem(4)->SetSelected(true);
  TFrameListView* strip =
      AddView(page, MakeRect(20, 356, 740, 520), false, TSlideThemeFactory::Of<&CaptionlessTheme>());
  return grid->GetCount() == 6 && strip->GetCount() == 6;
}

}  // namespace tamrel
