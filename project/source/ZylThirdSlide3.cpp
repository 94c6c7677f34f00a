/*
 * Helpers over project documents. RelocateProjectPaths walks every section with
 * RelocatePathsInList. It replaces absolute Windows paths that no longer exist with a file of the
 * same name in the project's folder. IsStaticObjectTree asks AnimatedBelow whether an object tree
 * holds animation. The other functions read a slide's sync position, test the show's aspect and
 * collect file-name values from a settings document.
 */
#include "project/source/ZylThirdSlide3.h"

#include <cmath>

#include "core/files/kpFileUtils.h"
#include "core/text/kxCaseFolding.h"
#include "core/text/kxStrings.h"
#include "formats/objtext/kxIni.h"
#include "project/layout/kxZylProjectLayout.h"

namespace tamrel {

namespace {

inline constexpr char16_t kFileNameKeyMark[] = u"flnm_";
inline constexpr char16_t kDeltaTime1Key[] = u"DeltaTime1";
inline constexpr char16_t kDeltaTime2Key[] = u"DeltaTime2";

bool IsKeyPoint(const TIniList* object) { return SameTextIgnoreCase(IniGetString(object), kKeyPointClass); }

bool IsPlainItem(const TIniItem* item) { return item->HasKey() && !dynamic_cast<const TIniList*>(item); }

// Key points are counted per level only. Two key points under one object mean animation, but one
// key point at each of two levels does not. Every child, key points included, is searched
// recursively.
bool AnimatedBelow(const TIniList* object, bool ignoreDeltas) {
  int32_t keyPoints = 0;
  for (TIniObject* child = IniFirstObject(object); child; child = IniNextObject(child)) {
    if (IsKeyPoint(child)) {
      if (++keyPoints > 1) return true;
    } else if (!ignoreDeltas && (IniGetInteger(IniFindItem(child, kDeltaTime1Key), 0) != 0 ||
                                 IniGetInteger(IniFindItem(child, kDeltaTime2Key), 0) != 0)) {
      return true;
    }
    if (AnimatedBelow(child, ignoreDeltas)) return true;
  }
  return false;
}

}  // namespace

UString RelocateWindowsPath(const UString& path, const UString& folder) {
  // Only drive paths like "C:\..." that are longer than three characters and missing on disk are
  // tried. For example, "D:\pics\a.jpg" with folder "/show/" becomes "/show/a.jpg" when that file
  // exists, and stays as it is otherwise.
  if (path.size() <= 3 || path[1] != u':' || path[2] != u'\\' || PathIsFile(path)) return path;
  const size_t separator = path.find_last_of(u"\\/");
  const UString candidate = folder + path.substr(separator + 1);
  return PathIsFile(candidate) ? candidate : path;
}

void RelocatePathsInList(TIniList* list, const UString& folder) {
  if (!list) return;
  for (int32_t i = 0; i < list->Count(); ++i) {
    TIniItem* item = list->ItemAt(i);
    if (!IsPlainItem(item)) continue;
    const UString value = IniGetString(item);
    const UString relocated = RelocateWindowsPath(value, folder);
    if (relocated != value) IniSetString(item, relocated);
  }
  // Key point objects are not descended into, so their values are never relocated.
  for (TIniObject* child = IniFirstObject(list); child; child = IniNextObject(child))
    if (!IsKeyPoint(child)) RelocatePathsInList(child, folder);
}

void RelocateProjectPaths(TIniFile* project, const UString& projectPath) {
  // Repairing paths is a courtesy: a failure leaves the project as far as
  // it got and the render goes on.
  try {
    if (!project || !PathIsFile(projectPath)) return;
    // Projects with minor version 9 or less, or without the key, are left as they are.
    if (IniReadSectionInteger(project, kMainSection, kMinorVersionKey, 0) <= 9) return;
    const UString folder = ExtractFolderPart(projectPath, true);
    const TSectionList* sections = project->Sections();
    for (int32_t i = 0; i < IniSectionListCount(sections); ++i)
      RelocatePathsInList(IniSectionListItem(sections, i), folder);
  } catch (...) {
  }
}

bool IsStaticObjectTree(const TIniList* object, bool ignoreDeltas) {
  return !object || !AnimatedBelow(object, ignoreDeltas);
}

int32_t GetSlideSyncPos(int32_t index, TIniFile* project) {
  // Slide 0 always starts at 0. Other slides read their numbered sync key from the times section,
  // which gives 0 when missing.
  if (index == 0) return 0;
  return IniGetInteger(IniFindItemNumbered(TimesSection(project), kSynchPosKeyPrefix, index), 0);
}

bool IsWideShowAspect(TIniFile* project, double& ratio) {
  const TIniList* main = MainSection(project);
  // Missing sizes default to 640x480, ratio 1.33, which is not wide. 1920x1080 gives 1.777, within
  // 0.01 of 1.78. ratio is set even when the answer is false.
  const double width = IniGetInteger(IniFindItem(main, kScreenWidthKey), 640);
  const double height = IniGetInteger(IniFindItem(main, kScreenHeightKey), 480);
  ratio = width / height;
  for (const double wide : {1.67, 1.6, 1.78})
    if (std::fabs(ratio - wide) <= 0.01) return true;
  return false;
}

UString ValueAfterEquals(const UString& text) {
  const size_t equals = text.find(u'=');
  // Splits at the first '=': "a=b=c" gives "b=c".
  return equals == UString::npos ? text : text.substr(equals + 1);
}

void CollectFileNameValues(const UString& fileName, TStringList* list) {
  // A missing list, a missing file or an unreadable document leaves the list as it was.
  if (!list || !PathIsFile(fileName)) return;
  const TRef<TIniFile> document = IniLoadFileObject(fileName);
  if (!document) return;
  const TSectionList* sections = document->Sections();
  for (int32_t s = 0; s < IniSectionListCount(sections); ++s) {
    const TIniList* section = IniSectionListItem(sections, s);
    for (int32_t i = 0; i < section->Count(); ++i) {
      const TIniItem* item = section->ItemAt(i);
      // The key mark is matched case-sensitively anywhere in the key. Each match appends a value,
      // so duplicates stay.
      if (IsPlainItem(item) && IniGetKey(item).find(kFileNameKeyMark) != UString::npos)
        list->AppendString(ValueAfterEquals(IniGetString(item)));
    }
  }
}

}  // namespace tamrel
