/*
 * Implements the lookups and queries that the formats code runs on project documents. Path-macro
 * expansion and file listing go through hooks, with built-in fallbacks when those are unset.
 * WriteTagPair writes texts with a 16-bit byte count in front. Recursive walks over object trees
 * find a video clip by GUID, the first slide that uses a clip, and the media files that objects
 * refer to. The walks recurse into every child list, so nested containers are searched to any
 * depth.
 */
#include "formats/services/ProjectServices.h"

#include <cstdint>

#include "core/streams/kxStream.h"
#include "core/files/kpFileUtils.h"
#include "core/text/kxCaseFolding.h"
#include "core/text/kxUTF8.h"
#include "formats/objtext/kxIni.h"

namespace tamrel {

TExpandPathMacrosHook ExpandPathMacrosHook;

namespace {

void WriteCountedText(TStream* stream, const UString& text) {
  const std::string bytes = Utf16ToUtf8(text);
  // The count field is 16 bits wide, so a text longer than 65535 UTF-8 bytes is refused before any
  // of it is written; the limit is on bytes, not on characters.
  if (bytes.size() > UINT16_MAX) throw EStreamWriteError();
  stream->WriteUInt16(static_cast<uint16_t>(bytes.size()));
  stream->WriteAnsiText(bytes);
}

}  // namespace

UString ExpandPathMacros(const UString& path) { return ExpandPathMacrosHook ? ExpandPathMacrosHook(path) : path; }

// Without a '|', find gives npos and substr then keeps the whole key; for "a.png|2" the result is
// "a.png".
UString KeySourcePart(const UString& key) { return key.substr(0, key.find(u'|')); }

void WriteTagPair(TStream* stream, const UString& name, const UString& value) {
  WriteCountedText(stream, name);
  WriteCountedText(stream, value);
}

TIniObject* FindVideoClipByGUID(const TIniList* clipStore, const UString& guid) {
  if (guid.empty()) return nullptr;
  // Only the store's direct children are scanned; objects nested inside them are not searched.
  for (TIniObject* clip = IniFirstObject(clipStore); clip; clip = IniNextObject(clip))
    if (clip->Value().CompareTextIgnoreCase(u"VideoClip") == 0 &&
        SameTextIgnoreCase(IniGetString(IniFindItem(clip, u"ClipGUID")), guid))
      return clip;
  return nullptr;
}

TIniObject* FindMusicObject(const TIniList* list) { return IniFindObjectByClass(list, u"Music"); }

TIniObject* GetOrCreateRootContainer(TIniList* slide) {
  if (!slide) return nullptr;
  if (TIniObject* root = IniFindObjectByClass(slide, u"Root")) return root;
  // The slide keeps its own reference when the creator's is dropped.
  const TRef<TIniObject> root = MakeRef<TIniObject>(slide, u"Container", u"Root");
  return root.Get();
}

}  // namespace tamrel

// --- Project document queries ---

namespace tamrel {

namespace {

bool IsOfClass(const TIniObject* object, const char16_t* className) {
  return object->Value().CompareTextIgnoreCase(className) == 0;
}

bool UsesClip(const TIniList* list, const UString& clipGUID) {
  // Depth-first, stopping at the first match; a skipped key frame takes everything beneath it out
  // of the search as well.
  for (TIniObject* object = IniFirstObject(list); object; object = IniNextObject(object)) {
    // A key frame carries an object's animation; a video inside one shows
    // nothing on the slide.
    if (IsOfClass(object, u"KeyPoint")) continue;
    if (IsOfClass(object, u"Video") &&
        SameTextIgnoreCase(IniReadString(object, u"ClipGUID", UString()), clipGUID))
      return true;
    if (UsesClip(object, clipGUID)) return true;
  }
  return false;
}

void CollectFiles(const TIniList* list, std::vector<UString>& files) {
  for (TIniObject* object = IniFirstObject(list); object; object = IniNextObject(object)) {
    if (IsOfClass(object, u"TMusicItem") || IsOfClass(object, u"Video")) {
      if (TIniItem* item = IniFindItem(object, u"FileName")) {
        UString name = IniGetString(item);
        // Empty names are dropped along with '%' names; the object's children are walked on the
        // next line whether or not the object itself matched.
        if (!name.empty() && name.front() != u'%') files.push_back(std::move(name));
      }
    }
    CollectFiles(object, files);
  }
}

}  // namespace

bool ResourceFileExists(const UString& path) { return !path.empty() && PathIsFile(ExpandPathMacros(path)); }

double SlideStartTime(TIniFile* project, int32_t n) {
  // Slide 0 always starts at 0, so no opt_synchpos0 is read; slide 3 reads opt_synchpos3 from
  // [Times].
  if (!project || n <= 0) return 0.0;
  return IniReadSectionFloat(project, u"Times", u"opt_synchpos" + IntegerToText(n), 0.0);
}

double ClipFirstUseTime(TIniFile* project, const UString& clipGUID) {
  // An empty identifier is a video that shows its own file, never a clip.
  if (!project || clipGUID.empty() || !IniFindSection(project, u"Main")) return -1.0;
  TIniList* times = IniFindSection(project, u"Times");
  if (!times) return -1.0;
  const int32_t count = IniReadSectionCount(project, u"Times", u"opt_slidescount", 0);
  for (int32_t n = 0; n < count; ++n)
    if (UsesClip(IniFindSectionNumbered(project, u"Slide", n + 1), clipGUID)) return SlideStartTime(project, n);
  return -1.0;
}

TListFilesHook ListFilesHook;

std::vector<UString> ListFiles(const TIniList* block) {
  // An installed scanner replaces the built-in walk entirely.
  if (ListFilesHook) return ListFilesHook(block);
  std::vector<UString> files;
  CollectFiles(block, files);
  return files;
}

}  // namespace tamrel
