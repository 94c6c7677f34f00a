/*
 * Tests the panel and image controls from kxCommFrameControls. Each test builds a TControlWindow
 * from the shared kit, records paint calls on a TRecordingDrawSurface and reads events from a
 * TEventLogger's lines. The panel tests cover transparent and coloured painting, how colour
 * changes reach child fonts and text colours, text alignment, hit modes and child clipping. The
 * image tests cover sizing modes, the half-alpha disabled copy, alpha-weighted hit testing, scaled
 * and degenerate placements, reference counts of owned pictures and DPI scaling.
 */
#include "ui/controls/kxCommFrameControls.h"

#include <gtest/gtest.h>

#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/fakeplatform/RecordingDrawSurface.h"
#include "tests/ui/controls/ControlTestKit.h"

namespace tamrel {
namespace {

// A panel child that counts how often its font was re-evaluated.
class TFontWatcher : public TGroupControl {
public:
  using TGroupControl::TGroupControl;
  // Counts every ParentStyleChanged call and leaves cont as passed, so the tests can tell a font
  // re-evaluation from a plain repaint.
  void ParentStyleChanged(bool& /*cont*/) override { ++Reevaluated; }
  int32_t Reevaluated = 0;
};

// Adopt takes over the reference that new returns, so the caller needs no extra release.
TRef<TRecordingDrawSurface> Surface(int32_t w = 64, int32_t h = 64) {
  return TRef<TRecordingDrawSurface>::Adopt(new TRecordingDrawSurface(w, h));
}

// A w x h picture of one colour (alpha included).
TRef<TImage> Picture(int32_t w, int32_t h, TColor color) { return FilledImage(w, h, color); }

// A panel with no colour records no draw calls and has an empty paint rect, yet its default hit
// mode still takes the point. Once coloured, a single FillRect paints it in that colour.
TEST(FramePanelTest, TransparentPanelPaintsNothingButTakesTheMouse) {
  TControlWindow window;
  auto* panel = window.Add<TFramePanel>(window.Root.Get(), "panel", false, {0, 0, 30, 20});
  auto surface = Surface();
  panel->Paint(surface.Get());
  EXPECT_TRUE(surface->Calls.empty());
  TRect paint = kZeroRect;
  panel->GetPaintRect(paint);
  EXPECT_TRUE(IsRectEmpty(paint));
  EXPECT_EQ(panel->HitMode, kPanelHitRect);
  EXPECT_TRUE(panel->ContainsPoint(5, 5));
  panel->HitMode = kPanelHitNever;
  EXPECT_FALSE(panel->ContainsPoint(5, 5));
  EXPECT_TRUE(panel->IsMouseTransparent());

  panel->SetColor(0xFF00FF00u);
  panel->Paint(surface.Get());
  EXPECT_EQ(surface->CallsOf("FillRect").size(), 1u);
  EXPECT_EQ(surface->Pixel(3, 3), 0xFF00FF00u);
}

TEST(FramePanelTest, BecomingOpaqueReevaluatesChildFontsRecolouringOnlyRepaints) {
  TControlWindow window;
  auto* panel = window.Add<TFramePanel>(window.Root.Get(), "panel", false, {0, 0, 30, 20});
  auto* child = window.Add<TFontWatcher>(panel, "child");
  // Brings the device's frames up to date over the whole 400 x 300 root before the colour changes
  // are watched.
  window.Device->UpdateFrames(window.Root->Frame(), {0, 0}, {0, 0, 400, 300});
  // Going from transparent to opaque is the one change that re-evaluates the child. The count
  // becomes 1 and stays there through the recolour and the return to 0.
  panel->SetColor(0xFF202020u);
  EXPECT_EQ(child->Reevaluated, 1);
  panel->SetColor(0xFF404040u);
  EXPECT_EQ(child->Reevaluated, 1);
  EXPECT_EQ(panel->Color(), 0xFF404040u);
  // Back to transparent: only a repaint.
  panel->SetColor(0);
  EXPECT_EQ(child->Reevaluated, 1);
  // With a background picture the colour is left alone.
  panel->SetBackgroundImage(Picture(4, 4, 0xFF0000FFu).Detach(), true);
  panel->SetColor(0xFF00FF00u);
  // The colour reads 0 because the earlier SetColor(0) still stands; with the picture set,
  // 0xFF00FF00 is not taken.
  EXPECT_EQ(panel->Color(), 0u);
  auto surface = Surface();
  panel->Paint(surface.Get());
  // With a background picture, painting tiles that picture once.
  EXPECT_EQ(surface->CallsOf("DrawTiled").size(), 1u);
}

TEST(FramePanelTest, PanelColourBecomesTheTextBackground) {
  TControlWindow window;
  auto* panel = window.Add<TFramePanel>(window.Root.Get(), "panel", false, {0, 0, 100, 20});
  window.Root->Styles->DefaultFont.Colors.Flag = 0;  // asks for a background
  panel->SetColor(0xFF123456u);
  TFontParams seen;
  panel->GetFontParams(seen);
  // Color2 carries the panel colour without its alpha: 0xFF123456 compares equal to 0x123456.
  EXPECT_TRUE(SameFColor(seen.Colors.Color2, 0x123456u));
  // While disabled the text takes the disabled colour of the styles.
  panel->SetEnabled(false);
  panel->GetFontParams(seen);
  const TColor disabled = window.Root->Styles->GetState(u"default", u"disabled")->TextColor();
  EXPECT_TRUE(SameFColor(seen.Colors.Color1, disabled));
  // A transparent background font is left alone.
  window.Root->Styles->DefaultFont.Colors.Flag = 1;
  window.Root->Styles->DefaultFont.Colors.Color2 = ColorToFColor(0x010203u);
  panel->GetFontParams(seen);
  EXPECT_TRUE(SameFColor(seen.Colors.Color2, 0x010203u));
}

TEST(FramePanelTest, TextIsLaidOutByAlignment) {
  TControlWindow window;
  auto* panel = window.Add<TFramePanel>(window.Root.Get(), "panel", false, {0, 0, 100, 30});
  panel->SetText(u"abc");
  ASSERT_NE(panel->TextElement(), nullptr);
  const int32_t width = panel->TextElement()->GetTextWidth();
  const auto size = panel->TextElement()->GetFontSize();
  // Centred by default. For text width w in a 100 x 30 panel, X is (100 - w) / 2 and Y is (30 -
  // Height) / 2, and Baseline adds the ascent to Y.
  EXPECT_EQ(panel->TextPos().X, (100 - width) / 2);
  EXPECT_EQ(panel->TextPos().Y, (30 - size.Height) / 2);
  EXPECT_EQ(panel->Baseline, panel->TextPos().Y + size.Ascent);
  // GetWidth measures the text, not the 100-pixel bounds.
  EXPECT_EQ(panel->GetWidth(), width);
  panel->SetTextAlign(kPanelTextRight);
  EXPECT_EQ(panel->TextPos().X, 100 - width);
  panel->SetTextAlign(kPanelTextLeft);
  EXPECT_EQ(panel->TextPos().X, 0);
  // At width 2 the text is wider than the panel, so right alignment gives 2 - w, which is below 0,
  // and X is held at 0.
  panel->SetSize(2, 30);
  panel->SetTextAlign(kPanelTextRight);
  EXPECT_EQ(panel->TextPos().X, 0);
  auto surface = Surface();
  panel->Paint(surface.Get());
  EXPECT_EQ(surface->CallsOf("DrawTextElement").size(), 1u);
  // Clearing the text drops the element, and GetWidth falls back to the panel's own width of 2.
  panel->SetText(u"");
  EXPECT_EQ(panel->TextElement(), nullptr);
  EXPECT_EQ(panel->GetWidth(), 2);
}

TEST(FramePanelTest, HitModeTwoClicksOnALeftPress) {
  TControlWindow window;
  auto* panel = window.Add<TFramePanel>(window.Root.Get(), "panel", false, {0, 0, 30, 20});
  TLines log;
  auto logger = MakeRef<TEventLogger>(&log);
  logger->Follow(panel, {kCtlClick, kCtlMouseEvent});
  auto mouse = MakeRef<kxDrawFrameUtils::TMouseData>();
  mouse->Kind = kxDrawFrameUtils::kMouseDown;
  mouse->Button = kMouseButtonLeft;
  panel->MouseEvent(mouse.Get());
  panel->HitMode = kPanelHitClick;
  panel->MouseEvent(mouse.Get());
  mouse->Button = kMouseButtonRight;
  panel->MouseEvent(mouse.Get());
  // Read in order, 11 is the mouse event and 13 the click, since the caption tests follow
  // kCtlClick alone and log 13. The default hit mode gives only 11. Under kPanelHitClick a left
  // press fires 13 before 11, and a right press gives only 11.
  EXPECT_EQ(log, (TLines{"panel: 11", "panel: 13", "panel: 11", "panel: 11"}));
}

TEST(FramePanelTest, ClippingFollowsTheSize) {
  TControlWindow window;
  auto* panel = window.Add<TFramePanel>(window.Root.Get(), "panel", false, {0, 0, 30, 20});
  // Clipping sets a clip rect equal to the panel's size, and SetSize keeps it matched: 30 x 20,
  // then 40 x 25.
  panel->SetClipChildren(true);
  EXPECT_TRUE(TDrawFrame::IsClipped(panel->Frame()));
  EXPECT_EQ(RectText(panel->Frame()->ClipRect()), "0,0,30,20");
  panel->SetSize(40, 25);
  EXPECT_EQ(RectText(panel->Frame()->ClipRect()), "0,0,40,25");
  panel->SetClipChildren(false);
  EXPECT_FALSE(TDrawFrame::IsClipped(panel->Frame()));
}

TEST(FrameImageTest, SetImageSizeModes) {
  TControlWindow window;
  auto* view = window.Add<TFrameImage>(window.Root.Get(), "view", false, {0, 0, 50, 50});
  // A null image with kImageSizeToImage sizes the view to 0 x 0.
  view->SetImage(nullptr, false, kImageSizeToImage);
  EXPECT_EQ(view->Width(), 0);
  EXPECT_EQ(view->Height(), 0);
  auto picture = Picture(7, 5, 0xFF0000FFu);
  view->SetImage(picture.Get(), false, kImageSizeToImage);
  EXPECT_EQ(view->Width(), 7);
  EXPECT_EQ(view->Height(), 5);
  view->SetSize(20, 20);
  auto other = Picture(3, 3, 0xFF00FF00u);
  // kImageKeepSize leaves the 20 x 20 bounds, and only the image rect takes the picture's 3 x 3.
  view->SetImage(other.Get(), false, kImageKeepSize);
  EXPECT_EQ(view->Width(), 20);
  EXPECT_EQ(RectText(view->ImageRect()), "0,0,3,3");
  // Owned images go with the control.
  view->SetImage(Picture(2, 2, 0xFFFFFFFFu).Detach(), true, kImageKeepPlacement);
  EXPECT_EQ(view->Width(), 20);
  // Makes a view under the root sized to the picture, so it is 7 wide.
  auto* shown = NewFrameImageShowing(window.Root.Get(), picture.Get(), false);
  EXPECT_EQ(shown->Width(), 7);
  EXPECT_EQ(shown->Parent(), window.Root.Get());
  // Drops this code's reference; as with Add, the root's child list keeps the view.
  TRefObject::DropReference(shown);
}

TEST(FrameImageTest, DisabledCopyIsHalfAlphaAndRebuiltOnlyForANewImage) {
  TControlWindow window;
  auto* view = window.Add<TFrameImage>(window.Root.Get(), "view", false, {0, 0, 4, 4});
  // Alpha 0xC8 is 200, so the half-alpha copy has 100.
  auto picture = Picture(4, 4, 0xC8FF0000u);
  view->SetImage(picture.Get(), false, kImageKeepSize);
  // No copy exists until the view paints while disabled.
  EXPECT_EQ(view->DisabledImage(), nullptr);
  view->SetEnabled(false);
  auto surface = Surface();
  view->Paint(surface.Get());
  ASSERT_NE(view->DisabledImage(), nullptr);
  TImage* copy = view->DisabledImage();
  // Held, so that a new copy cannot reuse the old one's address.
  TRef<TImage> keptCopy = TRef<TImage>::Share(copy);
  ASSERT_EQ(surface->Images.size(), 1u);
  EXPECT_EQ(surface->Images[0], copy);
  EXPECT_EQ(ColorAlpha(PixelOf(copy, 1, 1)), 100);
  view->Paint(surface.Get());
  view->SetImage(picture.Get(), false, kImageKeepPlacement);
  // Setting the same picture again keeps the existing copy.
  EXPECT_EQ(view->DisabledImage(), copy);
  auto other = Picture(4, 4, 0xFFFF0000u);
  view->SetImage(other.Get(), false, kImageKeepPlacement);
  ASSERT_NE(view->DisabledImage(), nullptr);
  EXPECT_NE(view->DisabledImage(), copy);
  // The new picture's alpha of 255 halves to 127.
  EXPECT_EQ(ColorAlpha(PixelOf(view->DisabledImage(), 0, 0)), 127);
  // DisabledLook 1 draws the picture itself.
  view->DisabledLook = 1;
  auto plain = Surface();
  view->Paint(plain.Get());
  EXPECT_EQ(plain->Images[0], other.Get());
}

TEST(FrameImageTest, HitAlphaWeighsPixelAlphaByOpacity) {
  TControlWindow window;
  auto* view = window.Add<TFrameImage>(window.Root.Get(), "view", false, {0, 0, 4, 4});
  auto picture = Picture(4, 4, 0xC8FF0000u);  // alpha 200
  view->SetImage(picture.Get(), false, kImageKeepSize);
  EXPECT_FALSE(view->ContainsPoint(1, 1));  // 256: never
  // HitAlpha is the weighted alpha a pixel must reach to hit: 0 and 128 both accept the alpha-200
  // pixel.
  view->HitAlpha = 0;
  EXPECT_TRUE(view->ContainsPoint(1, 1));
  view->HitAlpha = 128;
  EXPECT_TRUE(view->ContainsPoint(1, 1));
  view->SetOpacity(0.5f);
  EXPECT_FALSE(view->ContainsPoint(1, 1));  // 100 < 128
  view->SetOpacity(1.0f);
  EXPECT_TRUE(view->ContainsPoint(1, 1));
  EXPECT_FALSE(view->ContainsPoint(9, 1));  // outside the picture: alpha 0
  view->SetOpacity(0.5f);
  view->SetBackColor(0x80000000u);
  EXPECT_TRUE(view->ContainsPoint(1, 1));  // the back colour is solid enough
}

TEST(FrameImageTest, PlacementAndDegenerateTransforms) {
  TControlWindow window;
  auto* view = window.Add<TFrameImage>(window.Root.Get(), "view", false, {0, 0, 40, 40});
  auto picture = Picture(10, 10, 0xFF0000FFu);
  view->SetImage(picture.Get(), false, kImageKeepSize);
  // Scale 2 aligned at 0.5, 0.5 turns the 10 x 10 picture into 20 x 20 in the middle of 40 x 40,
  // giving 10,10 to 30,30.
  view->SetScaleAligned(2, 0.5f, 0.5f);
  EXPECT_TRUE(view->Transformed());
  EXPECT_EQ(RectText(view->ImageRect()), "10,10,30,30");
  EXPECT_TRUE(view->HasVisibleImage());
  // With HitAlpha 1, only points on the drawn picture hit: (12, 12) lies on it, and (5, 5) lies in
  // the empty margin.
  view->HitAlpha = 1;
  EXPECT_TRUE(view->ContainsPoint(12, 12));
  EXPECT_FALSE(view->ContainsPoint(5, 5));

  // These draw parameters leave no visible image: the image rect is empty and Paint draws no
  // image.
  view->SetDrawParams({0, 0}, {0, 0}, {1, 1}, {2, 2});
  EXPECT_FALSE(view->HasVisibleImage());
  EXPECT_TRUE(IsRectEmpty(view->ImageRect()));
  auto surface = Surface();
  view->Paint(surface.Get());
  EXPECT_TRUE(surface->Images.empty());

  view->ResetPlacement();
  // An origin of (3, 4) on its own counts as a transform and shifts the rect to 3,4,13,14; an
  // anchor at the same point cancels it.
  view->SetOrigin({3, 4});
  EXPECT_TRUE(view->Transformed());
  EXPECT_EQ(RectText(view->ImageRect()), "3,4,13,14");
  view->SetAnchor({3, 4});
  EXPECT_FALSE(view->Transformed());
  view->Paint(surface.Get());
  // Untransformed, the picture goes through one DrawImage.
  EXPECT_EQ(surface->CallsOf("DrawImage").size(), 1u);
}

TEST(FrameImageTest, TheSamePictureAgainKeepsOneReference) {
  TControlWindow window;
  auto* view = window.Add<TFrameImage>(window.Root.Get(), "view");
  auto picture = Picture(2, 2, 0xFF0000FFu);
  // The view takes the detached extra reference, making 2. Given the same picture again as owned,
  // it releases the duplicate, so the count stays 2.
  view->SetImage(TRef<TImage>(picture).Detach(), true, kImageKeepPlacement);
  EXPECT_EQ(picture->RefCount(), 2);
  view->SetImage(TRef<TImage>(picture).Detach(), true, kImageKeepPlacement);
  EXPECT_EQ(picture->RefCount(), 2);
  // Switching to not owned releases the view's reference and leaves only the local one.
  view->SetImage(picture.Get(), false, kImageKeepPlacement);
  EXPECT_EQ(picture->RefCount(), 1);
  view->SetImage(nullptr, false, kImageKeepPlacement);
  EXPECT_EQ(picture->RefCount(), 1);
}

TEST(FrameImageTest, AutoSizeFollowsTheWindowScale) {
  TControlWindow window(144);
  auto* view = window.Add<TFrameImage>(window.Root.Get(), "view");
  auto picture = Picture(5, 3, 0xFF0000FFu);
  view->SetImage(picture.Get(), false, kImageSizeToImage);
  // At 144 DPI the scale is 1.5, so 5 x 3 becomes 7.5 x 4.5, rounded up to 8 x 5, and the view
  // counts as transformed.
  view->AutoSizeToScale(false);
  EXPECT_EQ(view->Width(), 8);   // 7.5 rounded up
  EXPECT_EQ(view->Height(), 5);  // 4.5 rounded up
  EXPECT_TRUE(view->Transformed());
  // With no image, the auto size comes to 0.
  view->SetImage(nullptr, false, kImageKeepPlacement);
  view->AutoSizeToScale(false);
  EXPECT_EQ(view->Width(), 0);
}

}  // namespace
}  // namespace tamrel
