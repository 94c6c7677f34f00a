#include "controls/options/kxBtnWizzard.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "controls/color/kxFrameColorHelper.h"
#include "controls/options/kxFrameCaptionUtils.h"
#include "controls/options/kxFrameOptionsList.h"
#include "controls/options/kxFrameOptionsProps.h"
#include "controls/options/kxTabOptionsList.h"
#include "controls/options/zylEffectProps.h"
#include "controls/popup/kxFrameComboBox.h"
#include "controls/popup/kxFrameSliderCombobox.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/text/kxByteString.h"
#include "formats/json/kxJSON.h"
#include "formats/local/kxLocal.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "text/paths/kxRasterizerTypes.h"
#include "text/raster/kxRasterizerUtils.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/services/kxFormServices.h"
#include "ui/themes/kxZYLDialogTheme.h"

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

// ---- The button wizard ----

namespace tamrel {

namespace {

using TSliderHelper = kxFrameSliderCombobox::TScrollHelper;

constexpr double kDialogWidth = 560;
constexpr double kDialogHeight = 280;
constexpr double kBottomBarHeight = 40;
constexpr double kLeftColumnMinWidth = 240;
constexpr double kPreviewMaxHeight = 240;
constexpr double kStateTabsHeight = 25;
constexpr double kPresetButtonWidth = 200;
constexpr float kSampleFontSize = 16;

// Line formats of the options list.
constexpr int32_t kFormatHeader = 1;
constexpr int32_t kFormatValue = 2;
constexpr int32_t kFormatWide = 3;
constexpr int32_t kFormatThreeColors = 4;

// Kinds of the own-value switches.
constexpr int32_t kOwnRadius = 0;
constexpr int32_t kOwnWidth = 1;
constexpr int32_t kOwnBorderColor = 2;
constexpr int32_t kOwnFill = 3;

struct TTextKey {
  const char16_t* Key;
  const char16_t* Default;
};

constexpr TTextKey kStateTabTexts[kButtonStateCount] = {
    {u"State_None", u"None?"}, {u"State_Hot", u"Hot?"}, {u"State_Pressed", u"Pressed?"}};

constexpr TTextKey kFillTypeTexts[] = {
    {u"BTNSettings_ColorType_Mono", u"Single color?"},
    {u"BTNSettings_ColorType_YGradient", u"Vertical gradient?"},
    {u"BTNSettings_ColorType_Y3Gradient", u"Vertiacal 3 part gradient?"},
    {u"BTNSettings_ColorType_HGradient", u"Horizontal gradient?"},
    {u"BTNSettings_ColorType_H3Gradient", u"Horizontal 3 part gradient?"}};
constexpr int32_t kFillTypeCount = static_cast<int32_t>(std::size(kFillTypeTexts));

constexpr char16_t kLineFillType[] = u"LineID_FillType";
constexpr char16_t kLineFillColor[] = u"LineID_FillColor";
constexpr char16_t kLineRadius[] = u"LineID_Radius";
constexpr char16_t kLineBorderWidth[] = u"LineID_BorderWidth";
constexpr char16_t kLineBorderColor[] = u"LineID_BorderColor";
constexpr char16_t kCheckFillType[] = u"CheckBox_FillType";
constexpr char16_t kCheckRadius[] = u"CheckBox_Radius";
constexpr char16_t kCheckBorderWidth[] = u"CheckBox_BorderWidth";
constexpr char16_t kCheckBorderColor[] = u"CheckBox_BorderColor";
constexpr char16_t kEditFillType[] = u"BTNSettings_ColorFillType";
constexpr char16_t kEditRadius[] = u"BTNSettings_BorderRadius";
constexpr char16_t kEditBorderSize[] = u"BTNSettings_BorderSize";
constexpr char16_t kEditBorderColor[] = u"BTNSettings_ColorBorder";
constexpr char16_t kEditColor1[] = u"BTNSettings_Color1";
constexpr char16_t kEditColor2[] = u"BTNSettings_Color2";
constexpr char16_t kEditColor3[] = u"BTNSettings_Color3";

TByteString NameBytes(const char16_t* name) { return TByteString::FromText(name); }

bool HasName(TRefObject* sender, const char16_t* name) {
  auto* control = dynamic_cast<TFrameControl*>(sender);
  return control && control->Name() == NameBytes(name);
}

UString WizardText(const TTextKey& text) { return Translate(kButtonWizardSection, text.Key, text.Default); }

template <class T, class... Args>
T* AddChild(TFrameControl* parent, Args... args) {
  auto* child = new T(parent->NewChildFrame(), args...);
  // The parent's child list holds it.
  TRefObject::DropReference(child);
  return child;
}

TFramePanel* AddPanel(TFrameControl* parent, const char16_t* name) {
  TFramePanel* panel = NewFramePanel(parent->NewChildFrame(), NameBytes(name));
  if (panel) TRefObject::DropReference(panel);
  return panel;
}

int32_t Rounded(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

TPoint PictureSize(TImage* image) { return image && image->Store() ? image->Store()->Params().Size : kZeroPoint; }

TOptionsLine* FindLine(TFrameOptionsList* list, const char16_t* name, int32_t* index = nullptr) {
  const TByteString wanted = NameBytes(name);
  for (int32_t i = 0; list && i < list->LineCount(); ++i) {
    TOptionsLine* line = list->Line(i);
    if (line && line->Name() == wanted) {
      if (index) *index = i;
      return line;
    }
  }
  return nullptr;
}

// The colour of a colour property's sender: its dialog helper's.
TColorDlgHelper* ColorHelperOf(TRefObject* sender) {
  if (auto* helper = dynamic_cast<TColorDlgHelper*>(sender)) return helper;
  if (auto* prop = dynamic_cast<TOptionsProp_Color*>(sender)) return prop->ColorHelper();
  if (auto* button = dynamic_cast<TFrameButton*>(sender)) return GetColorDlgHelper(button);
  return nullptr;
}

UString SliderText(double value, int32_t decimals) { return FloatToTextTrimmed(value, decimals); }

}  // namespace

uint8_t ButtonFillTypeOfCaption(const UString& caption) {
  for (int32_t i = 1; i < kFillTypeCount; ++i)
    if (caption == WizardText(kFillTypeTexts[i])) return static_cast<uint8_t>(i);
  return kButtonFillSolid;
}

UString ButtonFillTypeCaption(uint8_t fillType) {
  return WizardText(kFillTypeTexts[fillType < kFillTypeCount ? fillType : kButtonFillSolid]);
}

// ---- TBtnWizardPanel ----

TBtnWizardPanel::TBtnWizardPanel(TDrawFrame* frame) : TFrameControl(frame), fGenerator(MakeRef<TButtonGenerator>()) {
  fLeft = AddPanel(this, u"LeftColumn");
  fRight = AddPanel(this, u"RightColumn");
  fPreviewPanel = AddPanel(fLeft, u"PreviewPanel");
  fFiller = AddPanel(fLeft, u"FillerPanel");
  for (TFramePanel* panel : {fLeft, fRight, fPreviewPanel, fFiller}) GetEvents(panel)->Subscribe(kCtlResized, this);
  fPreviewPanel->SetClipChildren(true);

  fPreview = AddChild<TFrameImage>(fPreviewPanel);
  fSample = NewFrameCaption(fPreview->NewChildFrame(), NameBytes(u"SampleCaption"));
  if (fSample) {
    TRefObject::DropReference(fSample);
    TFontParams font;
    if (TControlStyles* styles = GetStyles()) font = styles->DefaultFont;
    font.Size = kSampleFontSize;
    fSample->SetFont(font, 0);
    fSample->SetText(u"Caption");
  }

  fTabs = AddChild<TFrameTabList>(fPreviewPanel);
  for (const TTextKey& text : kStateTabTexts) fTabs->AddTab(-1, WizardText(text));
  fTabs->SetFocusedChild(fTabs->GetTab(0));
  static constexpr int32_t kTabEvents[] = {kCtlFocusChangeEnd, 19, kCtlCleanup};
  GetEvents(fTabs)->SubscribeTags(kTabEvents, this);

  fOptions = NewFrameOptionsList(fRight);
  fOptions->SetClipping(true);
  BuildColumnFormats();
  RebuildOptions(GetStateParams());
  RefreshPreview();
}

void TBtnWizardPanel::Cleanup() {
  fGenerator.Reset();
  fOptions.Reset();
  fTabs = nullptr;
  TFrameControl::Cleanup();
}

UString TBtnWizardPanel::Text(const char16_t* key, const char16_t* defaultText) const {
  return Translate(kButtonWizardSection, key, defaultText);
}

int32_t TBtnWizardPanel::CurrentState() const {
  if (!fTabs) return kButtonStateNone;
  const int32_t index = fTabs->IndexOf(fTabs->GetSelectedTab());
  return index >= 0 && index < kButtonStateCount ? index : kButtonStateNone;
}

void TBtnWizardPanel::SelectState(int32_t state) {
  if (fTabs && fTabs->GetTab(state)) fTabs->SetFocusedChild(fTabs->GetTab(state));
}

TButtonStateParams TBtnWizardPanel::GetStateParams() const { return fGenerator->GetStateParams(CurrentState()); }

TFrameControl* TBtnWizardPanel::FindOption(const char16_t* name) const {
  const TByteString wanted = NameBytes(name);
  if (TOptionsLine* line = FindLine(fOptions.Get(), name)) return line;
  return fOptions ? fOptions->FindControl(wanted) : nullptr;
}

void TBtnWizardPanel::BuildColumnFormats() {
  if (!fOptions) return;
  const int32_t m = ScaleX(DialogMargin);
  const int32_t w = fOptions->Width();
  const int32_t a = (w - 4 * m) / 2, b = (w - 5 * m) / 3;
  const auto set = [this](int32_t index, std::initializer_list<int32_t> columns) {
    TOptionsLineFormat* format = fOptions->GetLineFormat(index);
    format->Clear();
    format->SetColumns(std::span<const int32_t>(columns.begin(), columns.size()), 0);
  };
  set(kFormatHeader, {2 * m});
  set(kFormatValue, {2 * m, 2 * m + a, 3 * m + a, 3 * m + 2 * a});
  set(kFormatWide, {2 * m, 3 * m + 2 * a});
  set(kFormatThreeColors, {2 * m, 2 * m + b, 3 * m + b, 3 * m + 2 * b, 4 * m + 2 * b, 4 * m + 3 * b});
  fOptions->Realign(0);
}

TOptionsProp* TBtnWizardPanel::AddColorProp(TOptionsLine* line, const char16_t* name, TColor color) {
  TOptionsProp* prop = line->AddProp(NewColorProp, UString(u"Color_HEX,usealpha"));
  auto* colorProp = dynamic_cast<TOptionsProp_Color*>(prop);
  if (!colorProp) return prop;
  prop->SetName(NameBytes(name));
  if (TFrameControl* button = prop->Control()) button->SetNameText(NameBytes(name));
  if (TColorDlgHelper* helper = colorProp->ColorHelper()) {
    helper->SetNameText(NameBytes(name));
    helper->UseAlpha = 1;
    helper->LivePreview = 1;
    helper->SetColor(color);
    GetEvents(helper)->Subscribe(kCtlChanged, this);
  }
  GetEvents(prop)->Subscribe(kCtlChanged, this);
  return prop;
}

TOptionsProp* TBtnWizardPanel::AddValueLine(int32_t index, const char16_t* lineName, const char16_t* checkName,
                                            bool own, const UString& caption, TOptionsPropFactory editor,
                                            const char16_t* editorName) {
  TOptionsLine* line = fOptions->InsertLine(index, kFormatValue);
  line->SetNameText(NameBytes(lineName));
  const bool ownState = CurrentState() != kButtonStateNone;
  TOptionsProp* first = line->AddProp(ownState ? NewCheckBoxProp : NewLabelProp, caption);
  TFrameControl* firstControl = first->Control();
  if (ownState) {
    if (auto* box = dynamic_cast<TFrameCheckBox*>(firstControl)) {
      box->SetNameText(NameBytes(checkName));
      box->SetChecked(own);
      GetEvents(box)->Subscribe(kCtlChanged, this);
    }
  }
  line->AddProp(NewLabelProp, UString());
  TOptionsProp* value = nullptr;
  if (editor) {
    value = line->AddProp(editor);
    value->SetName(NameBytes(editorName));
    if (TFrameControl* control = value->Control()) {
      control->SetNameText(NameBytes(editorName));
      GetEvents(control)->Subscribe(kCtlChanged, this);
    }
  }
  if (firstControl) firstControl->Changed(nullptr);
  return value;
}

void TBtnWizardPanel::RebuildOptions(const TButtonStateParams& params) {
  if (!fOptions) return;
  const int32_t state = CurrentState();
  const bool ownState = state != kButtonStateNone;
  ++fUpdateDepth;
  if (fOptions->LineCount() > 0) fOptions->DeleteLines(0, fOptions->LineCount() - 1);

  // The header: a label on state 0, the own-fill switch on the others.
  TOptionsLine* header = fOptions->AddLine(ownState ? kFormatWide : kFormatHeader);
  if (ownState) {
    TOptionsProp* check = header->AddProp(NewCheckBoxProp, Text(kCheckFillType, u"Use self fill colors?"));
    if (auto* box = dynamic_cast<TFrameCheckBox*>(check->Control())) {
      box->SetNameText(NameBytes(kCheckFillType));
      box->SetChecked(params.OwnFillType);
      GetEvents(box)->Subscribe(kCtlChanged, this);
    }
  } else {
    header->AddProp(NewLabelProp, Text(u"BTNSettings_ColorHeader", u"Button color settings?"));
  }
  if (TOptionsProp* hidden = header->AddProp(NewEditProp)) hidden->SetVisible(false);

  // The fill type's drop-down.
  TOptionsLine* fillType = fOptions->AddLine(kFormatWide);
  fillType->SetNameText(NameBytes(kLineFillType));
  TOptionsProp* fillProp = fillType->AddProp(NewButtonProp);
  if (auto* button = dynamic_cast<TFrameButton*>(fillProp->Control())) {
    button->SetNameText(NameBytes(kEditFillType));
    button->SetWidthMode(kButtonSizeAtLeastDefault);
    if (TComboHelper* combo = AttachButtonCombo(button, button, true)) {
      std::vector<UString> texts;
      for (const TTextKey& text : kFillTypeTexts) texts.push_back(WizardText(text));
      combo->Items.ReleaseItems();
      combo->AddStrings(texts);
      combo->OnSelect = TComboHelper::TOnSelect::Bind<&TBtnWizardPanel::FillTypeChosen>(this);
    }
    const UString caption = ButtonFillTypeCaption(params.FillType);
    fillProp->SetCaption(caption);
    button->GetCaption()->SetText(caption);
    fillType->Relayout();
    GetEvents(button)->Subscribe(kCtlChanged, this);
  }
  --fUpdateDepth;

  const int32_t end = fOptions->LineCount();
  if (TOptionsProp* radius = AddValueLine(end, kLineRadius, kCheckRadius, params.OwnRadius,
                                          Text(kEditRadius, u"Border radius?"), NewSliderValueProp, kEditRadius)) {
    if (TSliderHelper* slider = GetScrollHelper(radius->Control())) {
      slider->Minimum = 0;
      slider->Maximum = 100;
      slider->SetDecimals(2);
      slider->Validate = true;
    }
    ++fUpdateDepth;
    radius->SetValue(SliderText(params.Radius * 100, 16));
    --fUpdateDepth;
  }
  if (TOptionsProp* size =
          AddValueLine(fOptions->LineCount(), kLineBorderWidth, kCheckBorderWidth, params.OwnWidth,
                       Text(kEditBorderSize, u"Border size?"), NewSliderValueProp, kEditBorderSize)) {
    if (TSliderHelper* slider = GetScrollHelper(size->Control())) {
      slider->Minimum = 0;
      slider->Maximum = 100;
      slider->SetDecimals(2);
    }
    ++fUpdateDepth;
    size->SetValue(SliderText(params.Width * 100, 16));
    --fUpdateDepth;
  }
  ++fUpdateDepth;
  const int32_t colorIndex = fOptions->LineCount();
  AddValueLine(colorIndex, kLineBorderColor, kCheckBorderColor, params.OwnBorderColor,
               Text(kEditBorderColor, u"Border color?"), nullptr, nullptr);
  if (TOptionsLine* line = fOptions->Line(colorIndex)) AddColorProp(line, kEditBorderColor, params.BorderColor);
  --fUpdateDepth;
  // The value editors follow their switches now that each line is whole.
  for (const char16_t* name : {kCheckRadius, kCheckBorderWidth, kCheckBorderColor})
    if (TFrameControl* box = fOptions->FindControl(NameBytes(name))) box->Changed(nullptr);

  RebuildFillLines(ShownFillType());
  if (TFrameControl* box = fOptions->FindControl(NameBytes(kCheckFillType))) box->Changed(nullptr);
  fOptions->Realign(0);
}

void TBtnWizardPanel::FillTypeChosen(TComboHelper*, TFrameControl* display, const UString& text, bool) {
  auto* caption = dynamic_cast<TFrameCaption*>(display);
  if (!caption || caption->Text() == text) return;
  caption->SetText(text);
  // A caption alone tells nobody: the button reports the change.
  if (TFrameControl* button = caption->Parent()) button->Changed(nullptr);
}

uint8_t TBtnWizardPanel::ShownFillType() const {
  auto* button = dynamic_cast<TFrameButton*>(fOptions ? fOptions->FindControl(NameBytes(kEditFillType)) : nullptr);
  return button ? ButtonFillTypeOfCaption(button->GetCaption()->Text()) : kButtonFillSolid;
}

void TBtnWizardPanel::RebuildFillLines(uint8_t fillType) {
  if (!fOptions) return;
  int32_t index = 0;
  if (FindLine(fOptions.Get(), kLineFillColor, &index)) {
    fOptions->DeleteLines(index, index);
  } else {
    int32_t typeIndex = 0;
    index = FindLine(fOptions.Get(), kLineFillType, &typeIndex) ? typeIndex + 1 : fOptions->LineCount();
  }
  const int32_t state = CurrentState();
  if (fUpdateDepth <= 0) fGenerator->StoredState(state).FillType = fillType;
  const TButtonStateParams params = fGenerator->GetStateParams(state);
  ++fUpdateDepth;
  TOptionsLine* line = nullptr;
  const auto spacer = [&line] { line->AddProp(NewLabelProp, UString()); };
  switch (fillType) {
    case kButtonFillSolid:
      line = fOptions->InsertLine(index, kFormatValue);
      AddColorProp(line, kEditColor1, params.Color1);
      break;
    case kButtonFillVertical:
    case kButtonFillHorizontal:
      line = fOptions->InsertLine(index, kFormatValue);
      AddColorProp(line, kEditColor1, params.Color1);
      spacer();
      AddColorProp(line, kEditColor2, params.Color2);
      break;
    case kButtonFillVertical3:
    case kButtonFillHorizontal3:
      line = fOptions->InsertLine(index, kFormatThreeColors);
      AddColorProp(line, kEditColor1, params.Color1);
      spacer();
      AddColorProp(line, kEditColor3, params.Color3);
      spacer();
      AddColorProp(line, kEditColor2, params.Color2);
      break;
    default:
      break;
  }
  if (line) line->SetNameText(NameBytes(kLineFillColor));
  --fUpdateDepth;
  fOptions->Realign(index);
}

void TBtnWizardPanel::SwitchOwnValue(int32_t kind, TFrameCheckBox* box) {
  const int32_t state = CurrentState();
  ++fUpdateDepth;
  const bool own = box->IsChecked();
  TButtonStateParams& stored = fGenerator->StoredState(state);
  switch (kind) {
    case kOwnRadius: stored.OwnRadius = own; break;
    case kOwnWidth: stored.OwnWidth = own; break;
    case kOwnBorderColor: stored.OwnBorderColor = own; break;
    default:
      stored.OwnFillType = stored.OwnColor1 = stored.OwnColor2 = stored.OwnColor3 = own;
      break;
  }
  const TButtonStateParams params = fGenerator->GetStateParams(state);
  static constexpr const char16_t* kLines[] = {kLineRadius, kLineBorderWidth, kLineBorderColor};
  if (kind != kOwnFill) {
    if (TOptionsLine* line = FindLine(fOptions.Get(), kLines[kind])) {
      if (TFrameControl* editor = line->GetPropControl(2)) editor->SetEnabled(own);
      if (TOptionsProp* prop = line->Prop(2)) {
        if (kind == kOwnRadius) prop->SetValue(SliderText(params.Radius * 100, 2));
        else if (kind == kOwnWidth) prop->SetValue(SliderText(params.Width * 100, 2));
        else if (TColorDlgHelper* helper = ColorHelperOf(prop)) helper->SetColor(params.BorderColor);
      }
    }
  } else {
    if (auto* button = dynamic_cast<TFrameButton*>(fOptions->FindControl(NameBytes(kEditFillType))))
      button->GetCaption()->SetText(ButtonFillTypeCaption(params.FillType));
    RebuildFillLines(params.FillType);
    // The fill type's and the fill colours' lines follow the switch.
    int32_t index = 0;
    for (int32_t i = 0; i < fOptions->LineCount(); ++i)
      if (TFrameControl* control = fOptions->Line(i)->GetPropControl(0); control == box) index = i;
    for (int32_t i = index + 1; i <= index + 2 && i < fOptions->LineCount(); ++i) fOptions->Line(i)->SetEnabled(own);
  }
  --fUpdateDepth;
  RefreshPreview();
}

void TBtnWizardPanel::StateChanged() {
  const int32_t state = CurrentState();
  const TButtonStateParams params = fGenerator->GetStateParams(state);
  // Values that follow state 0 are written into the record once shown.
  if (state != kButtonStateNone) fGenerator->StoredState(state) = params;
  RebuildOptions(params);
  RefreshPreview();
}

void TBtnWizardPanel::ValueChanged(TFrameControl* sender) {
  TButtonStateParams& stored = fGenerator->StoredState(CurrentState());
  const struct {
    const char16_t* Name;
    TColor TButtonStateParams::*Field;
  } colors[] = {{kEditBorderColor, &TButtonStateParams::BorderColor},
                {kEditColor1, &TButtonStateParams::Color1},
                {kEditColor2, &TButtonStateParams::Color2},
                {kEditColor3, &TButtonStateParams::Color3}};
  for (const auto& color : colors) {
    if (!HasName(sender, color.Name)) continue;
    if (TColorDlgHelper* helper = ColorHelperOf(sender)) stored.*color.Field = helper->Color();
    RefreshPreview();
    return;
  }
  if (HasName(sender, kEditFillType)) {
    RebuildFillLines(ShownFillType());
    RefreshPreview();
    return;
  }
  const bool radius = HasName(sender, kEditRadius);
  if (radius || HasName(sender, kEditBorderSize)) {
    TSliderHelper* slider = GetScrollHelper(sender);
    const double value = (slider ? slider->GetValue() : 0) * 0.01;
    (radius ? stored.Radius : stored.Width) = value;
    RefreshPreview();
    return;
  }
  static constexpr const char16_t* kSwitches[] = {kCheckRadius, kCheckBorderWidth, kCheckBorderColor, kCheckFillType};
  for (int32_t kind = 0; kind < 4; ++kind)
    if (HasName(sender, kSwitches[kind]))
      if (auto* box = dynamic_cast<TFrameCheckBox*>(sender)) SwitchOwnValue(kind, box);
}

void TBtnWizardPanel::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameControl::HandleEvent(sender, eventId, data);
  if (fTabs && sender == fTabs) {
    if (eventId == kCtlFocusChangeEnd) {
      StateChanged();
    } else if (eventId == kCtlCleanup) {
      GetEvents(fTabs)->UnsubscribeAll(this);
      fTabs = nullptr;
    }
    return;
  }
  switch (eventId) {
    case kCtlChanged:
      if (fUpdateDepth == 0) ValueChanged(dynamic_cast<TFrameControl*>(sender));
      break;
    case kCtlResized:
      if (sender == fLeft) LayoutLeftColumn();
      else if (sender == fRight) ResizeSuspended(fLeft, MakeRect(0, 0, Width() - fRight->Width(), Height()));
      else if (sender == fPreviewPanel) {
        PlaceFiller();
        LayoutPreviewContents();
      } else if (sender == fFiller) {
        PlacePreviewPanel();
      }
      break;
    default:
      break;
  }
}

void TBtnWizardPanel::ResizeSuspended(TFrameControl* panel, const TRect& bounds) {
  TEventsWithTags* events = GetEvents(panel);
  events->Unsubscribe(kCtlResized, this);
  panel->SetBoundsRect(bounds);
  events->Subscribe(kCtlResized, this);
}

void TBtnWizardPanel::Resized() {
  TFrameControl::Resized();
  fLeft->SetBoundsRect(MakeRect(0, 0, std::max(ScaleX(kLeftColumnMinWidth), Width() / 2), Height()));
  RefreshPreview();
}

void TBtnWizardPanel::LayoutLeftColumn() {
  ResizeSuspended(fRight, MakeRect(fLeft->Width(), 0, Width(), Height()));
  if (fOptions) fOptions->SetBoundsRect(MakeRect(0, 0, fRight->Width(), fRight->Height()));
  BuildColumnFormats();
  const int32_t previewHeight = std::min(fLeft->Height() - fFiller->Height(), ScaleY(kPreviewMaxHeight));
  ResizeSuspended(fPreviewPanel, MakeRect(0, 0, fLeft->Width(), previewHeight));
  LayoutPreviewContents();
  ResizeSuspended(fFiller, MakeRect(0, previewHeight, fLeft->Width(), fLeft->Height()));
}

void TBtnWizardPanel::PlaceFiller() {
  const int32_t top = fPreviewPanel->GetBounds().Bottom;
  ResizeSuspended(fFiller, MakeRect(0, top, fLeft->Width(), std::max(top, fLeft->Height())));
}

void TBtnWizardPanel::PlacePreviewPanel() {
  const int32_t height = std::min(fLeft->Height() - fFiller->Height(), ScaleY(kPreviewMaxHeight));
  ResizeSuspended(fPreviewPanel, MakeRect(0, 0, fLeft->Width(), std::max(height, 0)));
  LayoutPreviewContents();
}

void TBtnWizardPanel::LayoutPreviewContents() {
  if (fTabs) fTabs->SetBoundsRect(MakeRect(0, 0, fPreviewPanel->Width(), ScaleY(kStateTabsHeight)));
  RefreshPreview();
}

void TBtnWizardPanel::RefreshPreview() {
  if (!fPreview || !fGenerator) return;
  TRef<TImage> image = TButtonGenerator::DrawState(GetStateParams());
  if (!image) return;
  const int32_t mx = fPreviewPanel->ScaleX(DialogMargin), my = fPreviewPanel->ScaleY(DialogMargin);
  const int32_t tabBottom = fTabs ? fTabs->GetBounds().Bottom : 0;
  const int32_t l = fPreviewPanel->Width() - 2 * mx;
  const int32_t h = fPreviewPanel->Height() - tabBottom - 2 * my;
  const int32_t shownWidth = l < 3 * h ? l : 3 * h;
  const int32_t shownHeight = l < 3 * h ? l / 3 : h;
  // A panel too small for a picture shows none.
  fPreview->SetVisible(shownWidth > 0 && shownHeight > 0);
  if (shownWidth <= 0 || shownHeight <= 0) return;
  const TPoint size = PictureSize(image.Get());
  fPreview->SetImage(image.Detach(), true, kImageSizeToImage);
  const float cx = static_cast<float>(size.X) / 2, cy = static_cast<float>(size.Y) / 2;
  fPreview->SetDrawParams({cx, cy}, {cx, cy}, {static_cast<float>(shownWidth) / static_cast<float>(size.X), 0},
                          {0, static_cast<float>(shownHeight) / static_cast<float>(size.Y)});
  const int32_t below = fPreviewPanel->Height() - tabBottom;
  fPreview->SetPosition((fPreviewPanel->Width() - size.X) / 2, tabBottom + (below - size.Y) / 2);
  if (fSample) {
    fSample->SetSize(fSample->GetWidth(), fSample->GetHeight());
    fSample->SetPosition((size.X - fSample->Width()) / 2, (size.Y - fSample->Height()) / 2);
  }
}

void TBtnWizardPanel::SetBorderEnabled(bool on) {
  for (const char16_t* name : {kLineRadius, kLineBorderWidth, kLineBorderColor})
    if (TOptionsLine* line = FindLine(fOptions.Get(), name)) line->SetEnabled(on);
  TButtonStateParams& stored = fGenerator->StoredState(CurrentState());
  if (!on) {
    stored.Width = 0;
  } else if (TSliderHelper* slider = GetScrollHelper(fOptions->FindControl(NameBytes(kEditBorderSize)))) {
    stored.Width = slider->GetValue() * 0.01;
  }
  RefreshPreview();
}

// ---- TBTNWizardModalHelper ----

TBTNWizardModalHelper::TBTNWizardModalHelper(TFrameControl* host, uint8_t buttons, TModalTextProc textProc,
                                             TButtonGenerationDialog* dialog)
    : TModalFormHelper(host, buttons, textProc), fDialog(dialog) {
  if (!host) return;
  fPresetButton = NewButton(host->NewChildFrame(), NameBytes(u"BTNList_PresetManage"));
  if (fPresetButton) {
    TRefObject::DropReference(fPresetButton);
    fPresetButton->SetWidthMode(0);
    fPresetButton->SetWidth(host->ScaleX(kPresetButtonWidth));
  }
  fAddLink = NewFrameCaption(host->NewChildFrame(), NameBytes(u"Caption_AddNewButton"));
  if (fAddLink) {
    TRefObject::DropReference(fAddLink);
    THyperlinkHelper* link = GetHyperlinkHelper(fAddLink);
    link->SetDisabled(false);
    link->SetAlwaysLink(true);
    TFrameControl::GetEvents(fAddLink)->Subscribe(kCtlClick, this);
  }
  UpdateCaptions();
  Realign();
}

void TBTNWizardModalHelper::Cleanup() {
  fPresetButton = nullptr;
  fAddLink = nullptr;
  fDialog = nullptr;
  TModalFormHelper::Cleanup();
}

void TBTNWizardModalHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // The bar's controls go with the host or the root.
  if (eventId == kCtlCleanup) {
    fPresetButton = nullptr;
    fAddLink = nullptr;
  }
  TModalFormHelper::HandleEvent(sender, eventId, data);
}

void TBTNWizardModalHelper::UpdateCaptions() {
  TModalFormHelper::UpdateCaptions();
  if (fPresetButton) fPresetButton->GetCaption()->SetText(GetText(u"BTNList_PresetManage", u"Manage Preset?"));
  if (fAddLink) {
    fAddLink->SetText(Translate(kButtonWizardSection, u"BTNList_AddPreset", u"BTNList_AddPreset"));
    fAddLink->SetSize(fAddLink->GetWidth(), fAddLink->GetHeight());
  }
}

void TBTNWizardModalHelper::Realign() {
  TModalFormHelper::Realign();
  TFrameControl* host = Host();
  if (!host || !fPresetButton) return;
  const int32_t m = host->ScaleX(DialogMargin);
  fPresetButton->SetPosition(m, (host->Height() - fPresetButton->Height()) / 2);
  if (fAddLink) {
    const TRect button = fPresetButton->GetBounds();
    fAddLink->SetPosition(button.Right + m, button.Top + (RectHeight(button) - fAddLink->Height()) / 2);
  }
}

// ---- TButtonGenerationDialog ----

TButtonGenerationDialog::TButtonGenerationDialog(TFormServices* owner) : fOwner(owner) {
  fWindow = CreateFormServices(kWindowKindDialog, true);
  TFrameControl* root = fWindow ? fWindow->RootControl() : nullptr;
  if (!root) return;
  fWindow->SetFreeOnClose(false);
  TControlStyles* styles = root->GetStyles();
  const double sx = styles ? styles->ScaleX : 1.0, sy = styles ? styles->ScaleY : 1.0;
  fWindow->SetClientSize(Rounded(kDialogWidth * sx), Rounded(kDialogHeight * sy));
  if (fOwner) fWindow->CenterInRect(fOwner->GetBounds());
  fWindow->KeepOnScreen(false);
  fWindow->SetCaption(GetText(u"caption", u"Button Dialog?"));
  TFrameControl::GetEvents(root)->Subscribe(kCtlResized, this);

  fContent = AddPanel(root, u"ContentPanel");
  fBottom = AddPanel(root, u"BottomPanel");
  if (styles) {
    fContent->SetColor(styles->DialogBackground);
    fBottom->SetColor(styles->DefaultBackground);
  }
  fEditor = AddChild<TBtnWizardPanel>(fContent);

  fHelper = TRef<TBTNWizardModalHelper>::Adopt(new TBTNWizardModalHelper(
      fBottom, kModalButtonsBoth, TModalTextProc::Bind<&TButtonGenerationDialog::ModalText>(this), this));
  fHelper->OnResult = TModalResultProc::Bind<&TButtonGenerationDialog::Finish>(this);
  fHelper->UpdateCaptions();
  root->NotifyEvent(kCtlResized, nullptr);

  SetStyleText(kButtonWizardStartingStyle);
}

void TButtonGenerationDialog::Cleanup() {
  fStyle.Reset();
  fHelper.Reset();
  if (fWindow) {
    if (TFrameControl* root = fWindow->RootControl()) {
      TFrameControl::GetEvents(root)->UnsubscribeAll(this);
      // The panels hold the editor and the bar: they go with the dialog.
      for (TFrameControl* panel : {static_cast<TFrameControl*>(fContent), static_cast<TFrameControl*>(fBottom)})
        if (panel && panel->Parent() == root) root->RemoveChildAt(panel->IndexInParent()).Reset();
    }
  }
  fWindow.Reset();
  fEditor = nullptr;
  fContent = nullptr;
  fBottom = nullptr;
  TEventHandler::Cleanup();
}

void TButtonGenerationDialog::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TEventHandler::HandleEvent(sender, eventId, data);
  if (eventId == kCtlResized && fWindow && sender == fWindow->RootControl()) Layout();
}

void TButtonGenerationDialog::Layout() {
  TFrameControl* root = fWindow ? fWindow->RootControl() : nullptr;
  if (!root || !fContent || !fBottom) return;
  TControlStyles* styles = root->GetStyles();
  const double sy = styles ? styles->ScaleY : 1.0;
  const int32_t barHeight = Rounded(kBottomBarHeight * sy) + Rounded(DialogMargin * sy) / 2;
  const int32_t w = root->Width(), h = root->Height();
  fBottom->SetBoundsRect(MakeRect(0, h - barHeight, w, h));
  fContent->SetBoundsRect(MakeRect(0, 0, w, std::max(0, h - barHeight)));
  if (fEditor) fEditor->SetBoundsRect(MakeRect(0, 0, fContent->Width(), fContent->Height()));
}

bool TButtonGenerationDialog::Execute() {
  if (!fWindow) return false;
  fWindow->SetCaption(GetText(u"Caption", u"Button Wizard?"));
  fModalResult = 0;
  return fWindow->ExecuteModal(fOwner) == 1;
}

void TButtonGenerationDialog::Finish(TModalFormHelper*, int32_t result) {
  fModalResult = result;
  if (fWindow) fWindow->EndModal(result == kModalResultOk ? 1 : 0);
}

void TButtonGenerationDialog::ModalText(UString& text, const UString& key, const UString& defaultText) {
  text = GetText(key, defaultText);
}

UString TButtonGenerationDialog::GetText(const UString& key, const UString& defaultText) const {
  UString text = Translate(kButtonWizardSection, key, UString());
  return text.empty() ? Translate(u"Common", key, defaultText) : text;
}

void TButtonGenerationDialog::SetStyleText(const UString& styleText) {
  if (!fEditor) return;
  TButtonGenerator* generator = fEditor->Generator();
  if (!generator->LoadFromText(styleText)) return;
  fStyle = generator->SaveToJSON();
  fEditor->RebuildOptions(fEditor->GetStateParams());
  fEditor->RefreshPreview();
}

UString TButtonGenerationDialog::GetStyleText() const { return fEditor ? fEditor->Generator()->SaveToText() : UString(); }

void TButtonGenerationDialog::SetStyleJSON(TJSONObject* style) {
  if (!fEditor || !style) return;
  fStyle = TRef<TJSONObject>::Share(style);
  fEditor->Generator()->LoadFromJSON(style);
  fEditor->RebuildOptions(fEditor->GetStateParams());
  fEditor->RefreshPreview();
}

TRef<TJSONObject> TButtonGenerationDialog::GetStyleJSON() const {
  return fEditor ? fEditor->Generator()->SaveToJSON() : TRef<TJSONObject>();
}

void TButtonGenerationDialog::SetName(const UString& name) {
  if (!fEditor) return;
  fEditor->Generator()->SetName(name);
  fStyle = fEditor->Generator()->SaveToJSON();
}

TRef<TImage> TButtonGenerationDialog::GetImage(int32_t state) const {
  return fEditor ? fEditor->Generator()->GetImage(state) : TRef<TImage>();
}

TRect TButtonGenerationDialog::GetNinePatchRect(int32_t state) const {
  return fEditor ? fEditor->Generator()->GetNinePatchRect(state) : kZeroRect;
}

TColor TButtonGenerationDialog::GetPreviewColor() const {
  return fEditor && fEditor->PreviewPanel() ? fEditor->PreviewPanel()->Color() : 0;
}

void TButtonGenerationDialog::SetPreviewColor(TColor color) {
  if (fEditor && fEditor->PreviewPanel()) fEditor->PreviewPanel()->SetColor(color);
}

}  // namespace tamrel
