/*
 * Reads and writes a show's project document as INI sections, items and objects. Accessors locate
 * the main, times, track and numbered slide sections and the effect library object, then read show
 * options, the slide count, end times and per-slide settings, falling back to defaults for absent
 * or unusable values. A transition key is looked up on the effect itself, then along its chain of
 * "ref" effects in the library, then on the library, but only for keys in the inherited list. The
 * header writer fills the main section with the file type, tool, version and save-type entries.
 */
#include "project/layout/kxZylProjectLayout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/text/kxCaseFolding.h"
#include "formats/objtext/kxIni.h"
#include "formats/services/ProjectServices.h"
#include "project/undo/kxZylFunctions.h"

namespace tamrel {

namespace {

// The keys a transition may take from referenced effects or the library; any other key must be set
// on the effect itself.
constexpr const char16_t* kInheritedKeys[] = {kEffectActionKey,         kEffectDirectionKey,  kEffectOffsetKey,
                                              kEffectCenterXKey,        kEffectCenterYKey,    kEffectColsKey,
                                              kEffectRowsKey,           kEffectAppearenceKey, kEffectUseColorKey,
                                              kEffectUseVolumeKey,      kEffectPipeKey,       kEffectColorKey,
                                              kEffectRadiusKey,         kEffect3DVolumeKey,   kEffectSpinCenterKey,
                                              kEffectNonlinearSpeedKey, kEffectDepthKey,      kEffectDistanceKey,
                                              kEffectAngleKey,          kEffectSmoothLineKey, kEffectTimeKey};

// The position of the matched value is the TRepeatMode value returned by ReadRepeatMode.
const std::array<UString, 3> kRepeatValues = {u"repeat", u"close", u"stop"};
// The position of the matched value is cast to TSlideEndAction by ReadSlideEndAction.
const std::array<UString, 4> kEndActionValues = {u"timer", u"pause", u"loop", u""};

int32_t ReadInteger(const TIniList* list, const UString& key, int32_t defaultValue) {
  return IniGetInteger(IniFindItem(list, key), defaultValue);
}

// A stored float that is not finite would poison every computation after it.
float ReadFiniteSingle(const TIniList* list, const UString& key) {
  const double value = IniGetFloat(IniFindItem(list, key), 0);
  return std::isfinite(value) ? static_cast<float>(value) : 0.0f;
}

// The library effect that an effect's "ref" names: a child object of the
// library with that name, the library's own "object name:name" entries.
const TIniList* ReferencedEffect(const TIniList* effect, const TIniList* library) {
  // An empty "ref" ends the chain without a library lookup.
  const UString ref = IniGetString(IniFindItem(effect, kEffectRefKey));
  return ref.empty() ? nullptr : IniFindObject(library, ref);
}

}  // namespace

std::span<const char16_t* const> InheritedTransitionKeys() { return kInheritedKeys; }

bool IsInheritedTransitionKey(const UString& key) {
  // The comparison ignores case, so a key read from a file matches whatever its spelling.
  return std::ranges::any_of(kInheritedKeys, [&](const char16_t* name) { return SameTextIgnoreCase(key, name); });
}

TIniList* MainSection(TIniFile* document) { return IniFindSection(document, kMainSection); }

TIniList* TimesSection(TIniFile* document) { return IniFindSection(document, kTimesSection); }

TIniList* ClipStoreSection(TIniFile* document) { return IniFindSection(document, kTracksSection); }

TIniList* SlideSection(const TIniFile* document, int32_t number) {
  return IniFindSectionNumbered(document, kSlideSectionPrefix, number);
}

TIniObject* EffectLibraryObject(TIniFile* document) { return IniFindObject(MainSection(document), kEffectObjectName); }

TIniObject* ProjectMusicObject(TIniFile* document) {
  // Adds the main section when absent, then returns the existing music object, or makes one with
  // main as its parent.
  TIniList* main = IniAddSection(document, kMainSection);
  if (TIniObject* music = FindMusicObject(main)) return music;
  const TRef<TIniObject> music = MakeRef<TIniObject>(main, kMusicObjectName, kMusicClass);
  return music.Get();
}

TRepeatMode ReadRepeatMode(const TIniList* main) {
  return static_cast<TRepeatMode>(IniValueIndex(IniFindItem(main, kRepeatKey), kRepeatValues, true, 0));
}

TShowOptions ReadShowOptions(TIniFile* document) {
  const TIniList* main = MainSection(document);
  TShowOptions options;
  options.RepeatMode = ReadRepeatMode(main);
  // Each absent key keeps the default of TShowOptions, except UnsharpAmount, which falls back to
  // 0.
  options.PauseWhenInactive = IniReadBool(main, kPauseWhenInactiveKey, options.PauseWhenInactive);
  options.ManualShow = IniReadBool(main, kManualShowKey, options.ManualShow);
  options.HiderColor = ReadInteger(main, kHiderColorKey, options.HiderColor);
  options.UnsharpAmount = ReadFiniteSingle(main, kUnsharpAmountKey);
  options.MotionBlurFrames = ReadInteger(main, kMotionBlurFramesKey, options.MotionBlurFrames);
  options.MotionBlurFade = ReadInteger(main, kMotionBlurFadeKey, options.MotionBlurFade);
  options.ScreenWidth = ReadInteger(main, kScreenWidthKey, options.ScreenWidth);
  options.ScreenHeight = ReadInteger(main, kScreenHeightKey, options.ScreenHeight);
  return options;
}

int32_t ReadSlideCount(TIniFile* document) {
  // A negative or huge count would make every loop over the slides misbehave.
  return IniReadSectionCount(document, kTimesSection, kSlidesCountKey, 0);
}

int32_t ReadSlideEndTime(TIniFile* document, int32_t number) {
  // The end time of slide number; 0 when its numbered key is missing.
  return IniGetInteger(IniFindItemNumbered(TimesSection(document), kSynchPosKeyPrefix, number), 0);
}

double ReadDefaultTransitionTime(TIniFile* document) {
  return kxZylFunctions::TextToFloatOrZero(IniGetString(IniFindItem(EffectLibraryObject(document), kEffectTimeKey)));
}

UString ReadSlideID(const TIniList* slide) { return IniGetString(IniFindItem(slide, kSlideIDKey)); }

TSlideEndAction ReadSlideEndAction(const TIniList* slide) {
  const int32_t none = static_cast<int32_t>(TSlideEndAction::None);
  return static_cast<TSlideEndAction>(IniValueIndex(IniFindItem(slide, kEndActionKey), kEndActionValues, true, none));
}

bool ReadSlideRunApp(const TIniList* slide, UString& program) {
  // Program is changed only on a true result: the flag must be set and the file name must not be
  // empty.
  if (!IniReadBool(slide, kRunAppKey, false)) return false;
  const UString file = IniGetString(IniFindItem(slide, kRunAppFileKey));
  if (file.empty()) return false;
  program = file;
  return true;
}

TIniItem* FindTransitionKey(const TIniList* effect, const TIniList* library, const UString& key) {
  // The effect's own item wins even for keys that are not inherited.
  if (TIniItem* own = IniFindItem(effect, key)) return own;
  if (!IsInheritedTransitionKey(key)) return nullptr;
  // Visited stops ref cycles. If A refers to B and B refers to A, B is searched, A is then found
  // in visited, and the lookup falls back to the library.
  std::vector<const TIniList*> visited = {effect};
  for (const TIniList* next = ReferencedEffect(effect, library);
       next && std::ranges::find(visited, next) == visited.end(); next = ReferencedEffect(next, library)) {
    if (TIniItem* found = IniFindItem(next, key)) return found;
    visited.push_back(next);
  }
  return IniFindItem(library, key);
}

void WriteProjectHeader(TIniFile* document, const UString& creationTool, const UString& zylVersion) {
  TIniList* main = IniAddSection(document, kMainSection);
  IniWriteString(main, kFileTypeKey, kProjectFileType);
  IniWriteString(main, kCreationToolKey, creationTool);
  IniWriteString(main, kZylVersionKey, zylVersion);
  IniSetInteger(IniAddItem(main, kGlobalVersionKey), kGlobalVersion);
  IniSetInteger(IniAddItem(main, kMinorVersionKey), kMinorVersion);
  IniWriteString(main, kTypeKey, kProjectTypeSave);
}

}  // namespace tamrel
