/*
 * Tests a button-face generator that keeps one parameter record per button state and turns it into
 * pictures and nine-patch slices. The saved text names three states (None, Hot, Pressed). The
 * generator reads and writes them as compact JSON through LoadFromText, LoadFromJSON and
 * SaveToText. GetStateParams resolves a state by taking state 0's value for every field whose Own
 * flag is clear. DrawState renders a record on a 1202×402 picture whose base button is 1200×400.
 * The last tests reach the same generator through the slide side: a factory hook, and a slide host
 * resolving "CustomBtn:" picture names.
 */
#include "controls/options/kxBtnWizzard.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/calc/kxFloatTypes.h"
#include "core/text/kxByteString.h"
#include "formats/json/kxJSON.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/kxImage.h"
#include "slides/generators/ButtonGenerator2.h"
#include "slides/objects/kxZylObjects4.h"
#include "tests/slides/SlidesTestAccessor.h"
#include "tests/ui/styles/StyleTestHelpers.h"

namespace tamrel {
namespace {

constexpr TColor kOrange = 0xFFFFBA01u;
constexpr TColor kRed = 0xFFFF0000u;
constexpr TColor kDarkRed = 0xFF670000u;
constexpr TColor kLightRed = 0xFFFFA1A1u;
constexpr TColor kBlue = 0xFF0000FFu;
constexpr TColor kGreen = 0xFF00FF00u;
constexpr TColor kWhite = 0xFFFFFFFFu;

// Channels within the tolerance of an anti-aliased or gradient-table colour.
::testing::AssertionResult NearColor(TColor actual, TColor expected, int32_t tolerance = 2) {
  // Compares each of the four bytes of the two values on its own, so a difference is judged per
  // channel and not on the packed number.
  for (int shift : {0, 8, 16, 24}) {
    const int32_t a = static_cast<int32_t>(actual >> shift & 0xFF), e = static_cast<int32_t>(expected >> shift & 0xFF);
    if (std::abs(a - e) > tolerance)
      return ::testing::AssertionFailure() << std::hex << "0x" << actual << " is not near 0x" << expected;
  }
  return ::testing::AssertionSuccess();
}

// Gives the border, the three face colours and the fill type distinct colours, so a sampled pixel
// shows which part of the drawing produced it.
TButtonStateParams Look(double radius, double width, uint8_t fillType) {
  TButtonStateParams p;
  p.Radius = radius;
  p.Width = width;
  p.BorderColor = kBlue;
  p.FillType = fillType;
  p.Color1 = kRed;
  p.Color2 = kGreen;
  p.Color3 = kWhite;
  return p;
}

TEST(ButtonGeneratorTest, DefaultsAndNinePatch) {
  auto generator = MakeRef<TButtonGenerator>();
  EXPECT_TRUE(generator->Name().empty());
  // A fresh generator gives every state the same grey record with no Own flags set.
  for (int32_t state = 0; state < kButtonStateCount; ++state) {
    const TButtonStateParams& p = generator->StoredState(state);
    EXPECT_EQ(p.Radius, 0.1);
    EXPECT_EQ(p.Width, 0.05);
    EXPECT_EQ(p.BorderColor, 0xFF808080u);
    EXPECT_EQ(p.Color1, 0xFF808080u);
    EXPECT_EQ(p.FillType, 0);
    EXPECT_FALSE(p.OwnRadius || p.OwnColor3);
  }
  // The inset is Radius × 200 + Width × 100 pixels: 0.1 × 200 + 0.05 × 100 = 25, so the slices sit
  // 25 pixels in from each edge of the 1200×400 base, at 1175 and 375.
  const TRect patch = generator->GetNinePatchRect(0);
  EXPECT_EQ(patch.Left, 25);
  EXPECT_EQ(patch.Top, 25);
  EXPECT_EQ(patch.Right, 1175);
  EXPECT_EQ(patch.Bottom, 375);
  EXPECT_EQ(ButtonBaseSize().X, 1200);
  EXPECT_EQ(ButtonBaseSize().Y, 400);

  // Each state is written as FillColor before Border, and the states appear in the order None,
  // Hot, Pressed, after the name.
  const UString grey = uR"({FillColor:{FillType:0,Color1:"FF808080",Color2:"FF808080",Color3:"FF808080"},)"
                       uR"(Border:{Radius:0.1,Width:0.05,Color:"FF808080"}})";
  EXPECT_EQ(generator->SaveToText(), u"{Name:\"\",None:" + grey + u",Hot:" + grey + u",Pressed:" + grey + u"}");
}

TEST(ButtonGeneratorTest, NinePatchRoundsHalfToEvenAndStaysInside) {
  struct TCase {
    double Radius, Width;
    int32_t Inset;
  };
  // 0.0125 x 200 + 0.05 x 100 = 7.5 and 0.0175 x 200 + 0 = 3.5: even
  // neighbours; values no style should hold stay within the picture.
  for (const TCase& c : {TCase{0.0125, 0.05, 8}, TCase{0.0225, 0.0, 4}, TCase{-1, 0, 0}, TCase{5, 5, 200},
                         TCase{std::numeric_limits<double>::quiet_NaN(), 0, 0}}) {
    auto generator = MakeRef<TButtonGenerator>();
    generator->StoredState(1).Radius = c.Radius;
    generator->StoredState(1).Width = c.Width;
    // Only state 1's record is set here, so the rectangle must be computed from the state asked
    // for, not from state 0.
    const TRect patch = generator->GetNinePatchRect(1);
    EXPECT_EQ(patch.Left, c.Inset) << c.Radius << " " << c.Width;
    EXPECT_EQ(patch.Bottom, 400 - c.Inset) << c.Radius << " " << c.Width;
  }
}

TEST(ButtonGeneratorTest, ColorTexts) {
  // As these cases show, the first hex pair goes to the top byte and the next three pairs fill
  // bytes 0, 1 and 2. For example, "FF01BAFF" puts FF on top, 01 in byte 0, BA in byte 1 and FF in
  // byte 2.
  EXPECT_EQ(ButtonTextToColor(u"FF01BAFF"), 0xFFFFBA01u);
  EXPECT_EQ(ButtonColorToText(0xFFFFBA01u), u"FF01BAFF");
  EXPECT_EQ(ButtonTextToColor(u"FF0000FF"), kRed);
  EXPECT_EQ(ButtonTextToColor(u"ff01baff"), 0xFFFFBA01u);
  // A pair with a non-digit gives 0, pairs beyond the end give 0, a single
  // last digit its own value.
  EXPECT_EQ(ButtonTextToColor(u"FFx1BAFF"), 0xFFFFBA00u);
  // Here "B" is the lone third field and lands in byte 1 as 0B. The fourth pair is missing, so
  // byte 2 is 0, giving 0xFF000B01.
  EXPECT_EQ(ButtonTextToColor(u"FF01B"), 0xFF000B01u);
  EXPECT_EQ(ButtonTextToColor(u""), 0u);
  EXPECT_EQ(ButtonTextToColor(u"FF\u00E9\u00E9BAFF"), 0xFFFFBA00u);
}

TEST(ButtonGeneratorTest, StartingStyleRoundTrips) {
  auto generator = MakeRef<TButtonGenerator>();
  // After the starting style is loaded, states 1 and 2 carry no Own flags, so every value they
  // report comes from state 0.
  ASSERT_TRUE(generator->LoadFromText(kButtonWizardStartingStyle));
  for (int32_t state = 1; state < kButtonStateCount; ++state) {
    const TButtonStateParams& p = generator->StoredState(state);
    EXPECT_FALSE(p.OwnRadius || p.OwnWidth || p.OwnBorderColor || p.OwnFillType || p.OwnColor1 || p.OwnColor2 ||
                 p.OwnColor3)
        << state;
  }
  // GetStateParams returns a resolved copy, while StoredState returns the raw record with its
  // flags.
  const TButtonStateParams p = generator->GetStateParams(2);
  EXPECT_EQ(p.Radius, 0.2);
  EXPECT_EQ(p.Width, 0.1);
  EXPECT_EQ(p.BorderColor, kOrange);
  EXPECT_EQ(p.FillType, 2);
  EXPECT_EQ(p.Color1, kRed);
  EXPECT_EQ(p.Color2, kDarkRed);
  EXPECT_EQ(p.Color3, kLightRed);

  // The compact writer leaves the keys unquoted and writes the name; the
  // rest comes back byte for byte.
  UString expected = kButtonWizardStartingStyle;
  for (const char16_t* key : {u"None", u"Hot", u"Pressed", u"FillColor", u"FillType", u"Color1", u"Color2", u"Color3",
                              u"Border", u"Radius", u"Width", u"Color"}) {
    const UString quoted = u"\"" + UString(key) + u"\":";
    // Each search starts again from the beginning. The loop still ends because each replacement
    // removes one quoted occurrence.
    for (std::size_t at = expected.find(quoted); at != UString::npos; at = expected.find(quoted))
      expected.replace(at, quoted.size(), UString(key) + u":");
  }
  // Position 1 is just after the opening brace, where the writer puts the name ahead of the
  // states.
  expected.insert(1, u"Name:\"\",");
  const UString saved = generator->SaveToText();
  EXPECT_EQ(saved, expected);
  auto again = MakeRef<TButtonGenerator>();
  ASSERT_TRUE(again->LoadFromText(saved));
  EXPECT_EQ(again->SaveToText(), saved);

  // A shared state follows later changes of state 0.
  generator->StoredState(0).Radius = 0.5;
  // Resolution happens when GetStateParams is called and is not fixed at load time, so editing
  // state 0 afterwards changes what an unflagged state reports.
  EXPECT_EQ(generator->GetStateParams(1).Radius, 0.5);
}

TEST(ButtonGeneratorTest, MissingStateReadsDefaultsWithOwnFlags) {
  auto generator = MakeRef<TButtonGenerator>();
  ASSERT_TRUE(generator->LoadFromText(
      uR"({Name:"Flat",None:{FillColor:{FillType:0,Color1:"FF808080",Color2:"FF808080",Color3:"FF808080"},)"
      uR"(Border:{Radius:0,Width:0.5,Color:"FF0000FF"}},Hot:{FillColor:{FillType:0,Color1:"FF808080",)"
      uR"(Color2:"FF808080",Color3:"FF808080"},Border:{Radius:0,Width:0.5,Color:"FF0000FF"}}})"));
  EXPECT_EQ(generator->Name(), u"Flat");
  const TButtonStateParams& pressed = generator->StoredState(2);
  // Pressed is absent from the text, so its Border values read as 0. Each Own flag is then set
  // only where the stored value differs from state 0's, so radius 0 matches and is unflagged,
  // while width 0 against 0.5 is flagged.
  EXPECT_EQ(pressed.Radius, 0);
  EXPECT_EQ(pressed.Width, 0);
  EXPECT_EQ(pressed.BorderColor, 0u);
  EXPECT_EQ(pressed.FillType, 0);
  EXPECT_EQ(pressed.Color1, 0xFF808080u);
  // Radius and fill equal state 0's, width and border colour differ.
  EXPECT_FALSE(pressed.OwnRadius);
  EXPECT_TRUE(pressed.OwnWidth);
  EXPECT_TRUE(pressed.OwnBorderColor);
  EXPECT_FALSE(pressed.OwnFillType || pressed.OwnColor1 || pressed.OwnColor2 || pressed.OwnColor3);
  EXPECT_FALSE(generator->StoredState(1).OwnWidth);
}

TEST(ButtonGeneratorTest, LoadFromJSONForcesMissingMembers) {
  TRef<TJSONItem> root = JSONParse(TByteString::FromText(u"{None:{Border:{Radius:0.3}}}"));
  auto generator = MakeRef<TButtonGenerator>();
  generator->StoredState(1).OwnWidth = true;
  generator->LoadFromJSON(root.Get());
  EXPECT_EQ(generator->StoredState(0).Radius, 0.3);
  EXPECT_EQ(generator->StoredState(0).BorderColor, 0u);
  EXPECT_TRUE(generator->StoredState(1).OwnWidth);  // flags stay
  // Loading fills in the missing members inside the passed tree itself, so afterwards the caller's
  // tree holds a Pressed state that the text never had.
  EXPECT_NE(JSONFindPath(root.Get(), u"Pressed.FillColor"), nullptr);
  EXPECT_NE(JSONFindPath(root.Get(), u"None.FillColor"), nullptr);

  const TRef<TImage> thumbnail = MakeButtonThumbnail(root.Get(), 0);
  ASSERT_TRUE(thumbnail);
  // The thumbnail is drawn from the tree and has the same 1202-pixel width as DrawState's
  // pictures.
  EXPECT_EQ(thumbnail->Params().Size.X, 1202);
}

// Texts from project files: each leaves the generator usable, and the
// ones that do not parse leave the name and the records as they were.
TEST(ButtonGeneratorTest, MalformedStyleTexts) {
  const UString kept = u"{Name:\"Kept\",None:{Border:{Radius:0.4,Width:0.2,Color:\"FF0000FF\"}}}";
  struct TCase {
    const char16_t* Text;
    bool Parses;
  };
  // The texts that fail are the ones that do not give an object at all. Objects with wrong-typed,
  // out-of-range or null members still load, and they must still draw, slice and save to
  // reloadable text.
  for (const TCase& c : {TCase{u"", false}, TCase{u"{", false}, TCase{u"{None:", false}, TCase{u"not json", false},
                         TCase{u"42", false}, TCase{u"\"text\"", false}, TCase{u"{None:5,Hot:[1,2],Pressed:null}", true},
                         TCase{u"{None:{Border:\"x\",FillColor:{FillType:-7,Color1:12}}}", true},
                         TCase{u"{None:{Border:{Radius:\"abc\",Width:{}}},Name:[1]}", true},
                         TCase{u"{None:{FillColor:{FillType:99999999999}}}", true},
                         TCase{u"{None:{Border:{Radius:1e308,Width:-1e308}}}", true}}) {
    auto generator = MakeRef<TButtonGenerator>();
    ASSERT_TRUE(generator->LoadFromText(kept));
    // Narrows each char16_t for the failure message, which reads correctly only for the ASCII
    // texts used here.
    EXPECT_EQ(generator->LoadFromText(c.Text), c.Parses) << std::string(c.Text, c.Text + std::char_traits<char16_t>::length(c.Text));
    if (!c.Parses) {
      EXPECT_EQ(generator->Name(), u"Kept");
      EXPECT_EQ(generator->StoredState(0).Radius, 0.4);
    }
    // The checks below run whether or not the load failed, so a rejected text must leave a
    // drawable generator.
    for (int32_t state = 0; state < kButtonStateCount; ++state) {
      const TRef<TImage> image = generator->GetImage(state);
      ASSERT_TRUE(image);
      EXPECT_EQ(image->Params().Size.X, 1202);
    }
    const TRect patch = generator->GetNinePatchRect(0);
    EXPECT_LE(patch.Left, patch.Right);
    EXPECT_LE(patch.Top, patch.Bottom);
    auto reloaded = MakeRef<TButtonGenerator>();
    EXPECT_TRUE(reloaded->LoadFromText(generator->SaveToText()));
  }
}

TEST(ButtonGeneratorTest, StatesAboveTwoAnswerStateZero) {
  auto generator = MakeRef<TButtonGenerator>();
  generator->StoredState(0).Radius = 0.7;
  // Indexes outside 0 to 2, negative ones included, fall back to state 0 for parameters, slices
  // and pictures.
  EXPECT_EQ(generator->GetStateParams(3).Radius, 0.7);
  EXPECT_EQ(generator->GetStateParams(-1).Radius, 0.7);
  EXPECT_EQ(generator->GetNinePatchRect(5).Left, generator->GetNinePatchRect(0).Left);
  const TRef<TImage> image = generator->GetImage(7);
  ASSERT_TRUE(image);
  EXPECT_EQ(PixelOf(image.Get(), 600, 200), PixelOf(generator->GetImage(0).Get(), 600, 200));
}

TEST(ButtonGeneratorTest, StateTexts) {
  auto generator = MakeRef<TButtonGenerator>();
  ASSERT_TRUE(generator->LoadFromText(kButtonWizardStartingStyle));
  const UString text = ButtonStateToText(generator->GetStateParams(0));
  // The fields are radius, width, border colour, fill type and the face colours joined by "|",
  // each colour in the pair form shown above.
  EXPECT_EQ(text, u"0.2,0.1,FF01BAFF,2,FF0000FF|FF000067|FFA1A1FF");
  TButtonStateParams read;
  ASSERT_TRUE(ButtonStateFromText(read, text));
  EXPECT_EQ(read.Radius, 0.2);
  EXPECT_EQ(read.BorderColor, kOrange);
  EXPECT_EQ(read.Color3, kLightRed);
  EXPECT_EQ(ButtonStateToText(read), text);

  TButtonStateParams partial;
  // A single face colour is accepted. The colours not given stay 0.
  ASSERT_TRUE(ButtonStateFromText(partial, u"0.123456,0,FF01BAFF,0,FF0000FF"));
  EXPECT_EQ(partial.Color1, kRed);
  EXPECT_EQ(partial.Color2, 0u);
  // Lengths are written to four decimals, so 0.123456 comes back as 0.1235.
  EXPECT_EQ(ButtonStateToText(partial).substr(0, 9), u"0.1235,0,");

  // These are rejected: fill type 5 (above 4), a negative radius, too few or too many fields, a
  // non-number, NaN and empty text.
  for (const char16_t* bad : {u"0.2,0.1,FF01BAFF,5,FF0000FF|FF000067|FFA1A1FF",
                              u"-0.2,0.1,FF01BAFF,2,FF0000FF|FF000067|FFA1A1FF", u"0.2,0.1,FF01BAFF,2",
                              u"0.2,0.1,FF01BAFF,2,FF0000FF,extra", u"x,0.1,FF01BAFF,2,FF0000FF",
                              u"0.2,nan,FF01BAFF,2,FF0000FF", u""}) {
    TButtonStateParams p;
    EXPECT_FALSE(ButtonStateFromText(p, bad));
  }
  // Fields read before the failing one keep their new values.
  TButtonStateParams p;
  // Fill type 9 fails after radius, width and border colour have already been stored, so the
  // record is left partly updated.
  EXPECT_FALSE(ButtonStateFromText(p, u"0.5,0.25,FF01BAFF,9,FF0000FF"));
  EXPECT_EQ(p.Radius, 0.5);
  EXPECT_EQ(p.BorderColor, kOrange);
}

TEST(ButtonGeneratorTest, SquareCornersFillTheBorderBandThenTheFace) {
  // Width 0.1: a 10-pixel band.
  const TRef<TImage> image = TButtonGenerator::DrawState(Look(0, 0.1, 0));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Params().Size.X, 1202);
  EXPECT_EQ(image->Params().Size.Y, 402);
  TImage* i = image.Get();
  EXPECT_EQ(PixelOf(i, 0, 0), kBlue);
  // The 10-pixel band covers columns 0 to 9 and 1190 to 1199, so column 10 and column 1189 are the
  // first face pixels on either side.
  EXPECT_EQ(PixelOf(i, 9, 200), kBlue);
  EXPECT_EQ(PixelOf(i, 600, 9), kBlue);
  EXPECT_EQ(PixelOf(i, 1199, 399), kBlue);
  EXPECT_EQ(PixelOf(i, 10, 10), kRed);
  EXPECT_EQ(PixelOf(i, 1189, 389), kRed);
  EXPECT_EQ(PixelOf(i, 600, 200), kRed);
  // No stroke: the corner is square.
  EXPECT_EQ(PixelOf(i, 0, 399), kBlue);
  // Columns 1200 and 1201 and rows 400 and 401 lie past the 1200×400 base, so they stay fully
  // transparent.
  for (int32_t y : {0, 200, 401}) {
    EXPECT_EQ(ColorAlpha(PixelOf(i, 1200, y)), 0) << y;
    EXPECT_EQ(ColorAlpha(PixelOf(i, 1201, y)), 0) << y;
  }
  for (int32_t x : {0, 600, 1201}) {
    EXPECT_EQ(ColorAlpha(PixelOf(i, x, 400)), 0) << x;
    EXPECT_EQ(ColorAlpha(PixelOf(i, x, 401)), 0) << x;
  }
}

TEST(ButtonGeneratorTest, RoundedCornersAndStroke) {
  // Radius 1: 200 pixels, the ends are half circles. Width 0.1: 10 pixels.
  const TRef<TImage> image = TButtonGenerator::DrawState(Look(1, 0.1, 0));
  TImage* i = image.Get();
  EXPECT_EQ(ColorAlpha(PixelOf(i, 0, 0)), 0);
  // The corner curve passes (55, 55): (40, 40) lies outside it, (70, 70)
  // inside the border on the face.
  EXPECT_EQ(ColorAlpha(PixelOf(i, 40, 40)), 0);
  // With Radius × 200 = 200 pixels, the radius equals half the 400-pixel height, so each end of
  // the button is a single half circle.
  EXPECT_EQ(PixelOf(i, 70, 70), kRed);
  EXPECT_EQ(PixelOf(i, 2, 200), kBlue);           // the border at the left end
  EXPECT_EQ(PixelOf(i, 600, 3), kBlue);
  EXPECT_EQ(PixelOf(i, 600, 396), kBlue);
  EXPECT_EQ(PixelOf(i, 600, 200), kRed);
  EXPECT_EQ(PixelOf(i, 15, 200), kRed);
  for (int32_t y : {0, 200, 401}) EXPECT_EQ(ColorAlpha(PixelOf(i, 1201, y)), 0) << y;
  for (int32_t x : {0, 600, 1201}) EXPECT_EQ(ColorAlpha(PixelOf(i, x, 401)), 0) << x;

  // Width 0 with a radius: no border.
  const TRef<TImage> bare = TButtonGenerator::DrawState(Look(0.2, 0, 0));
  EXPECT_EQ(PixelOf(bare.Get(), 600, 1), kRed);
  EXPECT_EQ(PixelOf(bare.Get(), 1, 200), kRed);
  EXPECT_EQ(ColorAlpha(PixelOf(bare.Get(), 5, 5)), 0);
}

TEST(ButtonGeneratorTest, FillTypes) {
  struct TCase {
    uint8_t FillType;
    TFloatPoint Start, End, Middle;  // Color1, Color2 and (for 2 and 4) Color3
  };
  for (const TCase& c : {TCase{1, {600, 1}, {600, 398}, {}}, TCase{2, {600, 1}, {600, 398}, {600, 200}},
                         TCase{3, {1, 200}, {1198, 200}, {}}, TCase{4, {1, 200}, {1198, 200}, {600, 200}}}) {
    // Width 0 leaves no border, so the fill reaches pixel 1 at the top and left and pixel 398 or
    // 1198 at the far end.
    const TRef<TImage> image = TButtonGenerator::DrawState(Look(0, 0, c.FillType));
    TImage* i = image.Get();
    auto at = [i](TFloatPoint p) { return PixelOf(i, static_cast<int32_t>(p.X), static_cast<int32_t>(p.Y)); };
    EXPECT_TRUE(NearColor(at(c.Start), kRed, 3)) << int(c.FillType);
    EXPECT_TRUE(NearColor(at(c.End), kGreen, 3)) << int(c.FillType);
    // Only fill types 2 and 4 set Middle, and the others leave it at its zero default, so X being
    // 0 picks the two-colour cases.
    if (c.Middle.X != 0) { EXPECT_TRUE(NearColor(at(c.Middle), kWhite, 3)) << int(c.FillType); }
  }
  // Above 4: the face takes Color1.
  const TRef<TImage> flat = TButtonGenerator::DrawState(Look(0, 0, 9));
  EXPECT_EQ(PixelOf(flat.Get(), 1198, 398), kRed);
}

TEST(ButtonGeneratorTest, UndrawableLengthsDrawAsZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const TRef<TImage> square = TButtonGenerator::DrawState(Look(0, 0, 0));
  // Negative, NaN and infinite lengths are each treated as 0, so every case must match the square,
  // borderless drawing pixel for pixel.
  for (TButtonStateParams p : {Look(-0.5, 0, 0), Look(nan, 0, 0), Look(0, -1, 0), Look(0, nan, 0),
                               Look(std::numeric_limits<double>::infinity(), 0, 0)}) {
    const TRef<TImage> image = TButtonGenerator::DrawState(p);
    ASSERT_TRUE(image);
    // Square corners without a border, as radius and width 0 draw.
    EXPECT_EQ(PixelOf(image.Get(), 0, 0), PixelOf(square.Get(), 0, 0));
    EXPECT_EQ(PixelOf(image.Get(), 0, 0), kRed);
  }
  // Enormous values draw without leaving the picture.
  EXPECT_TRUE(TButtonGenerator::DrawState(Look(1e30, 1e30, 2)));
}

// Slide buttons of the "CustomBtn:" kind reach this generator through the
// hook the controls' start-up installs: the same faces and slices.
TEST(ButtonGeneratorTest, SlideButtonsDrawCustomFacesWithThisGenerator) {
  // The hook is a global that start-up must have set. Without it the test stops here instead of
  // calling an empty function.
  ASSERT_TRUE(ButtonFaceGeneratorFactory);
  TRef<TButtonFaceGenerator> faces = ButtonFaceGeneratorFactory();
  EXPECT_FALSE(faces->LoadDescription(u"no style"));
  ASSERT_TRUE(faces->LoadDescription(kButtonWizardStartingStyle));
  auto reference = MakeRef<TButtonGenerator>();
  ASSERT_TRUE(reference->LoadFromText(kButtonWizardStartingStyle));
  for (int32_t state = 0; state < 3; ++state) {
    // The slide-side generator has to report the same slice positions as the generator built
    // directly from the same style.
    const TRect slices = faces->SlicePositions(state), expectedSlices = reference->GetNinePatchRect(state);
    EXPECT_EQ((std::array{slices.Left, slices.Top, slices.Right, slices.Bottom}),
              (std::array{expectedSlices.Left, expectedSlices.Top, expectedSlices.Right, expectedSlices.Bottom}));
    TRef<TImage> face = faces->MakeFace(state), expected = reference->GetImage(state);
    ASSERT_TRUE(face && expected);
    for (TPoint p : {TPoint{600, 200}, TPoint{3, 200}, TPoint{600, 398}})
      EXPECT_EQ(PixelOf(face.Get(), p.X, p.Y), PixelOf(expected.Get(), p.X, p.Y)) << state;
  }
}

// Any picture's pixel, whatever bitmap carries it.
TColor AnyPixelAt(TImage* image, int32_t x, int32_t y) {
  // Reads row y from column 0 through x into a buffer of x + 1 entries, so x must be at least 0
  // and within the picture's width.
  std::vector<TFColorA> row(static_cast<std::size_t>(x + 1));
  image->GetBitmap()->ReadRow32(row, 0, 0, y, x + 1);
  const TFColorA p = row[static_cast<std::size_t>(x)];
  return MakeColor(p.R, p.G, p.B, p.A);
}

// A slide's "CustomBtn:" picture, resolved by a real slide host, is this
// generator's face; the custom theme built from the same style stretches
// it to a button of any width.
TEST(ButtonGeneratorTest, ASlideHostDrawsCustomButtonsWithThisGenerator) {
  auto accessor = MakeRef<TSlidesTestAccessor>();
  auto host = MakeRef<TZylSlideHost>(accessor.Get(), false, u"/themes/", TEffectBufferSizeCallback(),
                                     TStoreLookupCallback(), TEffectResourceCallback());
  const UString style = kButtonWizardStartingStyle;
  auto reference = MakeRef<TButtonGenerator>();
  ASSERT_TRUE(reference->LoadFromText(style));
  for (int32_t state = 0; state < kButtonStateCount; ++state) {
    // The picture name is "CustomBtn:", the state number, ":" and then the whole style text.
    TRef<TImage> face = accessor->GetImage(u"CustomBtn:" + IntegerToText(state) + u":" + style);
    ASSERT_TRUE(face) << state;
    EXPECT_EQ(face->Params().Size.X, 1202);
    EXPECT_EQ(face->Params().Size.Y, 402);
    TRef<TImage> expected = reference->GetImage(state);
    for (TPoint p : {TPoint{600, 200}, TPoint{3, 200}, TPoint{600, 2}, TPoint{1201, 401}})
      EXPECT_EQ(AnyPixelAt(face.Get(), p.X, p.Y), PixelOf(expected.Get(), p.X, p.Y)) << state;
  }

  TRef<TButtonProducer> producer = FindButtonTheme(host.Get(), kCustomButtonPrefix + style);
  ASSERT_TRUE(producer->BuildCustomTheme(style, accessor.Get()));
  // A 2400-wide button is made from the 1202-wide face by keeping the ends and stretching the
  // middle between the slices.
  TRef<TImage> wide = accessor->GetImage(MakeButtonName(kCustomButtonPrefix + style, 0, 2400, 0, 0, 0));
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->Params().Size.X, 2400);
  EXPECT_EQ(wide->Params().Size.Y, 402);
  // The orange border at the left and the far right, the red top of the face
  // stretched across the middle.
  TRef<TImage> face = reference->GetImage(0);
  EXPECT_EQ(AnyPixelAt(wide.Get(), 3, 200), PixelOf(face.Get(), 3, 200));
  // The right end keeps its distance from the right edge: face column 1196 lands at 2400 − 1202 +
  // 1196 = 2394.
  EXPECT_EQ(AnyPixelAt(wide.Get(), 2400 - 1202 + 1196, 200), PixelOf(face.Get(), 1196, 200));
  // The middle is resampled by the stretch, so it is compared with a tolerance and not for
  // equality.
  EXPECT_TRUE(NearColor(AnyPixelAt(wide.Get(), 1200, 60), PixelOf(face.Get(), 600, 60)));
  host.Reset();
}

}  // namespace
}  // namespace tamrel
