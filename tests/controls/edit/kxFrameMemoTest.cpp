// The memo on the fake platform: a test window whose text elements are 10
// pixels per character (layout arithmetic), the fake clipboard and fake form
// services that record context menus; the bidirectional case lays out with
// the pinned DejaVu Sans through the real font engine.
#include "controls/edit/kxFrameMemo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/fakeplatform/FakeClipboard.h"
#include "tests/fakeplatform/FakeFormServices.h"
#include "tests/fakeplatform/FakePlatform.h"
#include "tests/fakeplatform/RecordingDrawSurface.h"
#include "text/TextInit.h"
#include "text/fonts/kxImageTextElement.h"
#include "ui/controls/kxFrameScrollBox.h"
#include "ui/menus/kxMenuServices.h"

namespace tamrel {
namespace {

// Formats a memo position as "paragraph:char". For example, {1, 2} gives "1:2". Selection() joins
// two of these with "-", anchor first and caret second.
std::string PosText(TMemoPosition p) { return std::to_string(p.Paragraph) + ":" + std::to_string(p.Char); }

// --- Paragraph layout ---

// A paragraph alone, as a wrapped label, on the 10-pixel test device.
struct TParagraphWindow {
  // The window supplies the test device, where each text element is 10 pixels per character, so
  // every expected width below is ten times a character count.
  TControlWindow Window;
  TFrameMultiline* Paragraph = nullptr;
  TParagraphWindow(const UString& text, int32_t width) {
    // The paragraph is a child frame of the window's root, so its form coordinates are offset by
    // wherever the root places it. The hit tests below therefore go through LocalToForm.
    Paragraph = new TFrameMultiline(Window.Root->NewChildFrame());
    TRefObject::DropReference(Paragraph);
    Paragraph->SetWordWrap(true);
    Paragraph->SetText(text);
    // Only the width drives wrapping. The height of 100 leaves room for the few lines these tests
    // lay out.
    Paragraph->SetSize(width, 100);
  }
  // The lines as their texts, "|" between them.
  std::string Lines() const {
    // Rebuilds each line's text from the paragraph's own text so that the expectations can show
    // where each break fell, trailing spaces included.
    std::string out;
    for (int32_t i = 0; i < Paragraph->LineCount(); ++i) {
      const int32_t start = Paragraph->LineAt(i).Start - 1;
      if (i > 0) out += "|";
      for (int32_t c = start; c < Paragraph->LineEnd(i); ++c) {
        const char16_t ch = Paragraph->Text()[static_cast<std::size_t>(c)];
        // Any character of 128 and above prints as "_" so that the expected strings stay ASCII.
        // U+00A0 and U+3000 appear that way in the cases.
        out += ch < 128 ? static_cast<char>(ch) : '_';
      }
    }
    return out;
  }
};

// One row of the line-breaking table: the text, the layout width, the expected lines joined by
// "|", and the expected LineAt(i).Width of each line.
struct TBreakCase {
  const char* Name;
  UString Text;
  int32_t Width;
  const char* Lines;  // non-ASCII characters shown as "_"
  std::vector<int32_t> Widths;
};

TEST(FrameMultiline, LineBreaking) {
  // At 10 pixels per character, trailing spaces add nothing to a line's width. For example, "ab
  // " on a 30-pixel line measures 20 and may run past the edge. A word longer than the line is cut
  // at the last character that fits: "abcdefgh" at 30 gives 30, 30 and 20. A 5-pixel line is
  // narrower than any character, so each character takes a line of width 0.
  const TBreakCase cases[] = {
      {"two words break after the space", u"ab cd", 40, "ab |cd", {20, 20}},
      {"one long word breaks inside", u"abcdefgh", 30, "abc|def|gh", {30, 30, 20}},
      {"a character wider than the line takes one line", u"ab", 5, "a|b", {0, 0}},
      {"a fitting text with spaces stays one line", u"a b c", 100, "a b c", {50}},
      {"a digit run is no break point", u"ab12cd", 40, "ab12|cd", {40, 20}},
      {"punctuation is no break point", u"ab-cd", 40, "ab-c|d", {40, 10}},
      {"a tab is no break point", u"ab\tcd", 40, "ab\tc|d", {40, 10}},
      {"no-break space breaks", u"ab\u00A0cd", 40, "ab_|cd", {20, 20}},
      {"ideographic space breaks", u"ab\u3000cd", 40, "ab_|cd", {20, 20}},
      {"spaces overhang the line", u"ab   cd", 30, "ab   |cd", {20, 20}},
  };
  for (const TBreakCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TParagraphWindow w(c.Text, c.Width);
    EXPECT_EQ(w.Lines(), c.Lines);
    std::vector<int32_t> widths;
    // Collects the measured width of every line, in line order, to compare with the table's
    // Widths.
    for (int32_t i = 0; i < w.Paragraph->LineCount(); ++i) widths.push_back(w.Paragraph->LineAt(i).Width);
    EXPECT_EQ(widths, c.Widths);
  }
}

TEST(FrameMultiline, HeightForAnotherWidthLeavesTheLines) {
  // The text measures 80 pixels unwrapped. At 40 it breaks into three lines, at 50 into two ("ab
  // cd " and "ef"), and at 100 it fits on one.
  TParagraphWindow w(u"ab cd ef", 40);
  const int32_t lineHeight = w.Paragraph->GetLineHeight();
  ASSERT_GT(lineHeight, 0);
  EXPECT_EQ(w.Lines(), "ab |cd |ef");
  // The wrap count is captured before GetHeight(width) is called, to show that measuring at
  // another width leaves the laid-out lines and their count as they were.
  const int32_t wraps = w.Paragraph->WrapCount();
  EXPECT_EQ(w.Paragraph->GetHeight(100), lineHeight);
  EXPECT_EQ(w.Paragraph->GetHeight(50), 2 * lineHeight);
  EXPECT_EQ(w.Paragraph->GetHeight(), 3 * lineHeight);
  EXPECT_EQ(w.Paragraph->WrapCount(), wraps);
  EXPECT_EQ(w.Lines(), "ab |cd |ef");
  // Unwrapped, the height is one line whatever the width.
  w.Paragraph->SetWordWrap(false);
  // With wrapping off, even a 10-pixel width reports one line's height for the 8-character text.
  EXPECT_EQ(w.Paragraph->GetHeight(10), lineHeight);
}

TEST(FrameMultiline, EmptyAndZeroWidthParagraphs) {
  // An empty text yields no lines, yet GetHeight still reports one line's height, and painting it
  // records no drawing calls at all.
  TParagraphWindow empty(u"", 100);
  EXPECT_EQ(empty.Paragraph->LineCount(), 0);
  EXPECT_EQ(empty.Paragraph->GetHeight(), empty.Paragraph->GetLineHeight());
  auto surface = MakeRef<TRecordingDrawSurface>(120, 40);
  empty.Paragraph->Paint(surface.Get());
  EXPECT_TRUE(surface->Calls.empty());
  // Width 0 leaves no lines; hit tests and caret rectangles answer 0.
  TParagraphWindow zero(u"abc", 0);
  EXPECT_EQ(zero.Paragraph->LineCount(), 0);
  // With width 0 there are no lines, but the hit test still reports Found, at position 0.
  EXPECT_TRUE(zero.Paragraph->PositionAtPoint({5, 5}).Found);
  EXPECT_EQ(zero.Paragraph->PositionAtPoint({5, 5}).Position, 0);
  const TRect r = zero.Paragraph->GetCaretRect(2);
  // Width plus height being 0 means the caret rectangle is empty.
  EXPECT_EQ(r.Right - r.Left + r.Bottom - r.Top, 0);
}

TEST(FrameMultiline, CaretRectanglesHitTestsAndTheWrapFlag) {
  // Caret rectangles take 1-based character indices, while hit results below are 0-based
  // positions. Index 2 is "b", spanning x 10 to 20, and index 6 is the zero-width text end after
  // "cd".
  TParagraphWindow w(u"ab cd", 40);  // "ab " | "cd"
  const int32_t h = w.Paragraph->GetLineHeight();
  TRect r = w.Paragraph->GetCaretRect(2);  // the "b"
  EXPECT_EQ(RectText(r), RectText({10, 0, 20, h}));
  r = w.Paragraph->GetCaretRect(5);  // the "d" on the second line
  EXPECT_EQ(RectText(r), RectText({10, h, 20, 2 * h}));
  r = w.Paragraph->GetCaretRect(6);  // the text end
  EXPECT_EQ(RectText(r), RectText({20, h, 20, 2 * h}));
  // Index 7 lies past the end of the 5-character text, and the answer is an all-zero rectangle.
  EXPECT_EQ(RectText(w.Paragraph->GetCaretRect(7)), RectText({0, 0, 0, 0}));
  // Right of the first line's end: the wrap point, flagged.
  const TPoint origin = TFrameControl::LocalToForm(w.Paragraph, 0, 0);
  // The form point 39 pixels right of the origin lies past "ab " (30 pixels) on the first line.
  // The answer is position 3, the wrap point, and AtWrap tells it apart from the same position at
  // the start of the second line.
  TFrameMultiline::THit hit = w.Paragraph->PositionAtPoint({origin.X + 39, origin.Y + 1});
  EXPECT_EQ(hit.Position, 3);
  EXPECT_TRUE(hit.AtWrap);
  // On the second line "c" spans x 0 to 10 and "d" spans 10 to 20. x 14 lies nearer the boundary
  // at 10, so the expected position is 4.
  hit = w.Paragraph->PositionAtPoint({origin.X + 14, origin.Y + h + 1});
  EXPECT_EQ(hit.Position, 4);
  EXPECT_FALSE(hit.AtWrap);
  // After the last line's end: the text end, no wrap.
  hit = w.Paragraph->PositionAtPoint({origin.X + 90, origin.Y + 5 * h});
  // A point right of and below everything maps to the text end, 5, with no wrap flag.
  EXPECT_EQ(hit.Position, 5);
  EXPECT_FALSE(hit.AtWrap);
}

TEST(FrameMultiline, AlignmentMovesOnlyHitTesting) {
  TParagraphWindow w(u"abcd", 100);
  const TPoint origin = TFrameControl::LocalToForm(w.Paragraph, 0, 0);
  // Captured while still left-aligned, for comparison once the alignment has changed.
  const TRect left = w.Paragraph->GetCaretRect(1);
  // Right-aligned, the line starts at x 60 for hit tests: 65 is inside "a".
  w.Paragraph->SetAlignment(kMemoAlignRight);
  // "abcd" is 40 pixels on a 100-pixel line, so right alignment starts it at x 60. x 64 is nearer
  // 60, giving 0. x 76 is nearer 80 than 70, giving 2.
  EXPECT_EQ(w.Paragraph->PositionAtPoint({origin.X + 64, origin.Y + 1}).Position, 0);
  EXPECT_EQ(w.Paragraph->PositionAtPoint({origin.X + 76, origin.Y + 1}).Position, 2);
  w.Paragraph->SetAlignment(kMemoAlignCentre);
  // Centred, the line starts at 30. x 46 lies between 40 (position 1) and 50 (position 2) and is
  // nearer 50.
  EXPECT_EQ(w.Paragraph->PositionAtPoint({origin.X + 46, origin.Y + 1}).Position, 2);
  // Caret rectangles stay where the left alignment puts them.
  EXPECT_EQ(RectText(w.Paragraph->GetCaretRect(1)), RectText(left));
}

TEST(FrameMultiline, PaintsTheSelectionInItsColours) {
  TParagraphWindow w(u"abcd", 100);
  // The first argument is a 1-based start and the second a count, so (2, 2) covers "b" and "c" of
  // "abcd".
  w.Paragraph->SetSelection(2, 2);  // "bc"
  EXPECT_EQ(Utf8Of(w.Paragraph->GetSelectedText()), "bc");
  auto surface = MakeRef<TRecordingDrawSurface>(120, 40);
  w.Paragraph->Paint(surface.Get());
  const TControlStyles* styles = w.Window.Root->Styles.Get();
  const int32_t h = w.Paragraph->GetLineHeight();
  // A single fill paints the selection background. It covers x 10 to 30 over the full line height
  // (pixels 15 and 25, up to row h - 1), while "a" at x 5 and "d" at x 35 stay unpainted, at 0.
  ASSERT_EQ(surface->CallsOf("FillRect").size(), 1u);
  EXPECT_EQ(surface->Pixel(15, 2), styles->SelectionBackground);
  EXPECT_EQ(surface->Pixel(25, h - 1), styles->SelectionBackground);
  EXPECT_EQ(surface->Pixel(5, 2), 0u);
  EXPECT_EQ(surface->Pixel(35, 2), 0u);
  // Plain before, plain after, then the selected part over its background.
  const std::vector<std::string> texts = surface->CallsOf("DrawTextElement");
  // The text is drawn as three elements. The unselected "a" and "d" come first, and the selected
  // "bc" comes last, over its background, with bounds starting at x 10 and ending at 30.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_NE(texts[2].find("bounds 10,0 30,"), std::string::npos) << texts[2];
}

// --- Bidirectional text with the pinned fonts ---

class TFontFrameDevice : public TTestFrameDevice {
public:
  // Builds text elements through the image text element, so that layout uses the real font engine.
  // The low byte of the flags is passed on as the run direction override.
  TRef<TTextElement> CreateTextElement(const UString& text, int32_t start, int32_t count, const TFontParams& font,
                                       uint32_t flags) override {
    return CreateImageTextElement(text, start, count, font, static_cast<TRunDirectionOverride>(flags & 0xFF));
  }
  void GetFontMetrics(kxTextElement::TFontSize& size, const TFontParams& font) override {
    // Font metrics come from the real font, or from the default when the font is not found.
    GetFontSizeOrDefault(size, font);
  }
};

struct MemoBidiTest : ::testing::Test {
  void SetUp() override {
    // The text system is initialised before any control is built. TearDown undoes this in reverse:
    // the root goes first, then the pending handlers are released, and only then is the text
    // finalised.
    InitializeText();
    device = TRef<TFontFrameDevice>::Adopt(new TFontFrameDevice);
    // The root control is constructed over a frame on the font device. Detach hands it the frame's
    // reference.
    root = TRef<TTestRootControl>::Adopt(new TTestRootControl(NewRootFrame(device.Get()).Detach()));
    store = BuiltInStore(0);
    root->Styles = MakeRef<TControlStyles>(store.Get(), device.Get());
    // At 600 pixels the whole phrase fits on one line, which the test asserts before looking at
    // the runs.
    root->SetSize(600, 100);
  }
  void TearDown() override {
    root.Reset();
    ReleasePendingHandlers();
    FinalizeText();
  }
  TRef<TFontFrameDevice> device;
  TRef<TTestRootControl> root;
  TRef<TStylesStore> store;
};

TEST_F(MemoBidiTest, AHebrewPhraseIsDrawnReversedAndHitTestedByItsElements) {
  auto* paragraph = new TFrameMultiline(root->NewChildFrame());
  TRefObject::DropReference(paragraph);
  TFontParams font;
  font.Name = u"DejaVu Sans";
  font.Size = 12;
  paragraph->SetFont(font);
  // "abc", then two Hebrew words, then "def".
  paragraph->SetText(u"abc \u05D0\u05D1\u05D2 \u05D3\u05D4 def");
  // Keeps the current width and sets a height of 30.
  paragraph->SetSize(paragraph->GetWidth(), 30);
  // The expected 7 runs split the text at its spaces. Runs 2 to 4, the two Hebrew words and the
  // space between them, are right-to-left.
  ASSERT_EQ(paragraph->RunCount(), 7);
  ASSERT_EQ(paragraph->LineCount(), 1);
  EXPECT_FALSE(paragraph->IsRightToLeftRun(0));
  EXPECT_TRUE(paragraph->IsRightToLeftRun(2));
  EXPECT_TRUE(paragraph->IsRightToLeftRun(3));  // the space between them
  EXPECT_TRUE(paragraph->IsRightToLeftRun(4));

  std::vector<int32_t> order;
  for (const TFrameMultiline::TPiece& piece : paragraph->VisualPieces(0)) order.push_back(piece.Run);
  // The visual order keeps the left-to-right runs in place and reverses the right-to-left block 2,
  // 3, 4 into 4, 3, 2.
  EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 4, 3, 2, 5, 6}));

  // Painted in that order, each element at the running x.
  auto surface = MakeRef<TRecordingDrawSurface>(600, 40);
  paragraph->Paint(surface.Get());
  // The surface records each drawn element in order. Every one must be the run element at the
  // matching visual slot.
  ASSERT_EQ(surface->Elements.size(), 7u);
  for (std::size_t i = 0; i < order.size(); ++i)
    EXPECT_EQ(surface->Elements[i], paragraph->RunElement(order[i])) << i;

  // A point inside the first Hebrew word: its element's caret index decides.
  const TFrameMultiline::TPiece word = paragraph->VisualPieces(0)[4];
  ASSERT_EQ(word.Run, 2);
  TTextElement* element = paragraph->RunElement(2);
  // dx is an offset inside the element, one pixel past the right edge of its caret position 1. The
  // element's own GetCaretIndexAt is asked which index that point maps to.
  const int32_t dx = element->GetCaretPos(1).Right + 1;
  int32_t index = -1;
  ASSERT_TRUE(element->GetCaretIndexAt(dx, index));
  const TPoint origin = TFrameControl::LocalToForm(paragraph, word.X + dx, 5);
  const TFrameMultiline::THit hit = paragraph->PositionAtPoint(origin);
  // RunAt(2).Start counts from 1, so Start - 1 plus the element's index gives the 0-based position
  // in the paragraph.
  EXPECT_EQ(hit.Position, paragraph->RunAt(2).Start - 1 + index);
  // The caret rectangle spans the character in the element's own offsets.
  const TRect r = paragraph->GetCaretRect(paragraph->RunAt(2).Start + 1);
  // Index RunAt(2).Start + 1 is the run's second character. Its rectangle must be the element's
  // caret position 2 shifted by the piece's x, even inside right-to-left text.
  EXPECT_EQ(r.Left, word.X + element->GetCaretPos(2).Left);
  EXPECT_EQ(r.Right, word.X + element->GetCaretPos(2).Right);
}

// --- The memo ---

struct TMemoWindow {
  // Declared first, so the fake platform is constructed before the window and destroyed after it.
  TFakePlatform Platform;
  // Installs the fake clipboard for this window's lifetime. The clipboard tests read and preset
  // its Text.
  TFakeClipboardInstall Clipboard;
  TControlWindow Window;
  // The fake services record shown context menus and the current input client. The destructor
  // detaches the root from them.
  TRef<TFakeFormServices> Services = MakeRef<TFakeFormServices>();
  TFrameMemo* Memo = nullptr;

  // By default the memo does not wrap and is 200 by 100 pixels at (10, 10).
  explicit TMemoWindow(bool wrap = false, TRect bounds = {10, 10, 210, 110}) {
    Services->SetRootControl(Window.Root.Get());
    Memo = NewFrameMemo(Window.Root->NewChildFrame(), NameOf("memo"));
    TRefObject::DropReference(Memo);
    Memo->SetWordWrap(wrap);
    Memo->SetBoundsRect(bounds);
  }
  ~TMemoWindow() { Services->SetRootControl(nullptr); }

  // Replaces the whole text by selecting all and going through ReplaceSelection, which leaves the
  // caret at the end.
  void Set(const UString& text) {
    Memo->SelectAll();
    Memo->ReplaceSelection(text);
  }
  // Sends a key record straight to the memo and reports whether the memo marked it handled.
  bool Key(uint16_t key, uint8_t modifiers = 0, uint8_t kind = kKeyboardDown) {
    auto record = KeyRecord(kind, key, modifiers);
    Memo->KeyToFocused(record.Get());
    return record->Handled != 0;
  }
  void Type(const std::string& text) {
    // Each byte becomes a character record, so this is only for ASCII text.
    for (char c : text) Key(static_cast<uint16_t>(c), 0, kKeyboardChar);
  }
  int32_t Mouse(uint8_t kind, TPoint p, int32_t button = kMouseButtonLeft, uint8_t held = 0) {
    // Dispatches through the device to the root frame, with the same point as both coordinates.
    return Window.Device->DispatchMouse(Window.Root->Frame(), p, p, held, kind, button, true);
  }
  // The window point of a character position's left edge, mid-line.
  TPoint PointOf(TMemoPosition p) {
    // GetCaretRect counts from 1, hence Char + 1. The point is the character's left edge at half
    // the line height, converted to form coordinates.
    TFrameMultiline* paragraph = Memo->Paragraph(p.Paragraph);
    const TRect r = paragraph->GetCaretRect(p.Char + 1);
    return TFrameControl::LocalToForm(paragraph, r.Left, (r.Top + r.Bottom) / 2);
  }
  std::string Text() { return Utf8Of(Memo->GetText()); }
  std::string Selection() { return PosText(Memo->Anchor()) + "-" + PosText(Memo->Caret()); }
  std::string LastMenuStates() const {
    // Returns "none" when no menu has been shown. Otherwise it returns one digit per non-separator
    // item of the last menu, in item order: 1 for enabled, 0 for disabled.
    if (Services->Menus->Shown.empty()) return "none";
    std::string states;
    TMenuDesc* menu = Services->Menus->Shown.back().Desc.Get();
    for (int32_t i = 0; i < menu->Count(); ++i)
      if (!menu->Item(i).IsSeparator()) states += menu->Item(i).Disabled ? '0' : '1';
    return states;
  }
};

TEST(FrameMemo, BreaksOfEveryKindMakeParagraphsJoinedWithCrLf) {
  TMemoWindow w;
  // CR LF, a lone CR, and the pair LF CR each end a paragraph, so "a\r\nb\rc\n\rd" makes the 4
  // paragraphs a, b, c and d. GetText joins them back with CR LF.
  w.Memo->ReplaceSelection(u"a\r\nb\rc\n\rd");
  EXPECT_EQ(w.Memo->GetParagraphCount(), 4);
  EXPECT_EQ(w.Text(), "a\r\nb\r\nc\r\nd");
  EXPECT_EQ(w.Selection(), "3:1-3:1");
  // Two equal break characters are two breaks.
  w.Set(u"a\r\rb\n\nc");
  // Repeated equal characters are separate breaks, so each empty paragraph between them survives.
  EXPECT_EQ(w.Memo->GetParagraphCount(), 5);
  EXPECT_EQ(w.Text(), "a\r\n\r\nb\r\n\r\nc");
}

TEST(FrameMemo, FlatOffsetsAndPositions) {
  TMemoWindow w;
  w.Set(u"abc\r\nde");
  // Flat offsets count a paragraph break as one unit: "abc" plus one break puts {1, 0} at 4, and
  // the total length is 3 + 1 + 2 = 6.
  EXPECT_EQ(w.Memo->FlatOffset({1, 0}), 4);
  EXPECT_EQ(PosText(w.Memo->PositionOfFlat(3)), "0:3");
  EXPECT_EQ(PosText(w.Memo->PositionOfFlat(4)), "1:0");
  EXPECT_EQ(PosText(w.Memo->PositionOfFlat(6)), "1:2");
  // Offsets past the end (7) or below 0 map to 0:0 rather than to the nearest end.
  EXPECT_EQ(PosText(w.Memo->PositionOfFlat(7)), "0:0");
  EXPECT_EQ(PosText(w.Memo->PositionOfFlat(-1)), "0:0");
  EXPECT_EQ(w.Memo->FlatLength(), 6);
  EXPECT_EQ(w.Memo->InputClient()->GetTextLength(), 6);
  // GetSubText counts in flat units but returns breaks as CR LF. Three units from 2 are "c", the
  // break and "d".
  EXPECT_EQ(Utf8Of(w.Memo->InputClient()->GetSubText(2, 3)), "c\r\nd");
  // SetSelection clamps paragraph and character.
  w.Memo->SetSelection({7, 99}, {-2, -1});
  // The first argument is the anchor. {7, 99} clamps to the last paragraph's end, 1:2, and {-2,
  // -1} clamps to 0:0.
  EXPECT_EQ(w.Selection(), "1:2-0:0");
  EXPECT_EQ(Utf8Of(w.Memo->GetSelectedText()), "abc\r\nde");
}

TEST(FrameMemo, AnEmptyMemoHasLengthZeroAndMakesAParagraphOnFirstUse) {
  TMemoWindow w;
  EXPECT_EQ(w.Memo->InputClient()->GetTextLength(), 0);
  // Even with length 0, the memo reports one empty paragraph.
  EXPECT_EQ(w.Memo->GetParagraphCount(), 1);
  EXPECT_EQ(w.Memo->GetParagraphText(0), u"");
  // An index beyond the paragraphs answers an empty text.
  EXPECT_EQ(w.Memo->GetParagraphText(5), u"");
  EXPECT_EQ(w.Memo->InputClient()->GetTextLength(), 0);
}

TEST(FrameMemo, DeletingOverFourParagraphsAnswersThePartsJoinedWithCr) {
  TMemoWindow w;
  w.Set(u"ab\r\ncd\r\nef\r\ngh");
  w.Memo->SetSelection({0, 1}, {3, 1});
  // ReplaceSelection returns the removed text with each break as a single CR, unlike GetText's CR
  // LF. From 0:1 to 3:1 that is "b", "cd", "ef" and "g".
  EXPECT_EQ(Utf8Of(w.Memo->ReplaceSelection(u"")), "b\rcd\ref\rg");
  EXPECT_EQ(w.Text(), "ah");
  EXPECT_EQ(w.Memo->GetParagraphCount(), 1);
  EXPECT_EQ(w.Selection(), "0:1-0:1");
}

TEST(FrameMemo, UndoRestoresAReplacedRightToLeftSelection) {
  TMemoWindow w;
  w.Set(u"hello world");
  // The caret is before the anchor, a selection made from right to left.
  w.Memo->SetSelection({0, 11}, {0, 6});  // "world", made from right to left
  w.Memo->ReplaceSelection(u"X");
  EXPECT_EQ(w.Text(), "hello X");
  // UndoStep(false) undoes and UndoStep(true) redoes. Both report success here.
  EXPECT_TRUE(w.Memo->UndoStep(false));
  EXPECT_EQ(w.Text(), "hello world");
  EXPECT_TRUE(w.Memo->UndoStep(true));
  EXPECT_EQ(w.Text(), "hello X");
  // Undo over a paragraph break puts the paragraphs back.
  w.Set(u"ab\r\ncd");
  // The replaced range crosses a break, so undo has to rebuild the second paragraph as well as the
  // text.
  w.Memo->SetSelection({0, 1}, {1, 1});
  w.Memo->ReplaceSelection(u"");
  EXPECT_EQ(w.Text(), "ad");
  w.Memo->UndoStep(false);
  EXPECT_EQ(w.Text(), "ab\r\ncd");
}

TEST(FrameMemo, TypingBackspacesAndDeletesEachGroupIntoOneStep) {
  TMemoWindow w;
  w.Memo->TakeFocus();
  // The three typed characters form one undo step, so a single Ctrl+Z empties the memo and
  // Ctrl+Shift+Z brings all of it back.
  w.Type("abc");
  EXPECT_EQ(w.Text(), "abc");
  EXPECT_TRUE(w.Key('Z', kCtrl));
  EXPECT_EQ(w.Text(), "");
  EXPECT_TRUE(w.Key('Z', kCtrl | kShift));
  EXPECT_EQ(w.Text(), "abc");

  w.Set(u"abcdef");
  w.Memo->SetCaret({0, 6});
  for (int i = 0; i < 3; ++i) w.Key(kKeyBackSpace);
  EXPECT_EQ(w.Text(), "abc");
  w.Key('Z', kCtrl);
  EXPECT_EQ(w.Text(), "abcdef");

  w.Memo->SetCaret({0, 0});
  w.Key(kKeyDelete);
  w.Key(kKeyDelete);
  EXPECT_EQ(w.Text(), "cdef");
  // With nothing to redo, Ctrl+Y is reported as unhandled.
  EXPECT_FALSE(w.Key('Y', kCtrl));  // nothing to redo
  w.Key('Z', kCtrl);
  EXPECT_EQ(w.Text(), "abcdef");

  // A caret move ends the step.
  w.Memo->SetCaret({0, 6});
  // The Left key between the typing groups ends the first step, so the following undo removes only
  // "x".
  w.Type("gh");
  w.Key(kKeyLeft);
  w.Type("x");
  EXPECT_EQ(w.Text(), "abcdefgxh");
  w.Key('Z', kCtrl);
  EXPECT_EQ(w.Text(), "abcdefgh");
}

TEST(FrameMemo, HeldUpdatesLayOutAndNotifyOnce) {
  TMemoWindow w;
  TLines log;
  auto logger = MakeRef<TEventLogger>(&log);
  logger->Follow(w.Memo, {kCtlChanged});
  const int32_t layouts = w.Memo->LayoutCount();
  // Holds nest. Neither the change event nor a layout happens until the outer EndUpdate, which
  // then brings one of each.
  w.Memo->BeginUpdate();
  w.Memo->BeginUpdate();
  w.Memo->ReplaceSelection(u"a\r\nb");
  w.Memo->InsertLine(0, u"first");
  w.Memo->EndUpdate();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(w.Memo->LayoutCount(), layouts);
  w.Memo->EndUpdate();
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(w.Memo->LayoutCount(), layouts + 1);
  EXPECT_EQ(w.Memo->UpdateHold(), 0);
  EXPECT_EQ(w.Text(), "first\r\na\r\nb");
}

TEST(FrameMemo, InsertLineKeepsTheSelectionOnItsText) {
  TMemoWindow w;
  // Inserting at 0 works on the empty memo, which makes its first paragraph on use.
  w.Memo->InsertLine(0, u"one");  // into the empty memo
  w.Memo->InsertLine(1, u"three");
  // Selects "hr" in "three", which is paragraph 1 before the insert.
  w.Memo->SetSelection({1, 1}, {1, 3});
  w.Memo->InsertLine(1, u"two");
  EXPECT_EQ(w.Text(), "one\r\ntwo\r\nthree");
  EXPECT_EQ(Utf8Of(w.Memo->GetSelectedText()), "hr");
  // After "two" goes in above it, the selection has moved to paragraph 2. The input client's flat
  // start is 3 + 1 + 3 + 1 + 1 = 9.
  EXPECT_EQ(w.Memo->InputClient()->Selection().Start, w.Memo->FlatOffset({2, 1}));
  // The paragraphs stack below each other.
  const int32_t h = w.Memo->Paragraph(0)->GetLineHeight();
  // Each paragraph sits one line height below the previous one, so paragraph 2 is at y 2h.
  EXPECT_EQ(w.Memo->Paragraph(2)->GetPosition().Y, 2 * h);
}

TEST(FrameMemo, EventsOfFontAndCaret) {
  TMemoWindow w;
  TLines log;
  auto logger = MakeRef<TEventLogger>(&log);
  logger->Follow(w.Memo, {kMemoFontChanged, kMemoCaretMoved});
  w.Set(u"abc");
  // The caret event is not logged while the memo is unfocused.
  EXPECT_TRUE(log.empty());  // unfocused: no caret event
  w.Memo->TakeFocus();
  log.clear();
  // Once focused, a caret move logs exactly one entry.
  w.Memo->SetCaret({0, 1});
  EXPECT_EQ(log, (TLines{"memo: 102"}));
  TFontParams font = w.Memo->Font();
  font.Size = 20;
  log.clear();
  w.Memo->SetFont(font);
  EXPECT_EQ(log.back(), "memo: 101");
  // After the font change, the caret's height matches the paragraph's new line height.
  EXPECT_EQ(w.Memo->CaretControl()->Height(), w.Memo->Paragraph(0)->GetLineHeight());
}

// --- Caret, keys and mouse ---

TEST(FrameMemo, SurrogatePairsMoveAndDeleteAsOne) {
  TMemoWindow w;
  w.Memo->TakeFocus();
  // The emoji takes two UTF-16 units, positions 1 and 2, so the caret steps over both together,
  // between 1 and 3.
  w.Set(u"a\U0001F600b");
  w.Memo->SetCaret({0, 1});
  w.Key(kKeyRight);
  EXPECT_EQ(w.Selection(), "0:3-0:3");
  w.Key(kKeyLeft);
  EXPECT_EQ(w.Selection(), "0:1-0:1");
  w.Memo->SetCaret({0, 3});
  w.Key(kKeyBackSpace);
  EXPECT_EQ(w.Text(), "ab");
  EXPECT_EQ(w.Selection(), "0:1-0:1");
  // A lone surrogate moves as one unit.
  w.Set(u"a\xD800" u"b");
  // An unpaired high surrogate is stepped over as a single unit, from 1 to 2.
  w.Memo->SetCaret({0, 1});
  w.Key(kKeyRight);
  EXPECT_EQ(w.Selection(), "0:2-0:2");
}

struct TCaretCase {
  const char* Name;
  uint16_t Key;
  uint8_t Modifiers;
  TMemoPosition From;
  const char* Expected;  // anchor-caret
};

TEST(FrameMemo, CaretMovements) {
  // Wrapped at 70 pixels: "aaaa " | "bbbb " | "cccc", then "dd".
  const TCaretCase cases[] = {
      {"right at a paragraph's end", kKeyRight, 0, {0, 14}, "1:0-1:0"},
      {"left at a paragraph's start", kKeyLeft, 0, {1, 0}, "0:14-0:14"},
      {"right at the text end stays", kKeyRight, 0, {1, 2}, "1:2-1:2"},
      {"home to the text start", kKeyHome, 0, {1, 1}, "0:0-0:0"},
      {"end to the text end", kKeyEnd, 0, {0, 3}, "1:2-1:2"},
      {"ctrl+left to the wrapped line's start", kKeyLeft, kCtrl, {0, 7}, "0:5-0:5"},
      {"ctrl+right to one before the wrapped line's end", kKeyRight, kCtrl, {0, 7}, "0:9-0:9"},
      {"ctrl+right on the last line to the paragraph's end", kKeyRight, kCtrl, {0, 11}, "0:14-0:14"},
      {"alt+left skips spaces and a word", kKeyLeft, kAlt, {0, 10}, "0:5-0:5"},
      {"alt+right to the next word", kKeyRight, kAlt, {0, 1}, "0:5-0:5"},
      {"shift+end extends", kKeyEnd, kShift, {0, 3}, "0:3-1:2"},
      {"down keeps the column", kKeyDown, 0, {0, 2}, "0:7-0:7"},
      {"up from the second line", kKeyUp, 0, {0, 7}, "0:2-0:2"},
      {"down from the paragraph's last line", kKeyDown, 0, {0, 11}, "1:1-1:1"},
      {"page down past the text to its end", kKeyPageDown, 0, {0, 2}, "1:2-1:2"},
      {"page up past the text to its start", kKeyPageUp, 0, {1, 1}, "0:0-0:0"},
  };
  for (const TCaretCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets a fresh wrapping memo 80 pixels wide. The first paragraph's lines start at 0,
    // 5 and 10.
    TMemoWindow w(true, {10, 10, 90, 150});
    w.Memo->TakeFocus();
    w.Set(u"aaaa bbbb cccc\r\ndd");
    // Guards the three-line layout that every expectation in the table relies on.
    ASSERT_EQ(w.Memo->Paragraph(0)->LineCount(), 3);
    w.Memo->SetCaret(c.From);
    EXPECT_TRUE(w.Key(c.Key, c.Modifiers));
    EXPECT_EQ(w.Selection(), c.Expected);
  }
}

TEST(FrameMemo, ReturnSplitsAndShiftReturnDoesNothing) {
  TMemoWindow w;
  w.Memo->TakeFocus();
  w.Set(u"abcd");
  w.Memo->SetCaret({0, 2});
  // Shift+Enter is reported handled yet leaves the text as it was.
  EXPECT_TRUE(w.Key(kKeyEnter, kShift));
  EXPECT_EQ(w.Text(), "abcd");
  EXPECT_TRUE(w.Key(kKeyEnter));
  EXPECT_EQ(w.Text(), "ab\r\ncd");
  EXPECT_EQ(w.Selection(), "1:0-1:0");
  // Tab is reported unhandled.
  EXPECT_FALSE(w.Key(kKeyTab));
}

TEST(FrameMemo, ClipboardKeys) {
  TMemoWindow w;
  w.Memo->TakeFocus();
  w.Set(u"ab\r\ncd");
  w.Memo->SetSelection({0, 1}, {1, 1});
  EXPECT_TRUE(w.Key('C', kCtrl));
  // Copy writes the break as CR LF.
  EXPECT_EQ(Utf8Of(w.Clipboard->Text), "b\r\nc");
  EXPECT_TRUE(w.Key('X', kCtrl));
  EXPECT_EQ(w.Text(), "ad");
  EXPECT_TRUE(w.Key('V', kCtrl));
  EXPECT_EQ(w.Text(), "ab\r\ncd");
  // After pasting "b\r\nc" over the caret at 0:1, the caret ends after the pasted text, at 1:1.
  EXPECT_EQ(w.Selection(), "1:1-1:1");
  EXPECT_TRUE(w.Key('A', kCtrl));
  EXPECT_EQ(w.Selection(), "0:0-1:2");
}

TEST(FrameMemo, ClicksDoubleClicksAndATripleClick) {
  TMemoWindow w;
  w.Set(u"ab cd ef\r\nxyz");
  const TPoint inCd = w.PointOf({0, 4});
  // Two pixels right of the left edge of "c" stays inside "cd", so the caret lands at 0:4.
  w.Mouse(kxDrawFrameUtils::kMouseDown, {inCd.X + 2, inCd.Y});
  w.Mouse(kxDrawFrameUtils::kMouseUp, {inCd.X + 2, inCd.Y});
  EXPECT_TRUE(w.Memo->Focused());
  EXPECT_EQ(w.Selection(), "0:4-0:4");
  // The fake clock is advanced 100 ms between clicks, so they count as one click sequence.
  w.Platform.Clock.Advance(100);
  w.Mouse(kxDrawFrameUtils::kMouseDoubleClick, {inCd.X + 2, inCd.Y});
  w.Mouse(kxDrawFrameUtils::kMouseUp, {inCd.X + 2, inCd.Y});
  EXPECT_EQ(Utf8Of(w.Memo->GetSelectedText()), "cd");
  // The third click at the same spot selects everything.
  w.Platform.Clock.Advance(100);
  // A third press at the same spot soon after the double click selects the whole text.
  w.Mouse(kxDrawFrameUtils::kMouseDown, {inCd.X + 2, inCd.Y});
  w.Mouse(kxDrawFrameUtils::kMouseUp, {inCd.X + 2, inCd.Y});
  EXPECT_EQ(w.Selection(), "0:0-1:3");
  // After a double click, a click elsewhere places the caret.
  w.Platform.Clock.Advance(1000);
  // The 1000 ms advance starts a new sequence. The click 100 ms later at another point then only
  // places the caret.
  w.Mouse(kxDrawFrameUtils::kMouseDoubleClick, {inCd.X + 2, inCd.Y});
  w.Platform.Clock.Advance(100);
  const TPoint inY = w.PointOf({1, 1});
  w.Mouse(kxDrawFrameUtils::kMouseDown, {inY.X + 2, inY.Y});
  w.Mouse(kxDrawFrameUtils::kMouseUp, {inY.X + 2, inY.Y});
  EXPECT_EQ(w.Selection(), "1:1-1:1");
  // A drag with the button held extends from the anchor.
  w.Mouse(kxDrawFrameUtils::kMouseDown, {inY.X + 2, inY.Y});
  const TPoint inA = w.PointOf({0, 0});
  // Moving with the left button held keeps the anchor at 1:1 and moves the caret to 0:0.
  w.Mouse(kxDrawFrameUtils::kMouseMove, {inA.X + 2, inA.Y}, 0, kMouseLeftBit);
  EXPECT_EQ(w.Selection(), "1:1-0:0");
  w.Mouse(kxDrawFrameUtils::kMouseUp, {inA.X + 2, inA.Y});
  // Below the text: its end.
  w.Platform.Clock.Advance(1000);
  // (50, 100) is inside the memo but below both lines, so the click goes to the text end, 1:3.
  w.Mouse(kxDrawFrameUtils::kMouseDown, {50, 100});
  w.Mouse(kxDrawFrameUtils::kMouseUp, {50, 100});
  EXPECT_EQ(w.Selection(), "1:3-1:3");
}

TEST(FrameMemo, TheWheelScrollsAndAltMakesItHorizontal) {
  TMemoWindow w;
  w.Memo->TakeFocus();
  UString lines;
  // Thirty lines of 40 characters are 400 pixels wide and taller than the box, so the content can
  // scroll both ways.
  for (int i = 0; i < 30; ++i) lines += U(std::string(40, static_cast<char>('a' + i % 26))) + u"\r\n";
  w.Set(lines);
  TFrameScrollBox* box = w.Memo->ScrollBox();
  box->Content()->SetPosition(0, 0);
  auto wheel = MakeRef<kxDrawFrameUtils::TMouseData>();
  wheel->Kind = kxDrawFrameUtils::kMouseWheel;
  wheel->Wheel.VertSteps = -1;
  // One step down moves the content up by a full vertical page.
  w.Memo->MouseEvent(wheel.Get());
  EXPECT_EQ(box->Content()->GetPosition().X, 0);
  EXPECT_EQ(box->Content()->GetPosition().Y, -box->VertSteps().Page);
  wheel->Shift = kAlt;
  wheel->Wheel.Claimant = nullptr;
  w.Memo->MouseEvent(wheel.Get());
  EXPECT_EQ(box->Content()->GetPosition().X, -box->HorzSteps().Page);
  EXPECT_EQ(box->Content()->GetPosition().Y, -box->VertSteps().Page);
  // Back up stops at the origin.
  wheel->Wheel.VertSteps = 3;
  // With Alt still set, upward steps move the content back horizontally, and the position stops at
  // x 0.
  for (int i = 0; i < 5; ++i) w.Memo->MouseEvent(wheel.Get());
  EXPECT_EQ(box->Content()->GetPosition().X, 0);
}

TEST(FrameMemo, ReadOnlyRefusesEveryChangeButSelectsAndCopies) {
  TMemoWindow w;
  w.Memo->TakeFocus();
  w.Set(u"abcd");
  w.Memo->ReadOnly = true;
  w.Clipboard->Text = u"XY";
  w.Memo->SetCaret({0, 2});
  w.Type("z");
  EXPECT_EQ(w.Text(), "abcd");
  // The input client's replacement is refused as well as typing.
  EXPECT_FALSE(w.Memo->InputClient()->ReplaceText(u"q", 0, 1));
  // Backspace selects the character before the caret instead.
  EXPECT_TRUE(w.Key(kKeyBackSpace));
  EXPECT_EQ(w.Text(), "abcd");
  // The anchor stays at 2 and the caret moves to 1, selecting "b".
  EXPECT_EQ(w.Selection(), "0:2-0:1");
  // Shift+Insert is reported handled but pastes nothing, while Ctrl+V is reported unhandled.
  EXPECT_TRUE(w.Key(kKeyInsert, kShift));
  EXPECT_FALSE(w.Key('V', kCtrl));
  // Ctrl+X copies the selected "b" and removes nothing.
  EXPECT_TRUE(w.Key('X', kCtrl));
  EXPECT_EQ(w.Text(), "abcd");
  EXPECT_EQ(Utf8Of(w.Clipboard->Text), "b");
  // The menu offers Copy and Select All only, and its other commands are
  // refused.
  ASSERT_TRUE(w.Memo->ShowContextMenu({20, 20}));
  // The menu is shown only after the application pump runs.
  w.Platform.App->Pump();
  // The seven items are Undo, Redo, Cut, Copy, Paste, Delete and Select All. Only Copy and Select
  // All are enabled.
  EXPECT_EQ(w.LastMenuStates(), "0001001");
  for (int32_t command : {kEditCmdCut, kEditCmdPaste, kEditCmdDelete, kEditCmdUndo}) w.Memo->RunCommand(command);
  EXPECT_EQ(w.Text(), "abcd");
}

TEST(FrameMemo, TheContextMenuRunsItsCommands) {
  TMemoWindow w;
  w.Memo->TakeFocus();
  w.Set(u"abcd");
  w.Memo->SetSelection({0, 1}, {0, 3});
  w.Services->Menus->ChooseIndex = 6;  // Delete
  auto record = KeyRecord(kKeyboardDown, kKeyContextMenu);
  // The context-menu key is handled when it bubbles. The chosen Delete runs only once the pump
  // shows the menu.
  w.Memo->KeyBubble(record.Get());
  EXPECT_TRUE(record->Handled);
  w.Platform.App->Pump();
  EXPECT_EQ(w.Text(), "ad");
  // Undo, Redo, Cut, Copy, Paste (empty clipboard), Delete, Select All.
  EXPECT_EQ(w.LastMenuStates(), "1011011");
  // The secondary button opens it at the release point.
  w.Services->Menus->ChooseIndex = 0;  // Undo
  // The right button press and release open the menu at the release point. Choosing Undo there
  // restores the deleted "bc".
  w.Mouse(kxDrawFrameUtils::kMouseDown, {30, 20}, kMouseButtonRight);
  w.Mouse(kxDrawFrameUtils::kMouseUp, {30, 20}, kMouseButtonRight, kMouseRightBit);
  w.Platform.App->Pump();
  EXPECT_EQ(w.Services->Menus->Shown.back().X, 30);
  EXPECT_EQ(w.Text(), "abcd");
}

TEST(FrameMemo, TheCaretBlinksWhileFocusedAndStandsByItsCharacter) {
  TMemoWindow w;
  w.Set(u"abc");
  // Before focus the caret control is disabled.
  EXPECT_FALSE(w.Memo->CaretControl()->IsEnabled());
  w.Memo->TakeFocus();
  EXPECT_TRUE(w.Memo->CaretControl()->IsEnabled());
  EXPECT_TRUE(w.Memo->CaretControl()->Shown());
  w.Memo->SetCaret({0, 2});
  TFrameMemoCaret* caret = w.Memo->CaretControl();
  const TPoint at = TFrameControl::LocalToForm(caret, caret->Width() / 2, 0);
  // The caret's centre sits at x 20 in the paragraph, the left edge of the third character.
  EXPECT_EQ(at.X, TFrameControl::LocalToForm(w.Memo->Paragraph(0), 20, 0).X);
  // Just past one blink period the caret hides, and after one more it shows again.
  w.Platform.Clock.Advance(kMemoBlinkPeriodMs + 1);
  caret->FrameTick();
  EXPECT_FALSE(caret->Shown());
  w.Platform.Clock.Advance(kMemoBlinkPeriodMs);
  caret->FrameTick();
  EXPECT_TRUE(caret->Shown());
  EXPECT_TRUE(caret->CaretReport().Active);
  // The input client is the window's while focused.
  EXPECT_EQ(w.Services->InputClient.Get(), w.Memo->InputClient());
  // Moving the focus to another control disables the caret, clears the window's input client, and
  // keeps the caret hidden on later ticks.
  w.Window.Add(w.Window.Root.Get(), "other", true, {300, 200, 320, 220})->TakeFocus();
  EXPECT_FALSE(w.Memo->CaretControl()->IsEnabled());
  EXPECT_EQ(w.Services->InputClient.Get(), nullptr);
  caret->FrameTick();
  EXPECT_FALSE(caret->Shown());
}

}  // namespace
}  // namespace tamrel
