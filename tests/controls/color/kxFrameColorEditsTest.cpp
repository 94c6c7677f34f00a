// The numeric colour edits on the fake platform: one component row with its
// spin edit and slider, and the panel that keeps six rows, the hex text and
// the alpha consistent with one colour.
#include "controls/color/kxFrameColorEdits.h"

#include <gtest/gtest.h>

#include "controls/edit/kxFloatEditHelper.h"
#include "controls/edit/kxFrameEdit.h"
#include "controls/edit/kxFrameSpinEditHelper.h"
#include "controls/media/kxFrameMediaControls.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/fakeplatform/FakePlatform.h"
#include "ui/controls/kxFrameCaption.h"

namespace tamrel {
namespace {

// Counts only kCtlChanged events and ignores every other event id.
class TChangeCounter : public TEventHandler {
public:
  void HandleEvent(TRefObject*, int32_t eventId, TRefObject*) override {
    if (eventId == kCtlChanged) ++Changes;
  }
  int32_t Changes = 0;
};

// Row indices into the panel: the three RGB rows come first, then hue, saturation and brightness.
enum { kR, kG, kB, kH, kS, kV };

// Puts the panel at 300 x 400 in a 600 x 500 root, with a separate control far from it. Taking
// focus on that control stands for the user leaving an edit. The counter sees every kCtlChanged
// the panel raises.
struct TPanelFixture {
  TFakePlatform Platform;
  TControlWindow Window{96};
  TFrameColorPanel_Edits* Panel = nullptr;
  TFrameControl* Other = nullptr;
  TRef<TChangeCounter> Counter = MakeRef<TChangeCounter>();

  TPanelFixture() {
    Window.Root->SetSize(600, 500);
    Panel = new TFrameColorPanel_Edits(Window.Root->NewChildFrame());
    TRefObject::DropReference(Panel);
    Panel->SetBoundsRect({0, 0, 300, 400});
    Other = Window.Add(Window.Root.Get(), "other", true, {500, 450, 520, 470});
    TFrameControl::GetEvents(Panel)->Subscribe(kCtlChanged, Counter.Get());
  }
  std::string RowText(int32_t row) const { return Utf8Of(Panel->Row(row)->Edit()->GetText()); }
  std::string Hex() const { return Utf8Of(Panel->HexEdit()->GetText()); }
  // The user typing a whole new text into an edit.
  void Enter(TFrameEdit* edit, const UString& text) {
    edit->Text()->TakeFocus();
    edit->SetText(text);
  }
};

TEST(ColorComponentEdit, TheSliderAndTheEditFollowEachOther) {
  TPanelFixture f;
  auto* row = new TColorComponentEdit(f.Window.Root->NewChildFrame());
  TRefObject::DropReference(row);
  row->SetCaption(u"S:");
  // The bounds are passed high first, yet the spin reports 0..100, so the order of the two
  // arguments does not matter.
  row->SetRange(100, 0);
  row->SetBoundsRect({0, 420, 300, 420 + row->GetHeight()});
  auto counter = MakeRef<TChangeCounter>();
  TFrameControl::GetEvents(row)->Subscribe(kCtlChanged, counter.Get());
  TSpinEditHelper* spin = row->Spin();
  EXPECT_EQ(spin->Minimum, 0);
  EXPECT_EQ(spin->Maximum, 100);
  EXPECT_TRUE(spin->Live);
  EXPECT_EQ(row->Edit()->ButtonKind(), kEditButtonsSpin);
  // A new row holds 255 behind an empty edit sized for "360 ".
  EXPECT_EQ(row->GetValue(), 255);
  EXPECT_EQ(Utf8Of(row->Edit()->GetText()), "");

  // Setting fires nothing.
  row->SetValue(24.6);
  EXPECT_EQ(Utf8Of(row->Edit()->GetText()), "25");
  EXPECT_FLOAT_EQ(row->Slider()->Position(), 0.246f);
  EXPECT_EQ(counter->Changes, 0);

  // The slider's middle of 0..100 is 50.
  row->Slider()->SetPosition(true, 0.5f);
  EXPECT_EQ(Utf8Of(row->Edit()->GetText()), "50");
  EXPECT_EQ(row->GetValue(), 50);
  EXPECT_EQ(counter->Changes, 1);

  // Typing moves the slider.
  row->Edit()->Text()->TakeFocus();
  row->Edit()->SetText(u"75");
  EXPECT_EQ(row->GetValue(), 75);
  EXPECT_FLOAT_EQ(row->Slider()->Position(), 0.75f);
  EXPECT_EQ(counter->Changes, 2);

  // Equal bounds put the slider at its end.
  row->SetRange(5, 5);
  row->SetValue(5);
  EXPECT_FLOAT_EQ(row->Slider()->Position(), 1.0f);
}

TEST(ColorComponentEdit, LayoutPlacesCaptionEditAndSlider) {
  TPanelFixture f;
  TColorComponentEdit* row = f.Panel->Row(kR);
  // A caption width of 0 lets the caption keep its own width. The edit then starts 10 pixels after
  // it, and the slider starts 10 pixels after the edit and fills the rest of the row.
  row->SetCaptionWidth(0);
  const int32_t captionWidth = row->Caption()->GetWidth();
  ASSERT_GT(captionWidth, 0);
  // Without a column width: the caption's width and the 10-pixel margin.
  EXPECT_EQ(row->Edit()->GetPosition().X, captionWidth + 10);
  EXPECT_EQ(row->Caption()->GetBounds().Right, captionWidth);
  EXPECT_EQ(row->Slider()->GetPosition().X, row->Edit()->GetBounds().Right + 10);
  EXPECT_EQ(row->Slider()->GetBounds().Right, row->Width());
  // A fixed caption column puts the edit exactly at that column, with no 10-pixel gap. The slider
  // follows at 40 + 60 + 10 = 110.
  row->SetCaptionWidth(40);
  EXPECT_EQ(row->Edit()->GetPosition().X, 40);
  row->SetEditSize(60, 24);
  EXPECT_EQ(row->Edit()->Width(), 60);
  EXPECT_EQ(row->GetHeight(), row->Edit()->Height());
  EXPECT_EQ(row->Slider()->GetPosition().X, 110);
}

TEST(ColorPanelEdits, StartsBlackWithTheAlphaEditDisabled) {
  TPanelFixture f;
  EXPECT_EQ(f.Panel->GetColor(), 0u);
  EXPECT_EQ(f.Hex(), "000000");
  EXPECT_EQ(f.RowText(kR), "0");
  // Greys carry no hue, so the hue row shows -1.
  EXPECT_EQ(f.RowText(kH), "-1");  // black is a grey
  EXPECT_EQ(f.Panel->Row(kH)->Name().ToAnsi(), "edit_hue");
  EXPECT_EQ(f.Panel->Row(kH)->Spin()->Maximum, 360);
  EXPECT_EQ(f.Panel->Row(kS)->Spin()->Maximum, 100);
  ASSERT_NE(f.Panel->AlphaEdit(), nullptr);
  EXPECT_FALSE(f.Panel->IsAlphaEnabled());
  EXPECT_FALSE(f.Panel->AlphaCaption()->IsEnabled());
  EXPECT_EQ(f.Panel->GetAlpha(), 255);
  EXPECT_EQ(f.Panel->HexEdit()->ButtonKind(), kEditButtonsNone);
  EXPECT_EQ(f.Counter->Changes, 0);
}

// Red 128 alone is hue 0, saturation 100 and brightness 128 / 255, shown as 50. The hex and all
// six rows update for the price of one event.
TEST(ColorPanelEdits, TypingRedUpdatesHexAndHSBWithOneEvent) {
  TPanelFixture f;
  f.Enter(f.Panel->Row(kR)->Edit(), u"128");
  EXPECT_EQ(f.Hex(), "800000");
  EXPECT_EQ(f.RowText(kH), "0");
  EXPECT_EQ(f.RowText(kS), "100");
  EXPECT_EQ(f.RowText(kV), "50");
  EXPECT_EQ(f.Panel->GetColor(), 0x800000u);
  EXPECT_EQ(f.Counter->Changes, 1);
  // Leaving the field changes nothing more.
  f.Other->TakeFocus();
  EXPECT_EQ(f.Counter->Changes, 1);

  // A hue typed in turns the colour, red stays as strong.
  f.Enter(f.Panel->Row(kH)->Edit(), u"240");
  EXPECT_EQ(f.Hex(), "000080");
  EXPECT_EQ(f.RowText(kR), "0");
  EXPECT_EQ(f.RowText(kB), "128");
  EXPECT_EQ(f.Counter->Changes, 2);
}

TEST(ColorPanelEdits, TheHexTextSetsTheColourAndABadOneIsPutBack) {
  TPanelFixture f;
  f.Enter(f.Panel->HexEdit(), u"00ff80");
  EXPECT_EQ(f.Panel->GetColor(), 0x00FF80u);
  EXPECT_EQ(f.RowText(kG), "255");
  EXPECT_EQ(f.RowText(kB), "128");
  EXPECT_EQ(f.Counter->Changes, 1);
  f.Other->TakeFocus();
  // Lower case is a valid spelling: it stays.
  EXPECT_EQ(f.Hex(), "00ff80");

  // An invalid hex text (a non-hex digit here, too few digits below) is ignored while typing.
  // Leaving the edit replaces it with the current colour in upper case.
  f.Enter(f.Panel->HexEdit(), u"12345G");
  // Not a colour: nothing changes until the edit is left.
  EXPECT_EQ(f.Panel->GetColor(), 0x00FF80u);
  EXPECT_EQ(f.Counter->Changes, 1);
  f.Other->TakeFocus();
  EXPECT_EQ(f.Hex(), "00FF80");
  EXPECT_EQ(f.Counter->Changes, 1);

  f.Enter(f.Panel->HexEdit(), u"123");
  f.Other->TakeFocus();
  EXPECT_EQ(f.Hex(), "00FF80");
}

TEST(ColorPanelEdits, SettersReachTheRows) {
  TPanelFixture f;
  // The hex and the rows show only the low 24 bits, so the alpha byte of the colour does not
  // appear. Unlike a row's SetValue, each panel setter raises one event.
  f.Panel->SetRGBColor(0xFF808080u);
  EXPECT_EQ(f.Hex(), "808080");
  EXPECT_EQ(f.RowText(kH), "-1");
  EXPECT_EQ(f.RowText(kS), "0");
  EXPECT_EQ(f.RowText(kV), "50");
  EXPECT_EQ(f.RowText(kG), "128");
  EXPECT_EQ(f.Counter->Changes, 1);

  // Hue is in degrees, while saturation and brightness are fractions 0..1 here, shown as
  // percentages in their rows.
  f.Panel->SetHSB(120, 1, 1);
  EXPECT_EQ(f.Hex(), "00FF00");
  EXPECT_EQ(f.RowText(kH), "120");
  EXPECT_EQ(f.RowText(kR), "0");
  EXPECT_EQ(f.RowText(kG), "255");
  EXPECT_EQ(f.Counter->Changes, 2);
  const THSB hsb = f.Panel->GetHSB();
  EXPECT_EQ(hsb.Hue, 120);
  EXPECT_EQ(hsb.Saturation, 1);
  EXPECT_EQ(hsb.Brightness, 1);
}

TEST(ColorPanelEdits, TheAlphaEditCanBeDraggedAndTyped) {
  TPanelFixture f;
  f.Panel->SetAlphaEnabled(true);
  EXPECT_TRUE(f.Panel->IsAlphaEnabled());
  f.Panel->SetAlpha(128);
  EXPECT_EQ(f.Panel->GetAlpha(), 128);
  // The call returns the drag helper already on the alpha edit, so its settings can be checked.
  // Dragging on the alpha caption changes the value, which is limited to 0..255 and defaults to
  // 255.
  TFloatEditHelper* drag = AttachFloatEditHelper(f.Panel->AlphaEdit(), nullptr, 0, 0, false);
  ASSERT_NE(drag, nullptr);
  EXPECT_EQ(drag->Flags(), kFloatLimitDrag | kFloatLimitValue);
  EXPECT_EQ(drag->Maximum(), 255);
  EXPECT_EQ(drag->DefaultValue, 255);
  ASSERT_NE(drag->MouseHook(), nullptr);
  EXPECT_EQ(drag->MouseHook()->Hooked, f.Panel->AlphaCaption());
  const int32_t before = f.Counter->Changes;
  // Typed alpha above 255 is clamped and written back as "255".
  f.Enter(f.Panel->AlphaEdit(), u"300");
  EXPECT_EQ(Utf8Of(f.Panel->AlphaEdit()->GetText()), "255");
  EXPECT_EQ(f.Panel->GetAlpha(), 255);
  EXPECT_GT(f.Counter->Changes, before);
  f.Panel->SetAlphaEnabled(false);
  EXPECT_FALSE(f.Panel->IsAlphaEnabled());
}

TEST(ColorPanelEdits, RowsStackInTwoGroupsAboveTheEdits) {
  TPanelFixture f;
  const int32_t s = f.Panel->RowSpacing();
  EXPECT_EQ(s, 10);
  const int32_t h = f.Panel->Row(kR)->GetHeight();
  ASSERT_GT(h, 0);
  int32_t column = 0;
  for (int32_t i = 0; i < 6; ++i) column = std::max(column, f.Panel->Row(i)->Caption()->GetWidth());
  // Rows start at 5 and are h + s apart. One extra s separates the RGB group from the HSB group.
  const int32_t tops[] = {5, 5 + (h + s), 5 + 2 * (h + s), 5 + 3 * (h + s) + s, 5 + 4 * (h + s) + s,
                          5 + 5 * (h + s) + s};
  for (int32_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const TRect bounds = f.Panel->Row(i)->GetBounds();
    EXPECT_EQ(bounds.Top, tops[i]);
    EXPECT_EQ(bounds.Left, s);
    EXPECT_EQ(bounds.Right - bounds.Left, 300 - 10);
    // All six rows share one caption column, as wide as the widest caption.
    EXPECT_EQ(f.Panel->Row(i)->CaptionWidth(), column);
  }
  // The hex and alpha edits start one spacing below where a seventh row would. The hex edit starts
  // at s + column, in line with the row edits.
  const int32_t editsTop = 5 + 6 * (h + s) + 2 * s;
  const TRect hex = f.Panel->HexEdit()->GetBounds();
  EXPECT_EQ(hex.Top, editsTop);
  EXPECT_EQ(hex.Left, column + s);
  EXPECT_GE(hex.Right - hex.Left, 75);
  const TRect alpha = f.Panel->AlphaEdit()->GetBounds();
  // The alpha caption sits 20 pixels right of the hex edit, with its edit s further on. The
  // panel's size is taken from the alpha edit's right edge and from the taller of the two edits.
  EXPECT_EQ(alpha.Left, hex.Right + 20 + f.Panel->AlphaCaption()->GetWidth() + s);
  EXPECT_EQ(f.Panel->AlphaCaption()->GetBounds().Right, alpha.Left - s);
  EXPECT_EQ(f.Panel->GetWidth(), alpha.Right);
  EXPECT_EQ(f.Panel->GetHeight(), editsTop + std::max(hex.Bottom - hex.Top, alpha.Bottom - alpha.Top));
  // A tighter spacing lays out again.
  f.Panel->SetRowSpacing(7);
  EXPECT_EQ(f.Panel->Row(kG)->GetBounds().Top, 3 + h + 7);
}

}  // namespace
}  // namespace tamrel
