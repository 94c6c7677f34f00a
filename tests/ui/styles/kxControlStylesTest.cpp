/*
 * Tests for the style store: the built-in sheet's text and INI layout, colour ramps and colour
 * notation, how states resolve through references and fall back to defaults, per-scale caching of
 * states, box views, recolouring and colorizing pictures, vector icons, the per-kind store cache,
 * the release of everything a store made, and the order in which sheet files are looked up. Stores
 * are built from sheet text and a kind, where kind 0 answers IsDark false and kind 1 answers true.
 */
#include "ui/styles/kxControlStyles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "core/base/kpExceptions.h"
#include "core/files/kpFileUtils.h"
#include "formats/objtext/kxIni.h"
#include "tests/core/ScopedEnv.h"
#include "tests/core/TestFolder.h"
#include "tests/ui/styles/StyleTestHelpers.h"
#include "ui/styles/kxControlStylesUtils.h"

namespace tamrel {
namespace {

// A sentinel default passed to GetColor, ParseColor and GetStateColor, so that a fallback answer
// can be told apart from any colour in the sheet.
constexpr TColor kDefault = 0x12345678u;

// Parses the built-in sheet with the INI reader and checks the block structure of [radiobtn]:
// "hot" has to be closed before "down" and "press" are read.
TEST(StyleSheetTest, TheReaderClosesABlockAtEndWithASemicolon) {
  auto document = MakeRef<TIniFile>();
  auto stream = MakeRef<TStringStream>(BuiltInStyleSheet());
  ASSERT_TRUE(IniLoadFromStream(document.Get(), stream.Get()));
  TIniList* radio = IniFindSection(document.Get(), u"radiobtn");
  ASSERT_NE(radio, nullptr);
  TIniObject* hot = IniFindObject(radio, u"hot");
  TIniObject* down = IniFindObject(radio, u"down");
  ASSERT_NE(hot, nullptr);
  ASSERT_NE(down, nullptr);
  // "down" and "press" sit beside "hot" in the section, not inside it.
  EXPECT_EQ(down->Owner(), radio);
  EXPECT_EQ(IniFindObject(hot, u"down"), nullptr);
  // "press" is a plain item whose value is a "section.state" reference, not a block of its own.
  EXPECT_EQ(IniGetString(IniFindItem(radio, u"press")), u"radiobtn.hot");
  EXPECT_EQ(IniGetString(IniFindItem(hot, u"color")), u"selfone");
}

// Checks the raw text: CR LF line ends, no blank LF-only lines, and the sections in this order.
TEST(StyleSheetTest, GeneratedSheetHasItsSectionsInOrderWithCrLfLines) {
  const std::string_view sheet = BuiltInStyleSheet();
  // If the first "\r\n" starts at n, the first '\n' has to sit at n + 1; a bare '\n' anywhere
  // earlier would make the two differ.
  EXPECT_EQ(sheet.find('\n'), sheet.find("\r\n") + 1);
  EXPECT_EQ(sheet.find("\n\n"), std::string_view::npos);
  size_t at = 0;
  for (const char* section : {"[lightcolors]", "[darkcolors]", "[icons]", "[default]", "[edit]", "[txt]", "[btn]",
                              "[spdbtn]", "[scroll]", "[checkbox]", "[radiobtn]", "[light_spdbtn]", "[light_btn]"}) {
    // Searching from the previous match enforces the order: a section found only before its
    // predecessor makes find return npos.
    const size_t found = sheet.find(section, at);
    ASSERT_NE(found, std::string_view::npos) << section;
    at = found;
  }
  EXPECT_NE(sheet.find("end;\r\n"), std::string_view::npos);
  EXPECT_NE(sheet.find("offs  = 1\r\n"), std::string_view::npos);
}

TEST(StyleSheetTest, TheBuiltInCopyIsTheResourceFile) {
  // Binary mode keeps CR LF unchanged, so the file and the built-in copy must match byte for byte.
  std::ifstream file(TAMREL_STYLE_SHEET_FILE, std::ios::binary);
  ASSERT_TRUE(file.good());
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, BuiltInStyleSheet());
}

TEST(StylesStoreTest, LightColours) {
  auto store = BuiltInStore(0);
  const struct {
    float T;
    TColor Color;
  } ramp[] = {{0, 0xFFF0F0F0}, {0.2f, 0xFFC3C3C3}, {0.5f, 0xFF808080}, {1, 0xFF101010}, {-0.1f, 0xFFFFFFFF}};
  for (const auto& c : ramp) EXPECT_EQ(store->RampColor(c.T), c.Color) << c.T;
  EXPECT_FALSE(store->IsDark());
  // The ramp table runs from the min colour at index 0 to the max colour at index 255.
  EXPECT_EQ(store->Ramp()[0], 0xFFF0F0F0u);
  EXPECT_EQ(store->Ramp()[255], 0xFF101010u);
  EXPECT_EQ(store->DefaultBackground(), 0xFFF0F0F0u);
  EXPECT_EQ(store->DefaultTextColor(), 0xFF101010u);

  TStyleState* hot = store->GetState(u"default", u"hot", 0);
  EXPECT_EQ(hot->Background(), 0xFFC3C3C3u);
  EXPECT_EQ(hot->TextColor(), 0xFF1080C0u);
  EXPECT_EQ(hot->FrameColor(), 0xFF1080C0u);
  TStyleState* text = store->GetState(u"txt", u"def", 0);
  EXPECT_EQ(text->Background(), 0xFFFFFFFFu);
  EXPECT_EQ(text->FrameColor(), 0xFF3D3D3Du);
  // The state's font carries its colours over a transparent background.
  EXPECT_EQ(text->Font().Colors.Flag, 1);
  // Color2's channels are rebuilt with alpha 255 so that only its RGB is compared.
  EXPECT_EQ(FColorAToColor({text->Font().Colors.Color2.B, text->Font().Colors.Color2.G,
                            text->Font().Colors.Color2.R, 255}),
            0xFFFFFFFFu);
}

TEST(StylesStoreTest, DarkColoursAndRecolouring) {
  auto store = BuiltInStore(1);
  // Dark ramp: 0x38 at t = 0 and 0x94 at 0.5 put the far end at 0xF0. At -0.05 that is 56 - 0.05 *
  // 184 = 46.8, giving 0x2F, so negative positions extend past the min colour.
  EXPECT_EQ(store->RampColor(0), 0xFF383838u);
  EXPECT_EQ(store->RampColor(0.5f), 0xFF949494u);
  EXPECT_EQ(store->RampColor(-0.05f), 0xFF2F2F2Fu);
  EXPECT_TRUE(store->IsDark());

  // White is mapped to ramp index 0 (0x383838) and black to the far end (0xF0F0F0), so lightness
  // is turned over onto the ramp while each pixel's alpha passes through.
  auto* bitmap = new TDirectBitmap(2, 1, FormatA8R8G8B8);
  bitmap->Row32(0)[0] = ColorToFColorA(0xFFFFFFFF);
  bitmap->Row32(0)[1] = ColorToFColorA(0x80000000);
  TRef<TImage> source = ImageFromBitmap(bitmap, true, UString());
  TRef<TImage> dark = store->RecolorImage(source);
  ASSERT_NE(dark, source);
  EXPECT_EQ(PixelOf(dark.Get(), 0, 0), 0xFF383838u);
  EXPECT_EQ(PixelOf(dark.Get(), 1, 0), 0x80F0F0F0u);  // alpha kept
  EXPECT_EQ(PixelOf(source.Get(), 0, 0), 0xFFFFFFFFu);

  // A light store answers the image itself.
  auto light = BuiltInStore(0);
  EXPECT_EQ(light->RecolorImage(source), source);
  // RecolorColor works straight from a ramp table: white at alpha 0x40 becomes the ramp start,
  // still at alpha 0x40.
  EXPECT_EQ(RecolorColor(0x40FFFFFF, store->Ramp()), 0x40383838u);
}

TEST(StylesStoreTest, ColourNotation) {
  auto store = BuiltInStore(0);
  const struct {
    const char16_t* Text;
    TColor Color;
  } cases[] = {
      {u"0.5", store->RampColor(0.5f)},
      {u"#F0F0F0", 0xFFF0F0F0},
      {u"#102030,128", 0x80102030},
      {u"selfone", 0xFF1080C0},
      {u"3DLight", store->RampColor(0.8f)},  // a key whose value is a ramp position
      {u"nosuchkey", kDefault},
      {u"", kDefault},
      {u"0.5 and more", store->RampColor(0.5f)},
      {u"-", store->RampColor(0)},
      {u"-.5", store->RampColor(-0.5f)},
      {u"7", store->RampColor(7)},
      {u"99999999999999999999999999999999999999999999", store->RampColor(3.0e38f)},
      {u"#12", kDefault},
      {u"#GG0000", kDefault},
      {u"#102030,", kDefault},
      {u"#102030,x", kDefault},
      {u"#1020304", kDefault},
  };
  // A leading number is a ramp position, and any text after it is ignored. "-" reads as 0, and an
  // overflowing number gives the same colour as 3.0e38. "#RRGGBB" is opaque, and ",N" sets a
  // decimal alpha (128 is 0x80). Other text is looked up as a key in the colour section. Bad hex,
  // an empty or non-numeric alpha, unknown keys and empty text all give the default.
  for (const auto& c : cases) EXPECT_EQ(store->GetColor(c.Text, kDefault), c.Color) << ToFileSystemName(c.Text);
  // ParseColor takes a UString and resolves key names the same way GetColor does.
  EXPECT_EQ(store->ParseColor(UString(u"selfone"), kDefault), 0xFF1080C0u);
}

TEST(StylesStoreTest, KeysThatNameThemselvesGiveTheDefault) {
  // A key naming itself and the cycle a -> b -> a both give the default. The four-step chain k1 ->
  // k4 still resolves, and an empty value counts as absent.
  auto store = StoreOf(
      "[lightcolors]\r\nself=self\r\na=b\r\nb=a\r\nk1=k2\r\nk2=k3\r\nk3=k4\r\nk4=#112233\r\nempty=\r\n", 0);
  EXPECT_EQ(store->GetColor(u"self", kDefault), kDefault);
  EXPECT_EQ(store->GetColor(u"a", kDefault), kDefault);
  EXPECT_EQ(store->ParseColor(UString(u"b"), kDefault), kDefault);
  EXPECT_EQ(store->GetColor(u"k1", kDefault), 0xFF112233u);
  EXPECT_EQ(store->GetColor(u"empty", kDefault), kDefault);
  // No "min" or "max": white to black.
  EXPECT_EQ(store->MinColor(), 0xFFFFFFFFu);
  EXPECT_EQ(store->MaxColor(), 0xFF000000u);
}

// A stream that reports 100 bytes but throws on every read or write, so the store meets a sheet it
// cannot load.
class TFailingStream : public TStream {
public:
  int64_t GetPosition() override { return 0; }
  void SetPosition(int64_t) override {}
  int64_t GetSize() override { return 100; }
  void SetSize(int64_t) override {}
  int32_t ReadData(std::span<uint8_t>, int32_t, int32_t) override { throw EStreamReadError(); }
  int32_t WriteData(std::span<const uint8_t>, int32_t, int32_t) override { throw EStreamWriteError(); }
};

TEST(StylesStoreTest, AnUnreadableSheetLeavesTheDefaults) {
  // Runs once with a null stream and once with the throwing stream. Adopt takes over the new
  // stream, and it takes null as well.
  for (TStream* stream : {static_cast<TStream*>(nullptr), static_cast<TStream*>(new TFailingStream())}) {
    TRef<TStream> held = TRef<TStream>::Adopt(stream);
    auto store = MakeRef<TStylesStore>(stream, u"lightcolors");
    EXPECT_EQ(store->MinColor(), 0xFFFFFFFFu);
    EXPECT_EQ(store->MaxColor(), 0xFF000000u);
    EXPECT_EQ(store->RampColor(0.5f), 0xFF7F7F7Fu);  // -127.5 rounds to even
    // Even with no sheet the store makes a def object, every state falls back to it with white and
    // black colours, and icons are absent.
    ASSERT_NE(store->DefObject(), nullptr);
    TStyleState* state = store->GetState(u"btn", u"def", 1);
    EXPECT_EQ(state->Block(), store->DefObject());
    EXPECT_EQ(state->Background(), 0xFFFFFFFFu);
    EXPECT_EQ(state->TextColor(), 0xFF000000u);
    EXPECT_EQ(store->GetVectorIcon(u"Arrow", 10, 10, kDefault, 0), nullptr);
  }
}

TEST(StylesStoreTest, ButtonsTakeTheLightSectionsInTheLightThemeOnly) {
  auto light = BuiltInStore(0);
  // In the light kind, "btn" is served from [light_btn], and the item lookup ignores case ("BTN").
  TStyleItem* button = light->GetStyleItem(u"btn");
  EXPECT_EQ(light->GetStyleItem(u"BTN"), button);
  EXPECT_EQ(button->Section(), IniFindSection(light->Document(), u"light_btn"));
  TStyleState* def = button->GetState(u"def", 1);
  EXPECT_EQ(def->Background(), 0xFFE1E1E1u);
  // The -1 default would show a missing "round" item; the light def block sets it to 0.
  EXPECT_EQ(IniGetFloat(IniFindItem(def->Block(), u"round"), -1), 0);
  // The hook takes exact names only.
  EXPECT_EQ(light->FindStyleSection(u"Btn"), IniFindSection(light->Document(), u"btn"));

  auto dark = BuiltInStore(1);
  TStyleItem* darkButton = dark->GetStyleItem(u"btn");
  // The dark kind keeps [btn]. Its def state falls back to the store's def object and its hot
  // state to [default]'s hot block.
  EXPECT_EQ(darkButton->Section(), IniFindSection(dark->Document(), u"btn"));
  EXPECT_EQ(darkButton->GetState(u"def", 1)->Block(), dark->DefObject());
  EXPECT_EQ(darkButton->GetState(u"hot", 1)->Block(), IniFindObject(dark->DefaultSection(), u"hot"));
}

TEST(StylesStoreTest, StatesResolveThroughReferencesAndFallBack) {
  auto store = BuiltInStore(0);
  TIniFile* document = store->Document();
  TIniList* lightButton = IniFindSection(document, u"light_btn");
  TIniList* radio = IniFindSection(document, u"radiobtn");
  // A reference in light_spdbtn leads to light_btn's hot block, and radiobtn's "press" item leads
  // to its own hot block.
  EXPECT_EQ(store->GetState(u"light_spdbtn", u"hot", 0)->Block(), IniFindObject(lightButton, u"hot"));
  EXPECT_EQ(store->GetState(u"radiobtn", u"press", 0)->Block(), IniFindObject(radio, u"hot"));
  TStyleState* down = store->GetState(u"radiobtn", u"down", 0);
  EXPECT_EQ(down->Block(), IniFindObject(radio, u"down"));
  EXPECT_EQ(down->Background(), store->RampColor(0.2f));
  // An unknown state of a known section ends at the def object, while a known state of an unknown
  // section ends at [default]'s block of that name.
  EXPECT_EQ(store->GetState(u"radiobtn", u"hittest", 0)->Block(), store->DefObject());
  EXPECT_EQ(store->GetState(u"nosuchstyle", u"info", 0)->Block(), IniFindObject(store->DefaultSection(), u"info"));
  EXPECT_EQ(store->GetStateColor(u"txt", u"sel", u"color", kDefault), 0xFFF0F0F0u);
  // An item missing from the resolved block gives the caller's default; it is not taken from
  // another block.
  EXPECT_EQ(store->GetStateColor(u"txt", u"sel", u"framecolor", kDefault), kDefault);
}

TEST(StylesStoreTest, BrokenReferencesFallBackToTheDefaultSection) {
  auto store = StoreOf(
      "[default]\r\nobject def\r\nfone=#010101\r\nend\r\nobject hot\r\nfone=#020202\r\nend\r\n"
      "[x]\r\nhot=nosuch.hot\r\ndef=hot\r\ndown=x.\r\nfocused=x.hot.deeper\r\nobject hot\r\nfone=#030303\r\nend\r\n",
      0);
  TIniList* defaults = store->DefaultSection();
  // A reference that names no block counts as absent, even where a block of
  // the state's name exists.
  EXPECT_EQ(store->GetState(u"x", u"hot", 0)->Block(), IniFindObject(defaults, u"hot"));
  // A bare name is looked up in [default].
  EXPECT_EQ(store->GetState(u"x", u"def", 0)->Block(), IniFindObject(defaults, u"hot"));
  // "x." has an empty state part and "x.hot.deeper" an extra part; both end at the def object
  // rather than at a [default] block.
  EXPECT_EQ(store->GetState(u"x", u"down", 0)->Block(), store->DefObject());
  EXPECT_EQ(store->GetState(u"x", u"focused", 0)->Block(), store->DefObject());
}

TEST(StylesStoreTest, OneStatePerBlockAndScale) {
  auto store = BuiltInStore(0);
  TStyleState* unscaled = store->GetState(u"default", u"hot", 0);
  EXPECT_EQ(unscaled->Scale(), 0);
  EXPECT_EQ(unscaled->BoxGenerator(), nullptr);
  // Asking again with a scale reuses the unscaled state, sets its scale and gives it a box
  // generator. A different scale makes a new state, and repeated calls return the cached ones.
  TStyleState* scaled = store->GetState(u"default", u"hot", 1.5f);
  EXPECT_EQ(scaled, unscaled);
  EXPECT_EQ(scaled->Scale(), 1.5f);
  ASSERT_NE(scaled->BoxGenerator(), nullptr);
  EXPECT_EQ(scaled->BoxGenerator()->Scale(), 1.5f);
  TStyleState* twice = store->GetState(u"default", u"hot", 2.0f);
  EXPECT_NE(twice, scaled);
  EXPECT_EQ(store->GetState(u"default", u"hot", 2.0f), twice);
  EXPECT_EQ(store->GetState(u"default", u"hot", 1.5f), scaled);
  TStyleState* one = store->GetState(u"default", u"hot", 1.0f);
  EXPECT_NE(one, twice);
  EXPECT_EQ(store->StateCount(), 3);

  TIniList* block = scaled->Block();
  // The block's index keys follow the order in which states were made: 0 for the state made
  // unscaled and reused at 1.5, 1 for 2.0, and 2 for 1.0, which is stored under the bare "%idx"
  // key rather than "%idx100".
  EXPECT_EQ(IniGetInteger(IniFindItem(block, u"%idx"), -1), 2);
  EXPECT_EQ(IniGetInteger(IniFindItem(block, u"%idx150"), -1), 0);
  EXPECT_EQ(IniGetInteger(IniFindItem(block, u"%idx200"), -1), 1);
  EXPECT_EQ(IniGetInteger(IniFindItem(block, u"%idx0"), -1), 0);
  EXPECT_EQ(IniFindItem(block, u"%idx100"), nullptr);

  // A state first asked scaled is also the unscaled answer.
  TStyleState* focused = store->GetState(u"default", u"focused", 2.0f);
  // The reverse order also holds: a state first made at scale 2.0 is returned again for scale 0.
  EXPECT_EQ(store->GetState(u"default", u"focused", 0), focused);
}

TEST(StylesStoreTest, IndexKeysWrittenInTheSheetAreNotTrusted) {
  auto store = StoreOf("[default]\r\nobject def\r\n%idx0=0\r\n%idx=7\r\nend\r\nobject hot\r\n%idx0=0\r\nend\r\n", 0);
  TStyleState* def = store->GetState(u"default", u"def", 0);
  TStyleState* hot = store->GetState(u"default", u"hot", 0);
  // Both blocks preset "%idx0=0" in the sheet, yet they get distinct states, and def at scale 1
  // keeps its own block despite "%idx=7".
  EXPECT_NE(def, hot);
  EXPECT_EQ(hot->Block(), IniFindObject(store->DefaultSection(), u"hot"));
  EXPECT_EQ(store->GetState(u"default", u"def", 1)->Block(), def->Block());
}

TEST(StylesStoreTest, NinePatchStatesHaveNoBox) {
  // "typ=9Patch" selects the nine-patch kind, which has no generator, no box image and nothing for
  // UpdateBoxImage to set.
  auto store = StoreOf("[default]\r\nobject def\r\ntyp=9Patch\r\nend\r\n", 0);
  TStyleState* state = store->GetState(u"default", u"def", 1);
  EXPECT_EQ(state->Kind(), TStyleState::kNinePatchKind);
  EXPECT_EQ(state->BoxGenerator(), nullptr);
  EXPECT_EQ(state->GetBoxImage(10, 10), nullptr);
  TRef<TStageView> view;
  EXPECT_FALSE(UpdateBoxImage(state, view, 10, 10));
  EXPECT_EQ(BuiltInStore(0)->GetState(u"default", u"info", 1)->Kind(), TStyleState::kBoxKind);
}

TEST(StylesStoreTest, UpdateBoxImageKeepsOneViewPerSize) {
  auto store = BuiltInStore(0);
  TStyleState* state = store->GetState(u"default", u"def", 1);
  TRef<TStageView> view;
  // UpdateBoxImage answers true only when it changes the view: when it first makes one, on a new
  // size, or when a null state clears it. The same size keeps the view without adding a reference,
  // so RefCount stays 1.
  EXPECT_TRUE(UpdateBoxImage(state, view, 30, 20));
  TStageView* first = view.Get();
  EXPECT_EQ(first->RefCount(), 1);
  EXPECT_FALSE(UpdateBoxImage(state, view, 30, 20));
  EXPECT_EQ(view.Get(), first);
  EXPECT_EQ(first->RefCount(), 1);
  EXPECT_TRUE(UpdateBoxImage(state, view, 31, 20));
  EXPECT_EQ(view->KeyWidth(), 31);
  EXPECT_TRUE(UpdateBoxImage(nullptr, view, 0, 0));
  EXPECT_EQ(view, nullptr);
  EXPECT_FALSE(UpdateBoxImage(nullptr, view, 0, 0));

  // Detach hands out the raw reference; FreeRefAndClear releases it and sets the pointer to null.
  TStageView* raw = state->GetBoxImage(5, 5).Detach();
  FreeRefAndClear(raw);
  EXPECT_EQ(raw, nullptr);
}

TEST(StylesStoreTest, ColorizeKeepsGreyAndMovesTheMostSaturatedPixel) {
  auto* bitmap = new TDirectBitmap(3, 1, FormatA8R8G8B8);
  bitmap->Row32(0)[0] = ColorToFColorA(0xFF808080);
  bitmap->Row32(0)[1] = ColorToFColorA(0x80FF0000);  // the most saturated
  bitmap->Row32(0)[2] = ColorToFColorA(0xFF000000);
  TRef<TImage> image = ImageFromBitmap(bitmap, true, UString());
  // The target colour has alpha 0, yet the result keeps each pixel's own alpha (0x80 for red). A
  // null image gives null.
  TRef<TDirectBitmap> result = ColorizeImage(image.Get(), 0x0000FF00);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->PixelFormat(), FormatA8R8G8B8);
  EXPECT_EQ(FColorAToColor(result->Row32(0)[0]), 0xFF808080u);
  EXPECT_EQ(FColorAToColor(result->Row32(0)[2]), 0xFF000000u);
  // Red: grey 63, saturation 192 stretched to 255; each channel moves
  // 255/256 of the way from 63 to the green colour, truncated.
  EXPECT_EQ(FColorAToColor(result->Row32(0)[1]), MakeColor(1, 254, 1, 0x80));
  EXPECT_EQ(ColorizeImage(nullptr, 0), nullptr);
}

TEST(StylesStoreTest, VectorIconsOfTheSheet) {
  auto store = BuiltInStore(0);
  TRef<TImage> check = store->GetVectorIcon(u"Check", 13, 13, 0xFF000000, 0);
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->Params().Size.X, 13);
  EXPECT_EQ(store->GetVectorIcon(u"NoSuchIcon", 13, 13, 0xFF000000, 0), nullptr);

  // The "Empty" icon holds shapes a, b and c, with an empty path and a path of nonsense among
  // them; asking for that icon gives null rather than a picture.
  auto bad = StoreOf(
      "[icons]\r\nobject Empty:vi\r\nsize=5,5\r\nobject a:VL\r\npath=m 0,0 l 1,1 l 0,1\r\nend\r\n"
      "object b:vl\r\npath=\r\nend\r\nobject c:vl\r\npath=q nonsense\r\nend\r\nend\r\n",
      0);
  EXPECT_EQ(bad->GetVectorIcon(u"Empty", 10, 10, 0xFF000000, 0), nullptr);
}

TEST(StylesStoreTest, CachedStoresPerKind) {
  // One store is cached for each of kinds 0 and 1, and kind 2 has none. CurrentStylesStore follows
  // the global ThemeKind, which is put back at the end.
  TStylesStore* light = GetStylesStore(0);
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(GetStylesStore(0), light);
  EXPECT_FALSE(light->IsDark());
  TStylesStore* dark = GetStylesStore(1);
  EXPECT_TRUE(dark->IsDark());
  EXPECT_EQ(GetStylesStore(2), nullptr);
  const uint8_t saved = ThemeKind;
  ThemeKind = 0;
  EXPECT_EQ(CurrentStylesStore(), light);
  ThemeKind = saved;
}

// Everything a store made goes with it; a view held past its store keeps
// its picture and goes with its last reference.
void UseAStore() {
  // Declared outside the store's scope, so the view outlives the store. The calls below make each
  // kind of object a store caches: style items, states at several scales, box pictures, icons and
  // recoloured images.
  TRef<TStageView> kept;
  {
    auto store = BuiltInStore(1);
    store->GetStyleItem(u"btn")->GetAttachedList();
    store->GetState(u"default", u"def", 0);
    store->GetState(u"default", u"def", 2)->GetBoxImage(20, 10)->GetImage();
    kept = store->GetState(u"btn", u"hot", 1)->GetBoxImage(12, 12);
    kept->GetImage();
    store->GetVectorIcon(u"Arrow", 10, 10, 0xFF000000, 90);
    store->RecolorImage(FilledImage(2, 2, 0xFFFFFFFF));
  }
  // The picture was drawn while the store lived, so the view still has it and still hit tests.
  EXPECT_NE(kept->GetImage(), nullptr);
  EXPECT_TRUE(kept->HitTest(6, 6));
}

TEST(StylesStoreTest, ReleasingAStoreReleasesWhatItMade) {
  UseAStore();  // first-use tables (formats, converters) are made here
  // Counting starts only after the first run, so one-time tables do not count; an equal count
  // after the second run means it left nothing alive.
  const int32_t before = LiveObjectCount();
  UseAStore();
  EXPECT_EQ(LiveObjectCount(), before);
}

// The fixture provides a folder for the test, with the Native, Path and MakeFile helpers.
class StyleSheetLookupTest : public TestFolder {};

TEST_F(StyleSheetLookupTest, ASheetFileOverridesTheBuiltInCopy) {
  TScopedEnv noTree("DOVURU");
  // With TScopedEnv given only the name DOVURU, the built-in sheet answers (min 0xF0F0F0).
  EXPECT_EQ(LoadStylesStore(0)->MinColor(), 0xFFF0F0F0u);

  // The developer tree's copy.
  std::filesystem::create_directories(Native("tree/Src/Composite/Controls"));
  MakeFile("tree/Src/Composite/Controls/styles.txt", "[lightcolors]\r\nmin=#203040\r\n");
  TScopedEnv tree("DOVURU", Native("tree").string());
  EXPECT_EQ(LoadStylesStore(0)->MinColor(), 0xFF203040u);

  // The sheet beside the application comes first.
  const UString savedAppFolder = AppFolder;
  AppFolder = Path("app");
  std::filesystem::create_directories(Native("app"));
  MakeFile("app/styles.txt", "[lightcolors]\r\nmin=#102030\r\n[darkcolors]\r\nmin=#010203\r\n");
  TRef<TStylesStore> light = LoadStylesStore(0);
  TRef<TStylesStore> dark = LoadStylesStore(1);
  // AppFolder is put back right after loading; the loaded stores keep the colours they read.
  AppFolder = savedAppFolder;
  EXPECT_EQ(light->MinColor(), 0xFF102030u);
  EXPECT_EQ(dark->MinColor(), 0xFF010203u);
  EXPECT_TRUE(dark->IsDark());
  // The file has no [default]: it is added, with an empty def object.
  EXPECT_NE(light->DefaultSection(), nullptr);
  // The added def block sets no background, so DefaultBackground follows the sheet's min colour.
  EXPECT_EQ(light->DefaultBackground(), 0xFF102030u);
}

}  // namespace
}  // namespace tamrel
