// Button pictures: piece texts and names, theme documents, pictures made at
// any width from the generated theme (pieces in place, the middle widened,
// narrow widths clipped), the error picture, the theme-picture cache, the
// colour shift, custom faces through a stand-in generator, the slide host's
// "Button: " and "CustomBtn:" rows, and renders on two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/streams/kxStream.h"
#include "formats/objtext/kxIni.h"
#include "slides/generators/ButtonGenerator2.h"
#include "slides/generators/HSLAdjust.h"
#include "slides/objects/kxZylObjects4.h"
#include "tests/slides/SlidesTestAccessor.h"
#include "tests/slides/generators/ButtonThemeKit.h"

namespace tamrel {
namespace {

using namespace testing;


// Each case runs through ParsePieceText. The text before the first comma is the file name. The
// next four comma fields become Left, Top, Right and Bottom, and spaces around them are accepted.
// Fields after the fourth are ignored. A field that is absent or does not read as a number leaves
// 0 but does not stop the later fields: "a.png,1,x,3" gives 1, 0, 3, 0. An empty file part still
// lets the numbers read.
TEST(ButtonNamesTest, PieceTextsReadFileAndFourNumbers) {
  struct TCase {
    const char16_t* Text;
    const char16_t* File;
    int32_t Left, Top, Right, Bottom;
  };
  const TCase cases[] = {
      {u"a.png,1,2,30,40", u"a.png", 1, 2, 30, 40},
      {u"a.png, 1, 2 , 30,40,99,x", u"a.png", 1, 2, 30, 40},
      {u"a.png,1,x,3", u"a.png", 1, 0, 3, 0},
      {u"a.png", u"a.png", 0, 0, 0, 0},
      {u"", u"", 0, 0, 0, 0},
      {u",5,6,7,8", u"", 5, 6, 7, 8},
  };
  for (const TCase& c : cases) {
    const TBtnIniString piece = ParsePieceText(c.Text);
    EXPECT_EQ(piece.FileName, c.File);
    EXPECT_EQ(piece.Left, c.Left);
    EXPECT_EQ(piece.Top, c.Top);
    EXPECT_EQ(piece.Right, c.Right);
    EXPECT_EQ(piece.Bottom, c.Bottom);
  }
}

// MakeButtonName joins "Button: ", state, width, hue, saturation, lightness and theme with colons,
// theme last. ParseButtonName therefore takes everything after the fifth number as the theme, so
// colons inside it survive ("My:Theme").
TEST(ButtonNamesTest, ButtonNamesRoundTripAndKeepColonsInTheTheme) {
  const UString name = MakeButtonName(u"My:Theme", 1, 200, 30, -5, 7);
  EXPECT_EQ(name, u"Button: 1:200:30:-5:7:My:Theme");
  const TButtonName parsed = ParseButtonName(name);
  EXPECT_EQ(parsed.State, 1);
  EXPECT_EQ(parsed.Width, 200);
  EXPECT_EQ(parsed.Hue, 30);
  EXPECT_EQ(parsed.Saturation, -5);
  EXPECT_EQ(parsed.Lightness, 7);
  EXPECT_EQ(parsed.Theme, u"My:Theme");

  // "x", "12a" and the empty field each read as 0, and the fourth field still lands in Saturation,
  // so one bad field shifts none of the others. A whole field must be a number, since "12a" gives
  // 0 and not 12. With fewer than five numbers, as in "Button: 1:2", the theme is empty.
  const TButtonName malformed = ParseButtonName(u"Button: x:12a::4:5:T");
  EXPECT_EQ(malformed.State, 0);
  EXPECT_EQ(malformed.Width, 0);
  EXPECT_EQ(malformed.Hue, 0);
  EXPECT_EQ(malformed.Saturation, 4);
  EXPECT_EQ(malformed.Theme, u"T");
  EXPECT_EQ(ParseButtonName(u"Button: 1:2").Theme, u"");

  // The custom form is "CustomBtn:<state>:<description>". The description keeps its braces, quotes
  // and colons. State starts at -1 so the checks show the parser writes it, and a non-numeric
  // state gives 0.
  int32_t state = -1;
  UString description;
  ParseCustomButtonName(u"CustomBtn:2:{\"a\":1}", state, description);
  EXPECT_EQ(state, 2);
  EXPECT_EQ(description, u"{\"a\":1}");
  ParseCustomButtonName(u"CustomBtn:z:{x}", state, description);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(description, u"{x}");
}

// The load result is checked with EXPECT and not ASSERT, so a parse failure marks the calling test
// failed but the document is still returned.
TRef<TIniFile> Document(const std::string& text) {
  auto document = MakeRef<TIniFile>();
  auto stream = MakeRef<TStringStream>(text);
  EXPECT_TRUE(IniLoadFromStream(document.Get(), stream.Get()));
  return document;
}

// The generated theme's size is 48 x 32 (kThemeWidth, kThemeHeight). Its right pieces start at
// kThemeRight (38). Its text parameters are read back from the document.
TEST(ButtonThemeTest, ReadsTheGeneratedThemeAndDefaultsWithoutTextParams) {
  const std::vector<uint8_t> bytes = ReadFileBytes(ThemeFolder() + "btn.ini");
  TButtonTheme theme;
  ReadButtonTheme(Document(std::string(bytes.begin(), bytes.end())).Get(), theme);
  EXPECT_TRUE(theme.Loaded);
  EXPECT_EQ(theme.PictureWidth, kThemeWidth);
  EXPECT_EQ(theme.PictureHeight, kThemeHeight);
  EXPECT_EQ(theme.Piece(kButtonPressed, kPieceCenter).FileName, u"pressed.png");
  EXPECT_EQ(theme.Piece(kButtonHover, kPieceRight).Left, kThemeRight);
  EXPECT_EQ(theme.TextColor, 0xFFFFE0u);
  EXPECT_EQ(theme.BtnOffset, 20);
  EXPECT_EQ(theme.BtnMinWidth, 150);
  EXPECT_EQ(theme.Filtering, 1);

  // A document without text parameters leaves TextColor, BtnOffset and BtnMinWidth at 0 and
  // Filtering at 2. The size matches the pieces' far edges: Right reaches x 9 and Bottom reaches y
  // 6, giving 9 x 6. A piece the document does not name keeps an empty file name.
  TButtonTheme bare;
  ReadButtonTheme(Document("[NormalState]\r\nRight=a.png,5,0,9,4\r\nBottom=a.png,0,2,5,6\r\n").Get(), bare);
  EXPECT_EQ(bare.TextColor, 0u);
  EXPECT_EQ(bare.BtnOffset, 0);
  EXPECT_EQ(bare.BtnMinWidth, 0);
  EXPECT_EQ(bare.Filtering, 2);
  EXPECT_EQ(bare.PictureWidth, 9);
  EXPECT_EQ(bare.PictureHeight, 6);
  EXPECT_EQ(bare.Piece(kButtonNormal, kPieceLeftTop).FileName, u"");
}

// A null stream and a missing file both return false, leave the producer unloaded and leave its
// name empty. Only a successful load stores the name it was given.
TEST(ButtonThemeTest, ProducersLoadFilesAndStreamsUnderTheirNames) {
  auto producer = MakeRef<TButtonProducer>();
  EXPECT_FALSE(producer->LoadFromStream(nullptr, u"None"));
  EXPECT_FALSE(producer->LoadFromFile(AnsiToText(ThemeFolder() + "absent.ini"), u"None"));
  EXPECT_FALSE(producer->Loaded());
  EXPECT_TRUE(producer->Name().empty());
  ASSERT_TRUE(producer->LoadFromFile(AnsiToText(ThemeFolder() + "btn.ini"), u"FromFile"));
  EXPECT_TRUE(producer->Loaded());
  EXPECT_EQ(producer->Name(), u"FromFile");
  EXPECT_EQ(producer->Theme().PictureWidth, kThemeWidth);
}

// Each test gets a fresh accessor and a slide host that resolves its pictures through that
// accessor, with kButtonThemeFolder given as the host's buttons folder.
class ButtonGeneratorTest : public ::testing::Test {
protected:
  void SetUp() override {
    fAccessor = MakeRef<TSlidesTestAccessor>();
    fHost = MakeRef<TZylSlideHost>(fAccessor.Get(), false, kButtonThemeFolder, TEffectBufferSizeCallback(),
                                   TStoreLookupCallback(), TEffectResourceCallback());
  }
  void TearDown() override {
    // The host is released before the accessor it was handed.
    fHost.Reset();
    fAccessor.Reset();
  }

  // The generated theme under a name of the test's own (the theme-picture
  // cache is process-wide), loaded into its producer.
  TRef<TButtonProducer> Loaded(const UString& name, const std::string& document = std::string()) {
    AddTheme(*fAccessor, kButtonThemeFolder, name, document);
    // The producer comes from the host under the theme's name. Its document is then read back from
    // the accessor, so a replaced document text is what gets loaded.
    TRef<TButtonProducer> producer = FindButtonTheme(fHost.Get(), name);
    TRef<TStream> stream = fAccessor->OpenStream(kButtonThemeFolder + name + u"/btn.ini");
    EXPECT_TRUE(producer->LoadFromStream(stream.Get(), name));
    return producer;
  }

  TRef<TSlidesTestAccessor> fAccessor;
  TRef<TZylSlideHost> fHost;
};

// At exactly the theme width, each of the three states must equal that state's theme picture pixel
// for pixel. The render is named by MakeButtonName with the producer's theme name and the render
// values.
TEST_F(ButtonGeneratorTest, PictureWidthReproducesTheThemePicture) {
  TRef<TButtonProducer> producer = Loaded(u"Same");
  for (int32_t state = 0; state < 3; ++state) {
    TRef<TImage> picture = producer->RenderPicture(state, false, kThemeWidth, 0, 0, 0);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Params().Name, MakeButtonName(u"Same", state, kThemeWidth, 0, 0, 0));
    const TPixels made = ReadPixels(picture.Get());
    const TPixels theme = ReadPixels(ThemePicture(kThemeFiles[state]).Get());
    ASSERT_EQ(made.Width, kThemeWidth);
    ASSERT_EQ(made.Height, kThemeHeight);
    for (int32_t y = 0; y < kThemeHeight; ++y)
      for (int32_t x = 0; x < kThemeWidth; ++x)
        ASSERT_TRUE(SamePixel(made.At(x, y), theme.At(x, y))) << state << ": " << x << ", " << y;
  }
}

// At width 200, columns 0..9 copy the left pieces unchanged. Columns 10..189 all repeat theme
// column 10 (kThemeLeft), where 189 is 200 - (48 - 38) - 1. The right pieces' columns 38..47 land
// at 190..199, shifted by 200 - 48 = 152.
TEST_F(ButtonGeneratorTest, WiderPicturesRepeatOneMiddleColumn) {
  TRef<TButtonProducer> producer = Loaded(u"Wide");
  const int32_t width = 200;
  const TPixels made = ReadPixels(producer->RenderPicture(kButtonHover, false, width, 0, 0, 0).Get());
  const TPixels theme = ReadPixels(ThemePicture("hover.png").Get());
  ASSERT_EQ(made.Width, width);
  const int32_t shift = width - kThemeWidth;
  for (int32_t y = 0; y < kThemeHeight; ++y) {
    for (int32_t x = 0; x < kThemeLeft; ++x) ASSERT_TRUE(SamePixel(made.At(x, y), theme.At(x, y)));
    for (int32_t x = kThemeLeft; x < width - (kThemeWidth - kThemeRight); ++x)
      ASSERT_TRUE(SamePixel(made.At(x, y), theme.At(kThemeLeft, y))) << x << ", " << y;
    for (int32_t x = kThemeRight; x < kThemeWidth; ++x)
      ASSERT_TRUE(SamePixel(made.At(x + shift, y), theme.At(x, y))) << x << ", " << y;
  }
}

TEST_F(ButtonGeneratorTest, NarrowWidthsOverlapAndClipThePieces) {
  TRef<TButtonProducer> producer = Loaded(u"Narrow");
  const TPixels theme = ReadPixels(ThemePicture("normal.png").Get());
  // Between the widest side piece (10) and both together (20): no middle,
  // the right pieces drawn over the left ones, except the left-bottom
  // corner, which comes last.
  const int32_t width = 15, x1 = width - (kThemeWidth - kThemeRight);
  // x1 = 15 - (48 - 38) = 5 is where the right pieces start, so columns 0..4 show the left pieces
  // and columns 5..14 show theme columns 38..47. The exception is rows from kThemeBottom (24)
  // down, where columns below kThemeLeft (10) keep the left-bottom corner drawn over the right
  // pieces.
  const TPixels made = ReadPixels(producer->RenderPicture(kButtonNormal, false, width, 0, 0, 0).Get());
  ASSERT_EQ(made.Width, width);
  for (int32_t y = 0; y < kThemeHeight; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const bool left = x < x1 || (y >= kThemeBottom && x < kThemeLeft);
      const TFColorA expected = left ? theme.At(x, y) : theme.At(kThemeRight + x - x1, y);
      ASSERT_TRUE(SamePixel(made.At(x, y), expected)) << x << ", " << y;
    }
  // Below a side piece's width every copy is clipped to the picture (the
  // sanitizer build checks the writes); the right pieces end the picture.
  for (int32_t narrow : {1, 3, 9}) {
    const TPixels tiny = ReadPixels(producer->RenderPicture(kButtonNormal, false, narrow, 0, 0, 0).Get());
    ASSERT_EQ(tiny.Width, narrow);
    ASSERT_EQ(tiny.Height, kThemeHeight);
    // Row 12 lies in the middle row band (8..23). For width 3 the columns must match theme columns
    // 48 - 3 + x, that is 45..47, the theme's right end.
    for (int32_t x = 0; x < narrow; ++x)
      EXPECT_TRUE(SamePixel(tiny.At(x, 12), theme.At(kThemeWidth - narrow + x, 12))) << narrow << ": " << x;
  }
  // Widths outside 1 .. 16384 give no picture.
  EXPECT_EQ(producer->RenderPicture(kButtonNormal, false, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(producer->RenderPicture(kButtonNormal, false, -4, 0, 0, 0), nullptr);
  EXPECT_EQ(producer->RenderPicture(kButtonNormal, false, kMaxButtonWidth + 1, 0, 0, 0), nullptr);
  // State 3 is past the three states 0..2 and also gives no picture.
  EXPECT_EQ(producer->RenderPicture(3, false, 40, 0, 0, 0), nullptr);
  // The largest allowed width still renders, and its reported size is exactly kMaxButtonWidth.
  TRef<TImage> widest = producer->RenderPicture(kButtonNormal, false, kMaxButtonWidth, 0, 0, 0);
  ASSERT_NE(widest, nullptr);
  EXPECT_EQ(widest->Params().Size.X, kMaxButtonWidth);
}

// A picture counts as the error picture only if it is non-null and named "Incorrect Image: " plus
// the file. It also needs some pixel with R and G over 200 and B under 60, and an opaque pure blue
// top-left pixel.
bool IsErrorPicture(TImage* picture, const UString& file) {
  if (!picture || picture->Params().Name != u"Incorrect Image: " + file) return false;
  const TPixels pixels = ReadPixels(picture);
  // Blue ground with yellow text somewhere.
  bool yellow = false;
  for (const TFColorA& p : pixels.Data) yellow = yellow || (p.R > 200 && p.G > 200 && p.B < 60);
  const TFColorA corner = pixels.At(0, 0);
  return yellow && corner.B == 255 && corner.R == 0 && corner.G == 0 && corner.A == 255;
}

TEST_F(ButtonGeneratorTest, PiecesOutsideThePictureGiveTheErrorPicture) {
  const std::vector<uint8_t> bytes = ReadFileBytes(ThemeFolder() + "btn.ini");
  std::string document(bytes.begin(), bytes.end());
  // The normal state's centre reaches past the picture's right edge.
  const std::string from = "Center=normal.png,10,8,38,24", to = "Center=normal.png,10,8,90,24";
  // This rewrites the normal centre's Right from 38 to 90, past the 48-wide picture, before the
  // theme is added to the accessor.
  document.replace(document.find(from), from.size(), to);
  TRef<TButtonProducer> producer = Loaded(u"PastTheEdge", document);
  // Only the state whose piece is broken gives the error picture, and it carries that state's file
  // name.
  EXPECT_TRUE(IsErrorPicture(producer->RenderPicture(kButtonNormal, false, 100, 0, 0, 0).Get(), u"normal.png"));
  // The other states are whole.
  const TPixels hover = ReadPixels(producer->RenderPicture(kButtonHover, false, 100, 0, 0, 0).Get());
  EXPECT_EQ(hover.Width, 100);

  // A picture of another size than the theme says.
  TRef<TButtonProducer> small = Loaded(u"SmallPicture");
  // The 20 x 20 picture replaces pressed.png after the theme was loaded, and the render still uses
  // it. A picture whose size differs from the theme's 48 x 32 gives the error picture.
  fAccessor->Images[kButtonThemeFolder + u"SmallPicture/pressed.png"] =
      MakeSolidPicture(20, 20, FormatA8R8G8B8, 0xFF000000, u"small");
  EXPECT_TRUE(IsErrorPicture(small->RenderPicture(kButtonPressed, false, 60, 0, 0, 0).Get(), u"pressed.png"));
}

// The producer here is made directly and its PictureLoader is bound to a counter that always
// answers null. Two renders at different widths both give the error picture, yet the loader runs
// once. The failure is kept in ButtonPictureCache under "Missing/normal.png", while hover.png,
// never asked for, stays unknown.
TEST_F(ButtonGeneratorTest, AMissingPictureIsAskedForOnce) {
  AddTheme(*fAccessor, kButtonThemeFolder, u"Missing");
  auto producer = MakeRef<TButtonProducer>();
  struct TCounter {
    int32_t Calls = 0;
    TRef<TImage> Load(const UString& /*path*/) {
      ++Calls;
      return nullptr;
    }
  } counter;
  // Bind ties Load to this counter object, so the counter must outlive every render that uses the
  // loader.
  producer->PictureLoader = TButtonPictureLoader::Bind<&TCounter::Load>(&counter);
  TRef<TStream> stream = fAccessor->OpenStream(kButtonThemeFolder + u"Missing/btn.ini");
  ASSERT_TRUE(producer->LoadFromStream(stream.Get(), u"Missing"));
  EXPECT_TRUE(IsErrorPicture(producer->RenderPicture(kButtonNormal, false, 60, 0, 0, 0).Get(), u"normal.png"));
  EXPECT_TRUE(IsErrorPicture(producer->RenderPicture(kButtonNormal, false, 80, 0, 0, 0).Get(), u"normal.png"));
  EXPECT_EQ(counter.Calls, 1);
  EXPECT_TRUE(ButtonPictureCache()->Known(u"Missing/normal.png"));
  EXPECT_FALSE(ButtonPictureCache()->Known(u"Missing/hover.png"));
}

// A render with hue 120, saturation -20 and lightness 10 must equal AdjustHSLArea applied with the
// same values to a copy of the unshifted render. Alpha must stay unchanged. More than half the
// pixels must actually differ from the plain render, so a shift that does nothing fails.
TEST_F(ButtonGeneratorTest, ColourShiftIsTheHslAdjustmentOfTheUnshiftedPicture) {
  TRef<TButtonProducer> producer = Loaded(u"Shift");
  const TPixels plain = ReadPixels(producer->RenderPicture(kButtonNormal, false, 90, 0, 0, 0).Get());
  const TPixels shifted = ReadPixels(producer->RenderPicture(kButtonNormal, false, 90, 120, -20, 10).Get());
  TRef<TSysBitmap> expected = NewSysBitmap(plain.Width, plain.Height, FormatA8R8G8B8);
  // The plain pixels are copied row by row into a 32-bit bitmap, because AdjustHSLArea works on a
  // bitmap and its bounds.
  for (int32_t y = 0; y < plain.Height; ++y)
    std::copy_n(plain.Data.begin() + y * plain.Width, plain.Width, expected->Row32(y));
  AdjustHSLArea(expected.Get(), expected->Bounds(), TOnBitmapProgress(), 120, -20, 10);
  int32_t moved = 0;
  for (int32_t y = 0; y < plain.Height; ++y)
    for (int32_t x = 0; x < plain.Width; ++x) {
      ASSERT_TRUE(SamePixel(shifted.At(x, y), expected->Row32(y)[x])) << x << ", " << y;
      moved += !SamePixel(shifted.At(x, y), plain.At(x, y));
      ASSERT_EQ(shifted.At(x, y).A, plain.At(x, y).A);
    }
  EXPECT_GT(moved, plain.Width * plain.Height / 2);
}

// The row callback counts each call through the bound pointer and sets cancel on the first one.
void StopAtOnce(int32_t* rows, TRefObject* /*sender*/, bool& cancel) {
  ++*rows;
  cancel = true;
}

TEST_F(ButtonGeneratorTest, AStoppedRowCallbackAnswersThePartialPicture) {
  TRef<TButtonProducer> producer = Loaded(u"Stopped");
  int32_t rows = 0;
  // Of binds StopAtOnce with &rows as its first argument.
  producer->RowCallback = TButtonRowCallback::Of<&StopAtOnce>(&rows);
  const TPixels made = ReadPixels(producer->RenderPicture(kButtonNormal, false, 48, 0, 0, 0).Get());
  ASSERT_EQ(made.Width, 48);
  // Each piece stops after its first row: the centre's first row is there,
  // the rest of the middle is empty.
  EXPECT_EQ(made.At(20, kThemeTop).A, 255);
  EXPECT_EQ(made.At(20, kThemeTop + 4).A, 0);
  // Each piece calls back once before it stops, so 9 is the number of pieces drawn for the normal
  // state.
  EXPECT_EQ(rows, 9);
}

TEST_F(ButtonGeneratorTest, HostRendersLoadedThemesOnly) {
  TRef<TButtonProducer> producer = Loaded(u"Hosted");
  // The host resolves a "Button: " name through the accessor: state 1, width 200 and hue 30 of the
  // loaded "Hosted" theme. The result must match the producer's own render with the same values.
  TRef<TImage> picture = fAccessor->GetImage(u"Button: 1:200:30:0:0:Hosted");
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->Params().Size.X, 200);
  const TPixels direct = ReadPixels(producer->RenderPicture(kButtonHover, false, 200, 30, 0, 0).Get());
  const TPixels resolved = ReadPixels(picture.Get());
  ASSERT_EQ(direct.Data.size(), resolved.Data.size());
  for (size_t i = 0; i < direct.Data.size(); ++i) ASSERT_TRUE(SamePixel(direct.Data[i], resolved.Data[i]));

  // A theme that no button loaded has no picture, and asking makes no producer.
  const int32_t producers = fHost->ButtonProducerHost->ProducerCount();
  EXPECT_EQ(fAccessor->GetImage(u"Button: 1:200:30:0:0:NeverLoaded"), nullptr);
  EXPECT_EQ(fHost->ButtonProducerHost->ProducerCount(), producers);
  // Theme pictures come from below the buttons folder.
  EXPECT_NE(std::find(fAccessor->Requested.begin(), fAccessor->Requested.end(), kButtonThemeFolder + u"Hosted/hover.png"),
            fAccessor->Requested.end());
}

// Twelve reference renders are made on one thread first. They cover states 0..2, widths 40 to 183
// in steps of 13 and hues 0 to 110. A mismatch is counted in an atomic rather than asserted inside
// the threads.
TEST_F(ButtonGeneratorTest, TwoRenderingThreadsMatchOne) {
  TRef<TButtonProducer> producer = Loaded(u"Threads");
  std::vector<TPixels> expected;
  for (int32_t i = 0; i < 12; ++i)
    expected.push_back(ReadPixels(producer->RenderPicture(i % 3, false, 40 + 13 * i, 10 * i, 0, 0).Get()));
  // A second producer of a new theme, so that the cache is filled while
  // both threads render.
  TRef<TButtonProducer> fresh = Loaded(u"ThreadsFresh");
  std::atomic<int32_t> mismatches{0};
  auto render = [&](int32_t offset) {
    for (int32_t round = 0; round < 4; ++round)
      for (int32_t j = 0; j < 12; ++j) {
        const int32_t i = (j + offset) % 12;
        // Odd values pick the loaded producer. Thread 0 in round 0 gets fresh while thread 5 gets
        // 5, which is odd, and so the loaded one, so in every round the two threads work on
        // different producers.
        TButtonProducer* target = (round + offset) % 2 ? producer.Get() : fresh.Get();
        const TPixels made = ReadPixels(target->RenderPicture(i % 3, false, 40 + 13 * i, 10 * i, 0, 0).Get());
        // A size difference counts once and skips the pixel compare. A pixel difference counts
        // once per picture and stops comparing it.
        if (made.Data.size() != expected[i].Data.size()) {
          ++mismatches;
          continue;
        }
        for (size_t k = 0; k < made.Data.size(); ++k)
          if (!SamePixel(made.Data[k], expected[i].Data[k])) {
            ++mismatches;
            break;
          }
      }
  };
  std::thread first(render, 0), second(render, 5);
  first.join();
  second.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(ButtonGeneratorTest, CustomThemesAreBuiltFromTheGeneratorsFaces) {
  TTestFaceGeneratorHook hook;
  const UString description = u"{\"Name\":\"Blue\"}";
  TRef<TButtonProducer> producer = FindButtonTheme(fHost.Get(), kCustomButtonPrefix + description);
  ASSERT_TRUE(producer->BuildCustomTheme(description, fAccessor.Get()));
  EXPECT_EQ(TTestFaceGenerator::Faces(), (std::vector<int32_t>{0, 1, 2}));
  const TButtonTheme theme = producer->Theme();
  EXPECT_TRUE(theme.Loaded);
  EXPECT_EQ(theme.Name, kCustomButtonPrefix + description);
  EXPECT_EQ(theme.PictureWidth, TTestFaceGenerator::kWidth);
  EXPECT_EQ(theme.PictureHeight, TTestFaceGenerator::kHeight);
  const TBtnIniString& rightTop = theme.Piece(kButtonPressed, kPieceRightTop);
  EXPECT_EQ(rightTop.FileName, u"preset_click");
  EXPECT_EQ((std::array{rightTop.Left, rightTop.Top, rightTop.Right, rightTop.Bottom}), (std::array{50, 0, 60, 8}));
  EXPECT_EQ(theme.BtnOffset, 50);
  EXPECT_EQ(theme.BtnMinWidth, 100);

  // The resolver's name asks the host's generator for that state's face.
  TTestFaceGenerator::Faces().clear();
  // This description belongs to no built theme, and exactly one face, state 2's, is asked for.
  ASSERT_NE(fAccessor->GetImage(u"CustomBtn:2:{\"other\":1}"), nullptr);
  EXPECT_EQ(TTestFaceGenerator::Faces(), (std::vector<int32_t>{2}));

  // Stretched as a nine-patch: corners kept, the rest stretched.
  TRef<TImage> picture =
      fAccessor->GetImage(MakeButtonName(kCustomButtonPrefix + description, kButtonHover, 150, 0, 0, 0));
  const TPixels made = ReadPixels(picture.Get());
  ASSERT_EQ(made.Width, 150);
  ASSERT_EQ(made.Height, TTestFaceGenerator::kHeight);
  // The faces' white corner cell is 10 x 8, so (0, 0) and (9, 7) stay white at width 150. Column
  // 10 is just past the corner, and (149, 29) is the far corner of the 150 x 30 render; both show
  // the hover colour.
  EXPECT_TRUE(SamePixel(made.At(0, 0), ColorToFColorA(0xFFFFFFFF)));
  EXPECT_TRUE(SamePixel(made.At(9, 7), ColorToFColorA(0xFFFFFFFF)));
  EXPECT_TRUE(SamePixel(made.At(10, 7), ColorToFColorA(TTestFaceGenerator::kColors[kButtonHover])));
  EXPECT_TRUE(SamePixel(made.At(149, 29), ColorToFColorA(TTestFaceGenerator::kColors[kButtonHover])));

  // Without one of the faces the theme stays not loaded and draws nothing.
  TRef<TButtonProducer> broken = FindButtonTheme(fHost.Get(), u"CustomBtn:{nohover}");
  EXPECT_FALSE(broken->BuildCustomTheme(u"{nohover}", fAccessor.Get()));
  EXPECT_FALSE(broken->Loaded());
  EXPECT_EQ(fAccessor->GetImage(u"Button: 0:100:0:0:0:CustomBtn:{nohover}"), nullptr);
}

TEST_F(ButtonGeneratorTest, WithoutTheGeneratorHookCustomButtonsHaveNoPictures) {
  // std::exchange empties the factory and keeps the previous one, which is put back at the end.
  // With no generator, the build fails and "CustomBtn:0:{}" resolves to null.
  const TButtonFaceGeneratorFactory previous = std::exchange(ButtonFaceGeneratorFactory, TButtonFaceGeneratorFactory());
  TRef<TButtonProducer> producer = FindButtonTheme(fHost.Get(), u"CustomBtn:{}");
  EXPECT_FALSE(producer->BuildCustomTheme(u"{}", fAccessor.Get()));
  EXPECT_FALSE(producer->Loaded());
  EXPECT_EQ(fAccessor->GetImage(u"CustomBtn:0:{}"), nullptr);
  ButtonFaceGeneratorFactory = previous;
}

}  // namespace
}  // namespace tamrel
