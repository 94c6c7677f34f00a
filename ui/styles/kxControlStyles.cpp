/*
 * Loads the style sheet into one cached store per theme kind and answers colours, style sections
 * and per-scale states from it. A store parses the document once and fixes its colour section,
 * default section and def object. It then derives the min/max ramp and the dark flag, which every
 * later colour text and recolouring depends on. Style names resolve through the optional section
 * hook, then the document, then the default section. States resolve to a block and are cached by
 * writing their index into "%idx" keys of that block. Start-up installs both hooks; shut-down
 * clears them and the stores, so the next request loads afresh.
 */
#include "ui/styles/kxControlStyles.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "core/base/kpExceptions.h"
#include "core/containers/kxLists.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kxFileUtils.h"
#include "core/streams/kpFileStream.h"
#include "core/streams/kxStream.h"
#include "formats/objtext/kxIni.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "text/fonts/kxTextServices.h"
#include "ui/styles/kxControlStylesUtils.h"
#include "ui/styles/kxStyleSheetData.h"
#include "ui/styles/kxVectorIcons.h"

namespace tamrel {

uint8_t ThemeKind = 1;
TFindStyleSectionHook FindStyleSectionHook;
TStylesDefaultFontFunc StylesDefaultFontHook;

namespace {

constexpr TColor kOpaqueWhite = 0xFFFFFFFF;
constexpr TColor kOpaqueBlack = 0xFF000000;

// The sheet beside the application, then the developer tree's.
const char16_t* const kSheetPaths[] = {u"styles.txt", u"%DOVURU%\\Src\\Composite\\Controls\\styles.txt"};

// Indexed by theme kind. gTried stops a failed load from being attempted again until
// FinalizeControlStyles clears it.
TRef<TStylesStore> gStores[2];
bool gTried[2] = {false, false};

bool IsDigit(uint8_t c) noexcept { return c >= '0' && c <= '9'; }
bool IsHexDigit(uint8_t c) noexcept { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "#" and six hexadecimal digits, optionally "," and a decimal alpha.
bool IsWellFormedHexColor(const TByteString& text) noexcept {
  const int32_t n = text.ByteCount();
  if (n < 7 || text.ByteAt(0) != '#') return false;
  for (int32_t i = 1; i < 7; ++i)
    if (!IsHexDigit(text.ByteAt(i))) return false;
  if (n == 7) return true;
  if (text.ByteAt(7) != ',' || n == 8) return false;
  for (int32_t i = 8; i < n; ++i)
    if (!IsDigit(text.ByteAt(i))) return false;
  return true;
}

// A leading "-", digits, and "." with more digits; the rest is ignored. A
// sign without digits reads as 0.
float LeadingNumber(const TByteString& text) noexcept {
  std::string number;
  int32_t i = 0;
  const int32_t n = text.ByteCount();
  if (i < n && text.ByteAt(i) == '-') number += static_cast<char>(text.ByteAt(i++));
  bool digits = false;
  for (; i < n && IsDigit(text.ByteAt(i)); ++i, digits = true) number += static_cast<char>(text.ByteAt(i));
  if (i < n && text.ByteAt(i) == '.') {
    number += '.';
    for (++i; i < n && IsDigit(text.ByteAt(i)); ++i, digits = true) number += static_cast<char>(text.ByteAt(i));
  }
  // Example: "-.5px" collects "-.5" and reads -0.5. "-" or ".x" collect no digits and return 0.
  if (!digits) return 0;
  float value = 0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  // Out of range: the ramp clamps anyway, so the largest value of the sign.
  if (result.ec == std::errc::result_out_of_range) value = number.front() == '-' ? -3.0e38f : 3.0e38f;
  return value;
}

// Moves from low toward high by the fraction t, adding the rounded step to low. A NaN step (a zero
// range times an infinite t) counts as 0. The sum is clamped to 0..255, and !(value > 0) also
// catches NaN. Example: low 255, high 0, t 0.5: the step -127.5 rounds to -128, giving 127.
uint8_t RampChannel(int32_t low, int32_t high, float t) noexcept {
  float step = std::nearbyint(static_cast<float>(high - low) * t);
  if (!(step == step)) step = 0;  // 0 x infinity
  const float value = static_cast<float>(low) + step;
  if (!(value > 0)) return 0;
  if (value >= 255) return 255;
  return static_cast<uint8_t>(value);
}

// The cache key of a scale: "%idx" at 1.0, else "%idx" and round(scale x 100).
UString ScaleKey(float scale) {
  // Example: 1.0 gives "%idx", 1.25 gives "%idx125" and 0 gives "%idx0", the unscaled key that
  // ResolveState checks. 1.004 rounds to "%idx100", a different key from that of 1.0.
  if (scale == 1.0f) return u"%idx";
  float hundred = std::nearbyint(scale * 100.0f);
  if (!(hundred == hundred)) hundred = 0;
  // Keeps the conversion to int32_t in range; NaN has already become 0.
  hundred = std::clamp(hundred, -2147483520.0f, 2147483520.0f);
  return u"%idx" + IntegerToText(static_cast<int32_t>(hundred));
}

// Nil when there is no image or it has no bitmap. Otherwise returns a same-size bitmap of the
// given format with the source's pixels copied in.
TRef<TDirectBitmap> CopyToDirect(TImage* image, TPixelFormat* format) {
  TBitmap* source = image ? image->GetBitmap() : nullptr;
  if (!source) return nullptr;
  auto copy = MakeRef<TDirectBitmap>(source->Width(), source->Height(), format);
  copy->CopyFromBitmap(source);
  return copy;
}

}  // namespace

// --- Unit operations ---------------------------------------------------------------------

void FallbackDefaultFont(TFontParams& font) {
  InitFontParams(font, u"default", 0, kOpaqueBlack, kOpaqueWhite, 1, 12.0f);
}

// Dark stores and every other name answer nil, as does a light store whose sheet lacks the
// "light_" section. FindStyleSection then goes on with its own lookup.
TIniList* LightButtonSectionHook(TStylesStore* store, const UString& name) {
  if (!store || store->IsDark()) return nullptr;
  if (name != u"btn" && name != u"spdbtn") return nullptr;
  return IniFindSection(store->Document(), u"light_" + name);
}

UString ColorSectionName(int32_t kind) { return kind == 0 ? u"lightcolors" : u"darkcolors"; }

// Takes the first configured path that is an existing file and opens. A file that fails to open
// moves on to the next path. The stream is only used by the store's constructor.
TRef<TStylesStore> LoadStylesStore(int32_t kind) {
  TRef<TStream> stream;
  for (const char16_t* configured : kSheetPaths) {
    const UString path = ResolveConfigPath(configured);
    if (PathIsFile(path)) stream = OpenFileForReading(path);
    if (stream) break;
  }
  if (!stream) stream = MakeRef<TStringStream>(BuiltInStyleSheet());
  return MakeRef<TStylesStore>(stream.Get(), ColorSectionName(kind));
}

TStylesStore* GetStylesStore(int32_t kind) {
  if (kind < 0 || kind > 1) return nullptr;
  // The result is cached whatever LoadStylesStore returns, so a nil store is not asked for again.
  if (!gStores[kind] && !gTried[kind]) {
    gTried[kind] = true;
    gStores[kind] = LoadStylesStore(kind);
  }
  return gStores[kind].Get();
}

TStylesStore* CurrentStylesStore() { return GetStylesStore(ThemeKind); }

// Example: in a store's ramp, entry 0 is the min colour and entry 255 the max. A white channel
// (255) reads ramp[0] and a black one reads ramp[255]. Each channel takes only its own component
// of the looked-up colour; a nil ramp leaves the colour unchanged.
TColor RecolorColor(TColor color, const TColor* ramp) noexcept {
  if (!ramp) return color;
  const TColor blue = ramp[255 - ColorBlue(color)], green = ramp[255 - ColorGreen(color)],
               red = ramp[255 - ColorRed(color)];
  return MakeColor(ColorRed(red), ColorGreen(green), ColorBlue(blue), ColorAlpha(color));
}

TRef<TDirectBitmap> ColorizeImage(TImage* image, TColor color) {
  TRef<TDirectBitmap> bitmap = CopyToDirect(image, FormatA8R8G8B8);
  if (!bitmap) return nullptr;
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  // First pass: grey level into blue, saturation into green.
  int32_t most = 0;
  for (int32_t y = 0; y < height; ++y) {
    TFColorA* row = bitmap->Row32(y);
    for (int32_t x = 0; x < width; ++x) {
      TFColorA& p = row[x];
      // Grey weights green twice. Saturation is the largest distance of any channel from grey.
      // Both are stored in place, so the second pass needs no extra buffer; alpha is never
      // touched.
      const int32_t grey = (p.B + 2 * p.G + p.R) / 4;
      const int32_t saturation = std::max({std::abs(p.R - grey), std::abs(p.G - grey), std::abs(p.B - grey)});
      p.B = static_cast<uint8_t>(grey);
      p.G = static_cast<uint8_t>(saturation);
      most = std::max(most, saturation);
    }
  }
  // Stretch scales saturations so the most saturated pixel reaches 256 before the clamp. With most
  // 64, stretch is 1024: a saturation of 64 gives 256 (clamped to 255) and 32 gives 128. An image
  // with no saturation keeps 0 and stays grey.
  const int32_t stretch = most > 0 ? 65536 / most : 0;
  const int32_t target[3] = {ColorBlue(color), ColorGreen(color), ColorRed(color)};
  for (int32_t y = 0; y < height; ++y) {
    TFColorA* row = bitmap->Row32(y);
    for (int32_t x = 0; x < width; ++x) {
      TFColorA& p = row[x];
      const int32_t grey = p.B;
      const int32_t saturation = most > 0 ? std::min(255, (p.G * stretch) / 256) : p.G;
      uint8_t* channels[3] = {&p.B, &p.G, &p.R};
      // Each channel moves from grey toward the target's channel by saturation/256; target is
      // ordered blue, green, red to match channels.
      for (int32_t c = 0; c < 3; ++c)
        *channels[c] = static_cast<uint8_t>(grey + (saturation * (target[c] - grey)) / 256);
    }
  }
  return bitmap;
}

// A generator answers the same view for the same size. An unchanged state and size therefore
// compare equal and return false; a new generator or a new size swaps the view in and returns
// true.
bool UpdateBoxImage(TStyleState* state, TRef<TStageView>& view, int32_t width, int32_t height) {
  if (!state) {
    const bool held = static_cast<bool>(view);
    view.Reset();
    return held;
  }
  TRef<TStageView> fresh = state->GetBoxImage(width, height);
  if (fresh == view) return false;
  view = std::move(fresh);
  return true;
}

namespace {

// The font services answer once the text library has started; before that
// (and in programs without it) the fallback stands.
void DefaultFontFromFontUtils(TFontParams& font) {
  if (FontUtils) FontUtils->GetDefaultFont(font);
  else FallbackDefaultFont(font);
}

}  // namespace

// The constructor reads the font hook once, so stores made before this call keep
// FallbackDefaultFont.
void InitializeControlStyles() {
  FindStyleSectionHook = TFindStyleSectionHook::Of<&LightButtonSectionHook>();
  StylesDefaultFontHook = TStylesDefaultFontFunc::Of<&DefaultFontFromFontUtils>();
}

// Clearing gTried as well lets a later GetStylesStore load the sheet again.
void FinalizeControlStyles() {
  for (int32_t kind = 0; kind < 2; ++kind) {
    gStores[kind].Reset();
    gTried[kind] = false;
  }
  FindStyleSectionHook = TFindStyleSectionHook();
  StylesDefaultFontHook = TStylesDefaultFontFunc();
}

// --- TStylesStore ------------------------------------------------------------------------

TStylesStore::TStylesStore(TStream* stream, const UString& colorSectionName) : fDocument(MakeRef<TIniFile>()) {
  // An exception or a failed load clears whatever was parsed. The store then runs on an empty
  // document, and the sections below are added to it.
  bool loaded = false;
  try {
    loaded = stream && IniLoadFromStream(fDocument.Get(), stream);
  } catch (const std::exception&) {
    loaded = false;
  }
  if (!loaded) fDocument->Clear();

  // These are fixed before any colour is read, because GetColor and ParseColorChain look keys up
  // in fColorSection.
  fColorSection = IniAddSection(fDocument.Get(), colorSectionName);
  fDefaultSection = IniAddSection(fDocument.Get(), u"default");
  fDefObject = IniFindObject(fDefaultSection, u"def");
  if (!fDefObject) fDefObject = MakeRef<TIniObject>(fDefaultSection, u"def").Get();

  // The hook is read only here, so InitializeControlStyles must run first for the font services to
  // be asked.
  if (StylesDefaultFontHook)
    StylesDefaultFontHook(fDefaultFont);
  else
    FallbackDefaultFont(fDefaultFont);

  // "min" may itself be a ramp position: it reads on the white-to-black ramp.
  fMinColor = GetColor(u"min", kOpaqueWhite);
  // max reads on the ramp running from the min just read to the default black. The defaults for
  // "fone" and "color" are these two ends.
  fMaxColor = GetColor(u"max", kOpaqueBlack);
  fDefaultBackground = ParseColor(IniGetRawValue(IniFindItem(fDefObject, u"fone")), fMinColor);
  fDefaultTextColor = ParseColor(IniGetRawValue(IniFindItem(fDefObject, u"color")), fMaxColor);

  // Dark when the channel average of min is below 128. A black min gives 0 and is dark; the
  // default white gives 255 and is light.
  fDark = (ColorRed(fMinColor) + ColorGreen(fMinColor) + ColorBlue(fMinColor)) / 3 < 128;
  // Built last because RampColor needs the final min and max. Entry i is the colour at i/255, so
  // fRamp[0] is min and fRamp[255] is max.
  for (int32_t i = 0; i < kRampSize; ++i) fRamp[i] = RampColor(static_cast<float>(i / 255.0));
}

// The icon's resolver is bound to this store, and states and items point into the document's
// sections. They are therefore dropped before the document.
void TStylesStore::Cleanup() {
  fVectorIcon.Reset();
  fStates.clear();
  fItemMap.Clear();
  fItems.clear();
  fDocument.Reset();
  TRefObject::Cleanup();
}

TColor TStylesStore::ParseColor(const TByteString& text, TColor defaultColor) const {
  return ParseColorChain(text, defaultColor, 0);
}

TColor TStylesStore::ParseColor(const UString& text, TColor defaultColor) const {
  return ParseColorChain(TByteString::FromText(text), defaultColor, 0);
}

// A "#" text must be fully well formed, or the default comes back with no lookup. A text starting
// with "-" or a digit is always a ramp position. Only other texts are looked up as colour-section
// keys, each hop adding one, so a key that names itself stops at kMaxColorKeyChain with the
// default. Example: with a=b and b=#102030, "a" resolves on the second hop.
TColor TStylesStore::ParseColorChain(const TByteString& text, TColor defaultColor, int32_t hops) const {
  if (text.IsEmpty()) return defaultColor;
  const uint8_t lead = text.ByteAt(0);
  if (lead == '#') return IsWellFormedHexColor(text) ? StrToColor(text, defaultColor) : defaultColor;
  if (lead == '-' || IsDigit(lead)) return RampColor(LeadingNumber(text));
  if (hops >= kMaxColorKeyChain) return defaultColor;
  TIniItem* item = IniFindItemBytes(fColorSection, text);
  return item ? ParseColorChain(item->Value(), defaultColor, hops + 1) : defaultColor;
}

TColor TStylesStore::GetColor(const UString& key, TColor defaultColor) const {
  if (key.empty()) return defaultColor;
  // Starts at one hop because the key itself has already been looked up.
  if (TIniItem* item = IniFindItem(fColorSection, key)) return ParseColorChain(item->Value(), defaultColor, 1);
  return ParseColor(key, defaultColor);
}

TColor TStylesStore::RampColor(float t) const noexcept {
  // A NaN t reads as 0, giving the min colour.
  if (!(t == t)) t = 0;
  return MakeColor(RampChannel(ColorRed(fMinColor), ColorRed(fMaxColor), t),
                   RampChannel(ColorGreen(fMinColor), ColorGreen(fMaxColor), t),
                   RampChannel(ColorBlue(fMinColor), ColorBlue(fMaxColor), t),
                   RampChannel(ColorAlpha(fMinColor), ColorAlpha(fMaxColor), t));
}

TRef<TImage> TStylesStore::RecolorImage(TRef<TImage> image) const {
  // Only dark stores recolour; light stores, nil images and images without a bitmap come back
  // unchanged. The copy keeps alpha only when the source has it. The 24-bit path treats each pixel
  // as opaque, and only colour channels pass through the ramp.
  if (!fDark || !image) return image;
  TBitmap* source = image->GetBitmap();
  if (!source) return image;
  const bool alpha = source->HasAlpha();
  TRef<TDirectBitmap> copy = CopyToDirect(image.Get(), alpha ? FormatA8R8G8B8 : FormatR8G8B8);
  for (int32_t y = 0; y < copy->Height(); ++y) {
    if (alpha) {
      TFColorA* row = copy->Row32(y);
      for (int32_t x = 0; x < copy->Width(); ++x) row[x] = ColorToFColorA(RecolorColor(FColorAToColor(row[x]), fRamp));
    } else {
      TFColor* row = copy->Row24(y);
      for (int32_t x = 0; x < copy->Width(); ++x) {
        const TColor c = RecolorColor(MakeColor(row[x].R, row[x].G, row[x].B, 255), fRamp);
        row[x] = ColorToFColor(c);
      }
    }
  }
  // The new image takes over the copy's reference.
  return ImageFromBitmap(copy.Detach(), true, UString());
}

TIniList* TStylesStore::FindStyleSection(const UString& name) {
  if (FindStyleSectionHook)
    if (TIniList* section = FindStyleSectionHook(this, name)) return section;
  // An empty name would stand for the document's own lines.
  if (!name.empty())
    if (TIniList* section = IniFindSection(fDocument.Get(), name)) return section;
  // Unknown and empty names fall back to the default section.
  return fDefaultSection;
}

// The key and section are fixed when the item is first made; later calls return that item even if
// the hook would now pick another section. fItems holds the reference, while the map holds a raw
// pointer.
TStyleItem* TStylesStore::GetStyleItem(const UString& name) {
  const TByteString key = TByteString::FromText(name);
  if (auto* item = static_cast<TStyleItem*>(fItemMap.Find(key, true))) return item;
  auto item = MakeRef<TStyleItem>(key, this, FindStyleSection(name));
  fItemMap.Add(key, item.Get());
  fItems.push_back(item);
  return item.Get();
}

TStyleState* TStylesStore::GetState(const UString& sectionName, const UString& stateName, float scale) {
  return ResolveState(FindStyleSection(sectionName), stateName, scale);
}

TStyleState* TStylesStore::StateAt(int32_t index) const noexcept {
  if (index < 0 || index >= StateCount()) return nullptr;
  return fStates[static_cast<std::size_t>(index)].Get();
}

// A plain item of that name is a reference whose text names the block; otherwise a block object of
// that name is looked for. A reference to something that is not an object yields nil, and the
// caller falls back.
TIniList* TStylesStore::ReferencedBlock(TIniList* section, const UString& stateName) {
  if (!section) return nullptr;
  if (TIniItem* reference = IniFindItem(section, stateName)) {
    // "section.block" from the document, a bare name from [default].
    const UString value = IniGetString(reference);
    TIniItem* target = value.find(u'.') != UString::npos ? IniFindPath(fDocument.Get(), value, u'.', false)
                                                         : IniFindPath(fDefaultSection, value, u'.', false);
    return dynamic_cast<TIniObject*>(target);
  }
  return IniFindObject(section, stateName);
}

TStyleState* TStylesStore::CachedState(TIniItem* item, TIniList* block) const {
  if (!item || item->Value().IsEmpty()) return nullptr;
  // An empty or non-numeric value gives index -1, which StateAt rejects.
  TStyleState* state = StateAt(item->Value().ToIntDef(-1));
  // A sheet may carry "%idx" keys of its own: only an index this store
  // wrote for this block counts.
  return state && state->Block() == block ? state : nullptr;
}

// Example at scale 1.5: the block's "%idx150" is added (empty when new) and checked first. Failing
// that, "%idx0" is checked. A state made unscaled and not yet scaled is taken over, and "%idx150"
// gets its index. A state already scaled leaves "%idx0" alone, and a new state is made.
TStyleState* TStylesStore::ResolveState(TIniList* section, const UString& stateName, float scale) {
  TIniList* block = ReferencedBlock(section, stateName);
  if (!block) block = ReferencedBlock(fDefaultSection, stateName);
  // Always ends on a block: the def object takes any state name found nowhere else.
  if (!block) block = fDefObject;

  TIniItem* keyItem = IniAddItem(block, ScaleKey(scale));
  if (TStyleState* state = CachedState(keyItem, block)) return state;

  TIniItem* unscaledItem = nullptr;
  if (scale > 0) {
    unscaledItem = IniAddItem(block, u"%idx0");
    if (TStyleState* unscaled = CachedState(unscaledItem, block)) {
      if (unscaled->Scale() == 0) {
        // The window's second pass turns its unscaled states into scaled ones.
        unscaled->SetScale(scale);
        unscaled->MakeBoxGenerator();
        IniSetInteger(keyItem, IniGetInteger(unscaledItem, -1));
        return unscaled;
      }
      unscaledItem = nullptr;
    }
  }

  auto state = MakeRef<TStyleState>(this, scale, block);
  state->Load();
  // Unscaled states (scale 0 or below) get no generator here; GetBoxImage makes one on demand.
  if (scale > 0) state->MakeBoxGenerator();
  const int32_t index = StateCount();
  fStates.push_back(state);
  IniSetInteger(keyItem, index);
  // When no unscaled state existed, the new state is also recorded as the block's unscaled one, so
  // a later request at scale 0 returns it.
  if (unscaledItem) IniSetInteger(unscaledItem, index);
  return state.Get();
}

TColor TStylesStore::GetStateColor(const UString& sectionName, const UString& stateName, const UString& key,
                                   TColor defaultColor) {
  // Asks for the unscaled state, so no generator is built just to read a colour.
  TStyleState* state = GetState(sectionName, stateName, 0);
  return state ? state->GetColor(key, defaultColor) : defaultColor;
}

TRef<TImage> TStylesStore::GetVectorIcon(const UString& name, int32_t width, int32_t height, TColor color,
                                         int32_t angle) {
  // The one TVectorIcon is reused for every icon. Its resolver, bound once, makes icon colours
  // resolve through this store's GetColor.
  TIniObject* block = IniFindObject(IniFindSection(fDocument.Get(), u"icons"), name);
  if (!block) return nullptr;
  if (!fVectorIcon) {
    fVectorIcon = MakeRef<TVectorIcon>();
    fVectorIcon->Resolver = TIconColorResolver::Bind<&TStylesStore::GetColor>(this);
  }
  if (!fVectorIcon->Load(block)) return nullptr;
  return fVectorIcon->Render(width, height, color, angle);
}

// --- TStyleItem --------------------------------------------------------------------------

TStyleItem::TStyleItem(const TByteString& name, TStylesStore* store, TIniList* section)
    : fName(name), fStore(store), fSection(section) {}

void TStyleItem::Cleanup() {
  // The attached objects are released along with the list.
  if (fAttached) fAttached->ReleaseAll();
  fAttached.Reset();
  TRefObject::Cleanup();
}

TStyleState* TStyleItem::GetState(const UString& stateName, float scale) {
  return fStore->ResolveState(fSection, stateName, scale);
}

TList* TStyleItem::GetAttachedList() {
  if (!fAttached) fAttached = MakeRef<TList>();
  return fAttached.Get();
}

// --- TStyleState -------------------------------------------------------------------------

TStyleState::TStyleState(TStylesStore* store, float scale, TIniList* block)
    : fStore(store), fScale(scale), fBlock(block) {}

void TStyleState::Cleanup() {
  fGenerator.Reset();
  TRefObject::Cleanup();
}

TColor TStyleState::GetColor(const UString& key, TColor defaultColor) const {
  return fStore->ParseColor(IniGetRawValue(IniFindItem(fBlock, key)), defaultColor);
}

void TStyleState::Load() {
  // Text colour and background come first, because the font colours and the frame colour default
  // to them.
  fTextColor = GetColor(u"color", fStore->DefaultTextColor());
  fBackground = GetColor(u"fone", fStore->DefaultBackground());
  fFont = fStore->DefaultFont();
  fFont.Colors = MakeFontColors(fTextColor, fBackground, 1);
  fFrameColor = GetColor(u"framecolor", fTextColor);
  fKind = IniValueEquals(IniFindItem(fBlock, u"typ"), u"9patch", false) ? kNinePatchKind : kBoxKind;
}

void TStyleState::MakeBoxGenerator() {
  if (fKind == kNinePatchKind) return;
  auto generator = MakeRef<TBoxGenerator>(fScale);
  generator->Background = fBackground;
  generator->FrameColor = fFrameColor;
  // A missing "frame" or "round" key reads 0: no frame and square corners.
  generator->FrameWidth = static_cast<float>(IniGetFloat(IniFindItem(fBlock, u"frame"), 0));
  generator->Radius = static_cast<float>(IniGetFloat(IniFindItem(fBlock, u"round"), 0));
  // A generator made unscaled is replaced; its views keep their pictures.
  fGenerator = std::move(generator);
}

TRef<TStageView> TStyleState::GetBoxImage(int32_t width, int32_t height) {
  if (fKind == kNinePatchKind) return nullptr;
  // A generator made here takes the state's current scale, which may still be 0.
  if (!fGenerator) MakeBoxGenerator();
  return fGenerator ? fGenerator->GetView(width, height) : nullptr;
}

}  // namespace tamrel
