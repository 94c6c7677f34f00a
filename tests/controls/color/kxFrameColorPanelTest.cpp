/*
 * Checks the colour swatch's checker background and its registry links, the colour list's capacity
 * and selection, the keyboard and mouse handling of the sample grid, and the old/new colour panel.
 * AddTo creates each control on a new child frame of its parent, and CheckerAt reads a pixel of a
 * swatch's checker bitmap. The tests follow kCtlChanged reports to check that only user actions
 * announce changes. Mouse points are converted into window coordinates with LocalToForm before
 * they are pressed.
 */
#include "controls/color/kxFrameColorPanel.h"

#include <gtest/gtest.h>

#include "controls/color/kxFrameColorSamplePanel.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "tests/controls/standard/StdControlsTestKit.h"

namespace tamrel {
namespace {

// Arguments after the frame are forwarded by value to T's constructor.
template <class T, class... Args>
T* AddTo(TFrameControl* parent, Args... args) {
  auto* control = new T(parent->NewChildFrame(), args...);
  TRefObject::DropReference(control);
  return control;
}

// Row32(y) selects the row and x the pixel in it.
TFColorA CheckerAt(TFrameColorPanel* swatch, int32_t x, int32_t y) {
  return swatch->Checker()->Image()->DirectBitmap()->Row32(y)[x];
}

bool IsWhite(TFColorA p) { return p.R == 255 && p.G == 255 && p.B == 255; }

TEST(ColorSwatch, CheckerCellFollowsTheSize) {
  TControlWindow window;
  const struct {
    int32_t W, H, Cell;
  } cases[] = {{20, 20, 4}, {24, 30, 8}, {40, 23, 4}};
  for (const auto& c : cases) {
    // The null is cast so the constructor taking a registry pointer is picked.
    auto* swatch = AddTo<TFrameColorPanel>(window.Root.Get(), static_cast<TFrameColorPanelReg*>(nullptr));
    swatch->SetBoundsRect(MakeRect(0, 0, c.W, c.H));
    EXPECT_TRUE(IsWhite(CheckerAt(swatch, 0, 0)));
    EXPECT_TRUE(IsWhite(CheckerAt(swatch, c.Cell - 1, c.Cell - 1)));
    EXPECT_FALSE(IsWhite(CheckerAt(swatch, c.Cell, 0)));
    EXPECT_FALSE(IsWhite(CheckerAt(swatch, 0, c.Cell)));
    // A white first cell, non-white neighbours to the right and below, and a white diagonal cell
    // pin down where the first cell edge falls.
    EXPECT_TRUE(IsWhite(CheckerAt(swatch, c.Cell, c.Cell)));
    EXPECT_EQ(swatch->ColorPanel()->Width(), c.W);
  }
}

TEST(ColorSwatch, RegistryLinksSurviveEitherOrder) {
  TControlWindow window;
  auto registry = TRef<TFrameColorPanelReg>::Adopt(new TFrameColorPanelReg());
  auto* first = AddTo<TFrameColorPanel>(window.Root.Get(), registry.Get());
  auto* second = AddTo<TFrameColorPanel>(window.Root.Get(), registry.Get());
  EXPECT_EQ(registry->Count(), 2);
  first->SetColor(0x80336699u);
  EXPECT_EQ(first->ColorPanel()->Color(), 0x80336699u);
  ReleaseColorChild(first);
  // Releasing one swatch removes only its own link from the registry.
  EXPECT_EQ(registry->Count(), 1);
  TRefObject::Free(registry.Detach());
  // Freeing the registry clears the link of the swatch still attached, and that swatch keeps
  // working alone.
  EXPECT_EQ(second->Registry(), nullptr);
  second->SetColor(0xFF102030u);  // no registry to consult
  EXPECT_EQ(second->GetColor(), 0xFF102030u);
}

TEST(ColorList, CapacityDropsTheOldestAndSelectsTheNewest) {
  TControlWindow window;
  auto* list = AddTo<TFrameColorList>(window.Root.Get());
  list->SetBoundsRect(MakeRect(0, 0, 340, 24));
  EXPECT_EQ(list->GetSelectedColor(), 0u);
  list->SetCapacity(16);
  // Seventeen colours go into room for sixteen.
  for (TColor c = 1; c <= 17; ++c) list->AddColor(0xFF000000u | c);
  EXPECT_EQ(list->SwatchCount(), 16);
  EXPECT_EQ(list->SelectedIndex(), 0);
  EXPECT_EQ(list->GetSelectedColor(), 0xFF000011u);
  // The newest colour is at index 0 and selected; colour 1, the oldest, has been dropped, so index
  // 15 holds 2.
  EXPECT_EQ(list->Swatch(15)->GetColor(), 0xFF000002u);
  // The row fills the inner width: g = 2, w = (340 - 34) / 16.
  EXPECT_EQ(list->Swatch(0)->GetPosition().X, 0);
  EXPECT_EQ(list->Swatch(15)->GetPosition().X + list->Swatch(15)->Width(), 336);
  EXPECT_EQ(list->Swatch(3)->Height(), 20);
  // A click selects its swatch.
  TLines log;
  TEventLogger logger(&log);
  logger.Follow(list, {kCtlChanged});
  TMouseDriver mouse{window};
  const TPoint at = TFrameControl::LocalToForm(list->Swatch(2), 3, 3);
  mouse.Press(at.X, at.Y);
  mouse.Release(at.X, at.Y);
  EXPECT_EQ(list->SelectedIndex(), 2);
  // Index 2 holds 0x0F, since 0x11 is at index 0 and 0x10 at index 1.
  EXPECT_EQ(list->GetSelectedColor(), 0xFF00000Fu);
  EXPECT_EQ(log.size(), 1u);
  list->Clear();
  EXPECT_EQ(list->GetSelectedColor(), 0u);
}

TEST(ColorGrid, CellsKeysAndCaret) {
  TControlWindow window;
  auto* grid = AddTo<TFrameColorSamplePanel>(window.Root.Get());
  grid->SetBoundsRect(MakeRect(0, 0, 270, 190));
  // Index 8 wraps to column 0 of row 1 in the 8-column grid. The cell stores the colour with an
  // opaque alpha, while GetCellColor returns it without.
  grid->SetCellColor(8, 0, 0x123456);
  EXPECT_EQ(grid->GetCellColor(0, 1), 0x123456u);
  EXPECT_EQ(grid->Cell(8)->Color(), 0xFF123456u);
  grid->SetCellColor(0, 6, 0xFFFFFF);  // beyond the grid
  grid->SetCellColor(-1, 0, 0xFFFFFF);
  EXPECT_EQ(grid->GetCellColor(7, 0), 0u);  // no cell there: black
  // Fills 8 x 6 cells with grey level i in every channel, so cell 47 is 0x2F2F2F.
  for (int32_t i = 0; i < 48; ++i) grid->SetCellColor(i % 8, i / 8, 0x010101u * static_cast<TColor>(i));
  TColor color = 1;
  // With no focused cell the call fails and sets the output to 0, overwriting the 1.
  EXPECT_FALSE(grid->GetFocusedColor(color));
  EXPECT_EQ(color, 0u);
  EXPECT_EQ(grid->Caret(), nullptr);
  // Layout: 8 * 33 = 264 wide, centred in 270, spacing / 2 inside.
  EXPECT_EQ(grid->Cell(0)->GetPosition().X, 3 + 5);
  // Cell 9 is column 1, one 33-pixel step to the right.
  EXPECT_EQ(grid->Cell(9)->GetPosition().X, 3 + 5 + 33);

  TLines log;
  TEventLogger logger(&log);
  logger.Follow(grid, {kCtlChanged});
  grid->FocusCell(0);
  ASSERT_EQ(grid->FocusedIndex(), 0);
  ASSERT_TRUE(grid->Caret());
  EXPECT_EQ(grid->Caret()->GetPosition().X, grid->Cell(0)->GetPosition().X);
  const struct {
    uint16_t Key;
    int32_t Index;
  } steps[] = {{kKeyLeft, 0}, {kKeyRight, 1}, {kKeyDown, 9}, {kKeyEnd, 47}, {kKeyUp, 39}, {kKeyHome, 0},
               {kKeyUp, 0}, {kKeyRight, 1}, {kKeyDown, 9}, {kKeyDown, 17}, {kKeyDown, 25}, {kKeyDown, 33},
               {kKeyDown, 41}, {kKeyDown, 47}};
  // Each step checks the index one key gives. Left at 0 and Up on row 0 stay put; Down and Up move
  // by 8; from 41, Down stops at the last cell, 47.
  for (const auto& s : steps) {
    TRef<TKeyboardData> key = KeyRecord(kKeyboardDown, s.Key);
    DeliverKey(window.Root.Get(), key.Get());
    // Every key counts as handled, even one that does not move the focus.
    EXPECT_TRUE(key->Handled);
    EXPECT_EQ(grid->FocusedIndex(), s.Index) << s.Key;
  }
  EXPECT_EQ(grid->Caret()->GetPosition().Y, grid->Cell(47)->GetPosition().Y);
  ASSERT_TRUE(grid->GetFocusedColor(color));
  EXPECT_EQ(color, 0x2F2F2Fu);
  // Moving the focus with keys reports nothing; Space fires once.
  EXPECT_TRUE(log.empty());
  DeliverKey(window.Root.Get(), KeyRecord(kKeyboardDown, kKeySpace).Get());
  EXPECT_EQ(log.size(), 1u);
  // A click focuses the cell and fires.
  TMouseDriver mouse{window};
  const TPoint at = TFrameControl::LocalToForm(grid->Cell(10), 2, 2);
  mouse.Press(at.X, at.Y);
  mouse.Release(at.X, at.Y);
  EXPECT_EQ(grid->FocusedIndex(), 10);
  EXPECT_EQ(log.size(), 2u);
}

TEST(ColorSamples, OldColorClickCopiesOnce) {
  TControlWindow window;
  window.Root->SetSize(400, 300);
  // Both arguments are typed explicitly so the template deduces the constructor's parameter types.
  auto* samples = AddTo<TColorSamplePanel>(window.Root.Get(), TColor{0xFF336699u},
                                           static_cast<TFrameColorPanelReg*>(nullptr));
  samples->SetBoundsRect(MakeRect(0, 0, 300, samples->GetHeight()));
  EXPECT_EQ(samples->GetHeight(), 188);
  EXPECT_EQ(Utf8Of(samples->NewCaption()->Text()), "New color:");
  samples->SetNewColor(0xFF00FF00u);
  TLines log;
  TEventLogger logger(&log);
  logger.Follow(samples, {kCtlChanged});
  TMouseDriver mouse{window};
  const TPoint newAt = TFrameControl::LocalToForm(samples->NewSwatch(), 5, 5);
  mouse.Press(newAt.X, newAt.Y);
  mouse.Release(newAt.X, newAt.Y);
  EXPECT_EQ(samples->GetNewColor(), 0xFF00FF00u);
  // Clicking the new colour neither changes it nor reports.
  EXPECT_TRUE(log.empty());
  const TPoint oldAt = TFrameControl::LocalToForm(samples->OldSwatch(), 5, 5);
  mouse.Press(oldAt.X, oldAt.Y);
  mouse.Release(oldAt.X, oldAt.Y);
  // Clicking the old colour copies it into the new one and reports once.
  EXPECT_EQ(samples->GetNewColor(), 0xFF336699u);
  EXPECT_EQ(log.size(), 1u);
  // Swatches stacked in the bevel, captions left of them.
  EXPECT_EQ(samples->OldSwatch()->GetPosition().Y, samples->NewSwatch()->GetPosition().Y + 80);
  EXPECT_LT(samples->NewCaption()->GetPosition().X + samples->NewCaption()->Width(),
            samples->NewSwatch()->GetPosition().X);
  // Translate reloads the captions' texts.
  samples->Translate();
  EXPECT_EQ(Utf8Of(samples->OldCaption()->Text()), "Old color:");
}

}  // namespace
}  // namespace tamrel
