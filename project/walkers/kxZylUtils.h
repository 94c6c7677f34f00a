// The project file scanner and the small object lookups of project
// documents. The scanner walks an object tree (a project, a style or an
// effect document), decides which keys of which objects are file
// references, hands each one to a handler and writes back a path that the
// handler changed, renaming an object that was named after its file.
//
// The clip, music and root-container lookups are the data formats'
// (formats/services/ProjectServices), so that slide objects and media can
// use them; they are included here for the project model's callers.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "formats/services/ProjectServices.h"

namespace tamrel {

class TIniFile;
class TIniItem;
class TIniList;
class TIniObject;
class TZylFileScanner;

// One file reference: currentSection holds it (the referring object, or the
// clip object for a video that shows a clip); filePath comes in as the
// key's value and is written back when the handler sets replace. replaceOnly
// marks a clip loaded from disk in a scan that checks that; mainClip a clip
// whose video carries an "ImageIndex".
using TOnFindFile = TMethod<void(TZylFileScanner* sender, TIniObject* currentSection, UString& filePath, bool& replace,
                                 bool replaceOnly, bool mainClip)>;

// Which keys count as references, per object (at most one key, "ImageName"
// before "FileName"):
// - "ImageName" of a "Text" object only when its "Rasterize" is "1";
// - "ImageName" of any other object unless the value begins with
//   "PresetedMask:" or "TextWithSize:" (generated pictures, the prefix
//   compared ignoring case) or "ReplaceWithEffectBuffer" is non-zero;
// - "FileName" of a "TMusicItem";
// - "FileName" of a "Video" without "ClipGUID", or else the "FileName" of
//   its clip in the clip store (nothing when the clip is missing).
// Handlers may change values but must never add or remove objects of the
// tree being walked: the walk holds positions in it.
class TZylFileScanner : public TRefObject {
public:
  TOnFindFile OnFindFile;

  // Walks the child objects of the list depth first (key frame objects
  // too). The clip store may be nil: clip references then yield nothing.
  void Scan(TIniList* list, const TIniList* clipStore, bool checkLoadFromDisk);
  // The recursive walk behind Scan.
  void ScanItems(TIniList* list, const TIniList* clipStore, bool checkLoadFromDisk);

protected:
  // Calls the handler and writes a replaced path back; the object takes the
  // new file's bare name when its name was exactly (case-sensitively) the
  // old file's.
  virtual void FoundFile(TIniObject* object, TIniItem* item, bool replaceOnly, bool mainClip);

private:
  void ScanImageName(TIniObject* object, TIniItem* imageName);
  void ScanFileName(TIniObject* object, TIniItem* fileName, const TIniList* clipStore, bool checkLoadFromDisk);
};

// The first child object of class "AnEffect" (the effect library of [Main],
// or a slide's transition). Missing, with create it is made as
// "object TheEffect:AnEffect" with "ref" = "default" and "stdidx" = 0.
TIniObject* FindTheEffect(TIniList* list, bool create);
// The section "effect_<name>" (a user effect's slide variants); nil when none.
TIniList* FindEffectSection(TIniFile* document, const UString& name);
// The last path component (one trailing '/' ignored) without its extension
// (from its last '.').
UString ExtractBareName(const UString& path);
// The keyed item; false (and nil) when there is none or the list is nil.
bool FindKeyItem(const TIniList* list, const UString& key, TIniItem*& item);
// The item's value; the value is left as it was when there is no item.
bool TryGetKeyValue(const TIniList* list, const UString& key, UString& value);

}  // namespace tamrel
