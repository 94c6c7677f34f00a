/*
 * An expression modifier for key frames. Attach decides whether the link is active and picks up a
 * key frame's smoothing. ReadParams compiles the block's "fn" expression, and FindModIdentifier
 * resolves each name in it. Transform runs the compiled commands on a fraction or a value. The
 * "pinfo<n>" parameter descriptions are read lazily, on the first ParamCount or GetParamInfos
 * call. InitializeZylObjectMods installs the maker as ObjectModHook and FinalizeZylObjectMods
 * removes it.
 */
#include "slides/keyframes/kxZylObjectMods.h"

#include <memory>

#include "core/calc/kxCalcSplines.h"
#include "core/text/kxCaseFolding.h"
#include "core/text/kxKeyedFieldList.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "slides/keyframes/kxZylKeyFrameEval.h"

namespace tamrel {

namespace {

// The fields of one "pinfo<n>" description.
enum : int32_t { kInfoName = 0, kInfoId = 1, kInfoType = 2, kInfoRange = 3 };

// Filled on the first reading of descriptions; released at finalisation.
std::unique_ptr<TKeyedFieldList> gInfoKeys;

const TKeyedFieldList& InfoKeys() {
  if (!gInfoKeys) {
    gInfoKeys = std::make_unique<TKeyedFieldList>();
    gInfoKeys->AddKey(u"name", kInfoName);
    gInfoKeys->AddKey(u"id", kInfoId);
    gInfoKeys->AddKey(u"type", kInfoType);
    gInfoKeys->AddKey(u"range", kInfoRange);
  }
  return *gInfoKeys;
}

// Case-insensitive index into the type list, so "float" gives 2; an unknown name gives -1, and
// such descriptions are skipped.
int32_t ParamTypeFromName(const UString& name) {
  static constexpr const char16_t* kTypes[] = {u"String", u"Int", u"Float", u"Color", u"Combo"};
  for (int32_t type = 0; type < static_cast<int32_t>(std::size(kTypes)); ++type)
    if (SameTextIgnoreCase(name, kTypes[type])) return type;
  return -1;
}

// Only a single 't' or 'T' counts, so "tt" is an ordinary identifier.
bool IsTimeLetter(const TByteString& text, int32_t start, int32_t count) {
  return count == 1 && (text.ByteAt(start) == 't' || text.ByteAt(start) == 'T');
}

// The position of the last '.' in the range, or -1.
int32_t LastDot(const TByteString& text, int32_t start, int32_t count) {
  for (int32_t i = start + count - 1; i >= start; --i)
    if (text.ByteAt(i) == '.') return i;
  return -1;
}

TRef<TKeyFrameLink> MakeModifier(TZylObjectProps* owner) { return MakeRef<TZylObjectMod>(owner); }

}  // namespace

// --- TValueGetter ---

TValueGetter::TValueGetter() : TCalcFunc(TByteString::FromText(u"value"), 0, false) {}

// Pushes whatever Transform stored last.
void TValueGetter::Evaluate(TCalcStack& stack) { stack.Push(Value); }

// --- TZylObjectMod ---

bool TZylObjectMod::Attach(TZylKeyFrame* keyFrame, TIniObject* block, const TModTarget& target) {
  // A parameter modifier is always active; a group modifier is active only when it maps time. An
  // enabled group modifier whose fn is exactly "smooth" sets the key frame's smoothing from
  // "Smooth" in percent: 50 gives 0.5, and a missing key gives 0.
  fIsTime = target.IsTime;
  TargetsGroup = target.TargetsGroup();
  Active = !TargetsGroup || fIsTime;
  const bool bound = Bind(block);
  if (bound && keyFrame && TargetsGroup && !fIsTime && !Disabled &&
      IniGetRawValue(IniFindItem(block, u"fn")) == TByteString::FromText(u"smooth"))
    keyFrame->SetSmooth(static_cast<float>(IniGetInteger(IniFindItem(block, u"Smooth"), 0) / 100.0));
  return bound;
}

// A failed run, or a stack that does not end with exactly one value, yields 0 instead of the
// input.
double TZylObjectMod::Transform(double value) {
  if (fValueGetter) fValueGetter->Value = value;
  fStack.Count = 0;
  if (!fCmds.Execute(fStack) || fStack.Count != 1) return 0;
  return fStack.Top;
}

// The old commands are cleared first, so a failed compile leaves the modifier with none; an
// inactive link compiles nothing and still reports success.
bool TZylObjectMod::ReadParams() {
  if (!Active) return true;
  fCmds.Clear();
  fDst = IniGetRawValue(FindKey("dst"));
  const TByteString fn = IniGetRawValue(FindKey("fn"));
  if (fDst.IsEmpty() || fn.IsEmpty() || fn.ByteCount() > kMaxExpressionBytes) return false;
  TExpressionParser parser;
  parser.Text = fn;
  if (!parser.Compile(0, fn.ByteCount(), TOnFindFunc::Bind<&TZylObjectMod::FindModIdentifier>(this))) return false;
  fCmds = std::move(parser.Cmds);
  return true;
}

// Calc functions are tried first and so shadow everything below. A lone t is the fraction of the
// modifier's own group, taken as dst up to its last dot: "Pos.X" gives "Pos", and a dst without a
// dot is used whole. "Name.t" is that group's fraction. Block keys become constants fixed at
// compile time.
TRef<TCalcFunc> TZylObjectMod::FindModIdentifier(const TByteString& text, int32_t start, int32_t count) {
  if (TRef<TCalcFunc> func = FindCalcFunction(text, start, count)) return func;
  if (IsTimeLetter(text, start, count)) {
    // The fraction of the modifier's own group: "Pos" of "Pos.X".
    const int32_t dot = LastDot(fDst, 0, fDst.ByteCount());
    return ResolvePropsIdentifier(fOwner, fDst, 0, dot < 0 ? fDst.ByteCount() : dot, true);
  }
  if (count >= 3 && text.ByteAt(start + count - 2) == '.' && IsTimeLetter(text, start + count - 1, 1))
    return ResolvePropsIdentifier(fOwner, text, start, count - 2, true);
  if (text.CompareRangeTextIgnoreCase(start, count, u"value") == 0) {
    if (!fValueGetter) fValueGetter = MakeRef<TValueGetter>();
    return fValueGetter;
  }
  if (TIniItem* key = IniFindItemBytes(Ini, text, start, count))
    return MakeNamedConstant(TByteString::CopyRange(text, start, count), IniGetFloat(key, 0));
  return ResolvePropsIdentifier(fOwner, text, start, count, false);
}

void TZylObjectMod::ReadInfos() {
  if (fInfosRead) return;
  fInfosRead = true;
  const TKeyedFieldList& keys = InfoKeys();
  // Unparsable entries and unknown types are skipped, so fInfos positions need not match n.
  const int32_t count = ReadInt("pcount", 0);
  std::vector<UString> fields;
  for (int32_t n = 0; n < count; ++n) {
    TIniItem* item = IniFindItemNumbered(Ini, u"pinfo", n);
    if (!item || keys.Parse(fields, IniGetString(item), u':', u';') < 0) continue;
    const int32_t type = ParamTypeFromName(fields[kInfoType]);
    if (type < 0) continue;
    TFilterParamInfo info;
    info.Type = type;
    info.Title = fields[kInfoName];
    info.Key = TByteString::FromText(fields[kInfoId]);
    if (type == kParamInt || type == kParamFloat) {
      // An Int or Float range reads "min,max,default", and missing parts keep 0, 100, 0; "10,50"
      // gives Min 10, Max 50, Default 0.
      double range[3] = {0, 100, 0};
      TCommaList parts;
      parts.SplitText(fields[kInfoRange], u',');
      for (int32_t i = 0; i < 3; ++i) range[i] = parts.ItemFloatDef(i, range[i]);
      info.Min = range[0];
      info.Max = range[1];
      info.Default = range[2];
    }
    fInfos.push_back(std::move(info));
  }
}

int32_t TZylObjectMod::ParamCount() {
  ReadInfos();
  return static_cast<int32_t>(fInfos.size());
}

std::span<const TFilterParamInfo> TZylObjectMod::GetParamInfos() {
  ReadInfos();
  return fInfos;
}

UString TZylObjectMod::GetTitle() {
  const UString kind = Translate(u"Objects", u"filter_" + Title, Title);
  // With no dot, dot is -1 and the whole dst becomes the tail.
  const int32_t dot = LastDot(fDst, 0, fDst.ByteCount());
  const int32_t tailStart = dot + 1;
  const int32_t tailCount = fDst.ByteCount() - tailStart;
  // "Pos.X" gives "X: " plus the kind, and one-letter tails stay untranslated. A time tail like
  // "Pos.t" falls through to the preset.
  if (tailCount > 0 && !IsTimeLetter(fDst, tailStart, tailCount)) {
    UString name = fDst.ToText(tailStart, tailCount);
    if (tailCount > 1) name = Translate(u"Objects", u"filter_" + name, name);
    return name + u": " + kind;
  }
  const UString preset = IniGetString(FindKey("Preset"));
  if (preset.empty()) return kind;
  const size_t hash = preset.find(u'#');
  // A preset "section#key" translates key within section.
  if (hash == UString::npos) return kind + u": " + preset;
  const UString key = preset.substr(hash + 1);
  return kind + u": " + Translate(preset.substr(0, hash), key, key);
}

int32_t TZylObjectMod::SetParamText(int32_t index, const UString& text) {
  // Once a parameter changed, the preset no longer describes the values, so its key is removed and
  // the call answers 2.
  if (TObjectFilter::SetParamText(index, text) == 0) return 0;
  IniDetachItem(FindKey("Preset"));
  return 2;
}

void TZylObjectMod::Cleanup() {
  fCmds.Clear();
  fValueGetter.Reset();
  TObjectFilter::Cleanup();
}

void InitializeZylObjectMods() {
  // Registers the spline function only when no function of that name exists yet.
  if (!FindCalcFunctionByName(u"QSplineGraph")) RegisterQSplineGraph(u"QSplineGraph");
  ObjectModHook = TObjectModMaker::Of<&MakeModifier>();
}

void FinalizeZylObjectMods() {
  // An empty maker, so no modifiers are made after finalisation.
  ObjectModHook = TObjectModMaker();
  gInfoKeys.reset();
}

}  // namespace tamrel
