/*
 * Turns "Filter" blocks of key frames into colour filters and runs chains of them. A registry, a
 * linked list searched newest first, maps a block's name to a factory. CreateObjectFilter builds
 * the filter, translates its title and binds it to the block. Bind reads "Disable" and calls
 * ReadParams whenever the block's "$rev" is new. SetParamText writes a value into the block and
 * bumps "$rev", so the next reading of the key frame makes a fresh filter. The parameter
 * descriptions shown by the user interface are cached in gInfos and rebuilt when the language
 * changes.
 */
#include "slides/generators/ObjectFilters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/text/kxCaseFolding.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "imaging/pixels/kxColorTypes.h"
#include "slides/generators/HSLAdjust.h"

namespace tamrel {

namespace {

// Head of the registry. RegisterObjectFilter pushes in front, so when two entries share a name,
// the later registration wins the search.
TRef<TFilterInfo> gRegistry;

// The parameter descriptions of the four parameterised classes and the
// colour presets, built on the first request and after a change of
// language. Only the user interface asks for them, from one thread.
struct TParamInfoCache {
  // What Translate answered for three empty arguments when the cache was built;
  // ResetFilterParamInfos compares against it to notice a language change.
  UString Language;
  bool Built = false;
  std::vector<TFilterParamInfo> Levels, Colorization, BrightContrast, HSL;
  TFilterParamInfo Presets;
};
TParamInfoCache gInfos;

// The reset comes first, so a stale cache is dropped before Built is tested; the descriptions are
// then built at most once per language.
const TParamInfoCache& ParamInfos() {
  ResetFilterParamInfos();
  if (gInfos.Built) return gInfos;
  gInfos.Language = Translate(UString(), UString(), UString());
  gInfos.Levels = {InitFilterParamInfo("Min", nullptr, kParamInt, 0, 255, 0),
                   InitFilterParamInfo("Med", nullptr, kParamInt, -100, 100, 0),
                   InitFilterParamInfo("Max", nullptr, kParamInt, 0, 255, 255)};
  gInfos.Colorization = {InitFilterParamInfo("Color", nullptr, kParamColor, 0, 100, 0),
                         InitFilterParamInfo("Amount", nullptr, kParamInt, 0, 100, 100)};
  gInfos.BrightContrast = {InitFilterParamInfo("Bright", "Brightness", kParamInt, -100, 100, 0),
                           InitFilterParamInfo("Contrast", nullptr, kParamInt, -100, 100, 0)};
  gInfos.HSL = {InitFilterParamInfo("Hue", nullptr, kParamInt, -180, 180, 0),
                InitFilterParamInfo("Saturation", nullptr, kParamInt, -100, 100, 0),
                InitFilterParamInfo("Lightness", nullptr, kParamInt, -100, 100, 0)};
  TFilterParamInfo& presets = gInfos.Presets;
  presets = InitFilterParamInfo("Preset", nullptr, kParamCombo, 0, 0, 0);
  // Each preset's stored value is "name;colour", for example "Sepia;155,130,99"; Custom gets
  // "Custom;".
  static constexpr const char16_t* kPresets[][2] = {
      {u"GrayScale", u"#808080"}, {u"Sepia", u"155,130,99"}, {u"Cyan", u"#6B7E92"}, {u"Custom", u""}};
  for (const auto& [name, color] : kPresets) {
    presets.Values.push_back(UString(name) + u";" + color);
    // Display names are looked up in section "ColorCorrect", falling back to the name itself.
    presets.Names.push_back(Translate(u"ColorCorrect", name, name));
  }
  gInfos.Built = true;
  return gInfos;
}

// Values strictly between 0 and 255 are truncated, so 127.9 gives 127.
uint8_t ClampByte(double v) noexcept {
  // NaN (a fractional power of a negative base) ends as 0, like the clamp.
  if (!(v > 0)) return 0;
  return v >= 255 ? 255 : static_cast<uint8_t>(v);
}

// Copies row 0 over the rows after the first rowCount.
void CopyFirstRow(TPixelRows rows, int32_t width, int32_t rowCount) {
  // Starts at row 1 at least, so row 0 is never copied onto itself. With 256 rows and rowCount 1,
  // rows 1..255 become copies of row 0.
  for (size_t y = static_cast<size_t>(std::max(rowCount, 1)); y < rows.size(); ++y)
    std::memcpy(rows[y], rows[0], static_cast<size_t>(width) * 4);
}

// Linear, case-insensitive search; the first hit is the newest registration.
TFilterInfo* FindFilterInfo(const UString& name) {
  for (TFilterInfo* info = gRegistry.Get(); info; info = info->Next.Get())
    if (SameTextIgnoreCase(info->Name, name)) return info;
  return nullptr;
}

// Adapts CreateObjectFilter to the shape ObjectFilterHook expects.
TRef<TKeyFrameLink> MakeFilterForHook(TIniObject* block) { return CreateObjectFilter(block); }

template <class T>
TRef<TObjectFilter> Make() {
  return MakeRef<T>();
}

}  // namespace

// key and title are byte strings widened one char per character. For ("Bright", "Brightness"), Key
// is "Bright" and Title is the translation of "filteropt_Brightness", falling back to
// "Brightness".
TFilterParamInfo InitFilterParamInfo(const char* key, const char* title, int32_t type, double min, double max,
                                     double defaultValue) {
  TFilterParamInfo info;
  info.Key = TByteString::FromText(UString(key, key + std::strlen(key)));
  const char* shown = title ? title : key;
  const UString name(shown, shown + std::strlen(shown));
  info.Title = Translate(u"Objects", u"filteropt_" + name, name);
  info.Type = type;
  info.Min = min;
  info.Max = max;
  info.Default = defaultValue;
  return info;
}

void ResetFilterParamInfos() {
  // Drops the whole cache, Presets included; the next ParamInfos call rebuilds it.
  if (gInfos.Built && Translate(UString(), UString(), UString()) != gInfos.Language) gInfos = TParamInfoCache();
}

const TFilterParamInfo& ColorPresets() { return ParamInfos().Presets; }

// --- TObjectFilter ---

bool TObjectFilter::Bind(TIniObject* block) {
  // First binding (Id empty) adopts the block: it takes the title from the block key when none is
  // set, creates "id" with a new GUID when missing or empty, and records "$rev" (0 when absent) as
  // Rev. Rebinding accepts only a block with the same id and the same "$rev", so a block edited
  // through BumpRevision is refused.
  if (!block) return false;
  if (Id.IsEmpty()) {
    if (Title.empty()) Title = block->Key().ToText();
    TIniItem* id = IniFindItem(block, u"id");
    if (!id) id = IniAddItem(block, u"id");
    if (id->Value().IsEmpty()) id->SetValue(TByteString::FromGuid(NewGUID()));
    Ini = block;
    Id = id->Value();
    Rev = IniGetInt64(IniFindItem(block, u"$rev"), 0);
  } else {
    const TIniItem* id = IniFindItem(block, u"id");
    if (!id || !(id->Value() == Id) || IniGetInt64(IniFindItem(block, u"$rev"), 0) != Rev) return false;
    Ini = block;
  }
  Disabled = IniGetBool(IniFindItem(block, u"Disable"), false);
  // ReadRev holds Rev + 1 once the parameters were read for that revision. A new filter has
  // ReadRev 0 and Rev + 1 is at least 1 for Rev 0, so the first binding always reads them.
  if (Rev + 1 != ReadRev) {
    ReadRev = Rev + 1;
    Invalid = !ReadParams();
  }
  return true;
}

void TObjectFilter::BumpRevision() {
  // The filter keeps its own revision: the next reading of the key frame
  // no longer matches it and makes a fresh filter for the edited block.
  if (!Ini) return;
  // The block's "$rev" is always set to Rev + 1, not incremented. Several edits through one filter
  // therefore write the same value.
  TIniItem* rev = IniFindItem(Ini, u"$rev");
  if (!rev) rev = IniAddItem(Ini, u"$rev");
  IniSetInt64(rev, Rev + 1);
}

TIniItem* TObjectFilter::FindKey(const char* key) const {
  return Ini ? IniFindItem(Ini, UString(key, key + std::strlen(key))) : nullptr;
}

int32_t TObjectFilter::ReadInt(const char* key, int32_t defaultValue) const {
  return IniGetInteger(FindKey(key), defaultValue);
}

double TObjectFilter::ReadFloat(const char* key, double defaultValue) const {
  return IniGetFloat(FindKey(key), defaultValue);
}

// Empty for an index outside the descriptions or an unbound filter. A Combo's stored value is
// shown as its display name, or as empty when no value matches.
UString TObjectFilter::GetParamText(int32_t index) {
  const std::span<const TFilterParamInfo> infos = GetParamInfos();
  if (index < 0 || index >= static_cast<int32_t>(infos.size()) || !Ini) return {};
  const TFilterParamInfo& info = infos[static_cast<size_t>(index)];
  const UString value = IniGetString(IniFindItemBytes(Ini, info.Key));
  if (info.Type != kParamCombo) return value;
  for (size_t i = 0; i < info.Values.size() && i < info.Names.size(); ++i)
    if (info.Values[i] == value) return info.Names[i];
  return {};
}

// Answers 0 without writing for a bad index, an unknown combo name or an unchanged value, so no
// needless revision bump happens.
int32_t TObjectFilter::SetParamText(int32_t index, const UString& text) {
  const std::span<const TFilterParamInfo> infos = GetParamInfos();
  if (index < 0 || index >= static_cast<int32_t>(infos.size()) || !Ini) return 0;
  const TFilterParamInfo& info = infos[static_cast<size_t>(index)];
  UString value = text;
  if (info.Type == kParamCombo) {
    // The last value whose display name matches.
    const UString* found = nullptr;
    // The loop does not stop at the first match, so with duplicate display names the last one's
    // value is stored.
    for (size_t i = 0; i < info.Values.size() && i < info.Names.size(); ++i)
      if (info.Names[i] == text) found = &info.Values[i];
    if (!found) return 0;
    value = *found;
  }
  TIniItem* item = IniFindItemBytes(Ini, info.Key);
  if (item && IniGetString(item) == value) return 0;
  // A missing parameter is added under the description's key.
  if (!item) item = IniAddItem(Ini, info.Key.ToText());
  IniSetString(item, value);
  BumpRevision();
  return 1;
}

// --- Registry ---

void RegisterObjectFilter(TObjectFilterClass filterClass, const UString& name, const UString* title) {
  // Prepends the entry; a nil title falls back to the name.
  auto info = MakeRef<TFilterInfo>();
  info->Name = name;
  info->Title = title ? *title : name;
  info->Class = filterClass;
  info->Next = std::move(gRegistry);
  gRegistry = std::move(info);
}

TRef<TObjectFilter> CreateObjectFilter(TIniObject* block) {
  if (!block) return nullptr;
  const UString name = block->Key().ToText();
  TFilterInfo* info = FindFilterInfo(name);
  if (!info) return nullptr;
  TRef<TObjectFilter> filter = info->Class();
  // The shown title is the translation of "filter_" + block name, with the registered title as
  // fallback.
  filter->Title = Translate(u"Objects", u"filter_" + name, info->Title);
  filter->Bind(block);
  return filter;
}

// --- Chains ---

TRef<TKeyFrameLink> LinkFilter(TRef<TKeyFrameLink> filter, TRef<TKeyFrameLink> chain) {
  // The filter's previous Next is replaced by chain.
  if (!filter) return chain;
  filter->Next = std::move(chain);
  return filter;
}

TRef<TKeyFrameLink> PopFilterChain(TRef<TKeyFrameLink>& head) {
  return head ? std::move(head->Next) : TRef<TKeyFrameLink>();
}

void DropFilter(TRef<TKeyFrameLink>& filter) { filter.Reset(); }

namespace {

// The chain's links oldest first (the block order).
template <class Visit>
void ForEachOldestFirst(TKeyFrameLink* chain, Visit visit) {
  // Chains are stored newest first, so they are collected and then visited backwards. Up to 64
  // links go in the stack array and later ones, the oldest, in the vector. The vector is visited
  // first, reversed: with 66 links the order is 66, 65, 64 .. 1.
  TKeyFrameLink* links[64];
  std::vector<TKeyFrameLink*> more;
  size_t count = 0;
  for (TKeyFrameLink* link = chain; link; link = link->Next.Get()) {
    if (count < std::size(links))
      links[count++] = link;
    else
      more.push_back(link);
  }
  for (size_t i = more.size(); i-- > 0;) visit(more[i]);
  for (size_t i = count; i-- > 0;) visit(links[i]);
}

}  // namespace

void ApplyFilterChain(TKeyFrameLink* chain, TPixelRows rows, int32_t width, int32_t rowCount) {
  ForEachOldestFirst(chain, [&](TKeyFrameLink* link) {
    // Links that are not TObjectFilter, and disabled filters, are passed over.
    if (auto* filter = dynamic_cast<TObjectFilter*>(link); filter && !filter->Disabled)
      filter->Apply(rows, width, rowCount);
  });
}

double TransformChainDouble(TKeyFrameLink* chain, double value) { return TransformLinkChain(chain, value); }

float TransformChainSingle(TKeyFrameLink* chain, float value) {
  return static_cast<float>(TransformLinkChain(chain, value));
}

uint8_t FilterChainLutKind(TKeyFrameLink* chain) {
  uint8_t kind = kLutNone;
  // Stops once the kind reaches kLutCube, since no kind is larger. For [disabled HSL, Levels,
  // modifier] the answer is max(kLutRamp, kLutModifiers) = kLutRamp.
  for (TKeyFrameLink* link = chain; link && kind < kLutCube; link = link->Next.Get()) {
    if (link->Disabled) continue;
    auto* filter = dynamic_cast<TObjectFilter*>(link);
    // Links that are no colour filters are modifiers.
    kind = std::max(kind, filter ? filter->LutKind() : uint8_t{kLutModifiers});
  }
  return kind;
}

TByteString FilterChainRevisionText(TKeyFrameLink* chain) {
  int64_t sum = 0;
  // Only filters count; the sum is 0, and the text empty, when every revision is 0.
  for (TKeyFrameLink* link = chain; link; link = link->Next.Get())
    if (auto* filter = dynamic_cast<TObjectFilter*>(link)) sum += filter->Rev;
  return sum > 0 ? TByteString::FromInt64(sum) : TByteString();
}

// --- Per-channel filters ---

void TLinearGenerator::Apply(TPixelRows rows, int32_t width, int32_t rowCount) {
  // One table serves all three channels. For Invert (K = -1, D = 255), 0 maps to 255 and 200 to
  // 55; alpha is forced to 255.
  uint8_t table[256];
  for (int32_t v = 0; v < 256; ++v) {
    const double mapped = std::trunc(v * K + D);
    table[v] = static_cast<uint8_t>(std::clamp(mapped, 0.0, 255.0));
  }
  // rowCount is limited to the rows present.
  const int32_t n = std::min(rowCount, static_cast<int32_t>(rows.size()));
  for (int32_t y = 0; y < n; ++y) {
    auto* p = reinterpret_cast<TFColorA*>(rows[static_cast<size_t>(y)]);
    for (int32_t x = 0; x < width; ++x) p[x] = {table[p[x].B], table[p[x].G], table[p[x].R], 255};
  }
  CopyFirstRow(rows, width, n);
}

bool TLinearGenerator::ReadParams() {
  K = ReadFloat("k", 1);
  // "d" is a fraction of full scale: 0.5 becomes 127.5.
  D = ReadFloat("d", 0) * 255;
  return true;
}

bool TBrightContrastGenerator::ReadParams() {
  const int32_t bright = std::clamp(ReadInt("Bright", 0), -100, 100);
  const int32_t contrast = std::clamp(ReadInt("Contrast", 0), -100, 100);
  // a = (100 - contrast) · π / 400. Contrast 0 gives π/4, so K = 1. Contrast 100 gives a = 0,
  // which is caught and gives the cap 10000, a step. Contrast -100 gives π/2, where 1/tan is near
  // 0, a flat grey.
  const double a = (100 - contrast) * std::numbers::pi * 0.0025;
  K = std::abs(a) > 0.001 ? std::clamp(1 / std::tan(a), 0.0, 10000.0) : 10000.0;
  // This is D = bright·K + (1 - K)·127.5, so mid grey stays at 127.5 whatever K is and brightness
  // shifts it by bright·K.
  D = (bright / 255.0 * K + (1 - K) * 0.5) * 255;
  return true;
}

std::span<const TFilterParamInfo> TBrightContrastGenerator::GetParamInfos() { return ParamInfos().BrightContrast; }

bool TInvertColor::ReadParams() {
  // v' = 255 - v.
  K = -1;
  D = 255;
  return true;
}

// --- Levels ---

bool TLevelsGenerator::ReadParams() {
  const int32_t min = std::clamp(ReadInt("Min", 0), 0, 255);
  const int32_t med = std::clamp(ReadInt("Med", 0), -100, 100);
  const int32_t max = std::clamp(ReadInt("Max", 255), 0, 255);
  // Equal limits use scale 1, avoiding a division by zero.
  const double scale = max == min ? 1.0 : 1.0 / (max - min);
  // Gamma is (100 - med)/(med + 100): med 0 gives 1, 50 gives 1/3, -50 gives 3; -100 takes the cap
  // 10 directly instead of dividing by zero.
  const double gamma = med == -100 ? 10.0 : std::clamp((100.0 - med) / (med + 100.0), 0.1, 10.0);
  for (int32_t v = 0; v < 256; ++v) {
    // With min 50 and max 200, v = 125 gives base 0.5, so gamma 1 stores nearbyint(127.5) = 128.
    // Values above max give a base above 1 and are clamped to 255 by ClampByte.
    const double base = std::max(0, v - min) * scale;
    const double powered = base == 0 ? 0.0 : std::pow(base, gamma);
    const double value = std::nearbyint(powered * 255);
    Table[v] = ClampByte(value);
  }
  return true;
}

void TLevelsGenerator::Apply(TPixelRows rows, int32_t width, int32_t rowCount) {
  const int32_t n = std::min(rowCount, static_cast<int32_t>(rows.size()));
  for (int32_t y = 0; y < n; ++y) {
    auto* p = reinterpret_cast<TFColorA*>(rows[static_cast<size_t>(y)]);
    for (int32_t x = 0; x < width; ++x) p[x] = {Table[p[x].B], Table[p[x].G], Table[p[x].R], 255};
  }
  CopyFirstRow(rows, width, n);
}

std::span<const TFilterParamInfo> TLevelsGenerator::GetParamInfos() { return ParamInfos().Levels; }

// --- Colourisation ---

bool TColorizationGenerator::ReadParams() {
  const int32_t amount = std::clamp(ReadInt("Amount", 100), 0, 100);
  // Percent to 0..256: 50 becomes 128.
  Amount = static_cast<int32_t>(std::nearbyint(amount / 100.0 * 256));
  const TIniItem* color = FindKey("Color");
  // A missing "Color" item converts an empty text.
  Color = StrToColorDef(color ? color->Value() : TByteString());
  return true;
}

uint8_t TColorizationGenerator::LutKind() {
  // Asked directly while disabled: the kind of the chain behind it.
  return Disabled ? FilterChainLutKind(Next.Get()) : uint8_t{kLutCube};
}

int32_t TColorizationGenerator::Mix(int32_t c, int32_t cc, int32_t y) const {
  // t = cc·y/128: the colour byte at luma 128 and twice it at luma 255. With c = 100, cc = 155, y
  // = 128 and Amount 128: t = 155, result 100 + 55·128/256 = 127.
  const int32_t t = (cc * y) >> 7;
  return std::min(255, c + (t - c) * Amount / 256);
}

int32_t TColorMultiply::Mix(int32_t c, int32_t cc, int32_t /*y*/) const {
  // Multiplies: c = 200 and cc = 128 give t = 100. floor rounds the mostly negative step downward,
  // so Amount 128 gives 200 - 50 = 150.
  const int32_t t = (cc * c) >> 8;
  return std::min(255, c + static_cast<int32_t>(std::floor(Amount * (t - c) / 256.0)));
}

int32_t TDoubleColorMultiply::Mix(int32_t c, int32_t cc, int32_t /*y*/) const {
  // Like the multiply with twice the gain, capped at 255: c = 200 and cc = 128 give t = 200.
  const int32_t t = std::min(255, (cc * c) >> 7);
  return std::min(255, c + (t - c) * Amount / 256);
}

void TColorizationGenerator::Apply(TPixelRows rows, int32_t width, int32_t rowCount) {
  const int32_t cb = ColorBlue(Color), cg = ColorGreen(Color), cr = ColorRed(Color);
  const int32_t n = std::min(rowCount, static_cast<int32_t>(rows.size()));
  for (int32_t y = 0; y < n; ++y) {
    auto* p = reinterpret_cast<TFColorA*>(rows[static_cast<size_t>(y)]);
    for (int32_t x = 0; x < width; ++x) {
      // Weighted R, G, B sum scaled down by 2^16; it is the y that Mix receives. Every row is
      // filtered here; there is no row copy as in the per-channel filters.
      const int32_t luma = (p[x].R * 13933 + p[x].G * 46871 + p[x].B * 7471) >> 16;
      p[x] = {static_cast<uint8_t>(Mix(p[x].B, cb, luma)), static_cast<uint8_t>(Mix(p[x].G, cg, luma)),
              static_cast<uint8_t>(Mix(p[x].R, cr, luma)), 255};
    }
  }
}

std::span<const TFilterParamInfo> TColorizationGenerator::GetParamInfos() { return ParamInfos().Colorization; }

UString TColorizationGenerator::GetTitle() {
  // The preset's name, translated in section "ColorCorrect", is appended after ": ".
  const UString preset = Ini ? IniGetString(IniFindItem(Ini, u"Preset")) : UString();
  return preset.empty() ? Title : Title + u": " + Translate(u"ColorCorrect", preset, preset);
}

int32_t TColorizationGenerator::SetParamText(int32_t index, const UString& text) {
  if (TObjectFilter::SetParamText(index, text) == 0) return 0;
  // Once a parameter is edited by hand, "Preset" is removed from the block.
  if (TIniItem* preset = IniFindItem(Ini, u"Preset")) IniDetachItem(preset);
  return 2;
}

// --- HSL ---

bool THSLGenerator::ReadParams() {
  const int32_t hue = std::clamp(ReadInt("Hue", 0), -180, 180);
  // Degrees to 256 steps: 90 gives 64, -180 gives -128. Saturation and lightness percent times
  // 2.56: 50 gives 128.
  DH = static_cast<int32_t>(std::nearbyint(hue / 360.0 * 256));
  DS = static_cast<int32_t>(std::nearbyint(std::clamp(ReadInt("Saturation", 0), -100, 100) * 2.56));
  DL = static_cast<int32_t>(std::nearbyint(std::clamp(ReadInt("Lightness", 0), -100, 100) * 2.56));
  return true;
}

uint8_t THSLGenerator::LutKind() { return Disabled ? FilterChainLutKind(Next.Get()) : uint8_t{kLutCube}; }

void THSLGenerator::Apply(TPixelRows rows, int32_t width, int32_t rowCount) {
  const int32_t n = std::min(rowCount, static_cast<int32_t>(rows.size()));
  for (int32_t y = 0; y < n; ++y) {
    auto* p = reinterpret_cast<TFColorA*>(rows[static_cast<size_t>(y)]);
    for (int32_t x = 0; x < width; ++x) {
      THSL255 hsl = RGBToHSL255(p[x].R, p[x].G, p[x].B);
      hsl.H += DH;
      // With DH in -128..128, one wrap in either direction brings a hue from 0..255 back into
      // range.
      if (hsl.H < 0) hsl.H += 256;
      if (hsl.H > 255) hsl.H -= 256;
      const TRGB255 rgb = HSLToRGB255(hsl.H, std::clamp(hsl.S + DS, 0, 255), std::clamp(hsl.L + DL, 0, 255));
      p[x] = {static_cast<uint8_t>(rgb.B), static_cast<uint8_t>(rgb.G), static_cast<uint8_t>(rgb.R), 255};
    }
  }
}

std::span<const TFilterParamInfo> THSLGenerator::GetParamInfos() { return ParamInfos().HSL; }

// --- Unit ---

void InitializeObjectFilters() {
  RegisterObjectFilter(&Make<TInvertColor>, u"Invert", nullptr);
  RegisterObjectFilter(&Make<TDoubleColorMultiply>, u"Colorisation3", nullptr);
  RegisterObjectFilter(&Make<TColorMultiply>, u"Colorisation2", nullptr);
  RegisterObjectFilter(&Make<THSLGenerator>, u"HSL", nullptr);
  RegisterObjectFilter(&Make<TBrightContrastGenerator>, u"BrightContrast", nullptr);
  RegisterObjectFilter(&Make<TColorizationGenerator>, u"Colorization", nullptr);
  RegisterObjectFilter(&Make<TLevelsGenerator>, u"Levels", nullptr);
  // Key frames now build their filters through CreateObjectFilter.
  ObjectFilterHook = TObjectFilterMaker::Of<&MakeFilterForHook>();
}

void FinalizeObjectFilters() {
  // The hook is cleared first so no new filters are made while the registry is emptied.
  ObjectFilterHook = {};
  // Entry by entry, so a long registry never recurses deeply.
  while (gRegistry) gRegistry = std::move(gRegistry->Next);
  // The cached descriptions are released with the registry.
  gInfos = TParamInfoCache();
}

}  // namespace tamrel
