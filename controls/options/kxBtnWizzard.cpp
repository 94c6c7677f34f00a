#include "controls/options/kxBtnWizzard.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/text/kxByteString.h"
#include "formats/json/kxJSON.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "text/paths/kxRasterizerTypes.h"
#include "text/raster/kxRasterizerUtils.h"

namespace tamrel {

namespace {

constexpr int32_t kBaseWidth = 1200;
constexpr int32_t kBaseHeight = 400;
constexpr TColor kGrey = 0xFF808080u;

constexpr const char16_t* kStateMembers[kButtonStateCount] = {u"None", u"Hot", u"Pressed"};

// Decimals of the numbers in a style text and in a state text.
constexpr int32_t kStyleDecimals = 8;
constexpr int32_t kStateTextDecimals = 4;

// A length in pixels from a fraction of the base height: a negative or not
// finite value draws as 0, an enormous one stops at the rasteriser's
// coordinate limit.
float DrawnLength(double fraction, double pixelsPerUnit) {
  const double pixels = fraction * pixelsPerUnit;
  if (!std::isfinite(pixels) || !(pixels > 0)) return 0;
  return static_cast<float>(std::min<double>(pixels, TRasterHelper::kCoordinateLimit));
}

int32_t HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

uint8_t ColorTextByte(const UString& text, std::size_t at) {
  if (at >= text.size()) return 0;
  const int32_t high = HexDigit(text[at]);
  if (at + 1 == text.size()) return high < 0 ? 0 : static_cast<uint8_t>(high);
  const int32_t low = HexDigit(text[at + 1]);
  if (high < 0 || low < 0) return 0;
  return static_cast<uint8_t>(high * 16 + low);
}

// A style number: non-finite values (only a caller's own edits can make
// them) are written as 0 so that the text stays JSON.
TRef<TJSONValue> StyleNumber(double value) { return JSONNewFloat(kStyleDecimals, std::isfinite(value) ? value : 0.0); }

UString NumberText(double value, int32_t decimals) {
  return TByteString::FromFloat(decimals, std::isfinite(value) ? value : 0.0).ToText();
}

TColor MemberColor(TJSONItem* container, const char16_t* key, TColor missing) {
  TJSONItem* item = JSONListItemByKey(JSONItemList(container), key);
  return item ? ButtonTextToColor(JSONGetString(item)) : missing;
}

// A malformed or not finite number reads as -1, which the callers refuse.
double StateTextNumber(const UString& field) {
  const double value = TByteString::FromText(field).ToFloatDef(-1);
  return std::isfinite(value) ? value : -1;
}

std::vector<UString> SplitText(const UString& text, char16_t separator) {
  std::vector<UString> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == UString::npos ? UString::npos : end - start));
    if (end == UString::npos) return parts;
    start = end + 1;
  }
}

// Sets up the face's fill on the helper: one colour, or a gradient that
// the caller keeps alive while filling.
TRef<TLinearGradient> SetUpFill(TRasterHelper& helper, const TButtonStateParams& params) {
  const uint8_t type = params.FillType;
  if (type < kButtonFillVertical || type > kButtonFillHorizontal3) {
    // Fill types above 4 have no gradient: the face takes Color1.
    helper.SetColor(params.Color1);
    return nullptr;
  }
  auto gradient = MakeRef<TLinearGradient>();
  gradient->AddStop(params.Color1, 0);
  gradient->AddStop(params.Color2, 1);
  if (type == kButtonFillVertical3 || type == kButtonFillHorizontal3) gradient->AddStop(params.Color3, 0.5f);
  const bool vertical = type == kButtonFillVertical || type == kButtonFillVertical3;
  gradient->SetDirection({0, 0}, vertical ? TFloatPoint{0, kBaseHeight} : TFloatPoint{kBaseWidth, 0});
  gradient->Build(1);
  helper.SetGradient(gradient.Get());
  return gradient;
}

}  // namespace

// --- Colours and state records ---

TPoint ButtonBaseSize() noexcept { return {kBaseWidth, kBaseHeight}; }

UString ButtonColorToText(TColor color) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  const uint8_t bytes[4] = {ColorAlpha(color), ColorBlue(color), ColorGreen(color), ColorRed(color)};
  UString text;
  for (uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

TColor ButtonTextToColor(const UString& text) {
  return MakeColor(ColorTextByte(text, 6), ColorTextByte(text, 4), ColorTextByte(text, 2), ColorTextByte(text, 0));
}

void ReadButtonStateJSON(TButtonStateParams& params, TJSONItem* stateObject) {
  TJSONItem* border = JSONForcePath(stateObject, u"Border");
  params.Radius = JSONGetFloat(JSONListItemByKey(JSONItemList(border), u"Radius"), 0);
  params.Width = JSONGetFloat(JSONListItemByKey(JSONItemList(border), u"Width"), 0);
  params.BorderColor = MemberColor(border, u"Color", kTransparentColor);
  TJSONItem* fill = JSONForcePath(stateObject, u"FillColor");
  const int32_t fillType = JSONGetInteger(JSONListItemByKey(JSONItemList(fill), u"FillType"), 0);
  params.FillType = static_cast<uint8_t>(std::clamp(fillType, 0, 255));
  params.Color1 = MemberColor(fill, u"Color1", kGrey);
  params.Color2 = MemberColor(fill, u"Color2", kGrey);
  params.Color3 = MemberColor(fill, u"Color3", kGrey);
}

TRef<TJSONObject> WriteButtonStateJSON(const TButtonStateParams& params) {
  TRef<TJSONObject> fill = JSONNewObject();
  TJSONList* fillList = fill->GetList();
  fillList->PutKey(u"FillType", JSONNewInteger(params.FillType));
  fillList->PutKey(u"Color1", JSONNewString(ButtonColorToText(params.Color1)));
  fillList->PutKey(u"Color2", JSONNewString(ButtonColorToText(params.Color2)));
  fillList->PutKey(u"Color3", JSONNewString(ButtonColorToText(params.Color3)));
  TRef<TJSONObject> border = JSONNewObject();
  TJSONList* borderList = border->GetList();
  borderList->PutKey(u"Radius", StyleNumber(params.Radius));
  borderList->PutKey(u"Width", StyleNumber(params.Width));
  borderList->PutKey(u"Color", JSONNewString(ButtonColorToText(params.BorderColor)));
  TRef<TJSONObject> state = JSONNewObject();
  state->GetList()->PutKey(u"FillColor", std::move(fill));
  state->GetList()->PutKey(u"Border", std::move(border));
  return state;
}

UString ButtonStateToText(const TButtonStateParams& params) {
  return NumberText(params.Radius, kStateTextDecimals) + u"," + NumberText(params.Width, kStateTextDecimals) + u"," +
         ButtonColorToText(params.BorderColor) + u"," + NumberText(params.FillType, 0) + u"," +
         ButtonColorToText(params.Color1) + u"|" + ButtonColorToText(params.Color2) + u"|" +
         ButtonColorToText(params.Color3);
}

bool ButtonStateFromText(TButtonStateParams& params, const UString& text) {
  const std::vector<UString> fields = SplitText(text, u',');
  if (fields.size() != 5) return false;
  const double radius = StateTextNumber(fields[0]);
  if (radius < 0) return false;
  params.Radius = radius;
  const double width = StateTextNumber(fields[1]);
  if (width < 0) return false;
  params.Width = width;
  params.BorderColor = ButtonTextToColor(fields[2]);
  const int32_t fillType = TByteString::FromText(fields[3]).ToIntDef(-1);
  if (fillType < kButtonFillSolid || fillType > kButtonFillHorizontal3) return false;
  params.FillType = static_cast<uint8_t>(fillType);
  const std::vector<UString> colors = SplitText(fields[4], u'|');
  auto color = [&colors](std::size_t i) { return i < colors.size() ? ButtonTextToColor(colors[i]) : TColor{0}; };
  params.Color1 = color(0);
  params.Color2 = color(1);
  params.Color3 = color(2);
  return true;
}

// --- TButtonGenerator ---

TButtonGenerator::TButtonGenerator() {
  TButtonStateParams& base = fStates[0];
  base.Radius = 0.1;
  base.Width = 0.05;
  base.BorderColor = base.Color1 = base.Color2 = base.Color3 = kGrey;
  base.FillType = kButtonFillSolid;
  fStates[1] = fStates[2] = base;
}

bool TButtonGenerator::LoadFromText(const UString& styleText) {
  const TRef<TJSONItem> root = JSONParse(TByteString::FromText(styleText));
  const bool loaded = JSONIsObject(root.Get());
  if (loaded) LoadFromJSON(root.Get());
  DeriveOwnFlags();
  return loaded;
}

void TButtonGenerator::DeriveOwnFlags() {
  const TButtonStateParams& base = fStates[0];
  for (std::size_t i = 1; i < fStates.size(); ++i) {
    TButtonStateParams& state = fStates[i];
    // != is true for a NaN: a radius that is not a number counts as its own.
    state.OwnRadius = state.Radius != base.Radius;
    state.OwnWidth = state.Width != base.Width;
    state.OwnBorderColor = state.BorderColor != base.BorderColor;
    const bool ownFill = state.FillType != base.FillType || state.Color1 != base.Color1 ||
                         state.Color2 != base.Color2 || state.Color3 != base.Color3;
    state.OwnFillType = state.OwnColor1 = state.OwnColor2 = state.OwnColor3 = ownFill;
  }
}

UString TButtonGenerator::SaveToText() const {
  return JSONToBytes(SaveToJSON().Get(), kJSONUnquotedKeys).ToText();
}

void TButtonGenerator::LoadFromJSON(TJSONItem* root) {
  if (!JSONIsObject(root)) return;
  if (TJSONItem* name = JSONListItemByKey(root->GetList(), u"Name")) fName = JSONGetString(name);
  for (int32_t state = 0; state < kButtonStateCount; ++state)
    ReadButtonStateJSON(fStates[static_cast<std::size_t>(state)], JSONForcePath(root, kStateMembers[state]));
}

TRef<TJSONObject> TButtonGenerator::SaveToJSON() const {
  TRef<TJSONObject> root = JSONNewObject();
  TJSONList* list = root->GetList();
  list->PutKey(u"Name", JSONNewString(fName));
  for (int32_t state = 0; state < kButtonStateCount; ++state)
    list->PutKey(kStateMembers[state], WriteButtonStateJSON(fStates[static_cast<std::size_t>(state)]));
  return root;
}

TButtonStateParams TButtonGenerator::GetStateParams(int32_t state) const {
  TButtonStateParams params = StoredState(state);
  if (StateIndex(state) == 0) return params;
  const TButtonStateParams& base = fStates[0];
  if (!params.OwnRadius) params.Radius = base.Radius;
  if (!params.OwnWidth) params.Width = base.Width;
  if (!params.OwnBorderColor) params.BorderColor = base.BorderColor;
  if (!params.OwnFillType) params.FillType = base.FillType;
  if (!params.OwnColor1) params.Color1 = base.Color1;
  if (!params.OwnColor2) params.Color2 = base.Color2;
  if (!params.OwnColor3) params.Color3 = base.Color3;
  return params;
}

TRef<TImage> TButtonGenerator::GetImage(int32_t state) const { return DrawState(GetStateParams(state)); }

TRef<TImage> TButtonGenerator::DrawState(const TButtonStateParams& params) {
  constexpr float W = kBaseWidth, H = kBaseHeight;
  const float r = DrawnLength(params.Radius, H * 0.5);
  const float b = DrawnLength(params.Width, H * 0.25);

  auto helper = MakeRef<TRasterHelper>();
  helper->NewBitmap(kBaseWidth + 2, kBaseHeight + 2, SetColorAlpha(params.BorderColor, 0));
  TPath path;
  if (r == 0) {
    // Square corners: the border is the band from the face's edge inwards
    // to b (a frame around the rectangle inset by b/2, half as wide, so
    // that nothing reaches the transparent last rows and columns), then the
    // face inside it.
    helper->SetColor(params.BorderColor);
    AddFrameRectPath(path, b / 2, b / 2, W - b, H - b, b / 2);
    helper->FillPath(path, false);
    path.Count = 0;
    AddRectPath(path, b, b, W - 2 * b, H - 2 * b);
  } else {
    // The stroke below is centred on this outline and covers the band
    // from the edge inwards to b.
    AddRoundRectPath(path, b / 2, b / 2, W - b, H - b, r);
  }
  {
    const TRef<TLinearGradient> gradient = SetUpFill(*helper, params);
    helper->FillPath(path, false);
    helper->SetGradient(nullptr);
  }
  helper->SetColor(params.BorderColor);
  if (r != 0) helper->StrokePath(path, b, true);

  TRef<TDirectBitmap> bitmap = helper->ExtractBitmap();
  return ImageFromBitmap(bitmap.Detach(), true, UString());
}

TRect TButtonGenerator::GetNinePatchRect(int32_t state) const {
  const TButtonStateParams& params = StoredState(state);
  const double inset = std::nearbyint(params.Radius * kBaseHeight * 0.5 + params.Width * kBaseHeight * 0.25);
  // Values no style should hold (negative, not finite, past half the
  // height) stay inside the picture, so that the slices never cross.
  const int32_t l = std::isfinite(inset) ? static_cast<int32_t>(std::clamp(inset, 0.0, kBaseHeight / 2.0)) : 0;
  return {l, l, kBaseWidth - l, kBaseHeight - l};
}

TRef<TImage> MakeButtonThumbnail(TJSONItem* styleRoot, int32_t state) {
  const auto generator = MakeRef<TButtonGenerator>();
  generator->LoadFromJSON(styleRoot);
  return generator->GetImage(state);
}

namespace {

// A style text's generator seen through the slide library's face interface.
class TWizardFaceGenerator final : public TButtonFaceGenerator {
public:
  bool LoadDescription(const UString& description) override { return fGenerator->LoadFromText(description); }
  TRect SlicePositions(int32_t state) override { return fGenerator->GetNinePatchRect(state); }
  TRef<TImage> MakeFace(int32_t state) override { return fGenerator->GetImage(state); }

private:
  TRef<TButtonGenerator> fGenerator = MakeRef<TButtonGenerator>();
};

TRef<TButtonFaceGenerator> NewWizardFaceGenerator() { return MakeRef<TWizardFaceGenerator>(); }

}  // namespace

void InitializeBtnWizzard() {
  ButtonFaceGeneratorFactory = TButtonFaceGeneratorFactory::Of<&NewWizardFaceGenerator>();
}

void FinalizeBtnWizzard() { ButtonFaceGeneratorFactory = {}; }

}  // namespace tamrel
