#include "encoder/render/RelinkMissingFiles.h"

#include "core/files/kpFileUtils.h"
#include "formats/objtext/kxIni.h"
#include "project/layout/kxZylProjectLayout.h"

namespace tamrel {

namespace {

bool IsDrivePath(const UString& value) {
  if (value.size() < 3 || value[1] != u':' || value[2] != u'\\') return false;
  const char16_t drive = value[0];
  return (drive >= u'A' && drive <= u'Z') || (drive >= u'a' && drive <= u'z');
}

bool NamesKeyPoints(const UString& blockName) {
  UString folded = blockName;
  for (char16_t& c : folded)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return folded.find(u"keypoint") != UString::npos;
}

int32_t RelinkList(TIniList* list, const UString& folder) {
  int32_t changed = 0;
  for (int32_t i = 0; i < list->Count(); ++i) {
    TIniItem* item = list->ItemAt(i);
    if (auto* block = dynamic_cast<TIniList*>(item)) {
      if (!NamesKeyPoints(IniGetKey(block))) changed += RelinkList(block, folder);
      continue;
    }
    const UString value = IniGetString(item);
    if (!IsDrivePath(value) || PathIsFile(value)) continue;
    const UString local = JoinPath(folder, value.substr(value.rfind(u'\\') + 1));
    if (!PathIsFile(local)) continue;
    IniSetString(item, local);
    ++changed;
  }
  return changed;
}

}  // namespace

int32_t RelinkMissingFiles(TIniFile* project, const UString& projectFile) {
  if (!project || IniReadSectionInteger(project, kMainSection, u"minorversion", 0) <= 9) return 0;
  return RelinkList(project, ExtractFolderPart(projectFile, false));
}

}  // namespace tamrel
