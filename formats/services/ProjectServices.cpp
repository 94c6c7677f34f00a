#include "formats/services/ProjectServices.h"

#include <cstdint>

#include "core/streams/kxStream.h"
#include "core/text/kxCaseFolding.h"
#include "core/text/kxUTF8.h"
#include "formats/objtext/kxIni.h"

namespace tamrel {

TExpandPathMacrosHook ExpandPathMacrosHook;

namespace {

void WriteCountedText(TStream* stream, const UString& text) {
  const std::string bytes = Utf16ToUtf8(text);
  if (bytes.size() > UINT16_MAX) throw EStreamWriteError();
  stream->WriteUInt16(static_cast<uint16_t>(bytes.size()));
  stream->WriteAnsiText(bytes);
}

}  // namespace

UString ExpandPathMacros(const UString& path) { return ExpandPathMacrosHook ? ExpandPathMacrosHook(path) : path; }

UString KeySourcePart(const UString& key) { return key.substr(0, key.find(u'|')); }

void WriteTagPair(TStream* stream, const UString& name, const UString& value) {
  WriteCountedText(stream, name);
  WriteCountedText(stream, value);
}

TIniObject* FindVideoClipByGUID(const TIniList* clipStore, const UString& guid) {
  if (guid.empty()) return nullptr;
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
