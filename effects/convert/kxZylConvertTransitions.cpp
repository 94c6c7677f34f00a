/*
 * Converts the old transition settings into a new effect library and per-slide effect objects over
 * several passes. ConvertProjectTransitions builds [main]'s library object "TheEffect" with one
 * key per table transition from the opt_fx_ keys. ConvertSlideTransition gives each slide its own
 * effect object from its Effect_ keys; both passes turn option variants into flag strings through
 * FlagText and a selection callback. ImportCustomTransitions then loads each custom effect file
 * into an "effect_" + GUID section, or renames the document's own slide when the document is
 * itself an effect. MakeTransitionObjects finally expands the library keys into named objects and
 * splits each slide's "EffectParams" into named fields. The Transitions() table ties old class
 * numbers, option numbers, keys and new field names together for every pass.
 */
#include "effects/convert/kxZylConvertTransitions.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <string_view>
#include <vector>

#include "core/files/kpFileUtils.h"
#include "core/text/kxByteStringLists.h"
#include "core/text/kxCaseFolding.h"
#include "core/text/kxStringUtils.h"
#include "core/text/kxUTF8.h"
#include "effects/convert/ZylProjectConverter1.h"
#include "effects/convert/kxZylConvertObjects.h"
#include "effects/convert/kxZylConvertUtils.h"
#include "effects/convert/kxZylObjectLayout.h"
#include "formats/objtext/kxIni.h"
#include "formats/services/ProjectServices.h"
#include "project/layout/kxZylProjectLayout.h"
#include "project/undo/kxZylFunctions.h"
#include "text/params/kxIniTextValues.h"

namespace tamrel {
namespace {

// Name of both the project's library object and each slide's effect object.
constexpr char16_t kLibraryName[] = u"TheEffect";

// One parameter beside the flags: its slide key, its [main] key, and for a
// scaled number the factor (0: copied as text) and its default.
struct TParam {
  const char16_t* SlideKey;
  const char16_t* MainKey;
  // With a scale, e.g. 0.01 for the broom offset, an empty value falls back to the default 20 and
  // is written as 0.2.
  double Scale = 0;
  double Default = 0;
};

// A transition of the table. Flags: one flag text per entry; positions are
// separated by '|', each lists the "option:variants" that select it.
struct TTransition {
  const char16_t* Name;
  // Old "Effect_Class" numbers; the option number for a class is class + 1.
  int32_t Classes[3];  // slide classes (-2 ends the list)
  const char16_t* Flags[2];
  std::vector<TParam> Params;
  // Step 25: the key naming the switch, the fields, group, index, smoothing.
  const char16_t* SwitchKey;
  // Named by position: the flag texts first, then Params, in the order ParameterText writes them,
  // so curling's 2 flags and 6 params fill its 8 fields.
  std::vector<const char16_t*> Fields;
  const char16_t* Group;
  const char16_t* StdIdx;
  bool Smoothline;
};

// Hourhand's only parameter.
const TParam kBroomOffset{u"EffectBroomOffset", u"opt_fx_broomoffset", 0.01, 20};

// In the order the library gets its keys.
const std::vector<TTransition>& Transitions() {
  // Each transition's Fields count equals its flag texts plus Params, except dissolve and mosaic,
  // whose library text is built by hand in ConvertProjectTransitions.
  static const std::vector<TTransition> table = {
      {u"curling",
       {14, 15, -2},
       {u"15:1234 16:1234|15:5678 16:5678",
        u"16:15|15:26|16:26|15:15|15:37|16:48|15:48|16:37"},
       {{u"EffectRollVariants", u"opt_fx_rollvariants"},
        {u"EffectRollDiameter", u"opt_fx_rolldiameter", 0.001, 0},
        {u"EffectRollUseBackColor", u"opt_fx_rollusebackcolor"},
        {u"EffectRollBackColor", u"opt_fx_rollbackcolor"},
        {u"EffectRoll3D", u"opt_fx_roll3d"},
        {u"EffectRollCurving", u"opt_fx_rollcurving"}},
       u"action,direction",
       {u"action", u"direction", u"pipe", u"radius", u"usecolor", u"color", u"usevolume", u"3dvolume"},
       u"GroupStandart", u"11", false},
      {u"dissolve", {2, -2, -2}, {}, {}, u"checked", {u"checked"}, u"GroupBasic", u"2", false},
      {u"hourhand",
       {3, 11, -2},
       {u"12:12345678 4:1|12:abcdefgh 4:2", u"12:8h|12:1a|12:5e|12:4d|4:12|12:2b|12:7g|12:3c|12:6f"},
       {kBroomOffset},
       u"action,direction",
       {u"action", u"direction", u"offset"},
       u"GroupStandart", u"4", true},
      {u"shapes",
       {4, 5, 6},
       {u"5:1 6:1 7:1|5:2 6:2 7:2", u"5:12|6:12|7:12"},
       {{u"EffectCenterX", u"opt_fx_center_x"}, {u"EffectCenterY", u"opt_fx_center_y"}},
       u"action,direction",
       {u"action", u"direction", u"centerx", u"centery"},
       u"GroupStandart", u"5", true},
      {u"gates", {7, 8, -2}, {u"8:1|8:3|9:1|9:3|8:2|8:4|9:2|9:4"}, {}, u"direction", {u"direction"}, u"GroupStandart",
       u"6", true},
      {u"page", {9, 10, -2}, {u"11:2|10:4|11:3|10:2|10:1|11:4|10:3|11:1"}, {}, u"direction", {u"direction"},
       u"GroupStandart", u"7", true},
      {u"mosaic", {1, -2, -2}, {}, {}, u"checked", {u"checked", u"cols", u"rows", u"appearence"}, u"GroupStandart",
       u"8", false},
      {u"push", {12, -2, -2}, {u"13:4|13:2|13:1|13:3"}, {}, u"direction", {u"direction"}, u"GroupStandart", u"9",
       false},
      {u"slide", {13, -2, -2}, {u"14:4|14:2|14:1|14:3"}, {}, u"direction", {u"direction"}, u"GroupStandart", u"10",
       false},
      {u"flip",
       {16, -2, -2},
       {u"17:4|17:2|17:1|17:3"},
       {{u"EffectFlipCurving", u"opt_fx_flipcurving"},
        {u"EffectFlipCenter", u"opt_fx_flipcenter"},
        {u"EffectFlipSmooth", u"opt_fx_flipsmooth"}},
       u"direction",
       {u"direction", u"3dvolume", u"spin_center", u"nonlinear_speed"},
       u"Group3D", u"12", false},
      {u"swap",
       {17, -2, -2},
       {u"18:4|18:2|18:1|18:3"},
       {{u"EffectSwapDepth", u"opt_fx_swapdepth"},
        {u"EffectSwapWidth", u"opt_fx_swapwidth"},
        {u"EffectSwapMaxAngle", u"opt_fx_swapmaxangle"}},
       u"direction",
       {u"direction", u"depth", u"distance", u"angle"},
       u"Group3D", u"13", false},
  };
  return table;
}

// Kept outside the table and added after mosaic's switch, on slides and in the library alike.
const TParam kMosaicParams[] = {{u"EffectMosaicDX", u"opt_fx_mosaic_dx"},
                                {u"EffectMosaicDY", u"opt_fx_mosaic_dy"},
                                {u"EffectMosaicSC", u"opt_fx_mosaic_sc"}};

// The old slide keys of a transition, deleted after step 22 ("Effect_Class"
// and "Effect_Type" last; the mosaic keys only for class 1).
constexpr const char16_t* kOldSlideKeys[] = {
    u"EffectUseSmoothline", u"EffectSmoothline",   u"EffectTime",         u"EffectBroomOffset",
    u"EffectCenterX",       u"EffectCenterY",      u"EffectFlipCurving",  u"EffectFlipCenter",
    u"EffectFlipSmooth",    u"EffectSwapDepth",    u"EffectSwapWidth",    u"EffectSwapMaxAngle",
    u"EffectRollVariants",  u"EffectRollDiameter", u"EffectRollUseBackColor", u"EffectRollBackColor",
    u"EffectRoll3D",        u"EffectRollCurving",  u"CoverMode",          u"TransparentBg",
    u"CustomEffBg"};

// Which variants are selected: variant (a one-character text) of the option
// "opt_fx_eff" + option.
using TSelected = bool (*)(const void* context, int32_t option, char16_t variant);

// Walks the positions with one extra '|' at the end so the last position closes too. Each '|' adds
// '1' when any listed option:variants pair was selected, else '0'. So "13:4|13:2" with option 13
// variant 2 selected gives "01".
UString FlagText(std::u16string_view positions, TSelected selected, const void* context) {
  UString flags;
  bool on = false;
  int32_t option = 0;
  bool readingOption = true;
  for (std::size_t i = 0; i <= positions.size(); ++i) {
    const char16_t c = i < positions.size() ? positions[i] : u'|';
    if (c == u'|') {
      flags += on ? u'1' : u'0';
      on = false;
      option = 0;
      readingOption = true;
    } else if (c == u' ') {
      // A space starts the next option within the same position.
      option = 0;
      readingOption = true;
    } else if (c == u':') {
      readingOption = false;
    } else if (readingOption) {
      // Digits before ':' build the option number.
      option = option * 10 + (c - u'0');
    } else if (selected(context, option, c)) {
      on = true;
    }
  }
  return flags;
}

UString ScaledText(const UString& text, double scale, double defaultValue) {
  double value = defaultValue;
  // Empty or unreadable text falls back to the default before scaling; a result that is not finite
  // is written as 0.
  if (!text.empty() && TryTextToFloat(text, value) != 0) value = defaultValue;
  const double scaled = value * scale;
  return std::isfinite(scaled) ? FloatToIniStr(scaled) : UString(u"0");
}

// The parameter text of a transition: flags, then its parameters read
// through `read` (slide or [main] key).
template <class Read>
UString ParameterText(const TTransition& transition, TSelected selected, const void* context, Read&& read) {
  UString text;
  bool first = true;
  const auto field = [&](const UString& value) {
    if (!first) text += u",";
    text += value;
    first = false;
  };
  // Transitions with fewer than two flag texts leave null entries, which are skipped; fields are
  // joined with commas.
  for (const char16_t* flags : transition.Flags)
    if (flags) field(FlagText(flags, selected, context));
  for (const TParam& param : transition.Params) {
    const UString value = read(param);
    // A scale of 0 copies the text unchanged.
    field(param.Scale != 0 ? ScaledText(value, param.Scale, param.Default) : value);
  }
  return text;
}

const TTransition* TransitionOfClass(int32_t cls) {
  for (const TTransition& transition : Transitions())
    for (int32_t c : transition.Classes)
      if (c == cls) return &transition;
  return nullptr;
}

const TTransition* TransitionNamed(const UString& name) {
  for (const TTransition& transition : Transitions())
    if (SameTextIgnoreCase(name, transition.Name)) return &transition;
  return nullptr;
}

struct TSlideChoice {
  int32_t Option;
  UString Type;
};

bool SlideSelects(const void* context, int32_t option, char16_t variant) {
  const auto* choice = static_cast<const TSlideChoice*>(context);
  // A slide selects exactly one variant: its type must be one character under option class + 1.
  // Push, class 12, with type 2 selects option 13 variant 2, so its flags "13:4|13:2|13:1|13:3"
  // give "0100".
  return choice->Option == option && choice->Type.size() == 1 && choice->Type[0] == variant;
}

struct TProjectChoice {
  const TIniList* Main;
  bool Enabled;
};

bool ProjectSelects(const void* context, int32_t option, char16_t variant) {
  const auto* choice = static_cast<const TProjectChoice*>(context);
  if (!choice->Enabled) return false;
  // The variant may appear anywhere in the option's text, so "12" under option 15 selects variants
  // 1 and 2 together; when effects are disabled nothing is selected.
  return IniReadString(choice->Main, u"opt_fx_eff" + IntegerToText(option), UString()).find(variant) !=
         UString::npos;
}

UString Field(const TCommaList& fields, int32_t index) {
  // A missing field reads as empty text.
  return index < fields.Count() ? fields.ItemText(index) : UString();
}

TIniObject* Library(TIniFile* document) {
  TIniList* main = IniFindSection(document, kMainSection);
  return main ? IniFindObjectByClass(main, kEffectClass) : nullptr;
}

template <class F>
void ForEachSlideSection(TIniFile* document, F&& visit) {
  for (int32_t n = 1;; ++n) {
    TIniList* slide = IniFindSectionNumbered(document, u"Slide", n);
    if (!slide) return;
    visit(slide);
  }
}

TIniObject* SlideEffect(const TIniList* slide) { return IniFindObjectByClass(slide, kEffectClass); }

void CopyKey(TIniList* target, const UString& targetKey, const TIniList* source, const UString& sourceKey) {
  if (TIniItem* item = IniFindItem(source, sourceKey)) IniAddItem(target, targetKey)->SetValue(item->Value());
}

// "bcolor" of an effect slide: the background name for a picture style,
// else the first colour.
UString BackgroundColor(const TIniList* main) {
  // Picture style, "opt_bcolorStyle" 1, uses the background name; any other value uses the first
  // colour.
  return IniReadString(main, u"opt_bcolorStyle", UString()) == u"1" ? IniReadString(main, u"opt_bname", UString())
                                                                      : IniReadString(main, u"opt_bcolor1", UString());
}

void CopyBackgroundKeys(TIniList* target, const TIniList* main, bool customBackground) {
  IniWriteString(target, u"bstyle",
                 customBackground ? UString(u"4") : IniReadString(main, u"opt_bstyle", UString()));
  IniWriteString(target, u"bcolor", BackgroundColor(main));
  CopyKey(target, u"bcolor1", main, u"opt_bcolor1");
  CopyKey(target, u"bcolor2", main, u"opt_bcolor2");
  CopyKey(target, u"bfn", main, u"opt_bfn");
  CopyKey(target, u"bsize", main, u"opt_bsize");
  CopyKey(target, u"bcolorStyle", main, u"opt_bcolorStyle");
}

// A missing "CustomEffBg" counts as off.
bool CustomBackground(const TIniList* slide) { return IniReadString(slide, u"CustomEffBg", u"0") != u"0"; }

TIniObject* AddCustomObject(TIniObject* library, TIniFile* document, const UString& guid, const UString& checked) {
  TIniObject* custom = MakeRef<TIniObject>(library, guid, UString(u"custom")).Get();
  IniWriteString(custom, u"group", u"GroupCustom");
  // The caption comes from the matching "effect_" section, so it is empty unless that section was
  // already added.
  IniWriteString(custom, u"caption",
                 IniReadSectionString(document, u"effect_" + guid, u"CustomEffectName", UString()));
  IniWriteString(custom, u"key", u"checked");
  IniWriteString(custom, u"checked", checked);
  return custom;
}

UString FoundCustomFile(const TZylConverter1* converter, const UString& path) {
  std::error_code error;
  const UString expanded = NormalizeFilePath(ExpandPathMacros(path));
  // The error_code overloads keep filesystem failures from throwing; such a failure counts as no
  // file.
  if (!expanded.empty() && std::filesystem::is_regular_file(Utf16ToUtf8(expanded), error)) return expanded;
  const UString name = ExtractNamePart(NormalizeFilePath(path));
  if (name.empty()) return UString();
  // Failing the path itself, the bare file name is tried beside the project file; empty when
  // neither exists.
  const UString beside = ExtractFolderPart(converter->FileName, true) + name;
  return std::filesystem::is_regular_file(Utf16ToUtf8(beside), error) ? beside : UString();
}

}  // namespace

void ConvertSlideTransition(TIniList* slide, const TIniList* main) {
  // Every slide gets an effect object, even one without a personal effect.
  TIniObject* effect = MakeRef<TIniObject>(slide, kLibraryName, UString(kEffectClass)).Get();
  const bool personal = IniReadBool(slide, u"Pers_Effect", false);
  DeleteKey(slide, u"Pers_Effect");
  // A slide without a personal effect stops here, so its old Effect keys are not deleted on this
  // path.
  if (!personal) {
    IniWriteString(effect, u"EffectClass", u"default");
    return;
  }
  int32_t cls = 0;
  // A class that cannot be read counts as 0, "quick".
  if (TryTextToInt(IniReadString(slide, u"Effect_Class", u"0"), cls) != 0) cls = 0;
  UString type = IniReadString(slide, u"Effect_Type", u"0");
  int32_t typeNumber = 0;
  // A numeric type is rewritten in plain form, e.g. "02" becomes "2"; other text stays as it is
  // for the one-character match.
  if (TryTextToInt(type, typeNumber) == 0) type = IntegerToText(typeNumber);

  // The slide's own value is used only when "EffectUseSmoothline" is set, else [main]'s;
  // milliseconds become seconds, so 350 becomes 0.35.
  const UString smoothline = IniReadBool(slide, u"EffectUseSmoothline", false)
                                 ? IniReadString(slide, u"EffectSmoothline", u"350")
                                 : IniReadString(main, u"opt_fx_smoothline", u"350");
  double milliseconds = 350;
  if (TryTextToFloat(smoothline, milliseconds) != 0) milliseconds = 350;
  WriteFloatKey(effect, u"EffectSmoothline", static_cast<float>(milliseconds) * 0.001f);
  IniWriteString(effect, u"EffectTime", IniReadString(slide, u"EffectTime", UString()));

  const auto read = [&](const TParam& param) { return IniReadString(slide, param.SlideKey, UString()); };
  // Classes -1, 0, 1, 2 and 18 have fixed handling; the rest look up the table, and an unknown
  // class writes only time and smoothline.
  if (cls == -1) IniWriteString(effect, u"EffectClass", u"defowntime");
  else if (cls == 0) IniWriteString(effect, u"EffectClass", u"quick");
  else if (cls == 2) {
    IniWriteString(effect, u"EffectClass", u"dissolve");
    IniWriteString(effect, u"EffectParams", u"1");
  } else if (cls == 1) {
    IniWriteString(effect, u"EffectClass", u"mosaic");
    UString params = u"1";
    // Switch 1 followed by the slide's three mosaic values, e.g. "1,10,8,0".
    for (const TParam& param : kMosaicParams) params += u"," + read(param);
    IniWriteString(effect, u"EffectParams", params);
  } else if (cls == 18) {
    IniWriteString(effect, u"EffectClass", u"custom");
    // The path of [main]'s custom effect with the slide's type number; ImportCustomTransitions
    // later replaces it with a GUID.
    IniWriteString(effect, u"EffectParams", IniReadString(main, u"opt_fx_custom" + IntegerToText(typeNumber), UString()));
    for (const char16_t* key : {u"CoverMode", u"TransparentBg", u"CustomEffBg"}) CopyKey(effect, key, slide, key);
  } else if (const TTransition* transition = TransitionOfClass(cls)) {
    // Option class + 1, as in the table's flag texts.
    const TSlideChoice choice{cls + 1, type};
    IniWriteString(effect, u"EffectClass", transition->Name);
    IniWriteString(effect, u"EffectParams", ParameterText(*transition, &SlideSelects, &choice, read));
  }

  // Deleted only after every read above, since read and CopyKey take their values from these keys.
  for (const char16_t* key : kOldSlideKeys) DeleteKey(slide, key);
  if (cls == 1)
    for (const TParam& param : kMosaicParams) DeleteKey(slide, param.SlideKey);
  DeleteKey(slide, u"Effect_Class");
  DeleteKey(slide, u"Effect_Type");
}

void ConvertProjectTransitions(TIniList* main) {
  TIniObject* library = MakeRef<TIniObject>(main, kLibraryName, UString(kEffectClass)).Get();
  IniWriteString(library, u"time", TakeTextKey(main, u"opt_fx_time"));
  double milliseconds = 350;
  if (TryTextToFloat(IniReadString(main, u"opt_fx_smoothline", u"350"), milliseconds) != 0) milliseconds = 350;
  WriteFloatKey(library, u"smoothline", static_cast<float>(milliseconds) * 0.001f);
  DeleteKey(main, u"opt_fx_smoothline");
  // When effects are disabled, every flag and checked value becomes 0 while parameters are still
  // copied.
  const bool enabled = IniReadBool(main, u"opt_fx_enable", true);
  DeleteKey(main, u"opt_fx_enable");

  const TProjectChoice choice{main, enabled};
  const auto checked = [&](int32_t option) {
    const UString text = IniReadString(main, u"opt_fx_eff" + IntegerToText(option), UString());
    // An empty or disabled option reads 0.
    return enabled && !text.empty() ? text : UString(u"0");
  };
  const auto read = [&](const TParam& param) { return IniReadString(main, param.MainKey, UString()); };
  std::vector<UString> used;
  for (const TTransition& transition : Transitions()) {
    UString text;
    // Dissolve reads option 3 and mosaic option 2, class + 1 as elsewhere.
    if (SameTextIgnoreCase(transition.Name, u"dissolve")) text = checked(3);
    else if (SameTextIgnoreCase(transition.Name, u"mosaic")) {
      text = checked(2);
      for (const TParam& param : kMosaicParams) text += u"," + read(param);
      // Every [main] key read is collected and deleted only after the loop, so no later read finds
      // a key already gone.
      for (const TParam& param : kMosaicParams) used.push_back(param.MainKey);
    } else {
      text = ParameterText(transition, &ProjectSelects, &choice, read);
      for (const TParam& param : transition.Params) used.push_back(param.MainKey);
    }
    IniWriteString(library, transition.Name, text);
    for (int32_t c : transition.Classes)
      if (c >= 0) used.push_back(u"opt_fx_eff" + IntegerToText(c + 1));
  }

  const int32_t count = IniGetInteger(IniFindItem(main, u"opt_fx_custom_count"), 0);
  IniWriteString(library, u"custom_count", IniReadString(main, u"opt_fx_custom_count", UString()));
  TCommaList switches;
  IniSplitValue(IniFindItem(main, u"opt_fx_eff19"), switches, ',');
  for (int32_t i = 0; i < count; ++i) {
    const UString key = u"opt_fx_custom" + IntegerToText(i);
    // Each custom entry becomes switch,path: the i-th field of "opt_fx_eff19" (empty if absent),
    // or 0 when disabled, then the path from "opt_fx_custom" i.
    IniWriteString(library, u"custom" + IntegerToText(i),
                   (enabled ? Field(switches, i) : UString(u"0")) + u"," + IniReadString(main, key, UString()));
    used.push_back(key);
  }
  for (const UString& key : used) DeleteKey(main, key);
  for (const char16_t* key : {u"opt_fx_eff19", u"opt_fx_custom_count", u"opt_fx_eff1"}) DeleteKey(main, key);
}

// On success, guid names a new "effect_" section holding the file's "slide1" keys, screen size,
// background, duration and name; on false, guid and the document are untouched.
bool ImportCustomEffect(const TZylConverter1* converter, TIniFile* document, const UString& path, UString& guid) {
  const UString file = FoundCustomFile(converter, path);
  if (file.empty()) return false;
  TRef<TIniFile> source = IniLoadFileObject(file);
  if (!source) return false;
  guid = kxZylFunctions::NewGUIDText();
  TIniList* section = IniAddSection(document, u"effect_" + guid);
  if (TIniList* slide = IniFindSection(source.Get(), u"slide1")) IniCopyItems(section, slide);
  TIniList* main = IniAddSection(source.Get(), kMainSection);
  CopyKey(section, u"opt_scr_width", main, u"opt_scr_width");
  CopyKey(section, u"opt_scr_height", main, u"opt_scr_height");
  // The section holds the file's slide, whose "CustomEffBg" decides.
  CopyBackgroundKeys(section, main, CustomBackground(section));
  // Duration 2000 when the file's [main] has no "opt_synchpos1".
  IniWriteString(section, u"CustomEffTime", IniReadString(main, u"opt_synchpos1", u"2000"));
  IniWriteString(section, u"CustomEffectName", IniReadString(main, u"CustomEffectName", UString()));
  // The imported slide goes through the same object steps as project slides, with the root
  // container last so it gathers the converted objects.
  ReorderCropRects(section);
  ConvertTextComments(section);
  MakeRootContainer(section);
  return true;
}

void ImportCustomTransitions(const TZylConverter1* converter, TIniFile* document) {
  TIniList* main = IniAddSection(document, kMainSection);
  TIniObject* library = Library(document);
  // A document that is itself an effect turns its own Slide1 into the effect section; no file is
  // read.
  if (converter->IsEffectSource) {
    TIniList* slide = IniFindSection(document, u"Slide1");
    if (!library || !slide) return;
    const UString guid = kxZylFunctions::NewGUIDText();
    TIniObject* custom = MakeRef<TIniObject>(library, guid, UString(u"custom")).Get();
    IniWriteString(custom, u"caption", IniReadString(main, u"CustomEffectName", UString()));
    IniWriteString(custom, u"group", u"GroupCustom");
    IniWriteString(custom, u"key", u"checked");
    IniWriteString(custom, u"slide_1", guid);
    IniWriteString(custom, u"checked", u"1");
    CopyBackgroundKeys(custom, main, CustomBackground(slide));
    CopyKey(custom, u"TransparentBg", slide, u"TransparentBg");
    CopyKey(custom, u"CustomEffBg", slide, u"CustomEffBg");
    CopyKey(slide, u"opt_scr_width", main, u"opt_scr_width");
    CopyKey(slide, u"opt_scr_height", main, u"opt_scr_height");
    IniWriteString(slide, u"CustomEffTime", IniReadString(main, u"opt_synchpos1", u"2000"));
    // Renamed last, after every other use of the slide.
    IniSetKey(slide, u"effect_" + guid);
    return;
  }
  if (!library) return;
  // Maps each library path to its GUID so slides naming the same path share one section.
  std::map<UString, UString> imported;
  const int32_t count = IniGetInteger(IniFindItem(library, u"custom_count"), 0);
  for (int32_t i = 0; i < count; ++i) {
    TIniItem* key = IniFindItem(library, u"custom" + IntegerToText(i));
    if (!key) continue;
    TCommaList fields;
    IniSplitValue(key, fields, ',');
    const UString path = Field(fields, 1);
    UString guid;
    if (ImportCustomEffect(converter, document, path, guid)) {
      imported[path] = guid;
      // Keeps the switch and puts the GUID in place of the path; a failed import drops the entry.
      IniSetString(key, Field(fields, 0) + u"," + guid);
    } else {
      IniDetachItem(key);
    }
  }
  ForEachSlideSection(document, [&](TIniList* slide) {
    TIniObject* effect = SlideEffect(slide);
    if (!effect || !SameTextIgnoreCase(IniReadString(effect, u"EffectClass", UString()), u"custom")) return;
    const UString path = IniReadString(effect, u"EffectParams", UString());
    UString guid;
    // A path that is not among the library's entries is imported on its own, and one that cannot
    // be imported turns the slide into a dissolve.
    if (const auto known = imported.find(path); known != imported.end())
      IniWriteString(effect, u"EffectParams", known->second);
    else if (ImportCustomEffect(converter, document, path, guid))
      IniWriteString(effect, u"EffectParams", guid);
    else
      IniWriteString(effect, u"EffectClass", u"dissolve");
  });
}

void MakeTransitionObjects(TIniFile* document) {
  TIniObject* library = Library(document);
  if (library) {
    // 0.35 s by default, matching 350 ms above; one value serves every transition object.
    const UString smoothline = IniReadString(library, u"smoothline", u"0.35");
    DeleteKey(library, u"smoothline");
    for (const TTransition& transition : Transitions()) {
      TIniItem* key = IniFindItem(library, transition.Name);
      if (!key) continue;
      TCommaList fields;
      IniSplitValue(key, fields, ',');
      // A transition with one field takes the whole key text, commas included.
      const bool whole = transition.Fields.size() == 1;
      const UString text = IniGetString(key);
      // The flat key gives way to an object with the same name and class.
      IniDetachItem(key);
      TIniObject* object = MakeRef<TIniObject>(library, transition.Name, UString(transition.Name)).Get();
      IniWriteString(object, u"caption", transition.Name);
      IniWriteString(object, u"key", transition.SwitchKey);
      for (std::size_t f = 0; f < transition.Fields.size(); ++f)
        IniWriteString(object, transition.Fields[f], whole ? text : Field(fields, static_cast<int32_t>(f)));
      IniWriteString(object, u"group", transition.Group);
      IniWriteString(object, u"stdidx", transition.StdIdx);
      // Only hourhand, shapes, gates and page carry smoothline.
      if (transition.Smoothline) IniWriteString(object, u"smoothline", smoothline);
    }
    const int32_t count = IniGetInteger(IniFindItem(library, u"custom_count"), 0);
    for (int32_t i = 0; i < count; ++i) {
      TIniItem* key = IniFindItem(library, u"custom" + IntegerToText(i));
      if (!key) continue;
      TCommaList fields;
      IniSplitValue(key, fields, ',');
      IniDetachItem(key);
      const UString guid = Field(fields, 1);
      // An entry with no second field makes no object.
      if (guid.empty()) continue;
      // "slide_1" points the custom object at its "effect_" section.
      IniWriteString(AddCustomObject(library, document, guid, Field(fields, 0)), u"slide_1", guid);
    }
  }

  ForEachSlideSection(document, [&](TIniList* slide) {
    TIniObject* effect = SlideEffect(slide);
    if (!effect) return;
    IniWriteString(effect, u"time", TakeTextKey(effect, u"EffectTime"));
    IniWriteString(effect, u"smoothline", TakeTextKey(effect, u"EffectSmoothline"));
    const UString ref = TakeTextKey(effect, u"EffectClass");
    TCommaList fields;
    IniSplitValue(IniFindItem(effect, u"EffectParams"), fields, ',');
    DeleteKey(effect, u"EffectParams");
    IniWriteString(effect, u"ref", ref);
    const TTransition* transition = TransitionNamed(ref);
    // These refs need no fields, so their "EffectParams" text is dropped.
    const bool plain = ref.empty() || SameTextIgnoreCase(ref, u"default") || SameTextIgnoreCase(ref, u"defowntime") ||
                       SameTextIgnoreCase(ref, u"quick") || SameTextIgnoreCase(ref, u"dissolve");
    if (plain) return;
    if (transition) {
      // A slide's mosaic carries no switch: its fields start after it.
      const int32_t first = SameTextIgnoreCase(ref, u"mosaic") ? 1 : 0;
      for (std::size_t f = static_cast<std::size_t>(first); f < transition->Fields.size(); ++f)
        IniWriteString(effect, transition->Fields[f], Field(fields, static_cast<int32_t>(f)));
      return;
    }
    // Any other ref is a custom effect: its first field, the GUID from ImportCustomTransitions,
    // becomes the ref, and a custom object with switch 0 is added when the library lacks one.
    const UString guid = Field(fields, 0);
    IniWriteString(effect, u"ref", guid);
    if (library && !guid.empty() && !IniFindObject(library, guid)) AddCustomObject(library, document, guid, u"0");
  });
}

}  // namespace tamrel
