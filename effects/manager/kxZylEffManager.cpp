/*
 * Manages a library of transition effects stored as objects in an ini-style tree, and the
 * per-slide effect instances that refer to them by name. TEffectManagerData, which
 * TIniEffectManagerData implements over one document, supplies the library object, the slide
 * sections, the screen size and the change hooks. TZYLEffectManager wraps library children and
 * slide instances in TEffectProp objects on demand, caches them in fEffects and fSlideEffects, and
 * places three built-ins after the library when fBuiltinsEnabled is set. A TEffectProp is either a
 * library effect or a slide instance (class kEffectClass) that passes most reads on to the effect
 * it names. Custom effects map variant indexes to digit groups of their section fields and keep
 * each variant slide in an "effect_<item value>" section. Later manager methods copy, merge and
 * refresh effects across managers by comparing revisions.
 */
#include "effects/manager/kxZylEffManager.h"

#include <string_view>

#include "core/base/RangeClip.h"
#include "core/containers/kxHashUtils.h"
#include "core/files/kpFileUtils.h"
#include "core/text/kxCaseFolding.h"
#include "core/text/kxStringUtils.h"
#include "core/time/kpDateTime.h"
#include "core/time/kxDateTimeUtils.h"
#include "formats/local/kxLanguageTexts.h"
#include "formats/objtext/kxIni.h"
#include "formats/services/ProjectServices.h"
#include "project/files/kxVirtFileResSys.h"
#include "project/layout/kxZylProjectLayout.h"
#include "text/fonts/FreeTypeTextElement2.h"

namespace tamrel {
namespace {

constexpr char16_t kCaptionKey[] = u"caption";
constexpr char16_t kGroupKey[] = u"group";
constexpr char16_t kEnableKeysKey[] = u"key";
constexpr char16_t kIsLocalKey[] = u"islocal";
constexpr char16_t kRevisionKey[] = u"revision";
constexpr char16_t kSectionFieldKey[] = u"sectionfield";
constexpr char16_t kUserPropsKey[] = u"userprops";
constexpr char16_t kCustomKind[] = u"custom";
// A variant's slide lives in the section "effect_<value>", where value is the variant item
// "slide_<digit groups>". An effect without section fields has only the item "slide_1", whose
// value starts out as the effect's own name.
constexpr char16_t kVariantSectionPrefix[] = u"effect_";
constexpr char16_t kVariantItemPrefix[] = u"slide_";
constexpr char16_t kSingleVariantItem[] = u"slide_1";
// Written as the library's time only when GetEffectsObject has to make the library object.
constexpr int32_t kDefaultLibraryTime = 2000;

// The built-ins in the order they follow the library.
struct TBuiltin {
  const char16_t* Name;
  const char16_t* Group;
};
// An entry's position here is the built-in's number. BuiltinSlot maps 0, 1 and 2 to the default,
// own-time and quick wrappers, and GetStdIndex reports the number for slide instances.
constexpr TBuiltin kBuiltins[] = {{kEffectDefault, u"GroupFromProjectOptions"},
                                  {kEffectDefaultOwnTime, u"GroupFromProjectOptions"},
                                  {kEffectQuick, u"GroupBasic"}};
// Must equal the length of kBuiltins. BuiltinIndex loops to it, and GetStdIndex returns it for a
// reference that is no built-in.
constexpr int32_t kBuiltinCount = 3;

// Matches case-insensitively and returns -1 for a name that is no built-in.
int32_t BuiltinIndex(const UString& name) {
  for (int32_t i = 0; i < kBuiltinCount; ++i)
    if (SameTextIgnoreCase(name, kBuiltins[i].Name)) return i;
  return -1;
}

// GetRefName passes every reference name through this, so the names that effects report and look
// up are case-folded.
UString LowerName(const UString& name) { return FoldCase(name, 1, kWholeRange); }

std::vector<UString> SplitAt(const UString& text, char16_t separator) {
  std::vector<UString> items;
  SplitSeparatedList(text, items, INT32_MAX, separator);
  return items;
}

// Case-insensitive membership test. ApplyUserProperties uses it to skip user properties that are
// variant keys.
bool Contains(const std::vector<UString>& names, const UString& name) {
  for (const UString& each : names)
    if (SameTextIgnoreCase(each, name)) return true;
  return false;
}

// A name that stays one folder below its parent.
bool IsSafeFolderName(const UString& name) {
  // Rejects empty, "." and "..", slash, backslash and control characters, so the folder
  // GetEffectFolder builds from the name is a direct child of the resource folder.
  if (name.empty() || name == u"." || name == u"..") return false;
  for (char16_t c : name)
    if (c == u'/' || c == u'\\' || c < 0x20 || c == 0x7F) return false;
  return true;
}


// The local reference is dropped on return, so the object lasts only while the parent it was made
// under holds it. made gets a raw pointer to it.
void AddChildObject(TIniList* parent, const UString& name, const UString& className, TIniObject** made = nullptr) {
  TRef<TIniObject> object = MakeRef<TIniObject>(parent, name, className);
  if (made) *made = object.Get();
}

}  // namespace

// --- THashListIgnoreCase ---------------------------------------------------

uint32_t THashListIgnoreCase::Hash(const UString& key) {
  uint32_t hash = 0;
  // Each UTF-16 unit is case-folded and only its low byte feeds the step, so keys that differ only
  // in case hash alike. SameKey needs this, because it treats them as equal.
  for (char16_t unit : key) ElfHashStep(hash, static_cast<uint8_t>(FoldCodePoint(unit) & 0xFF));
  return hash;
}

// Must agree with Hash: keys equal here must hash equal, and the folding in Hash provides that.
bool THashListIgnoreCase::SameKey(const UString& a, const UString& b) { return SameTextIgnoreCase(a, b); }

// --- TEffectManagerData ------------------------------------------------------

UString TEffectManagerData::GetResourceFolder() { return fResourceFolder; }
void TEffectManagerData::SetResourceFolder(const UString& folder) { fResourceFolder = folder; }
// The base data has a single slide list. GetSlideEffect and the loops over lists take their bound
// from this count.
int32_t TEffectManagerData::GetListCount() { return 1; }

bool TEffectManagerData::ParseSlideSectionName(const UString& name, int32_t& listIndex, int32_t& slideIndex) {
  listIndex = 0;
  slideIndex = 0;
  // A name shorter than five units, or without the "Slide" prefix, fails with both indexes left at
  // 0.
  if (name.size() < 5 || !SameTextIgnoreCase(std::u16string_view(name).substr(0, 5), u"Slide")) return false;
  // The number after the prefix is one-based: "slide12" gives index 11. A tail that is not a
  // number reads as 0 and gives -1, yet the call still returns true.
  slideIndex = TextToIntDef(name.substr(5), 0) - 1;
  return true;
}

// Change hooks. The base ignores them and subclasses can react.
void TEffectManagerData::SlideChanged(int32_t, int32_t) {}
void TEffectManagerData::EffectsChanged() {}
void TEffectManagerData::SectionChanged(const UString&) {}

// --- TIniEffectManagerData ---------------------------------------------------

TIniList* TIniEffectManagerData::MainSection() { return IniAddSection(fDocument, kMainSection); }
TIniList* TIniEffectManagerData::TimesSection() { return IniAddSection(fDocument, kTimesSection); }

int32_t TIniEffectManagerData::GetSlideCount(int32_t) {
  // Makes sure the times section exists before the count is read. The count is 0 when the key is
  // absent.
  TimesSection();
  return IniReadSectionCount(fDocument, kTimesSection, kSlidesCountKey, 0);
}

TIniList* TIniEffectManagerData::GetSlideSection(int32_t, int32_t slideIndex) {
  // slideIndex + 1 forms the section name, so index 0 finds "Slide1". INT32_MAX is refused because
  // adding one to it would overflow.
  if (slideIndex < 0 || slideIndex == INT32_MAX) return nullptr;
  return IniFindSection(fDocument, u"Slide" + IntegerToText(slideIndex + 1));
}

// Every path to the library goes through this. It is made under the main section on first use,
// with the default time kDefaultLibraryTime.
TIniObject* TIniEffectManagerData::GetEffectsObject() {
  TIniList* main = MainSection();
  if (!main) return nullptr;
  if (TIniObject* found = IniFindObject(main, kEffectObjectName)) return found;
  TIniObject* made = nullptr;
  AddChildObject(main, kEffectObjectName, kEffectClass, &made);
  IniWriteString(made, kEffectTimeKey, IntegerToText(kDefaultLibraryTime));
  return made;
}

TIniList* TIniEffectManagerData::GetSection(const UString& name, bool create) {
  // With create false, a missing section gives null.
  return create ? IniAddSection(fDocument, name) : IniFindSection(fDocument, name);
}

bool TIniEffectManagerData::SaveToFile(const UString& fileName) { return IniSaveToFile(fDocument, fileName); }

bool TIniEffectManagerData::HasEffectAfterSlide(int32_t listIndex, int32_t slideIndex) {
  // The 64-bit sum keeps slideIndex + 1 from overflowing. Every slide but the last has a following
  // effect.
  if (static_cast<int64_t>(slideIndex) + 1 < GetSlideCount(listIndex)) return true;
  // The last slide counts only when the repeat value is 0. A missing value reads as 2, so it gives
  // false.
  return IniGetInteger(IniFindItem(MainSection(), kRepeatKey), 2) == 0;
}

int32_t TIniEffectManagerData::GetScreenWidth() {
  // A missing value falls back to 1920 by 1080. PrepareVariantSection copies these values into
  // variant sections.
  return IniGetInteger(IniFindItem(MainSection(), u"opt_scr_width"), 1920);
}

int32_t TIniEffectManagerData::GetScreenHeight() {
  return IniGetInteger(IniFindItem(MainSection(), u"opt_scr_height"), 1080);
}

// --- TZYLEffectManager -------------------------------------------------------

TZYLEffectManager::TZYLEffectManager(TRef<TEffectManagerData> data) : fData(std::move(data)) {}

// Drops the built-in wrappers, the library and slide caches and the data reference before the base
// cleanup.
void TZYLEffectManager::Cleanup() {
  fDefaultEffect.Reset();
  fDefOwnTimeEffect.Reset();
  fQuickEffect.Reset();
  fEffects.clear();
  ClearCache();
  fData.Reset();
  TRefObject::Cleanup();
}

int32_t TZYLEffectManager::GetSlideCount(int32_t listIndex) { return fData->GetSlideCount(listIndex); }
int32_t TZYLEffectManager::GetScreenWidth() { return fData->GetScreenWidth(); }
int32_t TZYLEffectManager::GetScreenHeight() { return fData->GetScreenHeight(); }

// Every wrapper that GetEffect, GetBuiltinEffect, AddCustomEffect and CreateSlideEffect make comes
// from this factory, so a subclass override changes them all.
TRef<TEffectProp> TZYLEffectManager::CreateEffectProp(TIniObject* object) {
  return MakeRef<TEffectProp>(object, this);
}

void TZYLEffectManager::EffectsChanged() { fData->EffectsChanged(); }

// Built-in wrappers stay. GetEffect and GetSlideEffect rebuild the library and slide wrappers
// lazily.
void TZYLEffectManager::ClearCache() {
  for (TRef<TEffectProp>& effect : fEffects) effect.Reset();
  fEffects.clear();
  fSlideEffects.clear();
}

// The effect is found by reference name, so passing a slide instance deletes the library effect it
// names. A built-in that is not in the library gives index -1 and returns false.
bool TZYLEffectManager::DeleteEffect(TEffectProp* effect) {
  if (!effect) return false;
  const int32_t index = IndexOfEffect(effect->GetRefName());
  TEffectProp* found = GetEffect(index);
  if (!found) return false;
  // The wrapper keeps the object alive until it is released itself.
  TRef<TEffectProp> wrapper = std::move(fEffects[index]);
  // Erasing, not just releasing, keeps the cache indexes in step with the child positions, which
  // drop by one after the detach.
  fEffects.erase(fEffects.begin() + index);
  IniDetachItem(wrapper->Object());
  EffectsChanged();
  return true;
}

UString TZYLEffectManager::GetEffectStoreFileName() { return ExpandPathMacros(u"%effects%/effectstore.ini"); }
UString TZYLEffectManager::GetUserEffectsFileName() { return ExpandPathMacros(u"%effects%/effectuser.ini"); }

// Built-ins are counted only while they are enabled.
int32_t TZYLEffectManager::GetCount() { return CountEffects(fBuiltinsEnabled); }

int32_t TZYLEffectManager::CountEffects(bool includeBuiltins) {
  TIniObject* library = GetEffectsObject();
  int32_t count = library ? IniObjectListCount(library->ChildObjects()) : 0;
  // A built-in adds to the count only when no library effect has its name. For example, five
  // library effects, one of them named like the quick built-in, give 5 + 2 = 7.
  if (includeBuiltins)
    for (const TBuiltin& builtin : kBuiltins)
      if (IndexOfEffect(builtin.Name) < 0) ++count;
  return count;
}

// Indexes below the library count are library children, wrapped on demand into a cache that grows
// as needed. The indexes after them are the built-ins that no library entry shadows, in kBuiltins
// order. With five unshadowing effects, indexes 5 to 7 are the built-ins and 8 gives null.
TEffectProp* TZYLEffectManager::GetEffect(int32_t index) {
  if (index < 0) return nullptr;
  const int32_t libraryCount = CountEffects(false);
  if (index < libraryCount) {
    if (static_cast<int32_t>(fEffects.size()) <= index) fEffects.resize(index + 1);
    if (!fEffects[index]) {
      TIniList* child = IniObjectListItem(GetEffectsObject()->ChildObjects(), index);
      if (!child) return nullptr;
      fEffects[index] = CreateEffectProp(static_cast<TIniObject*>(child));
    }
    return fEffects[index].Get();
  }
  if (!fBuiltinsEnabled) return nullptr;
  // rest counts down over the unshadowed built-ins, and the one where it reaches zero is returned.
  int32_t rest = index - libraryCount;
  for (const TBuiltin& builtin : kBuiltins) {
    if (IndexOfEffect(builtin.Name) >= 0) continue;
    // The name is not in the library, so FindEffect falls through to GetBuiltinEffect.
    if (rest-- == 0) return FindEffect(builtin.Name);
  }
  return nullptr;
}

int32_t TZYLEffectManager::IndexOfEffect(const UString& name) {
  // An empty name gives -1 without a search. Otherwise the result is the position of the matching
  // child in the library.
  if (name.empty()) return -1;
  TIniObject* found = IniFindObject(GetEffectsObject(), name);
  return found ? found->ListPosition() : -1;
}

TEffectProp* TZYLEffectManager::FindEffect(const UString& name) {
  // A library effect is tried first, so one named like a built-in hides that built-in.
  if (TEffectProp* effect = GetEffect(IndexOfEffect(name))) return effect;
  return fBuiltinsEnabled ? GetBuiltinEffect(name) : nullptr;
}

TRef<TEffectProp>& TZYLEffectManager::BuiltinSlot(int32_t builtin) {
  // 0 selects the default slot and 1 the own-time slot; any other value selects the quick slot.
  // Callers pass only BuiltinIndex results from 0 to 2.
  return builtin == 0 ? fDefaultEffect : builtin == 1 ? fDefOwnTimeEffect : fQuickEffect;
}

// Each built-in is made once, on first request, as a detached object with caption, group and
// islocal set. Its wrapper lives in its slot until Cleanup.
TEffectProp* TZYLEffectManager::GetBuiltinEffect(const UString& name) {
  const int32_t builtin = BuiltinIndex(name);
  if (builtin < 0) return nullptr;
  TRef<TEffectProp>& slot = BuiltinSlot(builtin);
  if (!slot) {
    const TBuiltin& kind = kBuiltins[builtin];
    // Held only by its wrapper: no document holds a built-in.
    TRef<TIniObject> object = MakeRef<TIniObject>(nullptr, kind.Name, kind.Name);
    IniWriteString(object.Get(), kCaptionKey, kind.Name);
    IniWriteString(object.Get(), kGroupKey, kind.Group);
    IniWriteString(object.Get(), kIsLocalKey, u"1");
    slot = CreateEffectProp(object.Get());
  }
  return slot.Get();
}

// A new custom effect gets a GUID name, a stock caption and group, the single variant item holding
// its own name, and kEffectCheckedKey as its one enable key.
TEffectProp* TZYLEffectManager::AddCustomEffect() {
  TIniObject* library = GetEffectsObject();
  if (!library) return nullptr;
  const UString name = GUIDToText(NewGUID());
  TIniObject* object = nullptr;
  AddChildObject(library, name, kCustomKind, &object);
  IniWriteString(object, kCaptionKey, u"TransitionEffectName");
  IniWriteString(object, kGroupKey, u"GroupCustom");
  IniWriteString(object, kSingleVariantItem, name);
  IniWriteString(object, kEnableKeysKey, kEffectCheckedKey);
  // Keeps the wrapper cache in step with child positions. If the new object lands inside the
  // cache, an empty slot is inserted at its place; otherwise the cache grows to reach it.
  const int32_t index = object->ListPosition();
  if (static_cast<int32_t>(fEffects.size()) <= index) fEffects.resize(index + 1);
  // Wrappers after the new object's place move up with their objects.
  else fEffects.insert(fEffects.begin() + index, TRef<TEffectProp>());
  fEffects[index] = CreateEffectProp(object);
  EffectsChanged();
  return fEffects[index].Get();
}

TIniObject* TZYLEffectManager::GetEffectsObject() { return fData->GetEffectsObject(); }

// The library's time item read as a number, 0 when missing. GetDefaultTimeText gives the raw text,
// empty when missing.
int32_t TZYLEffectManager::GetDefaultTime() { return IniGetInteger(IniFindItem(GetEffectsObject(), kEffectTimeKey), 0); }

UString TZYLEffectManager::GetDefaultTimeText() { return IniGetString(IniFindItem(GetEffectsObject(), kEffectTimeKey)); }

void TZYLEffectManager::SetDefaultTimeText(const UString& text) {
  IniWriteString(GetEffectsObject(), kEffectTimeKey, text);
  EffectsChanged();
}

bool TZYLEffectManager::HasEnabledEffect() {
  // GetEffect's order, without counting the built-ins first: a show asks
  // this for every slide, and an enabled library effect usually answers.
  const int32_t libraryCount = CountEffects(false);
  for (int32_t i = 0; i < libraryCount; ++i)
    if (TEffectProp* effect = GetEffect(i); effect && effect->GetEnabledState() != 0) return true;
  // Only built-ins that no library effect shadows are checked.
  if (!fBuiltinsEnabled) return false;
  for (const TBuiltin& builtin : kBuiltins)
    if (IndexOfEffect(builtin.Name) < 0 && GetBuiltinEffect(builtin.Name)->GetEnabledState() != 0) return true;
  return false;
}

UString TZYLEffectManager::GetResourceFolder() { return fData->GetResourceFolder(); }
void TZYLEffectManager::SetResourceFolder(const UString& folder) { fData->SetResourceFolder(folder); }

// Gives "<resource folder>/<name>/", or "<name>/" when no resource folder is set. A name that
// IsSafeFolderName rejects gives an empty result.
UString TZYLEffectManager::GetEffectFolder(const UString& name) {
  if (!IsSafeFolderName(name)) return UString();
  const UString folder = GetResourceFolder();
  return (folder.empty() ? UString() : WithTrailingSlash(folder)) + name + u'/';
}

TEffectProp* TZYLEffectManager::GetSlideEffect(int32_t listIndex, int32_t slideIndex) {
  // Both indexes are bounds-checked before anything is resized, so neither cache grows past the
  // list and slide counts.
  if (listIndex < 0 || listIndex >= fData->GetListCount()) return nullptr;
  if (slideIndex < 0 || slideIndex >= GetSlideCount(listIndex)) return nullptr;
  if (static_cast<int32_t>(fSlideEffects.size()) < fData->GetListCount()) fSlideEffects.resize(fData->GetListCount());
  std::vector<TRef<TEffectProp>>& slides = fSlideEffects[listIndex];
  if (static_cast<int32_t>(slides.size()) <= slideIndex) slides.resize(slideIndex + 1);
  // A null result from CreateSlideEffect is stored, so the next call tries again.
  if (!slides[slideIndex]) slides[slideIndex] = CreateSlideEffect(listIndex, slideIndex);
  return slides[slideIndex].Get();
}

// A slide section without an effect instance gets one that refers to the default built-in. A
// missing slide section gives null.
TRef<TEffectProp> TZYLEffectManager::CreateSlideEffect(int32_t listIndex, int32_t slideIndex) {
  TIniList* section = fData->GetSlideSection(listIndex, slideIndex);
  if (!section) return nullptr;
  TIniObject* instance = IniFindObject(section, kEffectObjectName);
  if (!instance) {
    AddChildObject(section, kEffectObjectName, kEffectClass, &instance);
    IniWriteString(instance, kEffectRefKey, kEffectDefault);
  }
  return CreateEffectProp(instance);
}

int32_t TZYLEffectManager::GetSlideEffectTime(int32_t listIndex, int32_t slideIndex) {
  // A negative slide index stands for the library itself.
  if (slideIndex < 0) return GetDefaultTime();
  TEffectProp* effect = GetSlideEffect(listIndex, slideIndex);
  return effect ? effect->GetTime() : 0;
}

// Time changes move an instance between the default and own-time built-ins. Say the default time
// is 2000: a default slide set to 1500 becomes own-time with index 1 and time 1500, and setting it
// back to 2000 makes it default again without a time item. Quick ignores time, and any other kind
// just stores it.
void TZYLEffectManager::SetSlideEffectTime(int32_t listIndex, int32_t slideIndex, int32_t time) {
  if (slideIndex < 0) {
    SetDefaultTimeText(IntegerToText(time));
    return;
  }
  TEffectProp* effect = GetSlideEffect(listIndex, slideIndex);
  if (!effect) return;
  TIniObject* instance = effect->Object();
  const UString kind = effect->GetBaseEffectName();
  if (SameTextIgnoreCase(kind, kEffectDefault)) {
    // A default slide asked for the default time already has it.
    if (time == GetDefaultTime()) return;
    effect->SetValue(kEffectRefKey, kEffectDefaultOwnTime);
    effect->SetValue(kEffectStdIdxKey, u"1");
    IniWriteString(instance, kEffectTimeKey, IntegerToText(time));
  } else if (SameTextIgnoreCase(kind, kEffectDefaultOwnTime)) {
    if (time == GetDefaultTime()) {
      effect->SetValue(kEffectRefKey, kEffectDefault);
      // Default instances keep no time item of their own, because GetTime reads the library
      // default for them.
      IniDetachItem(IniFindItem(instance, kEffectTimeKey));
    } else {
      IniWriteString(instance, kEffectTimeKey, IntegerToText(time));
    }
  } else if (!SameTextIgnoreCase(kind, kEffectQuick)) {
    IniWriteString(instance, kEffectTimeKey, IntegerToText(time));
  }
}

// --- TEffectProp ---------------------------------------------------------------

TEffectProp::TEffectProp(TIniObject* object, TZYLEffectManager* manager)
    : fManager(manager), fObject(TRef<TIniObject>::Share(object)) {
  // Only library effects hold enable keys. Instances borrow them from the effect they name.
  if (!IsSlideEffect()) RefreshEnableKeys();
}

void TEffectProp::Cleanup() {
  fObject.Reset();
  TRefObject::Cleanup();
}

// Fills fEnableKeys from the comma list under "key". Assign calls this again because copied
// contents can change that list.
void TEffectProp::RefreshEnableKeys() {
  fEnableKeys.clear();
  TIniItem* keys = IniFindItem(fObject.Get(), kEnableKeysKey);
  if (!keys) return;
  // An empty name would name no item: "key" = "" means no enable keys.
  for (UString& key : SplitAt(IniGetString(keys), u','))
    if (!key.empty()) fEnableKeys.push_back(std::move(key));
}

bool TEffectProp::IsSlideEffect() {
  // 1 means instance, -1 library and 0 not yet known. The value is cached, so SetNameAndKind and
  // CopyEffectFrom reset it to 0 after the class may have changed.
  if (fKindCache == 0) fKindCache = SameTextIgnoreCase(IniGetString(fObject.Get()), kEffectClass) ? 1 : -1;
  return fKindCache == 1;
}

// A library effect reports its own key and an instance its reference value, both case-folded.
UString TEffectProp::GetRefName() {
  return LowerName(IsSlideEffect() ? IniReadString(fObject.Get(), kEffectRefKey, UString())
                                   : IniGetKey(fObject.Get()));
}

// FindEffect also finds built-ins. ReferencedLibraryEffect searches only the library and gives
// null for a built-in reference.
TEffectProp* TEffectProp::ReferencedEffect() {
  return IsSlideEffect() && fManager ? fManager->FindEffect(GetRefName()) : nullptr;
}

TEffectProp* TEffectProp::ReferencedLibraryEffect() {
  return IsSlideEffect() && fManager ? fManager->GetEffect(fManager->IndexOfEffect(GetRefName())) : nullptr;
}

// An instance of a custom library effect reports "custom". An instance of a built-in reports the
// raw reference value, because no library effect stands behind it.
UString TEffectProp::GetBaseEffectName() {
  if (!IsSlideEffect()) return IniGetString(fObject.Get());
  if (TEffectProp* library = ReferencedLibraryEffect()) return library->GetBaseEffectName();
  return IniReadString(fObject.Get(), kEffectRefKey, UString());
}

bool TEffectProp::IsCustom() { return SameTextIgnoreCase(GetBaseEffectName(), kCustomKind); }

// Missing reads as false. Built-ins are made with it set to 1.
bool TEffectProp::IsLocal() { return IniGetBool(IniFindItem(fObject.Get(), kIsLocalKey), false); }

// Library effects read stdidx, -1 when it is absent. An instance takes its library effect's value,
// else the built-in number, else kBuiltinCount (3) for an unknown reference.
int32_t TEffectProp::GetStdIndex() {
  if (!IsSlideEffect()) return IniGetInteger(IniFindItem(fObject.Get(), kEffectStdIdxKey), -1);
  if (TEffectProp* library = ReferencedLibraryEffect()) return library->GetStdIndex();
  const int32_t builtin = BuiltinIndex(GetRefName());
  return builtin < 0 ? kBuiltinCount : builtin;
}

// An instance takes the revision of the effect it names, built-ins included, or 0. A library
// effect reads its own, 0 when missing.
double TEffectProp::GetRevision() {
  if (IsSlideEffect()) {
    TEffectProp* library = ReferencedEffect();
    return library ? library->GetRevision() : 0;
  }
  return IniGetFloat(IniFindItem(fObject.Get(), kRevisionKey), 0);
}

TIniItem* TEffectProp::FindItem(const UString& key, bool create) {
  TIniList* holder = fObject.Get();
  // A library effect's time is the default time of the library that holds it.
  if (!IsSlideEffect() && SameTextIgnoreCase(key, kEffectTimeKey)) holder = fObject->Owner();
  // Null when the holder is missing, or when the key is absent and create is false.
  if (!holder) return nullptr;
  if (TIniItem* found = IniFindItem(holder, key)) return found;
  return create ? IniAddItem(holder, key) : nullptr;
}

// For a library effect, time is read from the library object, and one whose key is the own-time
// built-in's name reports the library default time text. An instance takes its caption only from
// the effect it names. Other keys come from its own value, then its library effect, then the
// library object.
UString TEffectProp::GetValue(const UString& key) {
  if (!IsSlideEffect()) {
    if (SameTextIgnoreCase(key, kEffectTimeKey)) {
      if (SameTextIgnoreCase(IniGetKey(fObject.Get()), kEffectDefaultOwnTime) && fManager)
        return fManager->GetDefaultTimeText();
      return IniGetString(IniFindItem(fObject->Owner(), kEffectTimeKey));
    }
    return IniGetString(IniFindItem(fObject.Get(), key));
  }
  if (SameTextIgnoreCase(key, kCaptionKey)) {
    TEffectProp* effect = ReferencedEffect();
    return effect ? effect->GetValue(kCaptionKey) : UString();
  }
  if (TIniItem* own = IniFindItem(fObject.Get(), key)) return IniGetString(own);
  if (TEffectProp* library = ReferencedLibraryEffect()) return library->GetValue(key);
  // Last fallback: an instance without its own item and without a library effect reads the library
  // object's item, for example the default time text.
  return fManager ? IniGetString(IniFindItem(fManager->GetEffectsObject(), key)) : UString();
}

// An instance writes into its own object, but caption and group, compared exactly, are also
// written to the effect it names. A library effect writes through FindItem, so its time lands on
// the library object, and then reports the change.
bool TEffectProp::SetValue(const UString& key, const UString& value) {
  if (IsSlideEffect()) {
    if (key == kCaptionKey || key == kGroupKey)
      if (TEffectProp* effect = ReferencedEffect()) effect->SetValue(key, value);
    IniWriteString(fObject.Get(), key, value);
    return true;
  }
  IniSetString(FindItem(key, true), value);
  if (fManager) fManager->EffectsChanged();
  return true;
}

// A library effect returns its time item, which FindItem looks up on the library object, or else
// the default time.
int32_t TEffectProp::GetTime() {
  if (!IsSlideEffect()) {
    TIniItem* time = FindItem(kEffectTimeKey, false);
    if (time) return IniGetInteger(time, 0);
    return fManager ? fManager->GetDefaultTime() : 0;
  }
  if (!fManager) return 0;
  const UString ref = GetRefName();
  // Default instances follow the library time only while some effect is enabled. Quick is always 0
  // and own-time uses its own item, 0 when missing. Any other reference gives 0 while nothing is
  // enabled.
  if (ref == kEffectDefault) return fManager->HasEnabledEffect() ? fManager->GetDefaultTime() : 0;
  if (ref == kEffectQuick) return 0;
  TIniItem* own = IniFindItem(fObject.Get(), kEffectTimeKey);
  if (ref == kEffectDefaultOwnTime) return IniGetInteger(own, 0);
  if (!fManager->HasEnabledEffect()) return 0;
  if (own) return IniGetInteger(own, 0);
  // The first reading fixes the instance's time at the default.
  IniWriteString(fObject.Get(), kEffectTimeKey, fManager->GetDefaultTimeText());
  return fManager->GetDefaultTime();
}

const std::vector<UString>& TEffectProp::GetEnableKeys() {
  static const std::vector<UString> kNone;
  // An instance with no referenced effect gets the static empty list, so the returned reference
  // stays valid after the call.
  if (!IsSlideEffect()) return fEnableKeys;
  TEffectProp* effect = ReferencedEffect();
  return effect ? effect->GetEnableKeys() : kNone;
}

// Classifies a digit string: 0 when empty or all off, 2 when all '1', 1 when mixed. "11" gives 2,
// "000" gives 0 and "010" gives 1. Any unit other than '1' counts as off.
int32_t TEffectProp::DigitState(const UString& digits) {
  if (digits.empty()) return 0;
  const int32_t first = digits[0] == u'1' ? 2 : 0;
  for (size_t i = 1; i < digits.size(); ++i)
    if ((digits[i] == u'1') != (first == 2)) return 1;
  return first;
}

// State 0 sets every digit to '0'. Any other state except 1 sets every digit to '1'. State 1 keeps
// only the first '1', or turns on the first digit when there is none: "0110" becomes "0100" and
// "000" becomes "100". An empty string is treated as "0".
UString TEffectProp::RewriteDigits(const UString& digits, int32_t state) {
  UString result = digits.empty() ? UString(u"0") : digits;
  if (state == 1) {
    bool seen = false;
    for (char16_t& digit : result)
      if (digit == u'1') {
        if (seen) digit = u'0';
        seen = true;
      }
    if (!seen) result[0] = u'1';
    return result;
  }
  for (char16_t& digit : result) digit = state == 0 ? u'0' : u'1';
  return result;
}

int32_t TEffectProp::GetEnabledState() {
  const std::vector<UString>& keys = GetEnableKeys();
  // Without enable keys, the checked flag gives 2 or 0.
  if (keys.empty()) return IniGetBool(FindItem(kEffectCheckedKey, false), false) ? 2 : 0;
  int32_t state = 2;
  for (const UString& key : keys) {
    // Keys come from the library effect, but digits are read from this object. Any all-off key
    // gives 0, any mixed key gives 1, and all full keys give 2; for example "11" and "01" give 1.
    const int32_t digits = DigitState(IniGetString(FindItem(key, false)));
    if (digits == 0) return 0;
    if (digits == 1) state = 1;
  }
  return state;
}

void TEffectProp::SetEnabledState(int32_t state) {
  // State 1 always rewrites, even when already mixed, which trims each key down to its first
  // enabled option.
  if (state != 1 && state == GetEnabledState()) return;
  const std::vector<UString> keys = GetEnableKeys();
  if (keys.empty()) {
    SetValue(kEffectCheckedKey, state != 0 ? u"1" : u"0");
  } else {
    for (const UString& key : keys) {
      TIniItem* item = IniFindItem(fObject.Get(), key);
      // Writes go into this object even for an instance, so an instance keeps its own selection
      // apart from the library effect.
      if (!item) item = IniAddItem(fObject.Get(), key);
      IniSetString(item, RewriteDigits(IniGetString(item), state));
    }
  }
  if (!IsSlideEffect() && fManager) fManager->EffectsChanged();
}

// Copies the source object's contents. Only a library target goes on to copy variant slides, and
// only from a library source and only when asked. It then re-reads its enable keys and reports the
// change.
void TEffectProp::Assign(TEffectProp* source, bool withVariants) {
  if (!source || source == this) return;
  fObject->Assign(source->Object());
  if (!IsSlideEffect()) {
    if (!source->IsSlideEffect() && withVariants) CopyVariantSlides(source);
    RefreshEnableKeys();
    if (fManager) fManager->EffectsChanged();
  }
}

// An instance first renames the effect it names, then sets its own key and class. The kind cache
// is reset because the class may now be a different one.
void TEffectProp::SetNameAndKind(const UString& name, const UString& kind) {
  if (IsSlideEffect())
    if (TEffectProp* effect = ReferencedEffect(); effect && effect != this) effect->SetNameAndKind(name, kind);
  IniSetKey(fObject.Get(), name);
  IniSetString(fObject.Get(), kind);
  fKindCache = 0;
  if (!IsSlideEffect() && fManager) fManager->EffectsChanged();
}

void TEffectProp::CopyEffectFrom(TEffectProp* source, bool withVariants) {
  if (!source) return;
  // Name and class are set before Assign copies the contents, so the target ends up with the
  // source's reference name and base kind.
  SetNameAndKind(source->GetRefName(), source->GetBaseEffectName());
  Assign(source, withVariants);
  fKindCache = 0;
}

UString TEffectProp::GetEffectFolder() { return fManager ? fManager->GetEffectFolder(GetRefName()) : UString(); }

// --- Variants ---------------------------------------------------------------------

std::vector<UString> TEffectProp::GetVariantKeys() {
  if (IsSlideEffect()) {
    TEffectProp* effect = ReferencedEffect();
    return effect ? effect->GetVariantKeys() : std::vector<UString>();
  }
  if (!IsCustom()) return {};
  TIniItem* field = IniFindItem(fObject.Get(), kSectionFieldKey);
  if (!field) return {};
  const UString value = IniGetString(field);
  if (SameTextIgnoreCase(value, kEffectCheckedKey)) return {};
  return SplitAt(value, u',');
}

// The count is the product of the digit-string lengths of the variant keys. Empty keys and missing
// items are skipped, so no keys give 1. Keys "101" and "01" give 3 × 2 = 6. An empty digit string
// gives 0, and anything above INT32_MAX is clamped.
int32_t TEffectProp::GetVariantCount() {
  if (!IsCustom()) return 0;
  int64_t count = 1;
  for (const UString& key : GetVariantKeys()) {
    if (key.empty()) continue;
    if (TIniItem* item = FindItem(key, false)) count *= static_cast<int64_t>(IniGetString(item).size());
    if (count == 0 || count > INT32_MAX) return count == 0 ? 0 : INT32_MAX;
  }
  return static_cast<int32_t>(count);
}

TIniItem* TEffectProp::GetVariantItem(int32_t index) {
  if (IsSlideEffect()) {
    TEffectProp* effect = ReferencedEffect();
    return effect ? effect->GetVariantItem(index) : nullptr;
  }
  if (index < 0 || !IsCustom()) return nullptr;
  const std::vector<UString> keys = GetVariantKeys();
  // No keys, or an empty first key: only index 0 exists. It is the single item, created with the
  // effect's name when missing.
  if (keys.empty() || keys[0].empty()) {
    if (index != 0) return nullptr;
    if (TIniItem* single = IniFindItem(fObject.Get(), kSingleVariantItem)) return single;
    IniWriteString(fObject.Get(), kSingleVariantItem, GetRefName());
    return IniFindItem(fObject.Get(), kSingleVariantItem);
  }
  // Past the last variant the digit groups would wrap round to the first.
  if (index >= GetVariantCount()) return nullptr;
  UString name;
  // The last key is the lowest place of a mixed-radix number. With keys a of length 3 and b of
  // length 2, index 3 gives b "01" (3 % 2 = 1), then 1 gives a "010", so the item is
  // "slide_010_01".
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
    TIniItem* item = IniFindItem(fObject.Get(), *key);
    // Every key must have an item with digits, or there is no item for this index.
    if (!item) return nullptr;
    const int32_t length = static_cast<int32_t>(IniGetString(item).size());
    if (length == 0) return nullptr;
    UString group(length, u'0');
    group[index % length] = u'1';
    index /= length;
    name = u"_" + group + name;
  }
  // Drops the separator that the first group was given.
  name.erase(0, 1);
  if (name.empty()) name = u"0";
  return IniFindItem(fObject.Get(), kVariantItemPrefix + name);
}

// Uses the same mixed-radix split as GetVariantItem. A variant is on only when each key's digit at
// its place is '1'. With a = "101", b = "01" and index 3, b's digit 1 is '1' but a's digit 1 is
// '0', so it is off.
bool TEffectProp::IsVariantEnabled(int32_t index) {
  if (!IsCustom() || index < 0 || index >= GetVariantCount()) return false;
  const std::vector<UString> keys = GetVariantKeys();
  // Without real keys, an instance counts every variant as on, and a library effect follows its
  // enabled state.
  if (keys.empty() || (keys.size() == 1 && keys[0].empty())) return IsSlideEffect() || GetEnabledState() != 0;
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
    if (key->empty()) continue;
    const UString digits = IniGetString(FindItem(*key, false));
    // A key without digits spans no option that could be on.
    if (digits.empty()) return false;
    const int32_t length = static_cast<int32_t>(digits.size());
    if (digits[index % length] != u'1') return false;
    index /= length;
  }
  return true;
}

// An instance forwards to the effect it names, never to itself. A library effect uses the data
// section "effect_<name>" and reports the section whenever it exists.
TIniList* TEffectProp::GetEffectSection(const UString& name, bool create) {
  if (IsSlideEffect()) {
    TEffectProp* effect = ReferencedEffect();
    return effect && effect != this ? effect->GetEffectSection(name, create) : nullptr;
  }
  if (!fManager) return nullptr;
  const UString sectionName = kVariantSectionPrefix + name;
  TIniList* section = fManager->Data()->GetSection(sectionName, create);
  if (section) fManager->Data()->SectionChanged(sectionName);
  return section;
}

TIniList* TEffectProp::GetVariantSlide(int32_t index, bool create) {
  if (IsSlideEffect()) {
    TEffectProp* effect = ReferencedEffect();
    return effect && effect != this ? effect->GetVariantSlide(index, create) : nullptr;
  }
  TIniItem* item = GetVariantItem(index);
  if (!item || !fManager) return nullptr;
  // The item's value names the section: a value "abc" gives "effect_abc".
  const UString sectionName = kVariantSectionPrefix + IniGetString(item);
  TEffectManagerData* data = fManager->Data();
  TIniList* section = data->GetSection(sectionName, false);
  // A missing slide is made and filled only when create is set. Either way, an existing section is
  // reported through SectionChanged.
  if (!section && create) {
    section = data->GetSection(sectionName, true);
    InitVariantSlide(section);
  }
  if (section) data->SectionChanged(sectionName);
  return section;
}

// A new variant slide gets cover mode, a root container with images for buffers 2 and then 1, and
// scale mode.
void TEffectProp::InitVariantSlide(TIniList* section) {
  if (!section) return;
  IniWriteString(section, u"CoverMode", u"1");
  TIniObject* root = GetOrCreateRootContainer(section);
  AddEffectBufferImage(root, 2);
  AddEffectBufferImage(root, 1);
  IniWriteString(section, u"ScaleMode", u"1");
}

// The image name is the localized buffer name followed by the number. The image gets a fresh GUID
// and two key points, the second anchored at the slide end, and only buffer 1's end point is set
// to "0,200".
void TEffectProp::AddEffectBufferImage(TIniObject* root, int32_t buffer) {
  if (!root) return;
  const UString name = GetLanguageText(u"Objects", u"M_Obj_EffectBufferName", UString()) + IntegerToText(buffer);
  TIniObject* image = nullptr;
  AddChildObject(root, name, u"Image", &image);
  IniWriteString(image, u"ReplaceWithEffectBuffer", IntegerToText(buffer));
  IniWriteString(image, u"Antialiased", u"0");
  IniWriteString(image, u"FitMode", u"PlaceInto");
  IniWriteString(image, u"GUID", GUIDToText(NewGUID()));
  AddChildObject(image, u"KeyPoint1", u"KeyPoint");
  TIniObject* end = nullptr;
  AddChildObject(image, u"KeyPoint2", u"KeyPoint", &end);
  IniWriteString(end, u"Origin", u"SlideEnd");
  if (buffer == 1) IniWriteString(end, u"Position", u"0,200");
}

// Returns a detached copy of the variant slide, made when missing, with the slide's key. User
// properties and background and screen settings are then added to the copy, so the stored slide
// stays unchanged. Null when there is no slide.
TRef<TIniSection> TEffectProp::MakeVariantSection(int32_t index) {
  TIniList* slide = GetVariantSlide(index, true);
  if (!slide) return nullptr;
  TRef<TIniSection> section = MakeRef<TIniSection>(false);
  section->Assign(slide);
  IniSetKey(section.Get(), IniGetKey(slide));
  ApplyUserProperties(section.Get());
  PrepareVariantSection(section.Get());
  return section;
}

namespace {

// The value of the part named "id" in "name:value;name:value".
UString UserPropertyId(const UString& definition) {
  // "type:int;id:speed" gives "speed". The name before the colon is matched case-insensitively,
  // and the first match wins.
  for (const UString& part : SplitAt(definition, u';')) {
    const size_t colon = part.find(u':');
    if (colon != UString::npos && SameTextIgnoreCase(std::u16string_view(part).substr(0, colon), u"id"))
      return part.substr(colon + 1);
  }
  return UString();
}

}  // namespace

// Each "prop<j>", for j from 1 to userprops, is copied into the root container together with its
// current value under its id. Properties whose id is one of the sectionfield keys are skipped. A
// missing root is made first.
void TEffectProp::ApplyUserProperties(TIniList* section) {
  if (!section) return;
  TIniObject* root = IniFindObjectOfClass(section, u"Container", u"Root");
  if (!root) AddChildObject(section, u"Container", u"Root", &root);
  TIniItem* field = IniFindItem(fObject.Get(), kSectionFieldKey);
  const std::vector<UString> variantKeys = field ? SplitAt(IniGetString(field), u',') : std::vector<UString>();
  const int32_t count = IniGetInteger(IniFindItem(fObject.Get(), kUserPropsKey), 0);
  for (int32_t j = 1; j <= count; ++j) {
    const UString key = u"prop" + IntegerToText(j);
    const UString definition = IniGetString(IniFindItem(fObject.Get(), key));
    if (definition.empty()) continue;
    const UString id = UserPropertyId(definition);
    if (Contains(variantKeys, id)) continue;
    IniWriteString(root, key, definition);
    if (!id.empty()) IniWriteString(root, id, GetValue(id));
  }
}

// Case-insensitive search by id through "prop1" to "prop<userprops>". Null when no property
// matches.
TIniItem* TEffectProp::FindUserProperty(const UString& id) {
  const int32_t count = IniGetInteger(IniFindItem(fObject.Get(), kUserPropsKey), 0);
  for (int32_t j = 1; j <= count; ++j) {
    TIniItem* item = IniFindItem(fObject.Get(), u"prop" + IntegerToText(j));
    const UString found = item ? UserPropertyId(IniGetString(item)) : UString();
    if (!found.empty() && SameTextIgnoreCase(found, id)) return item;
  }
  return nullptr;
}

// An own value that is empty counts as missing.
UString TEffectProp::OwnValueOr(const UString& key, const UString& fallback) {
  const UString value = IniGetString(IniFindItem(fObject.Get(), key));
  return value.empty() ? fallback : value;
}

// An instance forwards to the effect it names. A library effect resets CustomEffBg to 0, then
// writes the background values for bstyle 1 to 4 with their fallbacks, then the transparency,
// cover mode and the manager's screen size. Any other bstyle leaves only the reset.
void TEffectProp::PrepareVariantSection(TIniList* section) {
  if (!section) return;
  if (IsSlideEffect()) {
    if (TEffectProp* effect = ReferencedEffect(); effect && effect != this) effect->PrepareVariantSection(section);
    return;
  }
  IniWriteString(section, u"CustomEffBg", u"0");
  switch (IniGetInteger(IniFindItem(fObject.Get(), u"bstyle"), 0)) {
    case 1:
      IniWriteString(section, u"bstyle", u"1");
      IniWriteString(section, u"bcolor", OwnValueOr(u"bcolor", u"0"));
      break;
    case 2:
      IniWriteString(section, u"bstyle", u"2");
      if (TIniItem* picture = IniFindItem(fObject.Get(), u"bfn")) IniWriteString(section, u"bfn", IniGetString(picture));
      IniWriteString(section, u"bsize", OwnValueOr(u"bsize", u"100"));
      break;
    case 3:
      IniWriteString(section, u"bstyle", u"3");
      IniWriteString(section, u"bcolor1", OwnValueOr(u"bcolor1", u"16711680"));
      IniWriteString(section, u"bcolor2", OwnValueOr(u"bcolor2", u"0"));
      IniWriteString(section, u"bcolorStyle", OwnValueOr(u"bcolorStyle", u"1"));
      break;
    case 4:
      IniWriteString(section, u"bstyle", u"4");
      IniWriteString(section, u"CustomEffBg", OwnValueOr(u"CustomEffBg", u"3"));
      break;
    default:
      break;
  }
  IniWriteString(section, u"TransparentBg", OwnValueOr(u"TransparentBg", u"0"));
  IniWriteString(section, u"CoverMode", u"1");
  if (fManager) {
    IniWriteString(section, u"opt_scr_width", IntegerToText(fManager->GetScreenWidth()));
    IniWriteString(section, u"opt_scr_height", IntegerToText(fManager->GetScreenHeight()));
  }
}

// The list is cleared first. Non-custom effects store each enable key's value. Custom effects
// store "<item value>=1" for each enabled variant, so RestoreVariantSelection can find them again
// by value even after the digit layout changes.
void TEffectProp::SaveVariantSelection(TIniList* list) {
  if (!list) return;
  list->Clear();
  if (!IsCustom()) {
    for (const UString& key : GetEnableKeys()) IniWriteString(list, key, GetValue(key));
    return;
  }
  const int32_t count = GetVariantCount();
  for (int32_t j = 0; j < count; ++j)
    if (IsVariantEnabled(j))
      if (TIniItem* item = GetVariantItem(j)) IniWriteString(list, IniGetString(item), u"1");
}

void TEffectProp::RestoreVariantSelection(TIniList* list) {
  if (!list) return;
  const std::vector<UString> keys = GetEnableKeys();
  // Non-custom: each saved enable key is written back, empty when it was not saved.
  if (!IsCustom()) {
    for (const UString& key : keys) SetValue(key, IniReadString(list, key, UString()));
    return;
  }
  if (keys.size() >= 2) {
    // Several enable keys cannot take a selection made by slide name.
    SetEnabledState(0);
    return;
  }
  const int32_t count = GetVariantCount();
  // One digit per variant index. With items "a", "b" and "c" and only "b" marked in the list, the
  // result is "010".
  UString digits(count, u'0');
  for (int32_t j = 0; j < count; ++j)
    if (TIniItem* item = GetVariantItem(j); item && IniReadBool(list, IniGetString(item), false)) digits[j] = u'1';
  // Without an enable key the effect's on/off flag takes the selection.
  if (keys.empty())
    SetValue(kEffectCheckedKey, digits.find(u'1') != UString::npos ? u"1" : u"0");
  else
    SetValue(keys[0], digits);
}

// Stops at the first index this effect has no variant item for, and skips indexes the source has
// no slide for.
void TEffectProp::CopyVariantSlides(TEffectProp* source) {
  const int32_t count = source->GetVariantCount();
  for (int32_t i = 0; i < count; ++i) {
    if (!GetVariantItem(i)) break;
    TIniList* from = source->GetVariantSlide(i, false);
    if (!from) continue;
    TIniList* to = GetVariantSlide(i, true);
    // Two effects of one document may share a slide; it is already there.
    if (to && to != from) to->Assign(from);
  }
}


// --- Moving effects between documents ---

namespace {

// An instance's own "revision", not the one it would inherit.
double OwnRevision(TEffectProp* effect) { return IniGetFloat(IniFindItem(effect->Object(), kRevisionKey), 0); }

// A freshly made section holds one empty item: at most one counts as empty.
bool IsEmptySlide(const TIniList* slide) { return slide->Count() <= 1; }

}  // namespace

// Resolves the library effect behind source, falling back to the default built-in when an instance
// names an unknown effect. If this library lacks that effect or has a different revision, the
// effect is copied in while the current variant selection is kept. Then the slide's instance is
// rebuilt from source.
void TZYLEffectManager::AssignSlideEffect(int32_t listIndex, int32_t slideIndex, TEffectProp* source,
                                          bool withVariants) {
  if (!source) return;
  TZYLEffectManager* sourceManager = source->Manager();
  // The library effect behind the source, as its own manager sees it.
  TEffectProp* sourceLibrary = source;
  if (source->IsSlideEffect()) {
    sourceLibrary = sourceManager ? sourceManager->FindEffect(source->GetRefName()) : nullptr;
    if (!sourceLibrary) {
      source = sourceManager ? sourceManager->FindEffect(kEffectDefault) : GetBuiltinEffect(kEffectDefault);
      if (!source) return;
      sourceLibrary = source;
    }
  }
  TEffectProp* target = FindEffect(source->GetRefName());
  // Revisions are compared as text here.
  if (!target || source->GetValue(kRevisionKey) != target->GetValue(kRevisionKey)) {
    const TRef<TIniSection> selection = MakeRef<TIniSection>(false);
    if (target)
      target->SaveVariantSelection(selection.Get());
    else
      target = AddCustomEffect();
    target->CopyEffectFrom(sourceLibrary, true);
    target->RestoreVariantSelection(selection.Get());
  }
  TEffectProp* instance = GetSlideEffect(listIndex, slideIndex);
  if (!instance) return;
  // Cleared before Assign so that no item of the old effect survives.
  instance->Object()->Clear();
  instance->Assign(source, withVariants);
  instance->SetValue(kEffectRefKey, source->GetRefName());
  instance->SetValue(kEffectTimeKey, source->GetValue(kEffectTimeKey));
  instance->SetValue(kEffectSmoothLineKey, source->GetValue(kEffectSmoothLineKey));
  // An instance that ends up fully off is set to state 1, which turns on one option per key.
  if (instance->GetEnabledState() == 0) instance->SetEnabledState(1);
  fData->SlideChanged(listIndex, slideIndex);
}

// For each effect named in both managers, the higher revision wins. If the other's is older, mine
// is copied over it and it is disabled (bit 2). If mine is older, theirs is copied over mine and
// my enabled state is kept (bit 1). Equal revisions copy nothing. The result can be 0 to 3.
int32_t TZYLEffectManager::MergeEffectsFrom(TZYLEffectManager* other) {
  if (!other) return 0;
  int32_t changed = 0;
  const int32_t count = GetCount();
  for (int32_t i = 0; i < count; ++i) {
    TEffectProp* mine = GetEffect(i);
    TEffectProp* theirs = mine ? other->FindEffect(mine->GetRefName()) : nullptr;
    if (!theirs) continue;
    const double myRevision = mine->GetRevision();
    const double theirRevision = theirs->GetRevision();
    if (theirRevision < myRevision) {
      theirs->Assign(mine, true);
      theirs->SetEnabledState(0);
      changed |= 2;
    } else if (myRevision < theirRevision) {
      const int32_t state = mine->GetEnabledState();
      mine->Assign(theirs, true);
      mine->SetEnabledState(state);
      changed |= 1;
    }
    const int32_t variants = mine->GetVariantCount();
    for (int32_t v = 0; v < variants; ++v) {
      // Creating the slides on both sides lets an empty one be filled from the other side's
      // non-empty one.
      TIniList* a = mine->GetVariantSlide(v, true);
      TIniList* b = theirs->GetVariantSlide(v, true);
      if (!a || !b || a == b) continue;
      if (IsEmptySlide(a) && !IsEmptySlide(b))
        a->Assign(b);
      else if (IsEmptySlide(b) && !IsEmptySlide(a))
        b->Assign(a);
    }
  }
  return changed;
}

void TZYLEffectManager::UpdateSlideEffects() {
  const int32_t lists = fData->GetListCount();
  for (int32_t list = 0; list < lists; ++list) {
    const int32_t slides = GetSlideCount(list);
    for (int32_t slide = 0; slide < slides; ++slide) {
      TEffectProp* instance = GetSlideEffect(list, slide);
      // Only instances of custom effects are refreshed, and only when their own revision is below
      // the library's.
      if (!instance || !SameTextIgnoreCase(instance->GetBaseEffectName(), kCustomKind)) continue;
      TEffectProp* lib = FindEffect(instance->GetRefName());
      if (lib && OwnRevision(instance) < lib->GetRevision()) UpdateSlideEffect(list, slide, lib);
    }
  }
}

// Copies the library contents onto the instance again, keeping its variant selection and any
// non-empty time and smooth-line values.
void TZYLEffectManager::UpdateSlideEffect(int32_t listIndex, int32_t slideIndex, TEffectProp* lib) {
  TEffectProp* instance = GetSlideEffect(listIndex, slideIndex);
  if (!instance || !lib || !SameTextIgnoreCase(instance->GetRefName(), lib->GetRefName()) ||
      !(OwnRevision(instance) < lib->GetRevision()))
    return;
  const TRef<TIniSection> selection = MakeRef<TIniSection>(false);
  instance->SaveVariantSelection(selection.Get());
  const TRef<TIniSection> kept = MakeRef<TIniSection>(false);
  for (const char16_t* key : {kEffectTimeKey, kEffectSmoothLineKey})
    if (TIniItem* item = IniFindItem(instance->Object(), key)) IniWriteString(kept.Get(), key, IniGetString(item));
  // Assign keeps the instance's name and class.
  instance->Object()->Assign(lib->Object());
  instance->SetValue(kEffectRefKey, lib->GetRefName());
  instance->RestoreVariantSelection(selection.Get());
  for (int32_t i = 0; i < kept->Count(); ++i) {
    TIniItem* item = kept->ItemAt(i);
    if (!IniGetKey(item).empty() && !IniGetString(item).empty()) instance->SetValue(IniGetKey(item), IniGetString(item));
  }
  fData->SlideChanged(listIndex, slideIndex);
}

// --- Further editing of the library ---

void TZYLEffectManager::ExportEffectsTo(TZYLEffectManager* other, bool withVariants) {
  // Each effect, built-ins included when enabled, overwrites the effect of the same name in other,
  // which may be one of other's built-ins. When other has no such effect, a new custom effect is
  // added, and CopyEffectFrom renames it.
  if (!other || other == this) return;
  const int32_t count = GetCount();
  for (int32_t i = 0; i < count; ++i) {
    TEffectProp* effect = GetEffect(i);
    if (!effect) continue;
    TEffectProp* target = other->FindEffect(effect->GetRefName());
    if (!target) target = other->AddCustomEffect();
    target->CopyEffectFrom(effect, withVariants);
  }
}

// Makes the copy in the source's own manager, under a fresh GUID name. The resource folder is
// copied when it exists, and the contents are copied without variants. Each variant then gets a
// new GUID item and its own slide, copied from the source's slide or freshly initialized. Null
// without a manager.
TEffectProp* TZYLEffectManager::DuplicateEffect(TEffectProp* source, const UString& caption) {
  if (!source || !source->Manager()) return nullptr;
  TZYLEffectManager* manager = source->Manager();
  if (source->IsSlideEffect()) source = manager->FindEffect(source->GetRefName());
  if (!source) return nullptr;
  TEffectProp* copy = manager->AddCustomEffect();
  const UString sourceFolder = manager->GetEffectFolder(source->GetRefName());
  const UString copyFolder = manager->GetEffectFolder(copy->GetRefName());
  if (!sourceFolder.empty() && !copyFolder.empty() && PathIsFolder(sourceFolder))
    CopyFolderIntoStore(sourceFolder, copyFolder);
  // Runs after the folders are computed, because Assign keeps the copy's GUID name.
  copy->Assign(source, false);
  // The copy's variants get slides of their own.
  const int32_t count = copy->GetVariantCount();
  for (int32_t i = 0; i < count; ++i) {
    TIniItem* item = copy->GetVariantItem(i);
    if (!item) break;
    const UString guid = GUIDToText(NewGUID());
    // The new GUID value stops the copy from sharing the source's variant slides.
    IniSetString(item, guid);
    TIniList* slide = copy->GetEffectSection(guid, true);
    if (TIniList* original = source->GetVariantSlide(i, false))
      slide->Assign(original);
    else
      TEffectProp::InitVariantSlide(slide);
  }
  copy->SetValue(kCaptionKey, caption);
  return copy;
}

// An effect is in use when it is enabled or when any slide instance names it.
bool TZYLEffectManager::IsEffectInUse(const UString& name) {
  TEffectProp* effect = FindEffect(name);
  if (!effect) return false;
  if (effect->IsEnabled()) return true;
  const int32_t lists = fData->GetListCount();
  for (int32_t list = 0; list < lists; ++list) {
    const int32_t slides = GetSlideCount(list);
    for (int32_t slide = 0; slide < slides; ++slide)
      if (TEffectProp* instance = GetSlideEffect(list, slide); instance && SameTextIgnoreCase(instance->GetRefName(), name))
        return true;
  }
  return false;
}

bool TZYLEffectManager::IsEffectIndexOutOfRange(int32_t index) { return index < 0 || index >= CountEffects(false); }

int32_t TZYLEffectManager::IndexOfEffectProp(TEffectProp* effect) {
  return effect ? IndexOfEffect(effect->GetRefName()) : -1;
}

// Non-custom: the target takes the whole source effect but keeps its own group and caption. For
// example "G" and "C" are joined as "G,C" and split back. Custom: only the time, the variant keys
// and the user property ids are copied, as values. The result is false only for a null argument.
bool TZYLEffectManager::CopyEffectSettings(TEffectProp* source, TEffectProp* target) {
  if (!source || !target) return false;
  if (!SameTextIgnoreCase(source->GetBaseEffectName(), kCustomKind)) {
    const std::vector<UString> kept = SplitAt(target->GetValue(kGroupKey) + u"," + target->GetValue(kCaptionKey), u',');
    target->CopyEffectFrom(source, false);
    target->SetValue(kGroupKey, kept.empty() ? UString() : kept[0]);
    target->SetValue(kCaptionKey, kept.size() > 1 ? kept[1] : UString());
    return true;
  }
  target->SetValue(kEffectTimeKey, source->GetValue(kEffectTimeKey));
  TEffectProp* library = source->IsSlideEffect() && source->Manager()
                             ? source->Manager()->FindEffect(source->GetRefName())
                             : source;
  if (!library) return true;
  for (const UString& key : library->GetVariantKeys())
    if (!key.empty()) target->SetValue(key, source->GetValue(key));
  const int32_t count = IniGetInteger(IniFindItem(library->Object(), kUserPropsKey), 0);
  for (int32_t j = 1; j <= count; ++j) {
    const UString id = UserPropertyId(IniGetString(IniFindItem(library->Object(), u"prop" + IntegerToText(j))));
    if (!id.empty()) target->SetValue(id, source->GetValue(id));
  }
  return true;
}

// Comma-separated keys are copied into a new section, and missing ones are skipped. A null effect
// gives an empty section.
TRef<TIniSection> TZYLEffectManager::MakeSectionFromKeys(TEffectProp* effect, const UString& keys) {
  TRef<TIniSection> section = MakeRef<TIniSection>(false);
  if (!effect) return section;
  for (const UString& key : SplitAt(keys, u','))
    if (TIniItem* item = effect->FindItem(key, false)) IniWriteString(section.Get(), key, IniGetString(item));
  return section;
}

// Each keyed item goes through SetValue, so the usual instance and library rules apply.
void TZYLEffectManager::ApplySectionValues(TEffectProp* effect, TIniList* list) {
  if (!effect || !list) return;
  for (int32_t i = 0; i < list->Count(); ++i) {
    TIniItem* item = list->ItemAt(i);
    if (item->HasKey()) effect->SetValue(IniGetKey(item), IniGetString(item));
  }
}

// Stamps the current UTC time, in days, as the revision. A local effect stamps the library effect
// of the same name instead. Returns the revision item.
TIniItem* TZYLEffectManager::TouchRevision(TEffectProp* effect) {
  if (!effect) return nullptr;
  if (effect->IsLocal())
    if (TEffectProp* library = FindEffect(effect->GetRefName()); library && library != effect) effect = library;
  effect->SetValue(kRevisionKey, FloatToTextTrimmed(DateTimeToDays(CurrentUTCTime()), 16));
  return effect->FindItem(kRevisionKey, true);
}

void TZYLEffectManager::CopyMissingItems(TIniList* source, TIniList* target) {
  if (!source || !target) return;
  for (int32_t i = 0; i < source->Count(); ++i) {
    TIniItem* item = source->ItemAt(i);
    if (item->HasKey() && !IniFindItem(target, IniGetKey(item)))
      IniWriteString(target, IniGetKey(item), IniGetString(item));
  }
}

// Removes every item whose key is missing from names, matched case-insensitively. The walk runs
// backwards so removals do not shift items not yet visited. Returns the number of items removed.
int32_t TZYLEffectManager::DeleteUnlistedItems(TEffectProp* effect, const std::vector<UString>& names) {
  if (!effect) return 0;
  const TRef<THashListIgnoreCase> listed = MakeRef<THashListIgnoreCase>(251);
  for (const UString& name : names) listed->FindOrAdd(name);
  TIniList* object = effect->Object();
  int32_t removed = 0;
  for (int32_t i = object->Count() - 1; i >= 0; --i) {
    TKeyItem* found = nullptr;
    if (!listed->Find(IniGetKey(object->ItemAt(i)), found)) {
      object->Remove(i);
      ++removed;
    }
  }
  return removed;
}

// Gives "<folder>/<name>" when that file does not exist, else the first free "<base>_<n><ext>":
// "a.png" becomes "a_1.png", then "a_2.png". The extension starts at the last dot, and a name
// without a dot gets no extension.
UString TZYLEffectManager::UniqueFileName(const UString& folder, const UString& name) {
  UString path = folder + u"/" + name;
  if (!PathIsFile(path)) return path;
  const size_t dot = name.rfind(u'.');
  const UString base = dot == UString::npos ? name : name.substr(0, dot);
  const UString extension = dot == UString::npos ? UString() : name.substr(dot);
  for (int32_t n = 1;; ++n) {
    path = folder + u"/" + base + u"_" + IntegerToText(n) + extension;
    if (!PathIsFile(path)) return path;
  }
}

// In a path such as "a.b.c", a and b name nested objects and c names the item. An empty segment,
// or any missing object, gives null.
TIniItem* TZYLEffectManager::FindItemByPath(TIniList* list, const UString& path) {
  const std::vector<UString> segments = SplitAt(path, u'.');
  for (size_t i = 0; list && i + 1 < segments.size(); ++i)
    list = segments[i].empty() ? nullptr : IniFindObject(list, segments[i]);
  return list && !segments.back().empty() ? IniFindItem(list, segments.back()) : nullptr;
}

}  // namespace tamrel
