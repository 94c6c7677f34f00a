// A window rendered headless to pixels: a coloured panel with a caption
// drawn through an image text element in the pinned font.
#include <gtest/gtest.h>

#include "tests/fakeplatform/FakePlatform.h"
#include "tests/fakeplatform/SoftwareDrawer.h"
#include "text/TextInit.h"
#include "ui/drawform/kxDrawFrameForm.h"

namespace tamrel {
namespace {

constexpr TColor kPanel = 0xFF3060C0u;

// A panel that fills its rectangle and writes its caption at (4, 4).
class TCaptionPanel : public TFrameHandler {
public:
  TCaptionPanel(TRect bounds, UString caption) : Bounds(bounds), Caption(std::move(caption)) {}
  void GetPaintRect(TRect& rect) override { ExtendRect(rect, Bounds); }
  void Paint(TDrawSurface* surface) override {
    surface->FillRect({Bounds.Left, Bounds.Top}, {Bounds.Right, Bounds.Bottom}, kPanel);
    TFontParams font;
    font.Name = u"Arial";
    font.Size = 14;
    font.Colors = {TFColor{255, 255, 255}, kFColorBlack, 1};
    TRef<TTextElement> text =
        TDrawFrame::CreateTextElement(Frame(), Caption, 1, static_cast<int32_t>(Caption.size()), font, 0);
    ASSERT_NE(text, nullptr);
    TextSize = text->GetTextSize();
    surface->DrawTextElement(text.Get(), {4, 4}, {4, 4}, {Bounds.Right, Bounds.Bottom});
  }
  TRect Bounds;
  UString Caption;
  TTextSize TextSize{};
};

class DrawFramePixelsTest : public ::testing::Test {
protected:
  void SetUp() override { InitializeText(); }
  void TearDown() override {
    FinalizeText();
    ReleasePendingHandlers();
  }
  TFakePlatform platform;
  TSoftwareSurfaces surfaces;
};

TEST_F(DrawFramePixelsTest, APanelWithACaptionRendersToItsColours) {
  auto form = MakeRef<TDrawFrameForm>(kDrawerAny);
  form->SetColor(0xFFFFFF);
  form->Show();
  auto panel = MakeRef<TCaptionPanel>(TRect{0, 0, 200, 40}, u"Hello");
  panel->SetFrame(TDrawFrame::InsertChildFrameAfter(form->RootFrame(), nullptr));
  TDrawFrame::SetPosition(panel->Frame(), 20, 30);
  form->BeginDispatch();
  form->EndDispatch();
  TSoftwareDrawer* drawer = TSoftwareDrawer::Of(form.Get());
  ASSERT_NE(drawer, nullptr);
  // The window background around the panel, the panel beside the caption.
  EXPECT_EQ(drawer->Pixel(10, 10) & 0xFFFFFFu, 0xFFFFFFu);
  EXPECT_EQ(drawer->Pixel(20, 30), kPanel);
  EXPECT_EQ(drawer->Pixel(219, 69), kPanel);
  EXPECT_EQ(drawer->Pixel(220, 70) & 0xFFFFFFu, 0xFFFFFFu);
  EXPECT_GT(panel->TextSize.Advance, 20);
  // White ink inside the caption's box, none outside it.
  int32_t ink = 0;
  for (int32_t y = 30; y < 70; ++y)
    for (int32_t x = 20; x < 220; ++x) {
      const TColor p = drawer->Pixel(x, y);
      if (ColorRed(p) > 200 && ColorGreen(p) > 200 && ColorBlue(p) > 200) {
        ++ink;
        EXPECT_LT(x, 24 + panel->TextSize.Advance + 2) << x << "," << y;
        EXPECT_GE(x, 22) << x << "," << y;
      }
    }
  EXPECT_GT(ink, 20);
  panel = nullptr;
}

}  // namespace
}  // namespace tamrel
