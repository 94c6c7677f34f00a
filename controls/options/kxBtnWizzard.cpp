/*
 * Turns a three-state button style (None, Hot, Pressed) into pictures and text, and hosts the
 * dialog that edits it. TButtonGenerator keeps one record per state; the other states take each
 * value from state 0 unless that value's Own flag is set, and DrawState rasterises a record into a
 * fixed 1200 x 400 face whose nine-patch slices GetNinePatchRect gives. A style moves through JSON
 * objects and through a comma-separated state text. TBtnWizardPanel rebuilds an options list for
 * the selected state tab, writes edits straight into the generator's stored records and redraws
 * its preview; fUpdateDepth keeps its own rebuilds from being read back as edits.
 * TButtonGenerationDialog wraps that panel in a modal window whose bottom bar carries a preset
 * manager, which lists presets from a built-in and a user ini file and saves into the user one.
 */
#include "controls/options/kxBtnWizzard.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "controls/color/kxFrameColorHelper.h"
#include "controls/dialogs/kxFrameInputBox.h"
#include "controls/dialogs/kxFrameMessageBox.h"
#include "controls/options/kxFrameCaptionUtils.h"
#include "controls/options/kxFrameListBox.h"
#include "controls/options/kxFrameOptionsList.h"
#include "controls/options/kxFrameOptionsProps.h"
#include "controls/options/kxTabOptionsList.h"
#include "controls/options/zylEffectProps.h"
#include "controls/popup/kxFrameComboBox.h"
#include "controls/popup/kxFrameSliderCombobox.h"
#include "controls/popup/kxPopupForm.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/files/kpFileUtils.h"
#include "core/text/kxByteString.h"
#include "core/time/kxClock.h"
#include "formats/json/kxJSON.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/embedded/EmbeddedPictureData.h"
#include "imaging/icons/kxIconUtils.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "project/files/kxVirtFileResSys.h"
#include "project/walkers/kxTemplateIniUtils.h"
#include "text/paths/kxRasterizerTypes.h"
#include "text/raster/kxRasterizerUtils.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/controls/kxFrameList.h"
#include "ui/drawing/kxDrawSurface.h"
#include "ui/forms/kxForms.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/services/kxFormServices.h"
#include "ui/styles/kxCommFrameIcons.h"
#include "ui/themes/kxZYLDialogTheme.h"

namespace tamrel {

namespace {

// Fixed face size in pixels. DrawState renders onto a bitmap 2 pixels larger, and radius and
// border width are stored as fractions of the height.
constexpr int32_t kBaseWidth = 1200;
constexpr int32_t kBaseHeight = 400;
// Fallback for colours missing from a style, and the constructor's default for every colour.
constexpr TColor kGrey = 0xFF808080u;

// JSON member names of the states, indexed by state number.
constexpr const char16_t* kStateMembers[kButtonStateCount] = {u"None", u"Hot", u"Pressed"};

// Decimals of the numbers in a style text and in a state text.
constexpr int32_t kStyleDecimals = 8;
constexpr int32_t kStateTextDecimals = 4;

// A length in pixels from a fraction of the base height: a negative or not
// finite value draws as 0, an enormous one stops at the rasteriser's
// coordinate limit.
float DrawnLength(double fraction, double pixelsPerUnit) {
  // Radius uses half the height and border width a quarter of it: radius 0.1 gives 0.1 x 200 = 20
  // pixels, and width 0.05 gives 0.05 x 100 = 5.
  const double pixels = fraction * pixelsPerUnit;
  if (!std::isfinite(pixels) || !(pixels > 0)) return 0;
  return static_cast<float>(std::min<double>(pixels, TRasterHelper::kCoordinateLimit));
}

// Accepts both letter cases; -1 marks a character that is not a hex digit.
int32_t HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// One byte from two hex digits at the given position. Past the end the byte is 0, a lone last
// digit counts by itself ("F" gives 15), and a bad digit in a pair makes the byte 0.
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

// Always at least one part: an empty text gives one empty part, and "a,b," gives "a", "b" and "".
std::vector<UString> SplitText(const UString& text, char16_t separator) {
  std::vector<UString> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    // The last part runs to the end of the text; earlier ones stop before the separator.
    parts.push_back(text.substr(start, end == UString::npos ? UString::npos : end - start));
    if (end == UString::npos) return parts;
    start = end + 1;
  }
}

// Sets up the face's fill on the helper: one colour, or a gradient that
// the caller keeps alive while filling.
TRef<TLinearGradient> SetUpFill(TRasterHelper& helper, const TButtonStateParams& params) {
  // Types 1 to 4 are the gradient types, and anything outside that range takes the single-colour
  // branch.
  const uint8_t type = params.FillType;
  if (type < kButtonFillVertical || type > kButtonFillHorizontal3) {
    // Fill types above 4 have no gradient: the face takes Color1.
    helper.SetColor(params.Color1);
    return nullptr;
  }
  auto gradient = MakeRef<TLinearGradient>();
  gradient->AddStop(params.Color1, 0);
  gradient->AddStop(params.Color2, 1);
  // Three-part gradients put Color3 in the middle, between Color1 at 0 and Color2 at 1.
  if (type == kButtonFillVertical3 || type == kButtonFillHorizontal3) gradient->AddStop(params.Color3, 0.5f);
  const bool vertical = type == kButtonFillVertical || type == kButtonFillVertical3;
  // The gradient spans the whole base face, down for vertical types and across for horizontal
  // ones.
  gradient->SetDirection({0, 0}, vertical ? TFloatPoint{0, kBaseHeight} : TFloatPoint{kBaseWidth, 0});
  gradient->Build(1);
  helper.SetGradient(gradient.Get());
  return gradient;
}

}  // namespace

// --- Colours and state records ---

TPoint ButtonBaseSize() noexcept { return {kBaseWidth, kBaseHeight}; }

UString ButtonColorToText(TColor color) {
  // Eight upper-case hex digits, two per byte, in the order alpha, blue, green, red.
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
  // Reads the four bytes at positions 0, 2, 4 and 6; a short or malformed text gives 0 for each
  // missing or bad byte.
  return MakeColor(ColorTextByte(text, 6), ColorTextByte(text, 4), ColorTextByte(text, 2), ColorTextByte(text, 0));
}

void ReadButtonStateJSON(TButtonStateParams& params, TJSONItem* stateObject) {
  // Missing members fall back to radius and width 0, a transparent border and grey fill colours.
  // The Own flags are not read here; LoadFromText derives them afterwards.
  TJSONItem* border = JSONForcePath(stateObject, u"Border");
  params.Radius = JSONGetFloat(JSONListItemByKey(JSONItemList(border), u"Radius"), 0);
  params.Width = JSONGetFloat(JSONListItemByKey(JSONItemList(border), u"Width"), 0);
  params.BorderColor = MemberColor(border, u"Color", kTransparentColor);
  TJSONItem* fill = JSONForcePath(stateObject, u"FillColor");
  const int32_t fillType = JSONGetInteger(JSONListItemByKey(JSONItemList(fill), u"FillType"), 0);
  // Clamped before narrowing, so a large or negative number cannot wrap around. Types above 4 are
  // kept, and SetUpFill fills them with Color1.
  params.FillType = static_cast<uint8_t>(std::clamp(fillType, 0, 255));
  params.Color1 = MemberColor(fill, u"Color1", kGrey);
  params.Color2 = MemberColor(fill, u"Color2", kGrey);
  params.Color3 = MemberColor(fill, u"Color3", kGrey);
}

TRef<TJSONObject> WriteButtonStateJSON(const TButtonStateParams& params) {
  // Writes the same FillColor and Border members that ReadButtonStateJSON reads. Own flags are not
  // written, so a reload derives them again by comparing each state with state 0.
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
  // Five comma-separated fields: radius, width, border colour, fill type, and the three fill
  // colours joined by "|".
  return NumberText(params.Radius, kStateTextDecimals) + u"," + NumberText(params.Width, kStateTextDecimals) + u"," +
         ButtonColorToText(params.BorderColor) + u"," + NumberText(params.FillType, 0) + u"," +
         ButtonColorToText(params.Color1) + u"|" + ButtonColorToText(params.Color2) + u"|" +
         ButtonColorToText(params.Color3);
}

bool ButtonStateFromText(TButtonStateParams& params, const UString& text) {
  // Returns false on the first bad field; fields parsed before it are already written into params.
  const std::vector<UString> fields = SplitText(text, u',');
  if (fields.size() != 5) return false;
  const double radius = StateTextNumber(fields[0]);
  if (radius < 0) return false;
  params.Radius = radius;
  const double width = StateTextNumber(fields[1]);
  if (width < 0) return false;
  params.Width = width;
  params.BorderColor = ButtonTextToColor(fields[2]);
  // A fill type outside 0..4, or text that is not a number, rejects the whole text.
  const int32_t fillType = TByteString::FromText(fields[3]).ToIntDef(-1);
  if (fillType < kButtonFillSolid || fillType > kButtonFillHorizontal3) return false;
  params.FillType = static_cast<uint8_t>(fillType);
  const std::vector<UString> colors = SplitText(fields[4], u'|');
  // Missing colours in the last field become colour 0.
  auto color = [&colors](std::size_t i) { return i < colors.size() ? ButtonTextToColor(colors[i]) : TColor{0}; };
  params.Color1 = color(0);
  params.Color2 = color(1);
  params.Color3 = color(2);
  return true;
}

// --- TButtonGenerator ---

TButtonGenerator::TButtonGenerator() {
  // State 0 starts as a grey single-colour face with radius 0.1 and border 0.05, and the other
  // states copy it.
  TButtonStateParams& base = fStates[0];
  base.Radius = 0.1;
  base.Width = 0.05;
  base.BorderColor = base.Color1 = base.Color2 = base.Color3 = kGrey;
  base.FillType = kButtonFillSolid;
  fStates[1] = fStates[2] = base;
}

bool TButtonGenerator::LoadFromText(const UString& styleText) {
  // Text that does not parse to a JSON object leaves the states untouched. The Own flags are still
  // derived again from the current records.
  const TRef<TJSONItem> root = JSONParse(TByteString::FromText(styleText));
  const bool loaded = JSONIsObject(root.Get());
  if (loaded) LoadFromJSON(root.Get());
  DeriveOwnFlags();
  return loaded;
}

// A value counts as a state's own when it differs from state 0's, so a value that matches state 0
// on load will follow later edits to state 0.
void TButtonGenerator::DeriveOwnFlags() {
  const TButtonStateParams& base = fStates[0];
  for (std::size_t i = 1; i < fStates.size(); ++i) {
    TButtonStateParams& state = fStates[i];
    // != is true for a NaN: a radius that is not a number counts as its own.
    state.OwnRadius = state.Radius != base.Radius;
    state.OwnWidth = state.Width != base.Width;
    state.OwnBorderColor = state.BorderColor != base.BorderColor;
    // The four fill values share one flag: a difference in any of them makes all four the state's
    // own.
    const bool ownFill = state.FillType != base.FillType || state.Color1 != base.Color1 ||
                         state.Color2 != base.Color2 || state.Color3 != base.Color3;
    state.OwnFillType = state.OwnColor1 = state.OwnColor2 = state.OwnColor3 = ownFill;
  }
}

UString TButtonGenerator::SaveToText() const {
  // Written with unquoted keys, the same format ButtonStyleText uses for presets.
  return JSONToBytes(SaveToJSON().Get(), kJSONUnquotedKeys).ToText();
}

void TButtonGenerator::LoadFromJSON(TJSONItem* root) {
  if (!JSONIsObject(root)) return;
  // A style without a Name keeps the current name.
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
  // State 0 is returned as stored. For the other states, each value whose Own flag is clear is
  // taken from state 0.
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
  // With the default record, r = 20 and b = 5 pixels.
  const float r = DrawnLength(params.Radius, H * 0.5);
  const float b = DrawnLength(params.Width, H * 0.25);

  auto helper = MakeRef<TRasterHelper>();
  // The canvas is 1202 x 402 and starts fully transparent.
  helper->NewBitmap(kBaseWidth + 2, kBaseHeight + 2, SetColorAlpha(params.BorderColor, 0));
  TPath path;
  if (r == 0) {
    // Square corners: the border is the band from the face's edge inwards
    // to b (a frame around the rectangle inset by b/2, half as wide, so
    // that nothing reaches the transparent last rows and columns), then the
    // face inside it.
    helper->SetColor(params.BorderColor);
    // Border fill for square corners; the path is then emptied and reused for the face.
    AddFrameRectPath(path, b / 2, b / 2, W - b, H - b, b / 2);
    helper->FillPath(path, false);
    path.Count = 0;
    // The face sits inside the border band: with b = 5 it spans 5 to 1195 across and 5 to 395
    // down.
    AddRectPath(path, b, b, W - 2 * b, H - 2 * b);
  } else {
    // The stroke below is centred on this outline and covers the band
    // from the edge inwards to b.
    AddRoundRectPath(path, b / 2, b / 2, W - b, H - b, r);
  }
  {
    // The gradient reference lives until the end of this block, and the helper's pointer to it is
    // cleared before the block ends.
    const TRef<TLinearGradient> gradient = SetUpFill(*helper, params);
    helper->FillPath(path, false);
    helper->SetGradient(nullptr);
  }
  helper->SetColor(params.BorderColor);
  // Rounded faces get their border as a stroke of width b over the outline they were filled with.
  if (r != 0) helper->StrokePath(path, b, true);

  TRef<TDirectBitmap> bitmap = helper->ExtractBitmap();
  // The image takes over the extracted bitmap's reference.
  return ImageFromBitmap(bitmap.Detach(), true, UString());
}

TRect TButtonGenerator::GetNinePatchRect(int32_t state) const {
  const TButtonStateParams& params = StoredState(state);
  // The inset is the drawn radius plus the drawn border width, taken from the state's stored
  // record: with defaults 20 + 5 = 25, giving slices at 25, 25, 1175 and 375.
  const double inset = std::nearbyint(params.Radius * kBaseHeight * 0.5 + params.Width * kBaseHeight * 0.25);
  // Values no style should hold (negative, not finite, past half the
  // height) stay inside the picture, so that the slices never cross.
  const int32_t l = std::isfinite(inset) ? static_cast<int32_t>(std::clamp(inset, 0.0, kBaseHeight / 2.0)) : 0;
  return {l, l, kBaseWidth - l, kBaseHeight - l};
}

TRef<TImage> MakeButtonThumbnail(TJSONItem* styleRoot, int32_t state) {
  // A temporary generator renders one state of a JSON style without touching any dialog.
  const auto generator = MakeRef<TButtonGenerator>();
  generator->LoadFromJSON(styleRoot);
  return generator->GetImage(state);
}

namespace {

// A style text's generator seen through the slide library's face interface.
class TWizardFaceGenerator final : public TButtonFaceGenerator {
public:
  // Each call of the face interface is forwarded to a generator that this object owns.
  bool LoadDescription(const UString& description) override { return fGenerator->LoadFromText(description); }
  TRect SlicePositions(int32_t state) override { return fGenerator->GetNinePatchRect(state); }
  TRef<TImage> MakeFace(int32_t state) override { return fGenerator->GetImage(state); }

private:
  TRef<TButtonGenerator> fGenerator = MakeRef<TButtonGenerator>();
};

TRef<TButtonFaceGenerator> NewWizardFaceGenerator() { return MakeRef<TWizardFaceGenerator>(); }

}  // namespace

void InitializeBtnWizzard() {
  // Registers the wizard's generator as the factory for button faces; FinalizeBtnWizzard clears it
  // again.
  ButtonFaceGeneratorFactory = TButtonFaceGeneratorFactory::Of<&NewWizardFaceGenerator>();
}

void FinalizeBtnWizzard() { ButtonFaceGeneratorFactory = {}; }

}  // namespace tamrel

// ---- The button wizard ----

namespace tamrel {

namespace {

using TSliderHelper = kxFrameSliderCombobox::TScrollHelper;

// Client size at scale 1, multiplied by the window's style scale.
constexpr double kDialogWidth = 560;
constexpr double kDialogHeight = 280;
// Unscaled height of the bottom button bar, before half a dialog margin is added.
constexpr double kBottomBarHeight = 40;
// The left column takes half the panel, but never less than this scaled width.
constexpr double kLeftColumnMinWidth = 240;
// Cap on the preview panel's height, including the state tabs.
constexpr double kPreviewMaxHeight = 240;
constexpr double kStateTabsHeight = 25;
constexpr double kPresetButtonWidth = 200;
// Font size of the sample caption over the preview, set whatever the default font is.
constexpr float kSampleFontSize = 16;

// Line formats of the options list.
constexpr int32_t kFormatHeader = 1;
// Format indexes whose columns BuildColumnFormats sets.
constexpr int32_t kFormatValue = 2;
constexpr int32_t kFormatWide = 3;
constexpr int32_t kFormatThreeColors = 4;

// Kinds of the own-value switches.
constexpr int32_t kOwnRadius = 0;
// Switch kinds; the first three index the line-name tables in SwitchOwnValue and ValueChanged, and
// every other kind switches the whole fill.
constexpr int32_t kOwnWidth = 1;
constexpr int32_t kOwnBorderColor = 2;
constexpr int32_t kOwnFill = 3;

// A translation key and the text used when no translation exists.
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
// The captions double as fill-type numbers: a caption's index is its fill type.
constexpr int32_t kFillTypeCount = static_cast<int32_t>(std::size(kFillTypeTexts));

// Names used to find lines and controls again and to tell the sender of an event apart in
// ValueChanged.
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

// False for senders that are not controls.
bool HasName(TRefObject* sender, const char16_t* name) {
  auto* control = dynamic_cast<TFrameControl*>(sender);
  return control && control->Name() == NameBytes(name);
}

UString WizardText(const TTextKey& text) { return Translate(kButtonWizardSection, text.Key, text.Default); }

template <class T, class... Args>
T* AddChild(TFrameControl* parent, Args... args) {
  // The child is made on a new frame of the parent; dropping the creating reference leaves the
  // parent's list as its only holder.
  auto* child = new T(parent->NewChildFrame(), args...);
  // The parent's child list holds it.
  TRefObject::DropReference(child);
  return child;
}

TFramePanel* AddPanel(TFrameControl* parent, const char16_t* name) {
  TFramePanel* panel = NewFramePanel(parent->NewChildFrame(), NameBytes(name));
  // A null panel is passed through without dropping anything.
  if (panel) TRefObject::DropReference(panel);
  return panel;
}

int32_t Rounded(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

// Zero when the picture has no store.
TPoint PictureSize(TImage* image) { return image && image->Store() ? image->Store()->Params().Size : kZeroPoint; }

TOptionsLine* FindLine(TFrameOptionsList* list, const char16_t* name, int32_t* index = nullptr) {
  // Linear search by line name; the index is written only when a line is found.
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
  // A colour change may come from the helper, the property or its button, so each kind is mapped
  // to one helper.
  if (auto* helper = dynamic_cast<TColorDlgHelper*>(sender)) return helper;
  if (auto* prop = dynamic_cast<TOptionsProp_Color*>(sender)) return prop->ColorHelper();
  if (auto* button = dynamic_cast<TFrameButton*>(sender)) return GetColorDlgHelper(button);
  return nullptr;
}

UString SliderText(double value, int32_t decimals) { return FloatToTextTrimmed(value, decimals); }

}  // namespace

uint8_t ButtonFillTypeOfCaption(const UString& caption) {
  // Compares against the translated captions from index 1 on; any other caption, including the
  // single-colour one, gives the single-colour type 0.
  for (int32_t i = 1; i < kFillTypeCount; ++i)
    if (caption == WizardText(kFillTypeTexts[i])) return static_cast<uint8_t>(i);
  return kButtonFillSolid;
}

UString ButtonFillTypeCaption(uint8_t fillType) {
  // Fill types past the table show the single-colour caption.
  return WizardText(kFillTypeTexts[fillType < kFillTypeCount ? fillType : kButtonFillSolid]);
}

// ---- TBtnWizardPanel ----

TBtnWizardPanel::TBtnWizardPanel(TDrawFrame* frame) : TFrameControl(frame), fGenerator(MakeRef<TButtonGenerator>()) {
  fLeft = AddPanel(this, u"LeftColumn");
  fRight = AddPanel(this, u"RightColumn");
  fPreviewPanel = AddPanel(fLeft, u"PreviewPanel");
  fFiller = AddPanel(fLeft, u"FillerPanel");
  // Every resize of the four panels comes back to HandleEvent, which lays out the neighbouring
  // panels in turn.
  for (TFramePanel* panel : {fLeft, fRight, fPreviewPanel, fFiller}) GetEvents(panel)->Subscribe(kCtlResized, this);
  // Keeps the scaled preview picture inside its panel.
  fPreviewPanel->SetClipChildren(true);

  fPreview = AddChild<TFrameImage>(fPreviewPanel);
  // The sample caption is a child of the preview image, so it moves with the picture and is
  // centred on it in RefreshPreview.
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
  // Focus changes re-read the current state and cleanup drops the tabs pointer; HandleEvent
  // handles only those two tags.
  static constexpr int32_t kTabEvents[] = {kCtlFocusChangeEnd, 19, kCtlCleanup};
  GetEvents(fTabs)->SubscribeTags(kTabEvents, this);

  fOptions = NewFrameOptionsList(fRight);
  fOptions->SetClipping(true);
  // Column formats are set before the options list is filled, and the preview is drawn once its
  // state is known.
  BuildColumnFormats();
  RebuildOptions(GetStateParams());
  RefreshPreview();
}

void TBtnWizardPanel::Cleanup() {
  // Drops the generator and the options list; fTabs is only cleared because the tab list is not
  // held here.
  fGenerator.Reset();
  fOptions.Reset();
  fTabs = nullptr;
  TFrameControl::Cleanup();
}

UString TBtnWizardPanel::Text(const char16_t* key, const char16_t* defaultText) const {
  return Translate(kButtonWizardSection, key, defaultText);
}

int32_t TBtnWizardPanel::CurrentState() const {
  // Without tabs, or with a selected index outside the states, the state is None.
  if (!fTabs) return kButtonStateNone;
  const int32_t index = fTabs->IndexOf(fTabs->GetSelectedTab());
  return index >= 0 && index < kButtonStateCount ? index : kButtonStateNone;
}

void TBtnWizardPanel::SelectState(int32_t state) {
  // Only an existing tab is focused; the tab list's focus change then reaches StateChanged.
  if (fTabs && fTabs->GetTab(state)) fTabs->SetFocusedChild(fTabs->GetTab(state));
}

TButtonStateParams TBtnWizardPanel::GetStateParams() const { return fGenerator->GetStateParams(CurrentState()); }

TFrameControl* TBtnWizardPanel::FindOption(const char16_t* name) const {
  // Line names are searched first, then the names of controls inside the list.
  const TByteString wanted = NameBytes(name);
  if (TOptionsLine* line = FindLine(fOptions.Get(), name)) return line;
  return fOptions ? fOptions->FindControl(wanted) : nullptr;
}

void TBtnWizardPanel::BuildColumnFormats() {
  if (!fOptions) return;
  const int32_t m = ScaleX(DialogMargin);
  const int32_t w = fOptions->Width();
  // a halves and b thirds the width left after the margins. With w = 400 and m = 8, a = 184 and b
  // = 120, so the value format has columns 16, 200, 208 and 392, and the three-colour format 16,
  // 136, 144, 264, 272 and 392.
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
  // The property, its button and its helper all get the same name, so ValueChanged recognises the
  // change whichever of them reports it.
  TOptionsProp* prop = line->AddProp(NewColorProp, UString(u"Color_HEX,usealpha"));
  auto* colorProp = dynamic_cast<TOptionsProp_Color*>(prop);
  if (!colorProp) return prop;
  prop->SetName(NameBytes(name));
  if (TFrameControl* button = prop->Control()) button->SetNameText(NameBytes(name));
  if (TColorDlgHelper* helper = colorProp->ColorHelper()) {
    helper->SetNameText(NameBytes(name));
    // Alpha is editable, and live preview makes the helper report changes while its picker is
    // still open.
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
  // Column 1 holds the switch or a label, column 2 an empty spacer, and column 3 the editor, which
  // is the prop returned (null when no editor is given).
  TOptionsLine* line = fOptions->InsertLine(index, kFormatValue);
  line->SetNameText(NameBytes(lineName));
  // State 0 has nothing to inherit, so it shows a label where other states show the own-value
  // switch.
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
  // At update depth 0 this Changed reaches ValueChanged, and through SwitchOwnValue the editor's
  // enabled state follows the switch; inside an update it is ignored.
  if (firstControl) firstControl->Changed(nullptr);
  return value;
}

void TBtnWizardPanel::RebuildOptions(const TButtonStateParams& params) {
  if (!fOptions) return;
  const int32_t state = CurrentState();
  const bool ownState = state != kButtonStateNone;
  // Raised around the header and fill-type lines so that setting their controls is not read back
  // as an edit.
  ++fUpdateDepth;
  // The delete range is inclusive, so this removes every line.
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
    // The drop-down's items are the five fill captions, and a choice goes to FillTypeChosen.
    if (TComboHelper* combo = AttachButtonCombo(button, button, true)) {
      std::vector<UString> texts;
      for (const TTextKey& text : kFillTypeTexts) texts.push_back(WizardText(text));
      combo->Items.ReleaseItems();
      combo->AddStrings(texts);
      combo->OnSelect = TComboHelper::TOnSelect::Bind<&TBtnWizardPanel::FillTypeChosen>(this);
    }
    // The button's caption is the shown fill type, and ShownFillType reads it back from there.
    const UString caption = ButtonFillTypeCaption(params.FillType);
    fillProp->SetCaption(caption);
    button->GetCaption()->SetText(caption);
    fillType->Relayout();
    GetEvents(button)->Subscribe(kCtlChanged, this);
  }
  // Lowered before the value lines so that each switch's Changed in AddValueLine syncs its editor.
  --fUpdateDepth;

  const int32_t end = fOptions->LineCount();
  if (TOptionsProp* radius = AddValueLine(end, kLineRadius, kCheckRadius, params.OwnRadius,
                                          Text(kEditRadius, u"Border radius?"), NewSliderValueProp, kEditRadius)) {
    if (TSliderHelper* slider = GetScrollHelper(radius->Control())) {
      // Sliders show percentages: a stored radius of 0.1 appears as 10.
      slider->Minimum = 0;
      slider->Maximum = 100;
      slider->SetDecimals(2);
      slider->Validate = true;
    }
    ++fUpdateDepth;
    // The slider value is set inside an update so that it is not read back as an edit.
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
  // The border colour's switch fires before its colour editor exists, so it is ignored here and
  // sent again below once the line is whole.
  ++fUpdateDepth;
  const int32_t colorIndex = fOptions->LineCount();
  AddValueLine(colorIndex, kLineBorderColor, kCheckBorderColor, params.OwnBorderColor,
               Text(kEditBorderColor, u"Border color?"), nullptr, nullptr);
  // AddValueLine was given no editor, so the colour editor is appended as the line's third column
  // here.
  if (TOptionsLine* line = fOptions->Line(colorIndex)) AddColorProp(line, kEditBorderColor, params.BorderColor);
  --fUpdateDepth;
  // The value editors follow their switches now that each line is whole.
  for (const char16_t* name : {kCheckRadius, kCheckBorderWidth, kCheckBorderColor})
    if (TFrameControl* box = fOptions->FindControl(NameBytes(name))) box->Changed(nullptr);

  // The fill lines follow the caption set above. At depth 0, RebuildFillLines writes that same
  // fill type back into the stored record.
  RebuildFillLines(ShownFillType());
  // On the other states this runs SwitchOwnValue for the fill, which enables the fill lines to
  // match; state 0 has no such switch.
  if (TFrameControl* box = fOptions->FindControl(NameBytes(kCheckFillType))) box->Changed(nullptr);
  fOptions->Realign(0);
}

void TBtnWizardPanel::FillTypeChosen(TComboHelper*, TFrameControl* display, const UString& text, bool) {
  auto* caption = dynamic_cast<TFrameCaption*>(display);
  // A display that is not a caption, or a choice of the caption already shown, changes nothing.
  if (!caption || caption->Text() == text) return;
  caption->SetText(text);
  // A caption alone tells nobody: the button reports the change.
  if (TFrameControl* button = caption->Parent()) button->Changed(nullptr);
}

uint8_t TBtnWizardPanel::ShownFillType() const {
  // Single-colour when the fill-type button cannot be found.
  auto* button = dynamic_cast<TFrameButton*>(fOptions ? fOptions->FindControl(NameBytes(kEditFillType)) : nullptr);
  return button ? ButtonFillTypeOfCaption(button->GetCaption()->Text()) : kButtonFillSolid;
}

void TBtnWizardPanel::RebuildFillLines(uint8_t fillType) {
  if (!fOptions) return;
  int32_t index = 0;
  // An existing fill colour line is replaced in place; otherwise the new one goes right after the
  // fill-type line, or at the end.
  if (FindLine(fOptions.Get(), kLineFillColor, &index)) {
    fOptions->DeleteLines(index, index);
  } else {
    int32_t typeIndex = 0;
    index = FindLine(fOptions.Get(), kLineFillType, &typeIndex) ? typeIndex + 1 : fOptions->LineCount();
  }
  const int32_t state = CurrentState();
  // Only a user edit, outside any update, stores the fill type.
  if (fUpdateDepth <= 0) fGenerator->StoredState(state).FillType = fillType;
  // Read after storing, so colours that are not the state's own show state 0's values.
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
      // Colours appear in gradient order: Color1 at 0, Color3 in the middle and Color2 at 1.
      line = fOptions->InsertLine(index, kFormatThreeColors);
      AddColorProp(line, kEditColor1, params.Color1);
      spacer();
      AddColorProp(line, kEditColor3, params.Color3);
      spacer();
      AddColorProp(line, kEditColor2, params.Color2);
      break;
    // Fill types above 4 get no colour line, and no line is renamed.
    default:
      break;
  }
  if (line) line->SetNameText(NameBytes(kLineFillColor));
  --fUpdateDepth;
  // Realigns from the fill line down.
  fOptions->Realign(index);
}

void TBtnWizardPanel::SwitchOwnValue(int32_t kind, TFrameCheckBox* box) {
  const int32_t state = CurrentState();
  ++fUpdateDepth;
  // Sets the chosen Own flag, then reads the effective values, so switching off shows state 0's
  // value in the disabled editor.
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
      // The editor in column 3 is enabled only while the value is the state's own.
      if (TFrameControl* editor = line->GetPropControl(2)) editor->SetEnabled(own);
      if (TOptionsProp* prop = line->Prop(2)) {
        // Percent with two decimals: a radius of 0.125 shows as 12.5.
        if (kind == kOwnRadius) prop->SetValue(SliderText(params.Radius * 100, 2));
        else if (kind == kOwnWidth) prop->SetValue(SliderText(params.Width * 100, 2));
        else if (TColorDlgHelper* helper = ColorHelperOf(prop)) helper->SetColor(params.BorderColor);
      }
    }
  } else {
    // The fill-type caption and the fill lines are rebuilt from the effective type.
    if (auto* button = dynamic_cast<TFrameButton*>(fOptions->FindControl(NameBytes(kEditFillType))))
      button->GetCaption()->SetText(ButtonFillTypeCaption(params.FillType));
    RebuildFillLines(params.FillType);
    // The fill type's and the fill colours' lines follow the switch.
    int32_t index = 0;
    for (int32_t i = 0; i < fOptions->LineCount(); ++i)
      if (TFrameControl* control = fOptions->Line(i)->GetPropControl(0); control == box) index = i;
    // The two lines after the switch, the fill type and the fill colours, are enabled only while
    // the fill is the state's own.
    for (int32_t i = index + 1; i <= index + 2 && i < fOptions->LineCount(); ++i) fOptions->Line(i)->SetEnabled(own);
  }
  --fUpdateDepth;
  // Update depth is back to its earlier level before the preview is drawn.
  RefreshPreview();
}

void TBtnWizardPanel::StateChanged() {
  const int32_t state = CurrentState();
  // Inherited values are copied into the state's record, so switching a value to own later starts
  // from what was shown; the Own flags stay as they were.
  const TButtonStateParams params = fGenerator->GetStateParams(state);
  // Values that follow state 0 are written into the record once shown.
  if (state != kButtonStateNone) fGenerator->StoredState(state) = params;
  RebuildOptions(params);
  RefreshPreview();
}

void TBtnWizardPanel::ValueChanged(TFrameControl* sender) {
  // Edits always go to the current state's stored record.
  TButtonStateParams& stored = fGenerator->StoredState(CurrentState());
  const struct {
    const char16_t* Name;
    TColor TButtonStateParams::*Field;
  } colors[] = {{kEditBorderColor, &TButtonStateParams::BorderColor},
                {kEditColor1, &TButtonStateParams::Color1},
                {kEditColor2, &TButtonStateParams::Color2},
                {kEditColor3, &TButtonStateParams::Color3}};
  // Colour editors are matched by name, and the helper's colour goes into the field the table
  // names.
  for (const auto& color : colors) {
    if (!HasName(sender, color.Name)) continue;
    if (TColorDlgHelper* helper = ColorHelperOf(sender)) stored.*color.Field = helper->Color();
    RefreshPreview();
    return;
  }
  // A fill-type change rebuilds the colour line for the new type.
  if (HasName(sender, kEditFillType)) {
    RebuildFillLines(ShownFillType());
    RefreshPreview();
    return;
  }
  const bool radius = HasName(sender, kEditRadius);
  if (radius || HasName(sender, kEditBorderSize)) {
    TSliderHelper* slider = GetScrollHelper(sender);
    // Sliders report percentages: 25 becomes 0.25, and a missing slider gives 0.
    const double value = (slider ? slider->GetValue() : 0) * 0.01;
    (radius ? stored.Radius : stored.Width) = value;
    RefreshPreview();
    return;
  }
  static constexpr const char16_t* kSwitches[] = {kCheckRadius, kCheckBorderWidth, kCheckBorderColor, kCheckFillType};
  // Switch kinds follow kSwitches' order, which matches the kOwn constants.
  for (int32_t kind = 0; kind < 4; ++kind)
    if (HasName(sender, kSwitches[kind]))
      if (auto* box = dynamic_cast<TFrameCheckBox*>(sender)) SwitchOwnValue(kind, box);
}

void TBtnWizardPanel::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameControl::HandleEvent(sender, eventId, data);
  // Tab events are handled and consumed before the general switch.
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
      // Changed events during an update are ignored.
      if (fUpdateDepth == 0) ValueChanged(dynamic_cast<TFrameControl*>(sender));
      break;
    case kCtlResized:
      // A resized left column lays out the rest, the right column sizes the left one to the
      // remaining width, and preview and filler each place the other; ResizeSuspended keeps these
      // from echoing back.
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
  // The panel is unsubscribed while its bounds are set, so its own resize does not re-enter
  // HandleEvent.
  TEventsWithTags* events = GetEvents(panel);
  events->Unsubscribe(kCtlResized, this);
  panel->SetBoundsRect(bounds);
  events->Subscribe(kCtlResized, this);
}

void TBtnWizardPanel::Resized() {
  TFrameControl::Resized();
  // Not suspended, so the left column's resize event runs LayoutLeftColumn.
  fLeft->SetBoundsRect(MakeRect(0, 0, std::max(ScaleX(kLeftColumnMinWidth), Width() / 2), Height()));
  RefreshPreview();
}

void TBtnWizardPanel::LayoutLeftColumn() {
  ResizeSuspended(fRight, MakeRect(fLeft->Width(), 0, Width(), Height()));
  if (fOptions) fOptions->SetBoundsRect(MakeRect(0, 0, fRight->Width(), fRight->Height()));
  BuildColumnFormats();
  // The preview gets what the filler leaves, capped at the scaled maximum.
  const int32_t previewHeight = std::min(fLeft->Height() - fFiller->Height(), ScaleY(kPreviewMaxHeight));
  ResizeSuspended(fPreviewPanel, MakeRect(0, 0, fLeft->Width(), previewHeight));
  LayoutPreviewContents();
  ResizeSuspended(fFiller, MakeRect(0, previewHeight, fLeft->Width(), fLeft->Height()));
}

void TBtnWizardPanel::PlaceFiller() {
  const int32_t top = fPreviewPanel->GetBounds().Bottom;
  // The max keeps the filler from getting a negative height when the preview fills the column.
  ResizeSuspended(fFiller, MakeRect(0, top, fLeft->Width(), std::max(top, fLeft->Height())));
}

void TBtnWizardPanel::PlacePreviewPanel() {
  const int32_t height = std::min(fLeft->Height() - fFiller->Height(), ScaleY(kPreviewMaxHeight));
  // The max keeps the preview from getting a negative height.
  ResizeSuspended(fPreviewPanel, MakeRect(0, 0, fLeft->Width(), std::max(height, 0)));
  LayoutPreviewContents();
}

void TBtnWizardPanel::LayoutPreviewContents() {
  // The tabs span the preview panel's top at a fixed scaled height.
  if (fTabs) fTabs->SetBoundsRect(MakeRect(0, 0, fPreviewPanel->Width(), ScaleY(kStateTabsHeight)));
  RefreshPreview();
}

void TBtnWizardPanel::RefreshPreview() {
  if (!fPreview || !fGenerator) return;
  // The current state's effective values are drawn at full size; only the on-screen scale changes.
  TRef<TImage> image = TButtonGenerator::DrawState(GetStateParams());
  if (!image) return;
  const int32_t mx = fPreviewPanel->ScaleX(DialogMargin), my = fPreviewPanel->ScaleY(DialogMargin);
  const int32_t tabBottom = fTabs ? fTabs->GetBounds().Bottom : 0;
  const int32_t l = fPreviewPanel->Width() - 2 * mx;
  const int32_t h = fPreviewPanel->Height() - tabBottom - 2 * my;
  // The picture is fitted into a 3:1 box: with room 300 wide and 120 high, 3 x 120 exceeds 300, so
  // it shows 300 x 100.
  const int32_t shownWidth = l < 3 * h ? l : 3 * h;
  const int32_t shownHeight = l < 3 * h ? l / 3 : h;
  // A panel too small for a picture shows none.
  fPreview->SetVisible(shownWidth > 0 && shownHeight > 0);
  // The preview is hidden and left unchanged when it would have no area.
  if (shownWidth <= 0 || shownHeight <= 0) return;
  // Measured before Detach hands the picture to the preview.
  const TPoint size = PictureSize(image.Get());
  fPreview->SetImage(image.Detach(), true, kImageSizeToImage);
  const float cx = static_cast<float>(size.X) / 2, cy = static_cast<float>(size.Y) / 2;
  // The drawing is scaled about the picture's centre. The image control keeps the full picture
  // size and is centred in the space under the tabs, and the panel clips what overflows.
  fPreview->SetDrawParams({cx, cy}, {cx, cy}, {static_cast<float>(shownWidth) / static_cast<float>(size.X), 0},
                          {0, static_cast<float>(shownHeight) / static_cast<float>(size.Y)});
  const int32_t below = fPreviewPanel->Height() - tabBottom;
  fPreview->SetPosition((fPreviewPanel->Width() - size.X) / 2, tabBottom + (below - size.Y) / 2);
  if (fSample) {
    fSample->SetSize(fSample->GetWidth(), fSample->GetHeight());
    // The sample is centred in picture coordinates, so it stays in the middle of the scaled face.
    fSample->SetPosition((size.X - fSample->Width()) / 2, (size.Y - fSample->Height()) / 2);
  }
}

void TBtnWizardPanel::SetBorderEnabled(bool on) {
  // Switching the border off disables its three lines and stores width 0; switching it on takes
  // the width back from the border-size slider.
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
  // Without a host, the bar gets no preset button or link.
  if (!host) return;
  fPresetButton = NewButton(host->NewChildFrame(), NameBytes(u"BTNList_PresetManage"));
  if (fPresetButton) {
    TRefObject::DropReference(fPresetButton);
    // A fixed width of 200 scaled pixels instead of fitting the caption.
    fPresetButton->SetWidthMode(0);
    fPresetButton->SetWidth(host->ScaleX(kPresetButtonWidth));
    // The manager opens its popup on clicks of this button and saves into the dialog's preset
    // lists.
    fPresets = MakeRef<TButtonPresetManager>(fPresetButton, dialog);
  }
  fAddLink = NewFrameCaption(host->NewChildFrame(), NameBytes(u"Caption_AddNewButton"));
  if (fAddLink) {
    TRefObject::DropReference(fAddLink);
    // The caption always draws as an enabled link, and its click saves the current style as a
    // preset.
    THyperlinkHelper* link = GetHyperlinkHelper(fAddLink);
    link->SetDisabled(false);
    link->SetAlwaysLink(true);
    TFrameControl::GetEvents(fAddLink)->Subscribe(kCtlClick, this);
  }
  // Captions are set first so that Realign measures the real sizes.
  UpdateCaptions();
  Realign();
}

void TBTNWizardModalHelper::Cleanup() {
  // The manager's last reference: its clean-up frees the popup window.
  fPresets.Reset();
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
  // The add link saves the style being edited through the preset manager.
  if (eventId == kCtlClick && fAddLink && sender == fAddLink && fPresets) fPresets->SavePreset();
}

void TBTNWizardModalHelper::UpdateCaptions() {
  TModalFormHelper::UpdateCaptions();
  if (fPresetButton) fPresetButton->GetCaption()->SetText(GetText(u"BTNList_PresetManage", u"Manage Preset?"));
  if (fAddLink) {
    // Without a translation, the link shows its key.
    fAddLink->SetText(Translate(kButtonWizardSection, u"BTNList_AddPreset", u"BTNList_AddPreset"));
    // Sized to fit the text just set.
    fAddLink->SetSize(fAddLink->GetWidth(), fAddLink->GetHeight());
  }
}

void TBTNWizardModalHelper::Realign() {
  TModalFormHelper::Realign();
  TFrameControl* host = Host();
  if (!host || !fPresetButton) return;
  const int32_t m = host->ScaleX(DialogMargin);
  // The preset button sits at the bar's left margin, centred vertically; the link follows one
  // margin to its right, centred on the button.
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
  // The window is not freed on close, so the dialog keeps it across Execute calls; Cleanup
  // releases it.
  fWindow->SetFreeOnClose(false);
  TControlStyles* styles = root->GetStyles();
  const double sx = styles ? styles->ScaleX : 1.0, sy = styles ? styles->ScaleY : 1.0;
  // 560 x 280 at scale 1, 840 x 420 at 1.5.
  fWindow->SetClientSize(Rounded(kDialogWidth * sx), Rounded(kDialogHeight * sy));
  if (fOwner) fWindow->CenterInRect(fOwner->GetBounds());
  fWindow->KeepOnScreen(false);
  fWindow->SetCaption(GetText(u"caption", u"Button Dialog?"));
  // Root resizes reach HandleEvent and run Layout.
  TFrameControl::GetEvents(root)->Subscribe(kCtlResized, this);

  fContent = AddPanel(root, u"ContentPanel");
  fBottom = AddPanel(root, u"BottomPanel");
  if (styles) {
    fContent->SetColor(styles->DialogBackground);
    fBottom->SetColor(styles->DefaultBackground);
  }
  fEditor = AddChild<TBtnWizardPanel>(fContent);

  // The helper adopts its creation reference; its result goes to Finish, and its texts come from
  // ModalText.
  fHelper = TRef<TBTNWizardModalHelper>::Adopt(new TBTNWizardModalHelper(
      fBottom, kModalButtonsBoth, TModalTextProc::Bind<&TButtonGenerationDialog::ModalText>(this), this));
  fHelper->OnResult = TModalResultProc::Bind<&TButtonGenerationDialog::Finish>(this);
  fHelper->UpdateCaptions();
  // Runs Layout once now that both panels and the bar exist.
  root->NotifyEvent(kCtlResized, nullptr);

  // The starting style is loaded first and stays only if no preset list was loaded or the first
  // list is empty.
  SetStyleText(kButtonWizardStartingStyle);
  LoadThemes();
  // The first preset list is the built-in one unless that folder is empty, in which case it is the
  // user list.
  if (!fPresetLists.empty() && fPresetLists.front()->Count() > 0)
    SetStyleText(ButtonStyleText(fPresetLists.front()->Items(0)));
}

void TButtonGenerationDialog::Cleanup() {
  // Lists, style and helper go first; then the two panels are removed from the root, which takes
  // the editor and the bar with them.
  fPresetLists.clear();
  fStyle.Reset();
  fHelper.Reset();
  if (fWindow) {
    if (TFrameControl* root = fWindow->RootControl()) {
      // Unsubscribed first so that removing panels does not resize into Layout.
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
  // The bar is the scaled bar height plus half a scaled dialog margin; the content panel gets the
  // rest, never below 0.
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
  // True only for result 1, which Finish sends for OK.
  return fWindow->ExecuteModal(fOwner) == 1;
}

void TButtonGenerationDialog::Finish(TModalFormHelper*, int32_t result) {
  fModalResult = result;
  // OK ends the modal loop with 1, and every other result ends it with 0.
  if (fWindow) fWindow->EndModal(result == kModalResultOk ? 1 : 0);
}

void TButtonGenerationDialog::ModalText(UString& text, const UString& key, const UString& defaultText) {
  text = GetText(key, defaultText);
}

UString TButtonGenerationDialog::GetText(const UString& key, const UString& defaultText) const {
  // An empty translation in the wizard section counts as missing and falls back to the Common
  // section with the default.
  UString text = Translate(kButtonWizardSection, key, UString());
  return text.empty() ? Translate(u"Common", key, defaultText) : text;
}

void TButtonGenerationDialog::SetStyleText(const UString& styleText) {
  if (!fEditor) return;
  TButtonGenerator* generator = fEditor->Generator();
  // Text that is not a style object leaves the editor's options and preview as they were.
  if (!generator->LoadFromText(styleText)) return;
  // Keeps a JSON copy of the loaded style in fStyle.
  fStyle = generator->SaveToJSON();
  fEditor->RebuildOptions(fEditor->GetStateParams());
  fEditor->RefreshPreview();
}

UString TButtonGenerationDialog::GetStyleText() const { return fEditor ? fEditor->Generator()->SaveToText() : UString(); }

void TButtonGenerationDialog::SetStyleJSON(TJSONObject* style) {
  if (!fEditor || !style) return;
  // Keeps a shared reference to the caller's object and loads the editor from it.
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
  // The saved copy is refreshed so that it carries the new name.
  fStyle = fEditor->Generator()->SaveToJSON();
}

TRef<TImage> TButtonGenerationDialog::GetImage(int32_t state) const {
  return fEditor ? fEditor->Generator()->GetImage(state) : TRef<TImage>();
}

TRect TButtonGenerationDialog::GetNinePatchRect(int32_t state) const {
  return fEditor ? fEditor->Generator()->GetNinePatchRect(state) : kZeroRect;
}

TColor TButtonGenerationDialog::GetPreviewColor() const {
  // Colour 0 without an editor or preview panel.
  return fEditor && fEditor->PreviewPanel() ? fEditor->PreviewPanel()->Color() : 0;
}

void TButtonGenerationDialog::SetPreviewColor(TColor color) {
  if (fEditor && fEditor->PreviewPanel()) fEditor->PreviewPanel()->SetColor(color);
}

// ---- Button presets ----

UString ButtonThemeFilePath(const UString& themeFolder) {
  // The file lies in a fixed subfolder of the given folder.
  return WithTrailingSlash(themeFolder) + kButtonThemesFolderName + u"/" + kButtonThemeFileName;
}

UString ButtonStyleText(TJSONItem* style) {
  // Presets are stored in the same unquoted-key format as SaveToText.
  return style ? JSONToBytes(style, kJSONUnquotedKeys).ToText() : UString();
}

UString ButtonStyleName(TJSONItem* style) {
  // Empty for anything that is not an object with a Name.
  TJSONItem* name = JSONIsObject(style) ? JSONListItemByKey(style->GetList(), u"Name") : nullptr;
  return name ? JSONGetString(name) : UString();
}

namespace {

TRef<TJSONObject> ParseStyle(const UString& styleText) {
  // Empty or non-object text gives null. Share adds a reference before root drops its own, so the
  // object outlives this function.
  if (styleText.empty()) return nullptr;
  const TRef<TJSONItem> root = JSONParse(TByteString::FromText(styleText));
  auto* object = JSONIsObject(root.Get()) ? dynamic_cast<TJSONObject*>(root.Get()) : nullptr;
  return TRef<TJSONObject>::Share(object);
}

}  // namespace

TButtonPresetList::TButtonPresetList(bool builtIn, UString path) : fBuiltIn(builtIn), fPath(std::move(path)) {}

void TButtonPresetList::Cleanup() {
  fStyles.clear();
  TRefObject::Cleanup();
}

TJSONObject* TButtonPresetList::Items(int32_t index) const noexcept {
  // Null for an index out of range.
  return index >= 0 && index < Count() ? fStyles[static_cast<std::size_t>(index)].Get() : nullptr;
}

int32_t TButtonPresetList::IndexOfName(const UString& name) const {
  // Case-insensitive; the first match wins, and -1 means no match.
  for (int32_t i = 0; i < Count(); ++i)
    if (TByteString::FromText(ButtonStyleName(Items(i))).CompareTextIgnoreCase(name) == 0) return i;
  return -1;
}

bool TButtonPresetList::AddFromText(const UString& styleText) {
  // Text that is not a style object is skipped and reported as false.
  TRef<TJSONObject> style = ParseStyle(styleText);
  if (!style) return false;
  fStyles.push_back(std::move(style));
  return true;
}

void TButtonPresetList::Replace(int32_t index, TJSONObject* style) {
  // A bad index or a null style changes nothing; the list shares the given object.
  if (index < 0 || index >= Count() || !style) return;
  fStyles[static_cast<std::size_t>(index)] = TRef<TJSONObject>::Share(style);
}

bool TButtonPresetList::Remove(TJSONObject* style) {
  // Matches by identity, not by content, and removes only the first match.
  const auto found = std::find_if(fStyles.begin(), fStyles.end(),
                                  [style](const TRef<TJSONObject>& item) { return item.Get() == style; });
  if (found == fStyles.end()) return false;
  fStyles.erase(found);
  return true;
}

void TButtonPresetList::Delete(int32_t index) {
  if (index >= 0 && index < Count()) fStyles.erase(fStyles.begin() + index);
}

// An unknown name gives -1, which Delete ignores.
void TButtonPresetList::DeleteByName(const UString& name) { Delete(IndexOfName(name)); }

void TButtonPresetList::LoadFromIni(TIniFile* document) {
  // The list is emptied even when the document is null.
  fStyles.clear();
  if (!document) return;
  for (TIniObject* object = IniFirstObject(document); object; object = IniNextObject(object)) {
    // Only blocks keyed "button" in any case are read, and invalid values are dropped by
    // AddFromText.
    if (object->Key().CompareTextIgnoreCase(u"button") != 0) continue;
    AddFromText(IniGetString(IniFindItem(object, u"Value")));
  }
}

void TButtonPresetList::SaveToIni(TIniFile* document) const {
  if (!document) return;
  for (const TRef<TJSONObject>& style : fStyles) {
    // The document's list holds the block.
    auto object = TRef<TIniObject>::Adopt(new TIniObject(document, u"button", u"description"));
    IniWriteString(object.Get(), u"Value", ButtonStyleText(style.Get()));
  }
}

void TButtonGenerationDialog::LoadThemes() {
  // Built-in first, so PresetList(0) is the built-in list whenever its folder is set.
  LoadThemeFile(BuiltInButtonThemeFolder, true);
  LoadThemeFile(UserButtonThemeFolder, false);
}

void TButtonGenerationDialog::LoadThemeFile(const UString& folder, bool builtIn) {
  // A list is added even when the file is missing, so a user list exists to save into.
  if (folder.empty()) return;
  const UString path = ButtonThemeFilePath(folder);
  auto document = MakeRef<TIniFile>();
  // A missing or unreadable file leaves the document empty.
  IniLoadFromFile(document.Get(), ResolveVirtualPath(path));
  // The unresolved path is kept, and SavePresetList resolves it again when writing.
  auto list = MakeRef<TButtonPresetList>(builtIn, path);
  list->LoadFromIni(document.Get());
  fPresetLists.push_back(std::move(list));
}

bool TButtonGenerationDialog::SavePresetList(TButtonPresetList* list) {
  if (!list) {
    // Null saves every user list; the call comes before && so a failed list does not stop the
    // rest, and the result is true only if all saved.
    bool saved = true;
    for (const TRef<TButtonPresetList>& each : fPresetLists)
      if (!each->BuiltIn()) saved = SavePresetList(each.Get()) && saved;
    return saved;
  }
  // Built-in lists are never written.
  if (list->BuiltIn()) return false;
  auto document = MakeRef<TIniFile>();
  list->SaveToIni(document.Get());
  const UString path = ResolveVirtualPath(list->Path());
  const UString folder = ExtractFolderPart(path, false);
  // The folder is created first so that the first save into a new theme folder can succeed.
  if (!folder.empty() && !PathIsFolder(folder)) CreateFolderPath(folder);
  return IniSaveToFile(document.Get(), path);
}

bool TButtonGenerationDialog::FindPreset(const UString& name, int32_t& listIndex, int32_t& styleIndex) const {
  // The first list holding the name wins, and the output values are left untouched when no list
  // has it.
  for (int32_t i = 0; i < PresetListCount(); ++i) {
    const int32_t found = fPresetLists[static_cast<std::size_t>(i)]->IndexOfName(name);
    if (found >= 0) {
      listIndex = i;
      styleIndex = found;
      return true;
    }
  }
  return false;
}

TButtonPresetList* TButtonGenerationDialog::FirstUserList() const {
  // The first list loaded from the user folder, or null.
  for (const TRef<TButtonPresetList>& list : fPresetLists)
    if (!list->BuiltIn()) return list.Get();
  return nullptr;
}

TButtonPresetList* TButtonGenerationDialog::PresetList(int32_t index) const noexcept {
  return index >= 0 && index < PresetListCount() ? fPresetLists[static_cast<std::size_t>(index)].Get() : nullptr;
}

// ---- Preset items and the popup ----

namespace {

// Thumbnails are halved until they are no taller than this scaled height.
constexpr double kThumbnailMaxHeight = 25;
constexpr double kItemGap = 3;
constexpr double kDeleteBoxSide = 16;
constexpr double kSubListMinHeight = 25;
constexpr double kSubListArrowMargin = 10;
// Room kept free beside a sub-list entry's caption for the arrow.
constexpr double kSubListArrowRoom = 16;

// The delete mark centred into a square bitmap of the scaled side.
TRef<TImage> DeleteMarkImage(TFrameControl* control) {
  // The mark is copied pixel by pixel into a new bitmap of the scaled side, centred. With a
  // 24-pixel side and a 15-pixel mark the offset is (24 - 15 + 1) / 2 = 5, and pixels that fall
  // outside are cropped.
  const auto data = EmbeddedPictureSetData(TEmbeddedPictureSet::ButtonDeleteCrosses, 0);
  if (data.empty()) return nullptr;
  const TRef<TImage> mark =
      LoadImageFromData(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), u".bmp");
  TDirectBitmap* source = mark ? mark->DirectBitmap() : nullptr;
  // Only a mark with a direct bitmap can be copied.
  if (!source) return nullptr;
  const int32_t w = control->ScaleX(kDeleteBoxSide), h = control->ScaleY(kDeleteBoxSide);
  auto bitmap = MakeRef<TDirectBitmap>(w, h, source->PixelFormat());
  const int32_t left = (w - source->Width() + 1) / 2, top = (h - source->Height() + 1) / 2;
  for (int32_t y = 0; y < source->Height(); ++y) {
    if (y + top < 0 || y + top >= h) continue;
    for (int32_t x = 0; x < source->Width(); ++x)
      if (x + left >= 0 && x + left < w) bitmap->Row32(y + top)[x + left] = source->Row32(y)[x];
  }
  return ImageFromBitmap(bitmap.Detach(), true, u"delete mark");
}

TFrameCaption* AddCaption(TFrameControl* parent, const char16_t* name, const UString& text) {
  TFrameCaption* caption = NewFrameCaption(parent->NewChildFrame(), NameBytes(name));
  if (!caption) return nullptr;
  // The parent's list holds it.
  TRefObject::DropReference(caption);
  caption->SetText(text);
  return caption;
}

}  // namespace

int32_t ButtonThumbnailLevel(int32_t height, int32_t maxHeight) {
  int32_t level = 0;
  // Halves until the height fits, treating a limit below 1 as 1: 402 with a limit of 25 goes 201,
  // 100, 50, 25, giving level 4.
  while (height > std::max(maxHeight, 1)) {
    height /= 2;
    ++level;
  }
  return level;
}

// ---- TButtonListItem ----

TButtonListItem::TButtonListItem(TFrameList* list, int32_t index, bool builtIn)
    : TFrameListItem(list, index), fBuiltIn(builtIn) {
  // A single space rather than empty text, the same as SetStyle shows for a nameless style.
  AddCaption(this, u"caption", u" ");
  // Built-in presets cannot be deleted, so they get no delete button.
  if (fBuiltIn) return;
  fDeleteButton = NewSpeedButton(NewChildFrame(), NameBytes(u"delete"));
  if (!fDeleteButton) return;
  TRefObject::DropReference(fDeleteButton);
  if (TRef<TImage> mark = DeleteMarkImage(this)) {
    const TPoint size = PictureSize(mark.Get());
    // The mark is shown as an image inside the button's caption, sized to the picture.
    if (TFrameImage* image = NewFrameImageShowing(fDeleteButton->GetCaption(), mark.Detach(), true)) {
      TRefObject::DropReference(image);
      image->SetSize(size.X, size.Y);
    }
  }
  // The button is one pixel larger than the scaled box on every side.
  fDeleteButton->SetSize(ScaleX(kDeleteBoxSide) + 2, ScaleY(kDeleteBoxSide) + 2);
  GetEvents(fDeleteButton)->Subscribe(kCtlClick, this);
}

void TButtonListItem::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameListItem::HandleEvent(sender, eventId, data);
  // A delete click is passed on as the item's own event, which the preset manager handles.
  if (eventId == kCtlClick && fDeleteButton && sender == fDeleteButton) NotifyEvent(kButtonPresetDeleteEvent, nullptr);
}

// The style lives in the item's tag list as a JSON object.
TJSONObject* TButtonListItem::Style() { return FindTagOfClass<TJSONObject>(); }

void TButtonListItem::SetStyle(TJSONObject* style) {
  // Any previous style tag is removed first, so an item holds one style at most.
  if (TList* tags = TFrameControl::GetEvents(this)->Tags()) tags->RemoveOfClass<TJSONObject>(true);
  const UString name = ButtonStyleName(style);
  TFrameCaption* caption = FindCaption();
  // Names are translated in the ButtonPresets section, with the name itself as the default.
  if (caption) caption->SetText(name.empty() ? UString(u" ") : Translate(u"ButtonPresets", name, name));
  // The thumbnail and a gap-sized spacer are added to the caption once, on the first style.
  if (caption && !fThumbnail) {
    fThumbnail = AddChild<TFrameImage>(caption);
    auto* spacer = AddChild<TFrameControl>(caption);
    spacer->SetSize(ScaleX(kItemGap), ScaleY(kItemGap));
  }
  BuildThumbnail(style);
  if (style) {
    // The tag list gets its own reference to the style.
    TRefObject::AddReference(style);
    GetTagList()->Append(style);
  }
  // Measured again with the picture in place.
  InvalidateSizeCache();
  // The item's size and the list's layout are recomputed now that the picture is in place.
  if (TFrameList* list = List()) list->Changed(nullptr);
}

void TButtonListItem::BuildThumbnail(TJSONObject* style) {
  if (!fThumbnail) return;
  // The thumbnail always shows the None state.
  const TRef<TImage> full = MakeButtonThumbnail(style, kButtonStateNone);
  if (!full) return;
  fLevel = ButtonThumbnailLevel(PictureSize(full.Get()).Y, ScaleY(kThumbnailMaxHeight));
  // Picks the stored reduction level that brings the picture to the thumbnail height.
  TBitmap* level = full->Store()->GetBitmap(fLevel, nullptr, nullptr);
  if (!level) return;
  // The level belongs to the full picture's store, which goes with it.
  TRefObject::AddReference(level);
  fThumbnail->SetImage(ImageFromBitmap(level, true, u"preset thumbnail").Detach(), true, kImageSizeToImage);
  if (!fSample) {
    // The sample caption is made once and kept hidden.
    fSample = AddCaption(fThumbnail, u"sample", Translate(u"SlideStyles", u"FontSample", u"Sample?"));
    if (fSample) fSample->SetVisible(false);
  }
  Resized();
}

void TButtonListItem::Resized() {
  TFrameListItem::Resized();
  // The delete button sits one gap in from the right edge, centred vertically.
  if (fDeleteButton)
    fDeleteButton->SetPosition(Width() - ScaleX(kItemGap) - fDeleteButton->Width(),
                               (Height() - fDeleteButton->Height()) / 2);
  if (fSample && fThumbnail) {
    // The sample is re-measured and centred on the thumbnail.
    fSample->SetSize(fSample->GetWidth(), fSample->GetHeight());
    fSample->SetPosition((fThumbnail->Width() - fSample->Width()) / 2, (fThumbnail->Height() - fSample->Height()) / 2);
  }
}

int32_t TButtonListItem::GetHeightForWidth(int32_t width) {
  const int32_t inherited = TFrameListItem::GetHeightForWidth(width);
  // Items with a delete button are at least as tall as the button plus the padding.
  if (!fDeleteButton) return inherited;
  const TRect padding = GetPadding();
  return std::max(inherited, padding.Top + padding.Bottom + fDeleteButton->Height());
}

// ---- TButtonSubListItem ----

TButtonSubListItem::TButtonSubListItem(TFrameList* list, int32_t index, const UString& text)
    : TFrameListItem(list, index) {
  fCaption = AddCaption(this, u"caption", text);
  TControlStyles* styles = GetStyles();
  // The arrow uses the style's 3D shadow colour and scale, or a fixed grey and scale 1 without
  // styles.
  fArrow = NewArrowIconImage(styles ? styles->Shadow3D : 0xFF808080u, styles ? styles->ScaleX : 1.0);
}

void TButtonSubListItem::Cleanup() {
  fArrow.Reset();
  fCaption = nullptr;
  TFrameListItem::Cleanup();
}

void TButtonSubListItem::Paint(TDrawSurface* surface) {
  TFrameListItem::Paint(surface);
  if (!fArrow) return;
  const TPoint size = PictureSize(fArrow.Get());
  // The arrow is right-aligned one scaled margin from the edge and centred vertically.
  const int32_t x = Width() - ScaleX(kSubListArrowMargin) - size.X, y = (Height() - size.Y) / 2;
  surface->DrawImage(fArrow.Get(), {0, 0}, {Width(), Height()}, x, y);
}

void TButtonSubListItem::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  TFrameListItem::MouseEvent(mouse);
  if (!mouse || mouse->Kind != kxDrawFrameUtils::kMouseMove) return;
  // Every move restarts the hover timer, so the sub list opens only once the pointer has rested
  // for the delay.
  fHoverPending = true;
  fHoverStart = ClockMs();
  RequestFrameTick();
}

void TButtonSubListItem::MouseLeave() {
  // Leaving cancels a pending hover open.
  fHoverPending = false;
  TFrameListItem::MouseLeave();
}

void TButtonSubListItem::FrameTick() {
  TFrameListItem::FrameTick();
  if (!fHoverPending) return;
  // Keeps asking for ticks until the delay has passed.
  if (ClockMs() - fHoverStart < kButtonPresetDelayMs) {
    RequestFrameTick();
    return;
  }
  fHoverPending = false;
  Open();
}

void TButtonSubListItem::Click() {
  // A click opens the sub list at once and cancels the pending hover open.
  fHoverPending = false;
  TFrameListItem::Click();
  Open();
}

void TButtonSubListItem::Open() {
  // Reports the item's position in the list to the handler, if one is set.
  if (OnOpen) OnOpen(this, Index());
}

void TButtonSubListItem::Resized() {
  TFrameListItem::Resized();
  if (!fCaption) return;
  const int32_t w = fCaption->GetWidth(), h = fCaption->GetHeight();
  // Shifted left by the arrow's room: its margin, its box and the gap.
  const int32_t x =
      (Width() - w) / 2 - (ScaleX(kSubListArrowMargin) + ScaleX(kSubListArrowRoom) + ScaleX(kItemGap));
  // The caption is centred vertically.
  const int32_t y = (Height() - h) / 2;
  fCaption->SetBoundsRect(MakeRect(x, y, x + w, y + h));
}

int32_t TButtonSubListItem::GetHeightForWidth(int32_t width) {
  const TRect padding = GetPadding();
  // At least the scaled minimum height plus padding.
  return std::max(TFrameListItem::GetHeightForWidth(width), ScaleY(kSubListMinHeight) + padding.Top + padding.Bottom);
}

// ---- TButtonPresetManager ----

TButtonPresetManager::TButtonPresetManager(TFrameControl* anchor, TButtonGenerationDialog* dialog)
    : fAnchor(anchor), fDialog(dialog) {
  // Clicks on the anchor open the popup, and its cleanup drops the pointer.
  if (fAnchor) TFrameControl::GetEvents(fAnchor)->SubscribeTags(std::array<int32_t, 2>{kCtlClick, kCtlCleanup}, this);
}

void TButtonPresetManager::Cleanup() {
  if (fAnchor) TFrameControl::GetEvents(fAnchor)->UnsubscribeAll(this);
  fAnchor = nullptr;
  fDialog = nullptr;
  fSubPresets.Reset();
  if (fPopup) {
    // The close handler is cleared before the window is freed, so Closed does not run on a manager
    // being cleaned up.
    fPopup->OnClosed = {};
    fPopup->FreeWindow();
  }
  fPopup.Reset();
  fMainList = fSubList = nullptr;
  fSeparator = nullptr;
  TEventHandler::Cleanup();
}

UString TButtonPresetManager::Text(const UString& key, const UString& defaultText) const {
  return fDialog ? fDialog->GetText(key, defaultText) : defaultText;
}

TFrameListBox* TButtonPresetManager::AddListBox(const char16_t* name) {
  TFrameListBox* box = NewFrameListBox(fPopup->NewChildFrame(), NameBytes(name));
  if (!box) return nullptr;
  TRefObject::DropReference(box);
  // Colour 0 for the viewport and content; the box fills the popup and fits its width, with hover
  // tracking and one selection.
  box->Viewport()->SetColor(0);
  box->Content()->SetColor(0);
  box->Fill = true;
  box->FitWidth = true;
  if (TFrameList* list = box->List()) {
    list->AlwaysActive = true;
    list->HoverTracking = true;
    list->SelectFollowsFocus = true;
    list->MultiSelect = false;
  }
  return box;
}

void TButtonPresetManager::BuildPopup() {
  // Built once, on the first ShowPopup, and reused afterwards.
  fPopup = TPopupForm::CreatePopup(pdm_Default);
  if (!fPopup) return;
  fPopup->OnClosed = TPopupFormClosedProc::Bind<&TButtonPresetManager::Closed>(this);
  fMainList = AddListBox(u"PresetList");
  fSubList = AddListBox(u"PresetSubList");
  fSeparator = AddPanel(fPopup.Get(), u"PresetSeparator");
  if (TControlStyles* styles = fPopup->GetStyles()) fSeparator->SetColor(styles->DarkContrastColor);
  // Mouse moves and leaves over the sub list and the popup drive the delayed hiding of the sub
  // list.
  static constexpr int32_t kMouseEvents[] = {kCtlMouseEvent, kCtlMouseLeave};
  if (fSubList) {
    TFrameControl::GetEvents(fSubList)->Subscribe(kCtlFrameTick, this);
    TFrameControl::GetEvents(fSubList->Content())->SubscribeTags(kMouseEvents, this);
  }
  TFrameControl::GetEvents(fPopup.Get())->SubscribeTags(kMouseEvents, this);
}

void TButtonPresetManager::ShowPopup() {
  if (!fAnchor || !fDialog) return;
  // The click that closed the popup does not open it again.
  if (fHasClosed && ClockMs() - fClosedAt < kButtonPresetDelayMs) return;
  if (!fPopup) BuildPopup();
  if (!fPopup || !fMainList || !fSubList) return;
  // Both lists are emptied and the sub list hidden on every show, so they reflect the preset lists
  // as they are now.
  fMainList->List()->Clear();
  fSubList->List()->Clear();
  fSubList->SetVisible(false);
  fLeavePending = false;
  FillMainList();
  LayoutPopup();
  fPopup->PopupAtControl(fAnchor, false, false);
}

void TButtonPresetManager::FillMainList() {
  TFrameList* list = fMainList->List();
  for (int32_t i = 0; i < fDialog->PresetListCount(); ++i) {
    TButtonPresetList* presets = fDialog->PresetList(i);
    // Built-in presets appear one by one; a non-empty user list appears as one entry that opens a
    // sub list.
    if (presets->BuiltIn()) {
      for (int32_t s = 0; s < presets->Count(); ++s) {
        // Items are appended, so built-in presets keep their file order.
        auto* item = new TButtonListItem(list, list->Count(), true);
        // The list holds the item.
        TRefObject::DropReference(item);
        item->SetStyle(presets->Items(s));
        WatchItem(item);
      }
    } else if (presets->Count() > 0) {
      // The entry is inserted at index 0, above the built-in presets.
      auto* entry = new TButtonSubListItem(list, 0, Text(u"SubListCaption", u"Saved presets?"));
      TRefObject::DropReference(entry);
      entry->OnOpen = TSubListOpenProc::Bind<&TButtonPresetManager::SubListOpen>(this);
      // A move over the entry keeps the sub list it opens.
      TFrameControl::GetEvents(entry)->Subscribe(kCtlMouseEvent, this);
    }
  }
}

void TButtonPresetManager::WatchItem(TButtonListItem* item) {
  TEventsWithTags* events = TFrameControl::GetEvents(item);
  // Every item applies its style on click; user items also report deletes and mouse moves and
  // leaves for the sub list's timer.
  events->Subscribe(kCtlClick, this);
  if (item->BuiltIn()) return;
  static constexpr int32_t kUserEvents[] = {kButtonPresetDeleteEvent, kCtlMouseEvent, kCtlMouseLeave};
  events->SubscribeTags(kUserEvents, this);
  if (item->DeleteButton()) TFrameControl::GetEvents(item->DeleteButton())->Subscribe(kCtlMouseEvent, this);
}

void TButtonPresetManager::SubListOpen(TButtonSubListItem* item, int32_t) {
  // Entries stand at the top in the order of the user lists.
  OpenSubList(item ? item->Index() : 0);
}

void TButtonPresetManager::OpenSubList(int32_t userListIndex) {
  if (!fDialog || !fSubList) return;
  TButtonPresetList* target = nullptr;
  // The user lists are counted in load order, skipping built-in lists, until the requested one is
  // reached.
  for (int32_t i = 0, user = 0; i < fDialog->PresetListCount() && !target; ++i) {
    TButtonPresetList* presets = fDialog->PresetList(i);
    if (presets->BuiltIn()) continue;
    if (user++ == userListIndex) target = presets;
  }
  TFrameList* list = fSubList->List();
  list->Clear();
  // No such list hides the sub list.
  if (!target) {
    fSubList->SetVisible(false);
  } else {
    // Shown first, so that the items measure themselves where they stand.
    fSubList->SetVisible(true);
    // Each item is built from the target list's preset at the same index.
    for (int32_t s = 0; s < target->Count(); ++s) {
      auto* item = new TButtonListItem(list, list->Count(), false);
      TRefObject::DropReference(item);
      item->SetStyle(target->Items(s));
      WatchItem(item);
    }
    // Leaving the list starts the delayed hiding.
    TFrameControl::GetEvents(list)->Subscribe(kCtlMouseLeave, this);
    // Remembers the list shown, which SavePreset and DeletePreset then work on.
    fSubPresets = TRef<TButtonPresetList>::Share(target);
  }
  LayoutPopup();
}

void TButtonPresetManager::LayoutPopup() {
  if (!fPopup || !fMainList || !fSubList || !fAnchor) return;
  // Both lists are as wide as the anchor and as tall as the main list needs, at least 1.
  const int32_t w = fAnchor->Width();
  const int32_t h = fMainList->List() ? std::max(fMainList->List()->GetHeightForWidth(w), 1) : 1;
  fMainList->SetBoundsRect(MakeRect(0, 0, w, h));
  fSubList->SetBoundsRect(MakeRect(w, 0, 2 * w, h));
  fSeparator->SetBoundsRect(MakeRect(w, 0, w + 1, h));
  // The window doubles in width only while the sub list is shown.
  if (TFormServices* window = fPopup->Window()) window->SetClientSize(fSubList->IsVisible() ? 2 * w : w, h);
}

void TButtonPresetManager::Closed(TPopupForm*, int32_t) {
  // Recorded so that ShowPopup can ignore the click that closed the popup.
  fClosedAt = ClockMs();
  fHasClosed = true;
}

void TButtonPresetManager::StartLeave() {
  fLeavePending = true;
  fLeaveStart = ClockMs();
  // The sub list's frame ticks drive SubListTick.
  if (fSubList) fSubList->RequestFrameTick();
}

void TButtonPresetManager::SubListTick() {
  if (!fLeavePending || !fSubList) return;
  // A later mouse move that clears fLeavePending stops the hiding before the delay ends.
  if (ClockMs() - fLeaveStart <= kButtonPresetDelayMs) {
    fSubList->RequestFrameTick();
    return;
  }
  fSubList->SetVisible(false);
  fLeavePending = false;
  LayoutPopup();
}

void TButtonPresetManager::ApplyPreset(TButtonListItem* item) {
  if (!item || !fDialog) return;
  // The preset's text is loaded into the dialog, and the dialog form is repainted before the popup
  // closes.
  fDialog->SetStyleText(ButtonStyleText(item->Style()));
  if (TServiceForm* form = ServicesForm(fDialog->Window())) form->Paint();
  if (fPopup) fPopup->Close();
}

void TButtonPresetManager::SavePreset() {
  if (!fDialog) return;
  // Saves into the user list shown in the sub list, or else into the first user list.
  TButtonPresetList* target = fSubPresets ? fSubPresets.Get() : fDialog->FirstUserList();
  if (!target || target->BuiltIn()) return;
  TInputBoxWindow box = NewInputBox(Text(u"BTNList_PresetName_Header", u"Save preset?"),
                                    Text(u"BTNList_PresetName_Caption", u"Preset name?"));
  if (!box.Window || !box.Box) return;
  TFormServices* window = fDialog->Window();
  const UString proposed = Text(u"BTNSettings_NewPresetName", u"My button?");
  UString name = proposed;
  // Numbers are appended until the name is free: if the name and name + "1" exist, name + "2" is
  // proposed.
  for (int32_t n = 1; target->IndexOfName(name) >= 0; ++n) name = proposed + IntegerToText(n);
  const bool confirmed = box.Box->Execute(window, name, true);
  box.Box.Reset();
  box.Window.Reset();
  if (!confirmed) return;
  const int32_t existing = target->IndexOfName(name);
  // A new name is written into the style so that the saved text carries it, then appended and the
  // list file saved.
  if (existing < 0) {
    fDialog->SetName(name);
    target->AddFromText(fDialog->GetStyleText());
    fDialog->SavePresetList(target);
    return;
  }
  const std::vector<UString> buttons{Text(u"BtnReplace", u"?Replace"), Text(u"BtnCancel_nohotkey", u"?Cancel")};
  const UString question =
      kxTemplateIniUtils::ReplaceDoubleHash(Text(u"MSG_ButtonPreset_Replace", u"?Preset '##' already exists. What do you want to do?"), name);
  // Only button 0, Replace, goes on; Cancel or closing the box keeps the existing preset.
  if (ShowMessageBox(window, question, name, buttons, 0, MessageBoxIcon(si_Question), 1) != 0) return;
  fDialog->SetName(name);
  // The slot now shares the current style as a JSON object.
  target->Replace(existing, fDialog->GetStyleJSON().Get());
  fDialog->SavePresetList(target);
}

void TButtonPresetManager::DeletePreset(TButtonListItem* item) {
  if (!item || !fDialog) return;
  const std::vector<UString> buttons{Text(u"BtnOK", u"Ok?"), Text(u"BtnCancel", u"Cancel?")};
  // Only button 0, OK, confirms the deletion.
  if (ShowMessageBox(fDialog->Window(), Text(u"MSG_ButtonPreset_Delete", u"?Do you really want to delete the preset?"),
                     Text(u"MSG_ButtonPreset_DeleteCaption", u"Delete preset?"), buttons, 0,
                     MessageBoxIcon(si_Question), 1) != 0)
    return;
  // Only the list shown in the sub list is searched, by identity; the file is saved only when the
  // style was found.
  if (fSubPresets && fSubPresets->Remove(item->Style())) fDialog->SavePresetList(fSubPresets.Get());
}

void TButtonPresetManager::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TEventHandler::HandleEvent(sender, eventId, data);
  // Anchor events are handled here and not passed to the item handling below.
  if (fAnchor && sender == fAnchor) {
    if (eventId == kCtlClick) ShowPopup();
    else if (eventId == kCtlCleanup) fAnchor = nullptr;
    return;
  }
  // Only preset items apply or delete styles; other senders are ignored in those cases.
  auto* item = dynamic_cast<TButtonListItem*>(sender);
  switch (eventId) {
    case kCtlClick:
      if (item) ApplyPreset(item);
      break;
    case kButtonPresetDeleteEvent:
      if (item) DeletePreset(item);
      break;
    case kCtlFrameTick:
      if (sender == fSubList) SubListTick();
      break;
    case kCtlMouseLeave:
      StartLeave();
      break;
    case kCtlMouseEvent: {
      auto* mouse = dynamic_cast<kxDrawFrameUtils::TMouseData*>(data);
      if (!mouse || mouse->Kind != kxDrawFrameUtils::kMouseMove || !fSubList) break;
      // A move inside the sub list, or over an entry that opens it, keeps it.
      auto* control = dynamic_cast<TFrameControl*>(sender);
      // The position is moved from the sender's coordinates to the form and then to the sub
      // list's; a sender that is not a control counts as position zero.
      const TPoint at = control ? TFrameControl::LocalToForm(control, mouse->Pos.X, mouse->Pos.Y) : kZeroPoint;
      const TPoint local = fSubList->FormToLocalPoint(at);
      const bool inside = fSubList->IsVisible() && local.X >= 0 && local.Y >= 0 && local.X < fSubList->Width() &&
                          local.Y < fSubList->Height();
      // A move inside the visible sub list, or over an entry that opens it, cancels its pending
      // hiding.
      if (inside || dynamic_cast<TButtonSubListItem*>(sender)) fLeavePending = false;
      break;
    }
    default:
      break;
  }
}

}  // namespace tamrel
