#include "project/walkers/kxZylUtils.h"

#include "core/files/kpFileUtils.h"
#include "core/text/kxByteString.h"
#include "formats/objtext/kxIni.h"
#include "project/layout/kxZylProjectLayout.h"

namespace tamrel {

namespace {

constexpr char16_t kImageNameKey[] = u"ImageName";
constexpr char16_t kFileNameKey[] = u"FileName";
constexpr char16_t kRasterizeKey[] = u"Rasterize";
constexpr char16_t kReplaceWithEffectBufferKey[] = u"ReplaceWithEffectBuffer";
constexpr char16_t kClipGUIDKey[] = u"ClipGUID";
constexpr char16_t kLoadFromDiskKey[] = u"LoadFromDisk";
constexpr char16_t kImageIndexKey[] = u"ImageIndex";
constexpr char16_t kEffectSectionPrefix[] = u"effect_";
// Values that name pictures the program generates, not files; both
// prefixes are 13 characters long.
constexpr char16_t kPresetedMaskPrefix[] = u"PresetedMask:";
constexpr char16_t kTextWithSizePrefix[] = u"TextWithSize:";
constexpr int32_t kGeneratedPrefixLength = 13;

bool IsOfClass(const TIniObject* object, const char16_t* className) {
  return object->Value().CompareTextIgnoreCase(className) == 0;
}

bool NamesGeneratedPicture(const TByteString& value) {
  if (value.ByteCount() < kGeneratedPrefixLength) return false;
  const auto startsWith = [&](const char16_t* prefix) {
    return value.CompareRangeTextIgnoreCase(0, kGeneratedPrefixLength, prefix) == 0;
  };
  return startsWith(kPresetedMaskPrefix) || startsWith(kTextWithSizePrefix);
}

bool IsOne(const TIniList* list, const char16_t* key) { return IniGetString(IniFindItem(list, key)) == u"1"; }

}  // namespace

void TZylFileScanner::Scan(TIniList* list, const TIniList* clipStore, bool checkLoadFromDisk) {
  ScanItems(list, clipStore, checkLoadFromDisk);
}

void TZylFileScanner::ScanItems(TIniList* list, const TIniList* clipStore, bool checkLoadFromDisk) {
  for (TIniObject* object = IniFirstObject(list); object; object = IniNextObject(object)) {
    if (TIniItem* imageName = IniFindItem(object, kImageNameKey))
      ScanImageName(object, imageName);
    else if (TIniItem* fileName = IniFindItem(object, kFileNameKey))
      ScanFileName(object, fileName, clipStore, checkLoadFromDisk);
    ScanItems(object, clipStore, checkLoadFromDisk);
  }
}

void TZylFileScanner::ScanImageName(TIniObject* object, TIniItem* imageName) {
  if (IsOfClass(object, kTextClass)) {
    // A text is a file only once it has been rendered into one.
    if (IsOne(object, kRasterizeKey)) FoundFile(object, imageName, false, false);
    return;
  }
  if (NamesGeneratedPicture(IniGetRawValue(imageName))) return;
  if (IniGetInteger(IniFindItem(object, kReplaceWithEffectBufferKey), 0) != 0) return;
  FoundFile(object, imageName, false, false);
}

void TZylFileScanner::ScanFileName(TIniObject* object, TIniItem* fileName, const TIniList* clipStore,
                                   bool checkLoadFromDisk) {
  if (IsOfClass(object, kMusicItemClass)) {
    FoundFile(object, fileName, false, false);
    return;
  }
  if (!IsOfClass(object, kVideoClass)) return;
  const UString guid = IniGetString(IniFindItem(object, kClipGUIDKey));
  if (guid.empty()) {
    FoundFile(object, fileName, false, false);
    return;
  }
  TIniObject* clip = FindVideoClipByGUID(clipStore, guid);
  TIniItem* clipFile = IniFindItem(clip, kFileNameKey);
  if (!clipFile) return;
  const bool replaceOnly = checkLoadFromDisk && IsOne(clip, kLoadFromDiskKey);
  const bool mainClip = !IniGetString(IniFindItem(object, kImageIndexKey)).empty();
  FoundFile(clip, clipFile, replaceOnly, mainClip);
}

void TZylFileScanner::FoundFile(TIniObject* object, TIniItem* item, bool replaceOnly, bool mainClip) {
  const UString oldPath = IniGetString(item);
  UString filePath = oldPath;
  bool replace = false;
  if (OnFindFile) OnFindFile(this, object, filePath, replace, replaceOnly, mainClip);
  if (!replace) return;
  if (IniGetKey(object) == ExtractBareName(oldPath)) IniSetKey(object, ExtractBareName(filePath));
  IniSetString(item, filePath);
}

TIniObject* FindTheEffect(TIniList* list, bool create) {
  if (TIniObject* effect = IniFindObjectByClass(list, kEffectClass)) return effect;
  if (!create || !list) return nullptr;
  const TRef<TIniObject> effect = MakeRef<TIniObject>(list, kEffectObjectName, kEffectClass);
  IniWriteString(effect.Get(), kEffectRefKey, kEffectDefault);
  IniSetInteger(IniAddItem(effect.Get(), kEffectStdIdxKey), 0);
  return effect.Get();
}

TIniList* FindEffectSection(TIniFile* document, const UString& name) {
  return IniFindSection(document, kEffectSectionPrefix + name);
}

UString ExtractBareName(const UString& path) {
  const UString name = ExtractNamePart(path);
  return name.substr(0, name.rfind(u'.'));
}

bool FindKeyItem(const TIniList* list, const UString& key, TIniItem*& item) {
  item = IniFindItem(list, key);
  return item != nullptr;
}

bool TryGetKeyValue(const TIniList* list, const UString& key, UString& value) {
  TIniItem* item = nullptr;
  if (!FindKeyItem(list, key, item)) return false;
  value = IniGetString(item);
  return true;
}

}  // namespace tamrel
