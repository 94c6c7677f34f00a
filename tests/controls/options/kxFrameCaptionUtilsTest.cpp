#include "controls/options/kxFrameCaptionUtils.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/controls/standard/StdControlsTestKit.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameControlStyles.h"

namespace tamrel {
namespace {

// The test device measures 10 pixels a character: "Link" is 40 wide.

constexpr TFontStyleSet kBold = FontStyleBit(fs_Bold);
constexpr TFontStyleSet kUnderline = FontStyleBit(fs_Underline);

TColor FontColor(const TFrameCaption* caption) {
  const TFColor& c = caption->Font().Colors.Color1;
  return MakeColor(c.R, c.G, c.B, 0xFF);
}

struct TLinkWindow {
  TControlWindow Window;
  TFramePanel* Panel = nullptr;
  TFrameCaption* Caption = nullptr;
  // A panel under the caption.
  TLinkWindow() {
    Panel = Window.Add<TFramePanel>(Window.Root.Get(), "panel", false, {0, 0, 300, 20});
    Caption = Window.Add<TFrameCaption>(Window.Root.Get(), "link", false, {0, 0, 300, 20});
    Caption->SetText(u"Link");
  }
  TColorStyles& Styles() { return *Window.Root->Styles; }
  void MoveTo(int32_t x, int32_t y) { TMouseDriver{Window}.Move(x, y); }
};

TEST(HyperlinkHelper, OneHelperPerCaptionMadeOnFirstUse) {
  TLinkWindow w;
  EXPECT_EQ(GetHyperlinkHelper(nullptr), nullptr);
  THyperlinkHelper* helper = GetHyperlinkHelper(w.Caption);
  EXPECT_EQ(GetHyperlinkHelper(w.Caption), helper);
  EXPECT_EQ(helper->Caption(), w.Caption);
  EXPECT_FALSE(w.Caption->MouseTransparent);
  EXPECT_EQ(helper->LinkColor(), LinkColorOf(w.Styles()));
}

TEST(HyperlinkHelper, HotOnlyOverTheTextAndUnderlinedInsteadOfBold) {
  TLinkWindow w;
  TFontParams bold = w.Caption->Font();
  bold.Style = kBold;
  w.Caption->SetFont(bold, 0);
  THyperlinkHelper* helper = GetHyperlinkHelper(w.Caption);
  const TColor normal = FontColor(w.Caption);
  const TPoint text = w.Caption->TextPos();

  // Beside the text of a wide caption is not on the link.
  w.MoveTo(200, text.Y + 2);
  EXPECT_FALSE(helper->Hot());
  w.MoveTo(text.X + 15, text.Y + 2);
  EXPECT_TRUE(helper->Hot());
  EXPECT_EQ(w.Caption->Font().Style, kUnderline);
  EXPECT_EQ(FontColor(w.Caption), SetColorAlpha(helper->LinkColor(), 0xFF));
  w.MoveTo(250, 15);
  EXPECT_FALSE(helper->Hot());
  EXPECT_EQ(w.Caption->Font().Style, kBold);
  EXPECT_EQ(FontColor(w.Caption), normal);

  // Always a link: the colour without the underline.
  helper->SetAlwaysLink(true);
  EXPECT_EQ(FontColor(w.Caption), SetColorAlpha(helper->LinkColor(), 0xFF));
  EXPECT_EQ(w.Caption->Font().Style, kBold);
  helper->SetColor(true, 0xFF102030u);
  EXPECT_EQ(FontColor(w.Caption), 0xFF102030u);

  // A disabled caption shows the shadow colour.
  w.Caption->SetEnabled(false);
  EXPECT_EQ(FontColor(w.Caption), SetColorAlpha(w.Styles().Shadow3D, 0xFF));
  w.Caption->SetEnabled(true);
  EXPECT_EQ(FontColor(w.Caption), 0xFF102030u);
}

// The caption is measured in each look the link can take: its plain font
// and its hot one; a link that never turns hot (disabled, not hot) in its
// plain font alone.
TEST(HyperlinkHelper, TheCaptionMeasuresEveryLookOfTheLink) {
  TLinkWindow w;
  TFontParams bold = w.Caption->Font();
  bold.Style = kBold;
  w.Caption->SetFont(bold, 0);
  THyperlinkHelper* helper = GetHyperlinkHelper(w.Caption);
  const auto styles = [&] {
    std::vector<TFontStyleSet> looks;
    for (const TFontParams& font : w.Caption->StateFonts()) looks.push_back(font.Style);
    return looks;
  };
  const std::vector<TFontStyleSet> bothLooks{kBold, kUnderline};
  EXPECT_EQ(styles(), bothLooks);
  w.MoveTo(w.Caption->TextPos().X + 5, w.Caption->TextPos().Y + 2);
  ASSERT_TRUE(helper->Hot());
  EXPECT_EQ(styles(), bothLooks);
  w.MoveTo(250, 15);
  helper->SetDisabled(true);
  helper->SetFont(bold);
  EXPECT_EQ(styles(), std::vector<TFontStyleSet>{kBold});
  helper->SetDisabled(false);
  EXPECT_EQ(styles(), bothLooks);
}

TEST(HyperlinkHelper, DisabledHelperKeepsItsLookAndPassesClicksThrough) {
  TLinkWindow w;
  TLines log;
  TEventLogger logger(&log);
  logger.Follow(w.Panel, {kCtlMouseEvent});
  logger.Follow(w.Caption, {kCtlMouseEvent});
  THyperlinkHelper* helper = GetHyperlinkHelper(w.Caption);
  const TPoint text = w.Caption->TextPos();
  TMouseDriver mouse{w.Window};

  mouse.Press(text.X + 5, text.Y + 2);
  mouse.Release(text.X + 5, text.Y + 2);
  EXPECT_TRUE(helper->Hot());
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "link: 11");

  // Disabled while hot: the underline stays, the mouse is no longer followed.
  helper->SetDisabled(true);
  EXPECT_EQ(w.Caption->Font().Style, kUnderline);
  w.MoveTo(250, 15);
  EXPECT_TRUE(helper->Hot());
  // Pass-through: a click on the text reaches the panel.
  log.clear();
  helper->SetPassThrough(true);
  EXPECT_TRUE(w.Caption->MouseTransparent);
  mouse.Press(text.X + 5, text.Y + 2);
  mouse.Release(text.X + 5, text.Y + 2);
  ASSERT_FALSE(log.empty());
  for (const std::string& line : log) EXPECT_EQ(line, "panel: 11");

  helper->SetDisabled(false);
  EXPECT_FALSE(w.Caption->MouseTransparent);
}

TEST(PathCaption, ShowsTheFolderAndKeepsTheNameApart) {
  TLinkWindow w;
  SetPathText(w.Caption, u"/home/user/clip.mp4");
  EXPECT_EQ(w.Caption->Text(), u"/home/user");
  auto* name = dynamic_cast<TCaption2*>(w.Caption->FirstChild());
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->Text(), u"/clip.mp4");
  EXPECT_EQ(name->Width(), name->GetWidth());
  EXPECT_EQ(name->Height(), 20);
  EXPECT_EQ(w.Caption->GlyphPlacement(), kGlyphsAfterText);
  EXPECT_EQ(GetPathText(w.Caption), u"/home/user/clip.mp4");
  w.Caption->SetSize(300, 26);
  EXPECT_EQ(name->Height(), 26);

  // The name caption is reused, then dropped for a path without folder.
  SetPathText(w.Caption, u"/a/b");
  EXPECT_EQ(w.Caption->ChildCount(), 1);
  EXPECT_EQ(GetPathText(w.Caption), u"/a/b");
  SetPathText(w.Caption, u"clip.mp4");
  EXPECT_EQ(w.Caption->ChildCount(), 0);
  EXPECT_EQ(w.Caption->Text(), u"clip.mp4");
  SetPathText(w.Caption, u"");
  EXPECT_EQ(w.Caption->Text(), u"");
  EXPECT_EQ(GetPathText(w.Caption), u"");
}

}  // namespace
}  // namespace tamrel
