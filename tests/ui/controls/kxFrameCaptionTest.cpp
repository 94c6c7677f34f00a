/*
 * Tests TFrameCaption layout, drawing, change events, font inheritance and hit testing. Most tests
 * run on a TControlWindow whose device makes fixed-width text elements, so every position can be
 * worked out by hand. DrawnPieces paints a caption and turns each drawn element into a "text@x,y"
 * string. The cases cover whole text, prefix plus ellipsis and no text, right-to-left direction,
 * and the placement and baselines of child glyphs. RealFontCaptionTest swaps in a device whose
 * text elements come from CreateImageTextElement with a pinned font, to check the prefix choice,
 * right-to-left order and the measure across state fonts.
 */
#include "ui/controls/kxFrameCaption.h"

#include <gtest/gtest.h>

#include "tests/fakeplatform/FixedWidthTextElement.h"
#include "tests/fakeplatform/RecordingDrawSurface.h"
#include "tests/ui/controls/ControlTestKit.h"
#include "text/TextInit.h"
#include "text/fonts/kxImageTextElement.h"
#include "ui/controls/kxCommFrameControls.h"

namespace tamrel {
namespace {

// Text elements of the test device: 10 pixels a character, ascent 12,
// descent 4 (16 high); "…" is 10 wide too.

std::string Utf8(const UString& text) {
  std::string out;
  for (char16_t c : text) {
    // ASCII units pass through, and any other UTF-16 unit becomes its decimal code in angle
    // brackets, so U+2026 reads as <8230>.
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out += "<" + std::to_string(static_cast<int>(c)) + ">";
    }
  }
  return out;
}

std::string ElementText(TTextElement* element) {
  // Only the fixed-width elements expose their text; any other element shows as "?".
  auto* fixed = dynamic_cast<TFixedWidthTextElement*>(element);
  return fixed ? Utf8(fixed->Text()) : std::string("?");
}

// "text@x,y" for every element the surface drew.
std::vector<std::string> DrawnPieces(TFrameCaption* caption) {
  auto surface = TRef<TRecordingDrawSurface>::Adopt(new TRecordingDrawSurface(200, 40));
  caption->Paint(surface.Get());
  std::vector<std::string> pieces;
  // Calls and Elements are paired by index, so each recorded DrawTextElement is matched with the
  // element stored at the same place.
  const std::vector<std::string> calls = surface->CallsOf("DrawTextElement");
  for (size_t i = 0; i < surface->Elements.size(); ++i) {
    const std::string& call = calls[i];
    // Offset 16 skips "DrawTextElement " (the name and its space), and the coordinates run up to
    // the next space, for example "0,2".
    pieces.push_back(ElementText(surface->Elements[i]) + "@" + call.substr(16, call.find(' ', 16) - 16));
  }
  return pieces;
}

const std::string kEllipsisText = "<8230>";
const UString kHebrew = u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD";  // 9 characters

struct CaptionTest : ::testing::Test {
  // Adds the caption under the root at (0, 0) with the given size and only then sets its text, so
  // layout happens at that size.
  TFrameCaption* Caption(const UString& text, int32_t width, int32_t height = 20) {
    auto* caption = window.Add<TFrameCaption>(window.Root.Get(), "caption", false, {0, 0, width, height});
    caption->SetText(text);
    return caption;
  }
  TControlWindow window;
};

TEST_F(CaptionTest, NarrowCaptionShowsTheLongestFittingPrefixAndAnEllipsis) {
  // 110 pixels of text in 65: 55 are left beside the ellipsis, so 5 characters.
  TFrameCaption* caption = Caption(u"Hello world", 65);
  EXPECT_EQ(caption->LayoutMode(), kCaptionEllipsis);
  EXPECT_EQ(ElementText(caption->PrefixElement()), "Hello");
  // The text box is 16 high in 20, so Y is (20 - 16) / 2 = 2.
  EXPECT_EQ(caption->TextPos().Y, 2);
  // The ellipsis follows the five characters at 5 x 10 = 50.
  EXPECT_EQ(DrawnPieces(caption), (std::vector<std::string>{"Hello@0,2", kEllipsisText + "@50,2"}));
  // The rect starts elsewhere to show that GetPaintRect replaces it with the whole 65 x 20 caption
  // while the ellipsis is shown.
  TRect paint = MakeRect(-5, -5, 1, 1);
  caption->GetPaintRect(paint);
  EXPECT_TRUE(SameRect(paint, MakeRect(0, 0, 65, 20)));

  // Wide enough again: the whole text, and its bounds replace the rectangle.
  caption->SetSize(200, 20);
  EXPECT_EQ(caption->LayoutMode(), kCaptionWholeText);
  EXPECT_EQ(caption->PrefixElement(), nullptr);
  EXPECT_EQ(DrawnPieces(caption), (std::vector<std::string>{"Hello world@0,2"}));
  caption->GetPaintRect(paint);
  EXPECT_EQ(RectText(paint), RectText(caption->TextElement()->GetBoundsRect(0, 2)));
}

TEST_F(CaptionTest, CaptionNarrowerThanTheEllipsisShowsOnlyTheEllipsis) {
  // Width 8 is under the 10-pixel ellipsis, so no prefix fits and only the ellipsis is drawn, at
  // 0.
  TFrameCaption* caption = Caption(u"Hello", 8);
  EXPECT_EQ(caption->LayoutMode(), kCaptionEllipsis);
  EXPECT_EQ(caption->PrefixElement(), nullptr);
  EXPECT_EQ(DrawnPieces(caption), (std::vector<std::string>{kEllipsisText + "@0,2"}));
  // Centred, the ellipsis counts as filling the width.
  caption->SetAlignment(kCaptionAlignCentre);
  EXPECT_EQ(caption->TextPos().X, 0);
}

TEST_F(CaptionTest, WithoutEllipsisTheWholeTextRunsPastTheEdge) {
  TFrameCaption* caption = Caption(u"Hello world", 65);
  // With the ellipsis off, the whole 110-pixel text is laid out even in 65 pixels.
  caption->SetShowEllipsis(false);
  EXPECT_EQ(caption->LayoutMode(), kCaptionWholeText);
  EXPECT_EQ(DrawnPieces(caption), (std::vector<std::string>{"Hello world@0,2"}));
}

TEST_F(CaptionTest, RightToLeftTextIsRightAlignedWithTheEllipsisOnItsLeft) {
  TFrameCaption* caption = Caption(kHebrew, 200);
  // Right-to-left text is right-aligned by default: 9 characters are 90 wide, so X is 200 - 90 =
  // 110.
  EXPECT_TRUE(caption->RightToLeft());
  EXPECT_EQ(caption->TextPos().X, 110);
  caption->SetSize(65, 20);
  // Prefix of 5 characters and the ellipsis, 60 wide, flush right.
  EXPECT_EQ(caption->TextPos().X, 5);
  const std::vector<std::string> pieces = DrawnPieces(caption);
  ASSERT_EQ(pieces.size(), 2u);
  // The ellipsis comes first, at 5, and the prefix after it, at 5 + 10 = 15.
  EXPECT_EQ(pieces[0], kEllipsisText + "@5,2");
  EXPECT_EQ(pieces[1].substr(pieces[1].find('@')), "@15,2");
  // Explicit left alignment wins over the reading direction.
  caption->SetAlignment(kCaptionAlignLeft);
  EXPECT_EQ(caption->TextPos().X, 0);
}

TEST_F(CaptionTest, AZeroSizedCaptionShowsNoText) {
  // A 0 x 0 caption lays out no text, draws nothing and takes no point.
  TFrameCaption* caption = Caption(u"Hello", 0, 0);
  EXPECT_EQ(caption->LayoutMode(), kCaptionNoText);
  EXPECT_TRUE(DrawnPieces(caption).empty());
  EXPECT_FALSE(caption->ContainsPoint(0, 0));
}

TEST_F(CaptionTest, GlyphsAndTextArePlacedByPlacementAlignmentAndDirection) {
  struct Case {
    uint8_t placement;
    uint8_t alignment;
    bool rightToLeft;
    int32_t textX;
    int32_t glyphX;
  };
  // An icon 10 wide, spacing 4, three characters (30) in 100.
  const Case cases[] = {
      {kGlyphsWithText, kCaptionAlignLeft, false, 14, 0},
      {kGlyphsAfterText, kCaptionAlignLeft, false, 0, 34},
      {kGlyphsAtLeft, kCaptionAlignRight, false, 70, 0},
      {kGlyphsAtRight, kCaptionAlignLeft, false, 0, 90},
      {kGlyphsAtRight, kCaptionAlignRight, false, 56, 90},
      {kGlyphsWithText, kCaptionAlignCentre, false, 42, 28},
      // Right-to-left: the glyphs come first in reading order, on the right.
      {kGlyphsWithText, kCaptionAlignReading, true, 56, 90},
      {kGlyphsAfterText, kCaptionAlignReading, true, 70, 56},
  };
  // Worked cases. With glyphs with text and left alignment, the icon is at 0 and the text at 10 +
  // 4 = 14. Centred, the 44-wide group starts at (100 - 44) / 2 = 28, putting the text at 42. At
  // right with right alignment, the icon is at 90 and the text ends 4 before it, at 90 - 4 - 30 =
  // 56. Right-to-left after text, the text sits flush right at 70 and the icon 14 to its left, at
  // 56.
  for (const Case& c : cases) {
    // Three Hebrew characters keep the text 30 wide, the same as "abc".
    TFrameCaption* caption = Caption(c.rightToLeft ? UString(kHebrew.substr(0, 3)) : UString(u"abc"), 100);
    auto* icon = window.Add<TGroupControl>(caption, "icon", false, {0, 0, 10, 8});
    caption->SetSpacing(4);
    caption->SetAlignment(c.alignment);
    caption->SetGlyphPlacement(c.placement);
    EXPECT_EQ(caption->TextPos().X, c.textX) << int(c.placement) << "/" << int(c.alignment) << "/" << c.rightToLeft;
    EXPECT_EQ(icon->GetPosition().X, c.glyphX) << int(c.placement) << "/" << int(c.alignment) << "/"
                                               << c.rightToLeft;
    // Sized to its own width, the caption shows the whole text.
    caption->SetSize(caption->GetWidth(), 20);
    EXPECT_EQ(caption->LayoutMode(), kCaptionWholeText);
  }
}

TEST_F(CaptionTest, IconsAreCentredOrSitOnTheTextBaseline) {
  TFrameCaption* caption = Caption(u"abc", 100, 30);
  auto* plain = window.Add<TGroupControl>(caption, "plain", false, {0, 0, 8, 8});
  // An icon without a baseline is centred vertically: (30 - 8) / 2 = 11.
  EXPECT_EQ(plain->GetPosition().Y, 11);

  // A child with a baseline: ascent 15 over the text's 12, descent 5 under
  // its 4, so the content is 20 high; at that height the baselines meet.
  plain->SetVisible(false);
  // Made by hand so its Baseline of 15 is set before its size; the caption's child list keeps it
  // after DropReference.
  auto* glyph = new TGroupControl(caption->NewChildFrame());
  glyph->Baseline = 15;
  glyph->SetSize(10, 20);
  TRefObject::DropReference(glyph);
  // GetHeight reports the measured content height, and sizing the caption to it gives 20.
  caption->SetSize(100, caption->GetHeight());
  EXPECT_EQ(caption->Height(), 20);
  // The text top is at 2, so the caption baseline is 2 + 12, and the glyph is placed so that its
  // own baseline lands there too.
  EXPECT_EQ(caption->Baseline, 2 + 12);
  EXPECT_EQ(glyph->GetPosition().Y + glyph->Baseline, caption->Baseline);
}

TEST_F(CaptionTest, OnlyRealTextChangesFireChanged) {
  TLines log;
  auto logger = MakeRef<TEventLogger>(&log);
  TFrameCaption* caption = Caption(u"", 100);
  logger->Follow(caption, {kCtlChanged});
  // Setting the same text twice fires kCtlChanged only once.
  caption->SetText(u"Open");
  caption->SetText(u"Open");
  EXPECT_EQ(log.size(), 1u);

  // A filter that maps two texts to one result fires on the first only.
  caption->SetTextFilter(TCaptionTextFilter::Of<&RemoveAmpersands>());
  // RemoveAmpersands maps both texts to "Save", so only the first call changes the stored text and
  // fires.
  caption->SetText(u"&Save");
  caption->SetText(u"Sa&ve");
  EXPECT_EQ(log.size(), 2u);
  EXPECT_EQ(Utf8(caption->Text()), "Save");

  // A child's resize lays out again and tells the owner.
  auto* icon = window.Add<TGroupControl>(caption, "icon");
  const size_t before = log.size();
  // The icon's new width of 12 pushes the text to X 12 and fires one more change.
  icon->SetSize(12, 12);
  EXPECT_EQ(log.size(), before + 1);
  EXPECT_EQ(caption->TextPos().X, 12);
}

TEST_F(CaptionTest, ParentFontChangesReachOnlyTheInheritedParts) {
  auto* panel = window.Add<TFramePanel>(window.Root.Get(), "panel", false, {0, 0, 200, 40});
  auto* inherits = window.Add<TFrameCaption>(panel, "inherits", false, {0, 0, 100, 20});
  auto* own = window.Add<TFrameCaption>(panel, "own", false, {0, 20, 100, 20});
  inherits->SetText(u"a");
  own->SetText(u"b");
  // Setting its own text colour clears the 8 bit of the inherit mask, turning 15 into 7; the
  // caption named inherits keeps all four bits.
  own->SetTextColor(0x00FF00u);
  EXPECT_EQ(own->InheritMask(), 7);
  EXPECT_EQ(inherits->InheritMask(), 15);

  TFontParams font;
  panel->GetFontParams(font);
  font.Colors.Color1 = ColorToFColor(0x0000FFu);
  font.Size = 17;
  // The panel's new size 17 reaches both captions. The new blue reaches only the caption that
  // still inherits colour, down to its text element.
  panel->SetFont(font);
  EXPECT_TRUE(SameFColor(inherits->Font().Colors.Color1, 0x0000FFu));
  EXPECT_TRUE(SameFColor(inherits->TextElement()->Font().Colors.Color1, 0x0000FFu));
  EXPECT_TRUE(SameFColor(own->Font().Colors.Color1, 0x00FF00u));
  EXPECT_EQ(own->Font().Size, 17);

  // Reset: the colour follows the parent again at the next style change.
  own->ResetFont();
  panel->SetFont(font);
  EXPECT_TRUE(SameFColor(own->Font().Colors.Color1, 0x0000FFu));
}

TEST_F(CaptionTest, TheTextTakesTheMouseOnlyWhenAsked) {
  TFrameCaption* caption = Caption(u"Hello world", 65);
  EXPECT_FALSE(caption->ContainsPoint(5, 5));
  // The prefix spans 0 to 50 and the ellipsis 50 to 60. Point 62 is past both, and y 19 is below
  // the text box, which runs from 2 to 18.
  caption->MouseTransparent = false;
  EXPECT_TRUE(caption->ContainsPoint(5, 5));    // the prefix
  EXPECT_TRUE(caption->ContainsPoint(55, 5));   // the ellipsis
  EXPECT_FALSE(caption->ContainsPoint(62, 5));  // past the pieces shown
  EXPECT_FALSE(caption->ContainsPoint(5, 19));  // below the text box

  TLines log;
  auto logger = MakeRef<TEventLogger>(&log);
  logger->Follow(caption, {kCtlClick});
  auto press = MakeRef<kxDrawFrameUtils::TMouseData>();
  press->Kind = kxDrawFrameUtils::kMouseDown;
  press->Button = kMouseButtonLeft;
  // Only the left press fires kCtlClick, logged as 13; the right press fires nothing that is
  // followed.
  caption->MouseEvent(press.Get());
  press->Button = kMouseButtonRight;
  caption->MouseEvent(press.Get());
  EXPECT_EQ(log, (TLines{"caption: 13"}));
}

TEST(CaptionWithoutFrameTest, KeepsItsTextAndLaysNothingOut) {
  // Without a frame, the caption keeps its text but builds no element and measures 0 by 0.
  auto caption = TRef<TFrameCaption>::Adopt(new TFrameCaption(nullptr));
  caption->SetText(u"Hello");
  EXPECT_EQ(Utf8(caption->Text()), "Hello");
  EXPECT_EQ(caption->TextElement(), nullptr);
  EXPECT_EQ(caption->GetHeight(), 0);
  EXPECT_EQ(caption->GetWidth(), 0);
  // Released in the same order as in TControlWindow's destructor: the caption first, then the
  // pending handlers.
  caption.Reset();
  ReleasePendingHandlers();
}

// Real text elements of the pinned fonts.
class TFontFrameDevice : public TTestFrameDevice {
public:
  TRef<TTextElement> CreateTextElement(const UString& text, int32_t start, int32_t count, const TFontParams& font,
                                       uint32_t flags) override {
    // The low byte of flags is passed as the run direction override.
    return CreateImageTextElement(text, start, count, font, static_cast<TRunDirectionOverride>(flags & 0xFF));
  }
  void GetFontMetrics(kxTextElement::TFontSize& size, const TFontParams& font) override {
    // Metrics come from GetFontSizeOrDefault for the same font parameters.
    GetFontSizeOrDefault(size, font);
  }
};

struct RealFontCaptionTest : ::testing::Test {
  void SetUp() override {
    // The text system starts before the device and controls are made. TearDown stops it only after
    // the root and the pending handlers are released.
    InitializeText();
    device = TRef<TFontFrameDevice>::Adopt(new TFontFrameDevice);
    root = TRef<TTestRootControl>::Adopt(new TTestRootControl(NewRootFrame(device.Get()).Detach()));
    store = BuiltInStore(0);
    root->Styles = MakeRef<TControlStyles>(store.Get(), device.Get());
    root->SetSize(400, 100);
  }
  void TearDown() override {
    root.Reset();
    ReleasePendingHandlers();
    FinalizeText();
  }
  TFrameCaption* Caption(const UString& text, int32_t width) {
    // The root's child list keeps the caption after DropReference. The font is set before the text
    // and the size last, so layout runs in DejaVu Sans 12 at the given width.
    auto* caption = new TFrameCaption(root->NewChildFrame());
    TRefObject::DropReference(caption);
    TFontParams font;
    font.Name = u"DejaVu Sans";
    font.Size = 12;
    caption->SetFont(font, 0);
    caption->SetText(text);
    caption->SetSize(width, 24);
    return caption;
  }
  TRef<TFontFrameDevice> device;
  TRef<TTestRootControl> root;
  TRef<TStylesStore> store;
};

TEST_F(RealFontCaptionTest, ThePrefixIsTheLongestThatFitsBesideTheEllipsis) {
  TFrameCaption* caption = Caption(u"The quick brown fox jumps", 120);
  ASSERT_NE(caption->TextElement(), nullptr);
  // Confirms that 120 pixels really are too narrow for this text in this font.
  ASSERT_GT(caption->TextElement()->GetTextWidth(), 120);
  ASSERT_EQ(caption->LayoutMode(), kCaptionEllipsis);
  ASSERT_NE(caption->PrefixElement(), nullptr);
  const int32_t ellipsis = caption->EllipsisElement()->GetTextWidth();
  const int32_t count = caption->PrefixElement()->Count();
  EXPECT_LE(caption->PrefixElement()->GetTextWidth() + ellipsis, 120);
  // The prefix plus the ellipsis fits in 120, while GetSubTextWidth(1, count + 1) plus the
  // ellipsis passes 120.
  EXPECT_GT(caption->TextElement()->GetSubTextWidth(1, count + 1) + ellipsis, 120);
}

TEST_F(RealFontCaptionTest, RightToLeftTextEndsAtTheRightEdgeWithTheEllipsisFirst) {
  TFrameCaption* caption = Caption(kHebrew + kHebrew + kHebrew, 80);
  ASSERT_EQ(caption->LayoutMode(), kCaptionEllipsis);
  ASSERT_NE(caption->PrefixElement(), nullptr);
  const int32_t ellipsis = caption->EllipsisElement()->GetTextWidth();
  // Flush right: the ellipsis and the prefix end exactly at 80.
  EXPECT_EQ(caption->TextPos().X + ellipsis + caption->PrefixElement()->GetTextWidth(), 80);
  auto surface = TRef<TRecordingDrawSurface>::Adopt(new TRecordingDrawSurface(100, 30));
  caption->Paint(surface.Get());
  ASSERT_EQ(surface->Elements.size(), 2u);
  // The ellipsis is drawn before the prefix.
  EXPECT_EQ(surface->Elements[0], caption->EllipsisElement());
  EXPECT_EQ(surface->Elements[1], caption->PrefixElement());
}

// A caption drawn by turns in other fonts (a link's hot look) measures the
// widest of its looks: sized to that, it shows its whole text in each. New
// looks tell the owner; the same looks again do not.
TEST_F(RealFontCaptionTest, TheMeasureCoversEveryLookTheCaptionTakes) {
  // The width of 10 is only a start; GetWidth reports the measured width, not the bounds.
  TFrameCaption* caption = Caption(u"Hide custom settings", 10);
  TFontParams plain = caption->Font();
  TFontParams bold = plain;
  bold.Style = FontStyleBit(fs_Bold);
  const int32_t plainWidth = caption->GetWidth();
  caption->SetFont(bold, 0);
  const int32_t boldWidth = caption->GetWidth();
  ASSERT_GT(boldWidth, plainWidth) << "the bold face is the wider";

  TLines log;
  auto logger = MakeRef<TEventLogger>(&log);
  logger->Follow(caption, {kCtlChanged});
  struct TCase {
    const char* Name;
    TFontParams Own;
    std::vector<TFontParams> Looks;
    int32_t Width;
  };
  // Each case sets its own font and then the state fonts. The measure is the widest of them, so
  // any list that holds bold gives boldWidth, and plain alone gives plainWidth.
  for (const TCase& c : {TCase{"plain alone", plain, {}, plainWidth}, TCase{"plain, bold by turns", plain, {bold}, boldWidth},
                         TCase{"bold, plain by turns", bold, {plain, bold}, boldWidth}}) {
    SCOPED_TRACE(c.Name);
    caption->SetFont(c.Own, 0);
    caption->SetStateFonts(c.Looks);
    EXPECT_EQ(caption->GetWidth(), c.Width);
    // Sized to that measure, every look in turn must show the whole text, and switching looks must
    // leave the measure alone.
    caption->SetSize(caption->GetWidth(), 24);
    for (const TFontParams& look : c.Looks) {
      caption->SetFont(look, 0);
      EXPECT_EQ(caption->LayoutMode(), kCaptionWholeText);
      EXPECT_EQ(caption->GetWidth(), c.Width) << "the measure stays";
    }
  }
  log.clear();
  // Repeating the last list fires nothing. The shorter list fires once, and the measure falls to
  // the wider of the current text element and plain.
  caption->SetStateFonts({plain, bold});
  EXPECT_TRUE(log.empty()) << "the same looks";
  caption->SetStateFonts({plain});
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(caption->GetWidth(), std::max(caption->TextElement()->GetTextWidth(), plainWidth));
}

}  // namespace
}  // namespace tamrel
