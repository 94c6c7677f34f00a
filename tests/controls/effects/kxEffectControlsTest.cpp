/*
 * Tests the embedded effect pictures, the button table, the check list and the colon-value text
 * helpers. Each control test builds its control in a new child frame of a TControlWindow's root,
 * then drives it with clicks or setters. Checks cover geometry, button down states, and the
 * kCtlChanged events that TChangeLog collects. The picture tests compare each embedded set's count
 * and per-index sizes with hand-built lists, and check that repeated lookups return the same
 * image. The table tests depend on the window's DPI: 96 gives unscaled sizes, 144 scales by 1.5.
 */
#include "controls/effects/kxEffectControls.h"

#include <gtest/gtest.h>

#include <vector>

#include "controls/effects/kxEffectPictures.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "ui/controls/kxCommFrameControls.h"

namespace tamrel {
namespace {

// Event 1 of the controls it follows, with the data handed along.
class TChangeLog : public TEventHandler {
public:
  // Only the data pointer is kept, for identity checks: the button table passes null, the check
  // list passes itself.
  void HandleEvent(TRefObject*, int32_t eventId, TRefObject* data) override {
    if (eventId == kCtlChanged) Data.push_back(data);
  }
  // Subscribes to kCtlChanged alone, so Count() counts exactly the change events of the followed
  // controls.
  void Follow(TFrameControl* control) { TFrameControl::GetEvents(control)->Subscribe(kCtlChanged, this); }
  int32_t Count() const { return static_cast<int32_t>(Data.size()); }
  std::vector<TRefObject*> Data;
};

// SetGridSize creates columns x rows buttons, indexed row by row, so a 3 x 3 grid gives 9 buttons.
TFrameButtonTable* AddTable(TControlWindow& window, int32_t columns, int32_t rows) {
  TFrameButtonTable* table = NewFrameButtonTable(window.Root->NewChildFrame());
  TRefObject::DropReference(table);
  table->SetGridSize(columns, rows);
  return table;
}

// The bounds give 50 x 190 pixels at (10, 10); the list's own GetWidth and GetHeight are then
// checked against its items, not these bounds.
TFrameCheckList* AddList(TControlWindow& window) {
  TFrameCheckList* list = NewFrameCheckList(window.Root->NewChildFrame());
  TRefObject::DropReference(list);
  list->SetBoundsRect({10, 10, 60, 200});
  return list;
}

// One entry per button in index order, so {false, true, false} means only button 1 is down.
std::vector<bool> DownStates(TFrameButtonTable* table) {
  std::vector<bool> down;
  for (int32_t i = 0; i < table->ButtonCount(); ++i) down.push_back(table->ButtonAt(i)->Down());
  return down;
}

// Each side becomes a square size, e.g. {16} gives {16, 16}.
std::vector<TPoint> Squares(std::initializer_list<int32_t> sides) {
  std::vector<TPoint> sizes;
  for (int32_t side : sides) sizes.push_back({side, side});
  return sizes;
}

// Appends the whole group `times` times in order; four sizes appended twice give eight entries.
void Append(std::vector<TPoint>& to, const std::vector<TPoint>& group, int32_t times = 1) {
  for (int32_t i = 0; i < times; ++i) to.insert(to.end(), group.begin(), group.end());
}

// Expected counts: controls 8 + 9 x 4 = 44 (group 3's second square is 42, group 6's third is 51);
// icons 1 + 3 x 4 + 3 = 16; glyphs 16 x 4 = 64; atlases 10.
TEST(EffectPictures, EverySetHasItsPicturesAtTheirSizes) {
  std::vector<TPoint> controls;
  Append(controls, {{19, 22}, {24, 28}, {29, 33}, {38, 44}}, 2);
  for (int32_t group = 0; group < 9; ++group)
    Append(controls, Squares({27, group == 3 ? 42 : 34, group == 6 ? 51 : 41, 54}));
  std::vector<TPoint> icons = Squares({16});
  Append(icons, Squares({21, 26, 32, 42}), 3);
  Append(icons, Squares({64, 64, 64}));
  std::vector<TPoint> glyphs;
  Append(glyphs, Squares({20, 25, 30, 40}), 16);
  const std::vector<TPoint> atlases = {{160, 60}, {200, 75}, {240, 90}, {320, 120}, {40, 40},
                                       {40, 40},  {40, 40},  {60, 30},  {60, 30},   {60, 60}};
  const std::pair<TEmbeddedPictureSet, const std::vector<TPoint>*> sets[] = {
      {TEmbeddedPictureSet::EffectControlPictures, &controls},
      {TEmbeddedPictureSet::EditorIconPictures, &icons},
      {TEmbeddedPictureSet::EditorGlyphPictures, &glyphs},
      {TEmbeddedPictureSet::EditorAtlasPictures, &atlases}};
  for (const auto& [set, sizes] : sets) {
    SCOPED_TRACE(static_cast<int>(set));
    ASSERT_EQ(EffectPictureCount(set), static_cast<int32_t>(sizes->size()));
    for (int32_t i = 0; i < EffectPictureCount(set); ++i) {
      TImage* picture = EffectPicture(set, i);
      ASSERT_NE(picture, nullptr) << i;
      EXPECT_EQ(ImageSizeOf(picture), (*sizes)[static_cast<std::size_t>(i)]) << i;
      // Decoded once, then kept.
      EXPECT_EQ(EffectPicture(set, i), picture);
    }
    // Both index -1 and index == count fall outside the set and give null rather than a picture.
    EXPECT_EQ(EffectPicture(set, -1), nullptr);
    EXPECT_EQ(EffectPicture(set, EffectPictureCount(set)), nullptr);
  }
}

// The expected thresholds are: below 1.25 gives variant 0, 1.25 up to 1.5 gives 1, 1.5 up to 2
// gives 2, and 2 or more gives 3. Glyph 4 opens the second group (20, 25, 30, 40), so at 1.5 the
// test expects its 30 x 30 variant.
TEST(EffectPictures, ScaleVariants) {
  const std::pair<double, int32_t> cases[] = {{0.5, 0}, {1.0, 0}, {1.24, 0}, {1.25, 1}, {1.49, 1},
                                              {1.5, 2}, {1.99, 2}, {2.0, 3}, {3.0, 3}};
  for (const auto& [scale, variant] : cases) EXPECT_EQ(ScaleVariantIndex(scale), variant) << scale;
  EXPECT_EQ(ImageSizeOf(ScaledEffectPicture(TEmbeddedPictureSet::EditorGlyphPictures, 4, 1.5)), (TPoint{30, 30}));
  EXPECT_EQ(EditorAtlases().size(), 4u);
}

// Index = row x columns + column, so (1, 1) is 4 and 5 is (2, 1). With 32-pixel cells and 10-pixel
// gaps, the middle button starts at 32 + 10 = 42.
TEST(ButtonTable, GridOfButtonsLaidOutByCell) {
  TControlWindow window;
  TFrameButtonTable* table = AddTable(window, 3, 3);
  ASSERT_EQ(table->ButtonCount(), 9);
  EXPECT_EQ(table->ButtonAt(3, 0), nullptr);
  EXPECT_EQ(table->ButtonAt(0, 3), nullptr);
  EXPECT_EQ(table->ButtonAt(-1), nullptr);
  EXPECT_EQ(table->ButtonAt(9), nullptr);
  EXPECT_EQ(table->ButtonAt(1, 1), table->ButtonAt(4));
  EXPECT_EQ(table->IndexOfButton(table->ButtonAt(5)), 5);
  EXPECT_EQ(table->IndexOfButton(table), -1);
  EXPECT_EQ(table->CellOf(5), (TPoint{2, 1}));
  // Cells of 32, gaps of 10; out of the tab order, without caption text.
  TFrameButton* middle = table->ButtonAt(1, 1);
  EXPECT_EQ(middle->GetBounds().Left, 42);
  EXPECT_EQ(middle->GetBounds().Top, 42);
  EXPECT_EQ(middle->Width(), 32);
  EXPECT_EQ(middle->Height(), 32);
  EXPECT_FALSE(middle->TabStop());
  EXPECT_TRUE(middle->GetCaption()->Text().empty());
  EXPECT_EQ(table->GetWidth(), 3 * 32 + 2 * 10);
  EXPECT_EQ(table->GetHeight(), 3 * 32 + 2 * 10);

  // The extra size is added to the cell: 20 + 2 = 22 wide, 24 + 3 = 27 high. The middle button's
  // left is 22 + 4 = 26 and its top is 27 + 4 = 31.
  table->SetSpacing(4);
  table->SetCellSize({20, 24}, {2, 3});
  EXPECT_EQ(middle->GetBounds().Left, 26);
  EXPECT_EQ(middle->GetBounds().Top, 31);
  EXPECT_EQ(table->GetHeight(), 3 * 27 + 2 * 4);
}

// 144 DPI is a scale of 1.5, so the default 32-pixel cell becomes 48. The cell set below is 40 +
// trunc(3 x 1.5) = 44 wide.
TEST(ButtonTable, ScalesSpacingAndExtraAndTheDefaultCell) {
  TControlWindow window(144);
  TFrameButtonTable* table = AddTable(window, 2, 1);
  EXPECT_EQ(table->CellSize(), (TPoint{48, 48}));
  table->SetCellSize({40, 40}, {3, 3});
  // trunc(3 x 1.5) = 4, trunc(10 x 1.5) = 15.
  EXPECT_EQ(table->ButtonAt(1)->GetBounds().Left, 44 + 15);
  EXPECT_EQ(table->GetWidth(), 2 * 44 + 15);
}

// The first four buttons keep their objects, and the surplus children are removed. Button 3 is
// placed again by the 2 x 2 grid's index rule.
TEST(ButtonTable, ShrinkingKeepsTheFirstButtons) {
  TControlWindow window;
  TFrameButtonTable* table = AddTable(window, 3, 3);
  std::vector<TFrameButton*> before;
  for (int32_t i = 0; i < 4; ++i) before.push_back(table->ButtonAt(i));
  table->SetGridSize(2, 2);
  ASSERT_EQ(table->ButtonCount(), 4);
  EXPECT_EQ(table->ChildCount(), 4);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(table->ButtonAt(i), before[static_cast<std::size_t>(i)]);
  // Button 3 moves from (0, 1) of the 3 x 3 grid to (1, 1).
  EXPECT_EQ(table->ButtonAt(3)->GetBounds().Left, 42);
  EXPECT_EQ(table->ButtonAt(3)->GetBounds().Top, 42);
  table->SetGridSize(3, 2);
  EXPECT_EQ(table->ButtonCount(), 6);
  EXPECT_EQ(table->ButtonAt(0), before[0]);
}

// With multiselect off, a click on the down button keeps it down but still counts as a change, so
// three clicks give three events.
TEST(ButtonTable, RadioModeKeepsOneButtonDown) {
  TControlWindow window;
  TFrameButtonTable* table = AddTable(window, 3, 1);
  table->SetMultiSelect(false);
  auto log = MakeRef<TChangeLog>();
  log->Follow(table);
  table->ButtonAt(1)->Click();
  EXPECT_EQ(DownStates(table), (std::vector<bool>{false, true, false}));
  table->ButtonAt(1)->Click();
  EXPECT_EQ(DownStates(table), (std::vector<bool>{false, true, false}));
  table->ButtonAt(2)->Click();
  EXPECT_EQ(DownStates(table), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(log->Count(), 3);
  EXPECT_EQ(log->Data[0], nullptr);
  // Clicks of a disabled button are not accepted.
  table->ButtonAt(0)->SetEnabled(false);
  table->ButtonAt(0)->Click();
  EXPECT_EQ(log->Count(), 3);
  EXPECT_EQ(DownStates(table), (std::vector<bool>{false, false, true}));
}

// Cell (2, 2) is index 8. The loop clicks buttons 0 to 7, including the disabled button 3; once
// the enabled ones are down, the all-cell is down too. Clicking the all-cell then sets every
// button, the disabled one included, up or down.
TEST(ButtonTable, TheAllCellFollowsAndDrivesTheOthers) {
  TControlWindow window;
  TFrameButtonTable* table = AddTable(window, 3, 3);
  table->SetAllCell(2, 2);
  ASSERT_EQ(table->AllCellIndex(), 8);
  EXPECT_TRUE(table->IsAllCell(2, 2));
  EXPECT_FALSE(table->IsAllCell(1, 2));
  TFrameButton* all = table->GetAllCellButton();
  EXPECT_TRUE(all->IsVisible());
  // A disabled button does not hold the all-cell up.
  table->ButtonAt(3)->SetEnabled(false);
  for (int32_t i = 0; i < 8; ++i) {
    EXPECT_FALSE(all->Down()) << i;
    table->ButtonAt(i)->Click();
  }
  EXPECT_TRUE(all->Down());
  // Releasing one lets the all-cell up again, pressing it brings it back.
  table->ButtonAt(0)->Click();
  EXPECT_FALSE(all->Down());
  table->ButtonAt(0)->Click();
  EXPECT_TRUE(all->Down());
  all->Click();
  EXPECT_EQ(DownStates(table), std::vector<bool>(9, false));
  all->Click();
  EXPECT_EQ(DownStates(table), std::vector<bool>(9, true));

  // Radio mode hides it; moving it shows the old cell again.
  table->SetMultiSelect(false);
  EXPECT_FALSE(all->IsVisible());
  table->SetAllCell(0, 0);
  EXPECT_TRUE(all->IsVisible());
  EXPECT_FALSE(table->ButtonAt(0)->IsVisible());
  table->SetMultiSelect(true);
  EXPECT_TRUE(table->ButtonAt(0)->IsVisible());
  // (5, 5) lies outside the 3 x 3 grid and clears the all-cell.
  table->SetAllCell(5, 5);
  EXPECT_EQ(table->AllCellIndex(), -1);
  EXPECT_EQ(table->GetAllCellButton(), nullptr);
}

// Each expected tile is a quarter of the atlas width at its scale, e.g. 160 x 60 gives 40 x 60.
// The expected cell is 60 + 15 = 75 at 96 DPI and 90 + trunc(15 x 1.5) = 112 at 144 DPI.
TEST(ButtonTable, AtlasTilesByScaleLevel) {
  struct TCase {
    float Dpi;
    TPoint Tile;
    int32_t Cell;  // the larger side plus trunc(15 x scale)
  };
  const TCase cases[] = {{96, {40, 60}, 75}, {120, {50, 75}, 93}, {144, {60, 90}, 112}, {192, {80, 120}, 150}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Dpi);
    TControlWindow window(c.Dpi);
    TFrameButtonTable* table = AddTable(window, 3, 2);
    table->SetAllCell(2, 1);
    // Entry 4 equals the tile count: no picture; -1 none either.
    const int32_t map[] = {0, 1, 2, 4, -1, 3};
    table->SetImages(EditorAtlases(), kEditorAtlasColumns, kEditorAtlasRows, map);
    for (int32_t column = 0; column < 3; ++column) {
      TImage* tile = table->GetCellImage(column, 0);
      ASSERT_NE(tile, nullptr);
      EXPECT_EQ(ImageSizeOf(tile), c.Tile);
    }
    EXPECT_EQ(table->GetCellImage(0, 1), nullptr);
    EXPECT_EQ(table->GetCellImage(1, 1), nullptr);
    // The all-cell shows none, whatever its entry.
    EXPECT_EQ(table->GetCellImage(2, 1), nullptr);
    EXPECT_EQ(table->ButtonAt(0)->Width(), c.Cell);
    EXPECT_EQ(table->Width(), table->GetWidth());
  }
}

// Tile n is expected at x offset n x 40 in the 96-DPI atlas, full height. Every 7th row and 3rd
// column is sampled.
TEST(ButtonTable, TilesAreCutRowByRowFromTheAtlas) {
  TControlWindow window;
  TFrameButtonTable* table = AddTable(window, 2, 1);
  TImage* atlas = EditorAtlases().front().Get();
  const int32_t map[] = {1, 3};
  table->SetImages(EditorAtlases(), kEditorAtlasColumns, kEditorAtlasRows, map);
  TDirectBitmap* source = atlas->DirectBitmap();
  for (int32_t column = 0; column < 2; ++column) {
    TDirectBitmap* tile = table->GetCellImage(column, 0)->DirectBitmap();
    const int32_t left = map[column] * 40;
    for (int32_t y = 0; y < 60; y += 7)
      for (int32_t x = 0; x < 40; x += 3)
        ASSERT_EQ(FColorAToColor(tile->Row32(y)[x]), FColorAToColor(source->Row32(y)[left + x])) << x << "," << y;
  }
  // A second picture replaces the first one in the caption.
  TImage* glyph = EffectPicture(TEmbeddedPictureSet::EditorGlyphPictures, 0);
  TImage* pictures[] = {glyph};
  // The caption still has one child, so the new image replaces the atlas tile rather than being
  // added beside it.
  table->SetCellImages(pictures);
  EXPECT_EQ(table->GetCellImage(0, 0), glyph);
  EXPECT_EQ(table->ButtonAt(0)->GetCaption()->ChildCount(), 1);
}

// Items stack from top 0 with a 10-pixel gap after each. The list height counts three item heights
// plus three gaps, a trailing gap included.
TEST(CheckList, ItemsStackAndReportThroughTheList) {
  TControlWindow window;
  TFrameCheckList* list = AddList(window);
  auto log = MakeRef<TChangeLog>();
  log->Follow(list);
  TFrameCheckBox* first = list->AddCheckBox(NameOf("first"));
  TFrameCheckBox* second = list->AddCheckBox(NameOf("second"));
  TFrameRadioButton* radio = list->AddRadioButton(NameOf("radio"));
  ASSERT_TRUE(first && second && radio);
  ASSERT_EQ(list->Count(), 3);
  EXPECT_EQ(first->GetBounds().Top, 0);
  EXPECT_EQ(second->GetBounds().Top, first->GetBounds().Bottom + 10);
  EXPECT_EQ(radio->GetBounds().Top, second->GetBounds().Bottom + 10);
  EXPECT_EQ(radio->GetBounds().Left, 0);
  EXPECT_EQ(list->GetHeight(), 3 * (10 + first->GetHeight()));
  // The probe is gone again.
  EXPECT_EQ(list->ChildCount(), 3);

  // Programmatic checks and caption changes fire no change event; only the toggle below does, and
  // its data is the list.
  list->SetChecked(1, true);
  list->SetChecked(2, true);
  list->SetCaption(0, u"Shadow");
  EXPECT_EQ(log->Count(), 0);
  EXPECT_TRUE(list->IsChecked(1));
  EXPECT_TRUE(list->IsChecked(2));
  EXPECT_FALSE(list->IsChecked(0));
  // An index past the last item answers unchecked.
  EXPECT_FALSE(list->IsChecked(7));
  EXPECT_EQ(Utf8Of(list->GetCaption(0)), "Shadow");
  EXPECT_EQ(list->GetWidth(), first->GetWidth());

  // A user's click on an item.
  first->Toggle();
  ASSERT_EQ(log->Count(), 1);
  EXPECT_EQ(log->Data[0], list);
  EXPECT_TRUE(list->IsChecked(0));
}

// The key match ignores case ("ROW" finds "row"). The value ends at the next colon, so "name:a:b"
// gives "a". A missing key and an empty value both give an empty string.
TEST(EffectTexts, ColonValuesAndIdTypeKeys) {
  TCommaList items;
  items.Split(TByteString::FromText(u"col:3;row:3;name:a:b;empty:"), ';');
  EXPECT_EQ(Utf8Of(LookupColonValue(items, u"ROW")), "3");
  EXPECT_EQ(Utf8Of(LookupColonValue(items, u"name")), "a");
  EXPECT_EQ(Utf8Of(LookupColonValue(items, u"missing")), "");
  EXPECT_EQ(Utf8Of(LookupColonValue(items, u"empty")), "");
  // The key is joined as id, type and the extra items, separated by ';'.
  EXPECT_EQ(MakeIdTypeKey(TByteString::FromText(u"7"), TByteString::FromText(u"fade"),
                          TByteString::FromText(u"col:3"))
                .ToText(),
            u"id:7;type:fade;col:3");
}

}  // namespace
}  // namespace tamrel
