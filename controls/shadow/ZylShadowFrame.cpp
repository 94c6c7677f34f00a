#include "controls/shadow/ZylShadowFrame.h"

#include <algorithm>
#include <cmath>

#include "controls/dialogs/kxFrameInputBox.h"
#include "controls/dialogs/kxFrameMessageBox.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "core/text/kxStringUtils.h"
#include "formats/options/OptionsList.h"
#include "imaging/effects/CurvesUnit.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/icons/kxIconUtils.h"
#include "imaging/images/SysImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "imaging/pixels/kxColorTypes.h"
#include "project/program/ProgramTypes.h"
#include "project/source/kxNaturalCompare.h"
#include "ui/menus/kxMenuServices.h"

namespace tamrel {
namespace {

constexpr char16_t kColorKey[] = u"ShdColorA";
constexpr char16_t kDistanceKey[] = u"Distance";
constexpr char16_t kThreeDKey[] = u"3DShadow";
constexpr double kDefaultOpacity = 59.0;
// The dialog shows ten times the stored distance; 15 is its editor default.
constexpr double kDefaultShownDistance = 15.0;
constexpr double kDefaultAngle = 45.0;
constexpr double kDefaultSize = 16.0;
constexpr TColor kDefaultShadowColor = 0;

TByteString FloatBytes(double value) { return TByteString::FromFloat(10, value); }

UString IndexText(int32_t index) { return TByteString::FromInt(index).ToText(); }

uint8_t OpacityToAlpha(double opacity) {
  return static_cast<uint8_t>(std::clamp(std::nearbyint(opacity * 2.55), 0.0, 255.0));
}

// The first button answers yes; everything else, closing included, is no.
bool AskYesNo(TFormServices* owner, const UString& text) {
  const std::vector<UString> buttons{TranslateWithMarker(u"Common", u"BtnOK"),
                                     TranslateWithMarker(u"Common", u"BtnCancel")};
  return ShowMessageBox(owner, text, TranslateWithMarker(u"Messages", u"Caption_Confirm"), buttons, 0,
                        MessageBoxIcon(si_Question), 1) == 0;
}

}  // namespace

UString ShadowKeyPrefix(int32_t kind) {
  switch (kind) {
    case sdkGlobal: return u"opt_global_Shadow";
    case sdkComment: return u"Comment_Shadow";
    default: return u"Shadow";
  }
}

// --- TShadowSerializer ---

TShadowSerializer::TShadowSerializer(UString prefix) : fPrefix(std::move(prefix)) {}

void TShadowSerializer::AddList(TIniList* list) {
  if (list) fLists.push_back(list);
}

UString TShadowSerializer::StoredKey(const UString& key) const { return key == kThreeDKey ? key : fPrefix + key; }

void TShadowSerializer::SaveColors() {
  fSavedColors.clear();
  for (TIniList* list : fLists)
    fSavedColors.push_back(IniGetRawValue(IniFindItem(list, fPrefix + u"Color")));
}

void TShadowSerializer::RestoreColors() {
  const std::size_t count = std::min(fLists.size(), fSavedColors.size());
  for (std::size_t i = 0; i < count; ++i)
    if (TIniItem* item = IniFindOrAddItemBytes(fLists[i], TByteString::FromText(fPrefix + u"Color")))
      item->SetValue(fSavedColors[i]);
}

void TShadowSerializer::SaveProp(IOptionsProp* prop) {
  const UString path = prop->GetNameText();
  if (path.empty()) return;
  const UString value = prop->GetValue();
  // Empty is what a mixed editor shows; "2" is a check box's third state.
  if (value.empty()) return;
  if (value == u"2" && path.find(kThreeDKey) != UString::npos) return;
  WriteString(path, value);
}

void TShadowSerializer::LoadProp(IOptionsProp* prop) {
  const UString path = prop->GetNameText();
  if (path.empty()) return;
  const TByteString value = ReadValue(path);
  if (value != kMixedMarker)
    prop->SetValue(value.ToText());
  else
    prop->SetValue(path.find(kThreeDKey) != UString::npos ? u"2" : u"");
}

TByteString TShadowSerializer::ReadFromList(TIniList* list, const UString& key) const {
  if (key == kColorKey) {
    const TColor color = StrToColor(IniGetRawValue(IniFindItem(list, fPrefix + u"Color")), kDefaultShadowColor);
    const double opacity =
        IniGetRawValue(IniFindItem(list, fPrefix + u"Opacity")).ToFloatDef(kDefaultOpacity);
    return TByteString::FromText(ColorToStr(SetColorAlpha(color, OpacityToAlpha(opacity)), cfHex, true));
  }
  return IniGetRawValue(IniFindItem(list, StoredKey(key)));
}

TByteString TShadowSerializer::ReadRaw(const TByteString& section, const TByteString& key) {
  if (!section.IsEmpty() || fLists.empty()) return TByteString();
  const UString name = key.ToText();
  const TByteString first = ReadFromList(fLists.front(), name);
  for (std::size_t i = 1; i < fLists.size(); ++i)
    if (ReadFromList(fLists[i], name) != first) return kMixedMarker;
  if (name != kDistanceKey) return first;
  double stored = 0.0;
  if (TryTextToFloat(first.ToText(), stored) != 0 || first.IsEmpty()) return FloatBytes(kDefaultShownDistance);
  return FloatBytes(stored * 10.0);
}

void TShadowSerializer::WriteToList(TIniList* list, const UString& key, const TByteString& value) const {
  auto put = [list](const UString& name, const TByteString& bytes) {
    if (TIniItem* item = IniFindOrAddItemBytes(list, TByteString::FromText(name))) item->SetValue(bytes);
  };
  if (key == kColorKey) {
    const TColor color = StrToColor(value, kDefaultShadowColor);
    put(fPrefix + u"Color", TByteString::FromText(ColorToStr(color, cfByteList, false)));
    put(fPrefix + u"Opacity", FloatBytes(ColorAlpha(color) / 2.55));
    put(fPrefix + key, value);
  } else if (key == kDistanceKey) {
    double shown = 0.0;
    if (value.IsEmpty() || TryTextToFloat(value.ToText(), shown) != 0) shown = kDefaultShownDistance;
    put(StoredKey(key), FloatBytes(shown / 10.0));
  } else {
    put(StoredKey(key), value);
  }
}

void TShadowSerializer::WriteRaw(const TByteString& section, const TByteString& key, const TByteString& value) {
  if (!section.IsEmpty()) return;
  const UString name = key.ToText();
  for (TIniList* list : fLists) WriteToList(list, name, value);
}

void TShadowSerializer::Cleanup() {
  fLists.clear();
  fSavedColors.clear();
  TOptionsStore::Cleanup();
}

// --- dialog values ---

namespace {

constexpr TColor kOpaqueBlack = 0xFF000000u;

double NumberOr(const UString& text, double fallback) {
  double value = 0.0;
  return TextToFloatAnySep(text, value) ? value : fallback;
}

int32_t SpreadIndexOf(const UString& caption, std::span<const UString> spreadNames) {
  const auto found = std::find(spreadNames.begin(), spreadNames.end(), caption);
  return found == spreadNames.end() ? -1 : static_cast<int32_t>(found - spreadNames.begin());
}

}  // namespace

TShadowDialogParams ShadowParamsFromTexts(const TShadowTexts& texts, std::span<const UString> spreadNames) {
  TShadowDialogParams params;
  params.Angle = NumberOr(texts.Angle, kDefaultAngle);
  params.Distance = NumberOr(texts.Distance, kDefaultShownDistance);
  params.Size = NumberOr(texts.Size, kDefaultSize);
  params.Opacity = NumberOr(texts.Opacity, kDefaultOpacity);
  params.SpreadIndex = SpreadIndexOf(texts.Spread, spreadNames);
  const TColor color = StrToColor(TByteString::FromText(texts.Color), kOpaqueBlack);
  params.Red = ColorRed(color);
  params.Green = ColorGreen(color);
  params.Blue = ColorBlue(color);
  params.ThreeD = texts.ThreeDState == 1 ? 1 : 0;
  return params;
}

void StoreShadowTexts(const TShadowTexts& texts, std::span<const UString> spreadNames, TDropShadowWrapper* shadow) {
  const TShadowDialogParams params = ShadowParamsFromTexts(texts, spreadNames);
  const TColor color = StrToColor(TByteString::FromText(texts.Color), kOpaqueBlack);
  shadow->Color = SetColorAlpha(color, OpacityToAlpha(params.Opacity));
  shadow->Angle = params.Angle;
  shadow->Distance = params.Distance;
  shadow->DropShadow()->Curves()->SetPreset(params.SpreadIndex);
  shadow->DropShadow()->SetRadius(params.Size);
}

TShadowTexts ShadowTextsOf(const TDropShadowWrapper* shadow, std::span<const UString> spreadNames) {
  TShadowTexts texts;
  const int32_t spread = shadow->DropShadow()->Curves()->PresetIndex();
  if (spread >= 0 && spread < static_cast<int32_t>(spreadNames.size()))
    texts.Spread = spreadNames[static_cast<std::size_t>(spread)];
  texts.Color = ColorToStr(shadow->Color, cfByteList, false);
  texts.Opacity = FloatToTextSep(1, 0, ColorAlpha(shadow->Color) * 100.0 / 255.0);
  texts.Angle = FloatToTextSep(1, 0, shadow->Angle);
  texts.Distance = FloatToTextSep(1, 0, shadow->Distance);
  texts.Size = FloatToTextSep(2, 0, shadow->DropShadow()->GetRadius());
  return texts;
}

// --- spread previews ---

namespace {

constexpr int32_t kPreviewSize = 32;
constexpr TColor kPreviewWhite = 0xFFFFFFFFu;

// White inside a one-pixel frame that stays as the zero-filled black.
TRef<TDirectBitmap> NewPreviewField() {
  auto bitmap = MakeRef<TDirectBitmap>(kPreviewSize, kPreviewSize, FormatR8G8B8);
  bitmap->FillRect({1, 1, kPreviewSize - 1, kPreviewSize - 1}, kPreviewWhite);
  return bitmap;
}

}  // namespace

TRef<TImage> NewSpreadCurvePreview(const TCurvesData& curves) {
  auto bitmap = NewPreviewField();
  // Rows 2..29 sample the curve's input range; each bar is drawn lying and
  // the picture transposed after, so the bars stand upright.
  for (int32_t row = 2; row <= 29; ++row) {
    const int32_t x = std::clamp(2427 * (row - 2) / 256, 0, 255);
    const int32_t y = curves.GetValue(x);
    TFColor* pixels = bitmap->Row24(row);
    for (int32_t column = 28 - (y * 27) / 256; column <= 29; ++column) pixels[column] = {128, 128, 128};
  }
  for (int32_t y = 0; y < kPreviewSize; ++y)
    for (int32_t x = y + 1; x < kPreviewSize; ++x) std::swap(bitmap->Row24(y)[x], bitmap->Row24(x)[y]);
  return ImageFromBitmap(bitmap.Detach(), true, u"spread preview");
}

TRef<TImage> NewSpreadPreviewPlaceholder() {
  auto bitmap = NewPreviewField();
  return ImageFromBitmap(bitmap.Detach(), true, u"spread preview");
}

// --- presets ---

UString ShadowPresetsPath() {
  const UString& settings = ShadowSettingsFile();
  return settings.empty() ? UString(u"ovr_shadows.ini") : settings;
}

TDSPreset::TDSPreset() : fShadow(MakeRef<TDropShadowWrapper>()) {}

bool TDSPreset::LoadFrom(TIniFile* document, int32_t index) {
  const UString section = IndexText(index);
  if (!IniFindSection(document, section)) return false;
  Name = IniReadSectionString(document, section, u"Name", UString());
  fShadow->Color = static_cast<TColor>(IniReadSectionInteger(document, section, u"Color", 0));
  fShadow->Angle = IniReadSectionFloat(document, section, u"Angle", kDefaultAngle);
  fShadow->Distance = IniReadSectionFloat(document, section, u"Distance", kDefaultShownDistance);
  fShadow->DropShadow()->SetRadius(IniReadSectionFloat(document, section, u"Size", kDefaultSize));
  return fShadow->DropShadow()->Curves()->ReadFromIni(document, section);
}

void TDSPreset::SaveTo(TIniFile* document, int32_t index) const {
  const UString section = IndexText(index);
  if (!IniFindSection(document, section)) IniAddSection(document, section);
  IniWriteSectionString(document, section, u"Name", Name);
  IniWriteSectionInteger(document, section, u"Color", static_cast<int32_t>(fShadow->Color));
  IniWriteSectionFloat(document, section, u"Angle", fShadow->Angle);
  IniWriteSectionFloat(document, section, u"Distance", fShadow->Distance);
  IniWriteSectionFloat(document, section, u"Size", fShadow->DropShadow()->GetRadius());
  fShadow->DropShadow()->Curves()->WriteToIni(document, section);
}

void TDSPreset::Cleanup() {
  fShadow.Reset();
  TRefObject::Cleanup();
}

TDSPresetList::TDSPresetList(TFormServices* owner, TDSPresetProc store, TDSPresetProc apply, UString fileName)
    : fFileName(fileName.empty() ? ShadowPresetsPath() : std::move(fileName)),
      fOwner(owner),
      fMenu(MakeRef<TMenuDesc>()),
      fStore(store),
      fApply(apply) {
  LoadPresets();
  BuildMenu();
}

void TDSPresetList::LoadPresets() {
  fPresets.clear();
  fCurrent = nullptr;
  auto document = MakeRef<TIniFile>();
  if (!IniLoadFromFile(document.Get(), fFileName)) return;
  const int32_t count = IniReadSectionInteger(document.Get(), u"General", u"Count", 0);
  fItemsCount = IniReadSectionInteger(document.Get(), u"General", u"ItemsCount", kDefaultItemsCount);
  // An unreadable preset is skipped rather than ending the load: the file is
  // rewritten on close, and stopping here would delete every later preset.
  for (int32_t i = 0; i < count; ++i) {
    auto preset = MakeRef<TDSPreset>();
    if (preset->LoadFrom(document.Get(), i)) fPresets.push_back(std::move(preset));
  }
}

bool TDSPresetList::SavePresets() const {
  auto document = MakeRef<TIniFile>();
  IniWriteSectionInteger(document.Get(), u"General", u"Count", Count());
  IniWriteSectionInteger(document.Get(), u"General", u"ItemsCount", fItemsCount);
  for (int32_t i = 0; i < Count(); ++i) At(i)->SaveTo(document.Get(), i);
  return IniSaveToFile(document.Get(), fFileName);
}

void TDSPresetList::BuildMenu() {
  fMenu->Clear();
  fMenu->AddItem(TranslateWithMarker(u"DropShadowPreset", u"0"), UString(u"save"));
  if (!fPresets.empty()) fMenu->AddItem(TranslateWithMarker(u"DropShadowPreset", u"6"), UString(u"delete"));
  fMenu->AddSeparator();
  std::sort(fPresets.begin(), fPresets.end(), [](const TRef<TDSPreset>& a, const TRef<TDSPreset>& b) {
    return CompareTextWithNumbers(a->Name, b->Name) < 0;
  });
  fDeleteMenu.Reset();
  if (fPresets.empty()) return;
  // Delete entries are named by index, so names holding ',' or '|' are safe.
  auto deleteMenu = MakeRef<TMenuDesc>();
  const int32_t shown = std::min(Count(), fItemsCount);
  for (int32_t i = 0; i < shown; ++i) {
    fMenu->AddItem(At(i)->Name, UString());
    deleteMenu->AddItem(At(i)->Name, IndexText(i));
  }
  fDeleteMenu = deleteMenu;
  fMenu->SetSubMenuByName(u"delete", deleteMenu);
}

void TDSPresetList::OnPresetMenu(int32_t itemIndex) {
  if (itemIndex == 0) {
    SavePreset();
    return;
  }
  const int32_t preset = itemIndex - kFirstPresetItem;
  if (preset < 0 || preset >= Count()) return;
  fCurrent = At(preset);
  if (fApply) fApply(fCurrent->Shadow());
}

bool TDSPresetList::Confirm(const UString& textKey) const {
  return AskYesNo(fOwner, TranslateWithMarker(u"DropShadowPreset", textKey));
}

void TDSPresetList::SavePreset() {
  UString name = fCurrent ? fCurrent->Name : u"Preset " + IndexText(Count() + 1);
  if (!InputBox(fOwner, name, TranslateWithMarker(u"DropShadowPreset", u"3"),
                TranslateWithMarker(u"DropShadowPreset", u"2")) ||
      name.empty())
    return;
  if (fCurrent && name == fCurrent->Name) {
    if (!Confirm(u"AskReplace")) return;
    std::erase_if(fPresets, [this](const TRef<TDSPreset>& p) { return p.Get() == fCurrent; });
    fCurrent = nullptr;
  }
  auto preset = MakeRef<TDSPreset>();
  preset->Name = name;
  if (fStore) fStore(preset->Shadow());
  fCurrent = preset.Get();
  fPresets.push_back(std::move(preset));
  BuildMenu();
}

void TDSPresetList::DeletePreset(int32_t index) {
  if (index < 0 || index >= Count() || !Confirm(u"AskDelete")) return;
  if (fCurrent == At(index)) fCurrent = nullptr;
  fPresets.erase(fPresets.begin() + index);
  BuildMenu();
}

void TDSPresetList::Cleanup() {
  if (fMenu) SavePresets();
  fCurrent = nullptr;
  fPresets.clear();
  fDeleteMenu.Reset();
  fMenu.Reset();
  TRefObject::Cleanup();
}

}  // namespace tamrel
