/*
 * Helpers that read and rewrite a project's object-text document: walks over object trees, a file
 * scanner, the clip store, a slide's main pictures, queries for rendering and conversion, and
 * fix-ups of loaded data. Most work goes through WalkObjectsWhile, a depth-first walk that can
 * leave out key frames and everything below them. The clip functions build throw-away stores from
 * the "Tracks" section and the numbered slides, fetched through a section callback, and index them
 * by identifier. Nothing is kept between calls; the only per-object state is the scanner's
 * OnFindFile callback.
 */
#include "project/walkers/kxZylUtils.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/files/kpFileUtils.h"
#include "core/files/kxFileExtensions.h"
#include "core/text/kxByteString.h"
#include "core/text/kxCaseFolding.h"
#include "core/streams/kxStream.h"
#include "core/text/kxStringUtils.h"
#include "core/text/kxStrings.h"
#include "formats/objtext/kxIni.h"
#include "imaging/images/kxImageTags.h"
#include "project/layout/kxZylProjectLayout.h"
#include "project/walkers/SlideIniKeys.h"

namespace tamrel {

namespace {

// A text object's "ImageName" counts as a file for the scanner only when this key's value is the
// exact text "1".
constexpr char16_t kRasterizeKey[] = u"Rasterize";
constexpr char16_t kReplaceWithEffectBufferKey[] = u"ReplaceWithEffectBuffer";
constexpr char16_t kLoadFromDiskKey[] = u"LoadFromDisk";
constexpr char16_t kClipCaptionKey[] = u"ClipCaption";
constexpr char16_t kMasterIDKey[] = u"MasterID";
constexpr char16_t kMasterKey[] = u"Master";
constexpr char16_t kStartSlideIdxKey[] = u"StartSlideIdx";
constexpr char16_t kMuteKey[] = u"Mute";
constexpr char16_t kFPSMultiplierKey[] = u"FPSMultiplier";
// The key the video object and the converter write for a video's start on
// the show's time line.
constexpr char16_t kStartZUDTimeKey[] = u"StartZYLTime";
constexpr char16_t kDoStabilizeKey[] = u"DoStabilize";
constexpr char16_t kAutoRotateKey[] = u"AutoRotate";
constexpr char16_t kIsMaskKey[] = u"IsMask";
constexpr char16_t kIsMuteKey[] = u"IsMute";
constexpr char16_t kVolumeKey[] = u"Volume";
constexpr char16_t kActionKey[] = u"Action";
constexpr char16_t kEffectSectionPrefix[] = u"effect_";
// A user-made effect of the effect library; its "slide_<n>" keys name its
// slide variants, the sections "effect_<value>".
constexpr char16_t kCustomEffectClass[] = u"custom";
constexpr char16_t kCustomEffectSlideKeyPrefix[] = u"slide_";
// An action that runs another show.
constexpr char16_t kRunPresentationPrefix[] = u"runpresentation";
constexpr char16_t kGifExtension[] = u"gif";
// Pictures that ContainsVideo counts as video when asked.
constexpr char16_t kVideoLikeImageExtensions[] = u"tif tiff webp";

// The object's value holds its class name, so "video" and "Video" name the same class.
bool IsOfClass(const TIniObject* object, const char16_t* className) {
  return object->Value().CompareTextIgnoreCase(className) == 0;
}

// An ASCII prefix, so that its characters are the value's first bytes.
bool StartsWithIgnoreCase(const TByteString& value, const char16_t* asciiPrefix) {
  // The length counts UTF-16 units; a value shorter than the prefix is false without any
  // comparison.
  const auto length = static_cast<int32_t>(std::char_traits<char16_t>::length(asciiPrefix));
  return value.ByteCount() >= length && value.CompareRangeTextIgnoreCase(0, length, asciiPrefix) == 0;
}

// Preset masks and text rendered at a size name pictures made at run time, not files on disk, so
// the scanner passes over them.
bool NamesGeneratedPicture(const TByteString& value) {
  return StartsWithIgnoreCase(value, slideini::kPresetedMaskPrefix) || StartsWithIgnoreCase(value, slideini::kTextWithSizePrefix);
}

// Only the exact text "1" counts; "01", "true" or " 1" do not.
bool IsOne(const TIniList* list, const char16_t* key) { return IniGetString(IniFindItem(list, key)) == u"1"; }

// Every line of the key, also repeated ones.
void RemoveKeys(TIniList* list, std::initializer_list<const char16_t*> keys) {
  // Each detach removes only the first line that IniFindItem returns, so the search repeats until
  // that key is gone.
  for (const char16_t* key : keys)
    while (TIniItem* item = IniFindItem(list, key)) IniDetachItem(item);
}

// --- Walking object trees ---

// Key frames (class "KeyPoint") carry an object's animation; most walks
// leave them and everything they hold out.
enum class TKeyFrames : uint8_t { Walk, Skip };

// Depth first, an object before its children. The visitor answers false to
// end the whole walk; so does the walk.
template <class TVisit>
bool WalkObjectsWhile(const TIniList* list, TKeyFrames keyFrames, TVisit&& visit) {
  for (TIniObject* object = IniFirstObject(list); object; object = IniNextObject(object)) {
    // The continue also skips the recursive call, so nothing inside a skipped key frame is
    // visited.
    if (keyFrames == TKeyFrames::Skip && IsOfClass(object, kKeyPointClass)) continue;
    // A false from the visitor stops the walk before the object's children; a false from any
    // deeper level is passed straight up, ending every enclosing loop.
    if (!visit(object) || !WalkObjectsWhile(object, keyFrames, visit)) return false;
  }
  return true;
}

// A walk over every object; the visitor has no way to stop it.
template <class TVisit>
void WalkObjects(const TIniList* list, TKeyFrames keyFrames, TVisit&& visit) {
  WalkObjectsWhile(list, keyFrames, [&](TIniObject* object) {
    visit(object);
    return true;
  });
}

// Gives the first match in depth-first order, an object before its children, or nullptr when
// nothing matches.
template <class TPredicate>
TIniObject* FindObjectBelow(const TIniList* list, TKeyFrames keyFrames, TPredicate&& matches) {
  TIniObject* found = nullptr;
  WalkObjectsWhile(list, keyFrames, [&](TIniObject* object) {
    if (matches(object)) found = object;
    return found == nullptr;
  });
  return found;
}

// The slides Slide1, Slide2 ... up to the first that is missing, or until
// the visitor answers false.
template <class TVisit>
void ForEachSlide(const TIniFile* document, TVisit&& visit) {
  // A gap ends the walk: with Slide1, Slide2 and Slide4 present, Slide4 is never visited.
  for (int32_t number = 1; TIniList* slide = SlideSection(document, number); ++number)
    if (!visit(slide)) return;
}

}  // namespace

// The object goes right after the target's last child object, or at the end of its key block when
// it has no children, so keys always stay ahead of child objects.
void MoveObjectToEnd(TIniObject* object, TIniList* target) {
  const TObjectList* objects = target->ChildObjects();
  const int32_t at =
      objects && objects->Count() > 0 ? objects->EntryAt(objects->Count() - 1)->Index() + 1 : target->KeyBlockEnd();
  target->Insert(at, object);
}

// Every object below the list is reported, key frames included.
void TZylFileScanner::Scan(TIniList* list, const TIniList* clipStore, bool checkLoadFromDisk) {
  ScanItems(list, clipStore, checkLoadFromDisk);
}

// An object with an "ImageName" is scanned by that key alone, even if it also has a "FileName";
// the recursion then covers the object's children whatever its class.
void TZylFileScanner::ScanItems(TIniList* list, const TIniList* clipStore, bool checkLoadFromDisk) {
  for (TIniObject* object = IniFirstObject(list); object; object = IniNextObject(object)) {
    if (TIniItem* imageName = IniFindItem(object, slideini::kImageNameKey))
      ScanImageName(object, imageName);
    else if (TIniItem* fileName = IniFindItem(object, slideini::kFileNameKey))
      ScanFileName(object, fileName, clipStore, checkLoadFromDisk);
    ScanItems(object, clipStore, checkLoadFromDisk);
  }
}

// A text object never reaches the generated-picture and effect-buffer checks below.
void TZylFileScanner::ScanImageName(TIniObject* object, TIniItem* imageName) {
  if (IsOfClass(object, kTextClass)) {
    // A text is a file only once it has been rendered into one.
    if (IsOne(object, kRasterizeKey)) FoundFile(object, imageName, false, false);
    return;
  }
  // A preset mask or a text-with-size value has no file to report.
  if (NamesGeneratedPicture(IniGetRawValue(imageName))) return;
  // A non-zero "ReplaceWithEffectBuffer" means the picture is drawn from the effect buffer, not
  // from the named file.
  if (IniGetInteger(IniFindItem(object, kReplaceWithEffectBufferKey), 0) != 0) return;
  FoundFile(object, imageName, false, false);
}

void TZylFileScanner::ScanFileName(TIniObject* object, TIniItem* fileName, const TIniList* clipStore,
                                   bool checkLoadFromDisk) {
  // A music item's file is reported as it stands, with no clip lookup.
  if (IsOfClass(object, kMusicItemClass)) {
    FoundFile(object, fileName, false, false);
    return;
  }
  // Objects of every other class that have a "FileName" are ignored.
  if (!IsOfClass(object, kVideoClass)) return;
  const UString guid = IniGetString(IniFindItem(object, slideini::kClipGUIDKey));
  // A video with no clip identifier shows its own file.
  if (guid.empty()) {
    FoundFile(object, fileName, false, false);
    return;
  }
  // A clip video's file lives in its clip, so the clip object and the clip's "FileName" item are
  // what the handler sees and may rename.
  TIniObject* clip = FindVideoClipByGUID(clipStore, guid);
  TIniItem* clipFile = IniFindItem(clip, slideini::kFileNameKey);
  // A video whose identifier names no clip with a file reports nothing.
  if (!clipFile) return;
  // replaceOnly is raised only when the caller asked for the check and the clip is marked
  // "LoadFromDisk" with "1".
  const bool replaceOnly = checkLoadFromDisk && IsOne(clip, kLoadFromDiskKey);
  // mainClip tells the handler the video takes part in the slide's main pictures, which holds
  // whenever its "ImageIndex" text is non-empty.
  const bool mainClip = !IniGetString(IniFindItem(object, slideini::kImageIndexKey)).empty();
  FoundFile(clip, clipFile, replaceOnly, mainClip);
}

// The handler may change filePath and must set replace for anything to be written; without a
// handler nothing changes.
void TZylFileScanner::FoundFile(TIniObject* object, TIniItem* item, bool replaceOnly, bool mainClip) {
  const UString oldPath = IniGetString(item);
  UString filePath = oldPath;
  bool replace = false;
  if (OnFindFile) OnFindFile(this, object, filePath, replace, replaceOnly, mainClip);
  if (!replace) return;
  // Only an object named after its old file is renamed: key "beach" with old "C:/a/beach.jpg" and
  // new "D:/b/sea.png" becomes "sea"; a key the user chose stays.
  if (IniGetKey(object) == ExtractBareName(oldPath)) IniSetKey(object, ExtractBareName(filePath));
  IniSetString(item, filePath);
}

// The first "Effect" object of the list is returned when there is one; a new one is made only when
// create is set and a list is given.
TIniObject* FindTheEffect(TIniList* list, bool create) {
  if (TIniObject* effect = IniFindObjectByClass(list, kEffectClass)) return effect;
  if (!create || !list) return nullptr;
  const TRef<TIniObject> effect = MakeRef<TIniObject>(list, kEffectObjectName, kEffectClass);
  // A new effect starts on the default reference with standard index 0.
  IniWriteString(effect.Get(), kEffectRefKey, kEffectDefault);
  IniSetInteger(IniAddItem(effect.Get(), kEffectStdIdxKey), 0);
  return effect.Get();
}

TIniList* FindEffectSection(TIniFile* document, const UString& name) {
  // The section name is "effect_" followed by the name, e.g. "effect_fade".
  return IniFindSection(document, kEffectSectionPrefix + name);
}

// Everything before the last dot of the name part: "a.b.jpg" gives "a.b"; a name without a dot,
// such as "readme", is returned whole because rfind gives npos.
UString ExtractBareName(const UString& path) {
  const UString name = ExtractNamePart(path);
  return name.substr(0, name.rfind(u'.'));
}

// The item is written even when the key is absent, so on false it holds nullptr.
bool FindKeyItem(const TIniList* list, const UString& key, TIniItem*& item) {
  item = IniFindItem(list, key);
  return item != nullptr;
}

// On false the value is left as it was.
bool TryGetKeyValue(const TIniList* list, const UString& key, UString& value) {
  TIniItem* item = nullptr;
  if (!FindKeyItem(list, key, item)) return false;
  value = IniGetString(item);
  return true;
}

// --- The clip store ---

namespace {

// The working stores grow to 128 entries, then double.
template <class TItem>
int32_t AppendGrowing(std::vector<TItem>& items, TItem item) {
  // The first growth reserves 128 entries, then 256, 512 and so on; the return value is the new
  // item's position, which the indexes store.
  if (items.size() == items.capacity()) items.reserve(items.capacity() == 0 ? 128 : items.capacity() * 2);
  items.push_back(std::move(item));
  return static_cast<int32_t>(items.size()) - 1;
}

// Item numbers by exact (case-sensitive) text; of equal texts the first
// item entered keeps the entry.
class TExactTextIndex {
public:
  // try_emplace leaves an existing entry in place, so a later duplicate text never overrides the
  // first item.
  void Enter(const UString& text, int32_t item) { fItems.try_emplace(text, item); }
  // -1 when absent.
  int32_t Find(const UString& text) const {
    const auto found = fItems.find(text);
    return found == fItems.end() ? -1 : found->second;
  }

private:
  std::unordered_map<UString, int32_t> fItems;
};

// One record per "VideoClip" of [Tracks]; Obj points into the document.
struct TClipItem {
  TIniObject* Obj = nullptr;
  // "GUID" of the first video found that shows the clip, and of the first
  // such video marked "Master".
  UString FirstObjGUID;
  UString MasterObjGUID;
};

// Clip identifiers match ignoring case, as FindVideoClipByGUID matches them
// for the renderer: a clip that a video shows is never taken for an orphan.
UString ClipKey(const UString& guid) { return FoldCase(guid, 1, kWholeRange); }

// Items holds every clip, with or without an identifier; only clips with one are reachable through
// Index.
struct TClipStore {
  std::vector<TClipItem> Items;
  TExactTextIndex Index;  // by ClipKey of "ClipGUID"

  // An empty identifier is never looked up, so videos without "ClipGUID" match no clip.
  int32_t Find(const UString& guid) const { return guid.empty() ? -1 : Index.Find(ClipKey(guid)); }
};

// One record per video object of the slides; SlideIdx is the slide number minus one.
struct TObjItem {
  TIniObject* Obj = nullptr;
  int32_t SlideIdx = 0;  // 0-based
};

// Videos with an empty "GUID" are stored but cannot be found by identifier.
struct TObjectStore {
  std::vector<TObjItem> Items;
  TExactTextIndex Index;  // by "GUID"

  const TObjItem* Find(const UString& guid) const {
    const int32_t item = Index.Find(guid);
    return item < 0 ? nullptr : &Items[item];
  }
};

// The clips of [Tracks] and, only when there are any, every video of the
// slides (key frames skipped) with the first and the marked master video of
// each clip.
void BuildClipStores(TGetProjSectionCallBack getSection, TClipStore& clips, TObjectStore& objects) {
  // Without a section callback both stores stay empty, so the callers change nothing.
  if (!getSection) return;
  for (TIniObject* clip = IniFirstObject(getSection(kTracksSection)); clip; clip = IniNextObject(clip)) {
    if (!IsOfClass(clip, kVideoClipClass)) continue;
    // Every "VideoClip" is recorded, even one without an identifier, so the normalising and orphan
    // passes still see it.
    const int32_t item = AppendGrowing(clips.Items, TClipItem{clip, {}, {}});
    if (const UString guid = slideini::ReadText(clip, slideini::kClipGUIDKey); !guid.empty()) clips.Index.Enter(ClipKey(guid), item);
  }
  // With no clips the slides are not walked at all, leaving the object store empty.
  if (clips.Items.empty()) return;
  for (int32_t number = 1; TIniList* slide = getSection(kSlideSectionPrefix + IntegerToText(number)); ++number) {
    WalkObjects(slide, TKeyFrames::Skip, [&](TIniObject* object) {
      if (!IsOfClass(object, kVideoClass)) return;
      const UString guid = slideini::ReadText(object, slideini::kGUIDKey);
      if (const int32_t clip = clips.Find(slideini::ReadText(object, slideini::kClipGUIDKey)); clip >= 0) {
        TClipItem& item = clips.Items[clip];
        // The marked master and the first video are kept apart: a clip shown first by G1 and later
        // by G2 marked "Master" ends with FirstObjGUID G1 and MasterObjGUID G2.
        if (item.MasterObjGUID.empty() && IsOne(object, kMasterKey)) item.MasterObjGUID = guid;
        if (item.FirstObjGUID.empty()) item.FirstObjGUID = guid;
      }
      // Each video is stored whether or not it shows a clip; Slide3 gives SlideIdx 2.
      const int32_t item = AppendGrowing(objects.Items, TObjItem{object, number - 1});
      // An empty identifier names nothing.
      if (!guid.empty()) objects.Index.Enter(guid, item);
    });
  }
}

// Both "ClipGUID" values are compared ignoring case, the same way the clip store matches
// identifiers.
bool ShowsClip(const TIniObject* video, const TIniObject* clip) {
  return SameTextIgnoreCase(slideini::ReadText(video, slideini::kClipGUIDKey), slideini::ReadText(clip, slideini::kClipGUIDKey));
}

// Only the list's direct children are checked, not anything below them.
bool HoldsClip(const TIniList* list, const UString& guid) {
  for (TIniObject* object = IniFirstObject(list); object; object = IniNextObject(object))
    if (SameTextIgnoreCase(slideini::ReadText(object, slideini::kClipGUIDKey), guid)) return true;
  return false;
}

template <class TVisit>
void ForEachVideoClip(const TIniList* clipStore, TVisit&& visit) {
  // Only direct children of class "VideoClip" are visited; other children of the store are skipped
  // without counting.
  for (TIniObject* clip = IniFirstObject(clipStore); clip; clip = IniNextObject(clip))
    if (IsOfClass(clip, kVideoClipClass) && !visit(clip)) return;
}

}  // namespace

// The first clip whose "ClipCaption" equals the caption ignoring case, or nullptr.
TIniObject* FindVideoClipByCaption(const TIniList* clipStore, const UString& caption) {
  TIniObject* found = nullptr;
  ForEachVideoClip(clipStore, [&](TIniObject* clip) {
    if (SameTextIgnoreCase(slideini::ReadText(clip, kClipCaptionKey), caption)) found = clip;
    return found == nullptr;
  });
  return found;
}

// Both outputs are cleared first, so an index outside the clips, negative or too large, leaves
// them empty.
void GetVideoClipAt(const TIniList* clipStore, int32_t index, UString& caption, UString& guid) {
  caption.clear();
  guid.clear();
  int32_t position = 0;
  ForEachVideoClip(clipStore, [&](TIniObject* clip) {
    // position counts only "VideoClip" children, so index 2 is the third clip even when other
    // objects come between them.
    if (position++ != index) return true;
    caption = slideini::ReadText(clip, kClipCaptionKey);
    guid = slideini::ReadText(clip, slideini::kClipGUIDKey);
    return false;
  });
}

// The position among "VideoClip" children of the first clip whose identifier matches ignoring
// case; -1 for an empty identifier or no match.
int32_t IndexOfVideoClip(const TIniList* clipStore, const UString& guid) {
  if (guid.empty()) return -1;
  int32_t position = 0;
  int32_t found = -1;
  ForEachVideoClip(clipStore, [&](TIniObject* clip) {
    if (SameTextIgnoreCase(slideini::ReadText(clip, slideini::kClipGUIDKey), guid)) found = position;
    ++position;
    return found < 0;
  });
  return found;
}

// Gives each clip a "MasterID" and a "StartSlideIdx" and returns true when anything may have
// changed. For example, a clip shown first by video G1 on Slide2, with no video marked "Master"
// and no stored "MasterID", gets "MasterID" G1 and "StartSlideIdx" 1.
bool NormalizeClipMasters(TGetProjSectionCallBack getSection) {
  TClipStore clips;
  TObjectStore objects;
  BuildClipStores(getSection, clips, objects);
  bool changed = false;
  for (const TClipItem& clip : clips.Items) {
    const TObjItem* master = nullptr;
    // A video marked "Master" always wins and is written again; changed is set even when the
    // stored value was already the same.
    if (!clip.MasterObjGUID.empty()) {
      IniWriteString(clip.Obj, kMasterIDKey, clip.MasterObjGUID);
      master = objects.Find(clip.MasterObjGUID);
      changed = true;
    } else {
      // Without a marked master, a stored "MasterID" is kept when it names a known video that
      // still shows this clip.
      master = objects.Find(slideini::ReadText(clip.Obj, kMasterIDKey));
      if (master && !ShowsClip(master->Obj, clip.Obj)) master = nullptr;
      // Otherwise the first video showing the clip becomes the master; a clip shown by no video
      // keeps its "MasterID" and is skipped below.
      if (!master && !clip.FirstObjGUID.empty()) {
        IniWriteString(clip.Obj, kMasterIDKey, clip.FirstObjGUID);
        master = objects.Find(clip.FirstObjGUID);
        changed = true;
      }
    }
    if (!master) continue;
    // The old slide index is compared before the write, so a clip already on the right slide does
    // not raise changed by itself.
    changed = changed || IniGetInteger(IniFindItem(clip.Obj, kStartSlideIdxKey), 0) != master->SlideIdx;
    slideini::WriteInteger(clip.Obj, kStartSlideIdxKey, master->SlideIdx);
  }
  return changed;
}

// A clip stays only when its "MasterID" names a known video, it has an identifier, and that video
// shows it. Every other clip is detached, including one still shown but with an empty or stale
// "MasterID", so NormalizeClipMasters run first keeps such clips.
bool RemoveOrphanClips(TGetProjSectionCallBack getSection) {
  TClipStore clips;
  TObjectStore objects;
  BuildClipStores(getSection, clips, objects);
  bool removed = false;
  for (const TClipItem& clip : clips.Items) {
    const TObjItem* master = objects.Find(slideini::ReadText(clip.Obj, kMasterIDKey));
    // Clips are detached while the store's records are read; the records hold plain pointers and
    // are not reread after a detach.
    if (master && !slideini::ReadText(clip.Obj, slideini::kClipGUIDKey).empty() && ShowsClip(master->Obj, clip.Obj)) continue;
    IniDetachItem(clip.Obj);
    removed = true;
  }
  return removed;
}

// Copies nothing: the clips used by the list's videos are moved to the end of the target, each
// once, in the order of their first use.
void MoveUsedClips(const TIniList* list, const TIniList* clipStore, TIniList* target) {
  if (!target) return;
  // Collected first: the clips move only after the walk.
  std::vector<TIniObject*> used;
  // Key frames are skipped, so a clip named only inside a key frame is not moved.
  WalkObjects(list, TKeyFrames::Skip, [&](TIniObject* object) {
    if (!IsOfClass(object, kVideoClass)) return;
    TIniObject* clip = FindVideoClipByGUID(clipStore, slideini::ReadText(object, slideini::kClipGUIDKey));
    if (clip && std::find(used.begin(), used.end(), clip) == used.end()) used.push_back(clip);
  });
  for (TIniObject* clip : used) MoveObjectToEnd(clip, target);
}

// Every direct child of the source is moved to the end of the target, except a clip whose
// identifier the target already holds.
void MergeVideoClips(TIniList* source, TIniList* target) {
  if (!target) return;
  std::vector<TIniObject*> objects;
  // Snapshot first, because each move takes the object out of the source's chain that
  // IniNextObject follows.
  for (TIniObject* object = IniFirstObject(source); object; object = IniNextObject(object)) objects.push_back(object);
  for (TIniObject* object : objects) {
    const UString guid = slideini::ReadText(object, slideini::kClipGUIDKey);
    // Also against the objects moved before, so a clip arrives once.
    if (guid.empty() || !HoldsClip(target, guid)) MoveObjectToEnd(object, target);
  }
}

// Index and name joined by a colon: index 5 and "clip.mp4" give "5:clip.mp4".
UString MakeIndexedName(const UString& name, int32_t index) { return IntegerToText(index) + u':' + name; }

// Everything after the first colon, so "5:a:b" gives "a:b"; text without a colon gives an empty
// string.
UString ExtractIndexedName(const UString& text) {
  const size_t colon = text.find(u':');
  return colon == UString::npos ? UString() : text.substr(colon + 1);
}

// --- Main pictures of a slide ---

namespace {

// Only images and videos take part in main pictures.
bool IsPicture(const TIniObject* object) { return IsOfClass(object, kImageClass) || IsOfClass(object, kVideoClass); }

// A missing "ImageIndex" gives kNoImageIndex, which CollectIndexedObjects uses to skip the object.
int32_t ReadImageIndex(const TIniObject* object) {
  return IniGetInteger(IniFindItem(object, slideini::kImageIndexKey), kNoImageIndex);
}

// With no indexed pictures MinIndex stays at kMaxImageIndex, which is what GetMinImageIndex then
// returns.
struct TMainPictures {
  std::vector<TIniObjectWrapper> Wrappers;
  int32_t MinIndex = kMaxImageIndex;
};

TMainPictures CollectMainPictures(const TIniList* list, const TIniList* clipStore) {
  TMainPictures pictures;
  CollectIndexedObjects(list, clipStore, pictures.Wrappers, pictures.MinIndex);
  return pictures;
}

// The pictures with the smallest index that are videos, in document order.
template <class TVisit>
void ForEachMainVideo(const TMainPictures& pictures, TVisit&& visit) {
  // Stops at the first video for which the visitor answers false.
  for (const TIniObjectWrapper& wrapper : pictures.Wrappers)
    if (wrapper.ImageIndex == pictures.MinIndex && IsOfClass(wrapper.Obj, kVideoClass) && !visit(wrapper)) return;
}

// Absent keys read as 0, false, or speed factor 1.
void ReadVideoParams(const TIniList* source, TVideoIniParams& params) {
  params.FileName = slideini::ReadText(source, slideini::kFileNameKey);
  params.StartVideoTime = IniGetInteger(IniFindItem(source, slideini::kStartVideoTimeKey), 0);
  params.StartZUDTime = IniGetInteger(IniFindItem(source, kStartZUDTimeKey), 0);
  params.Duration = IniGetInteger(IniFindItem(source, slideini::kDurationKey), 0);
  params.Mute = IniGetBool(IniFindItem(source, kMuteKey), false);
  params.FPSMultiplier = IniGetFloat(IniFindItem(source, kFPSMultiplierKey), 1);
}

// "FPSMultiplier" and "Mute" go through IniAddItem, the other keys through the write helpers.
void WriteVideoParams(TIniList* target, const TVideoIniParams& params) {
  IniWriteString(target, slideini::kFileNameKey, params.FileName);
  slideini::WriteInteger(target, slideini::kStartVideoTimeKey, params.StartVideoTime);
  slideini::WriteInteger(target, slideini::kDurationKey, params.Duration);
  IniSetFloat(IniAddItem(target, kFPSMultiplierKey), params.FPSMultiplier);
  slideini::WriteInteger(target, kStartZUDTimeKey, params.StartZUDTime);
  IniSetBool(IniAddItem(target, kMuteKey), params.Mute);
}

// The handler sees every image or video with a non-empty "ImageIndex" text, key frames included,
// and may set cancel to stop the loop over the current list.
void WalkIndexedObjects(TRefObject* sender, const TIniList* list, TOnFindIniObject handler) {
  for (TIniObject* object = IniFirstObject(list); object; object = IniNextObject(object)) {
    if (IsPicture(object) && !slideini::ReadText(object, slideini::kImageIndexKey).empty()) {
      bool cancel = false;
      if (handler) handler(sender, object, cancel);
      if (cancel) return;
    }
    WalkIndexedObjects(sender, object, handler);
  }
}

// The working records of RenumberMainImages: the pictures of a slide with a
// positive index and a file, found by index and file, by index and by file.
struct TIniObjItem {
  // One picture of a slide with its file and positive index.
  TIniObject* Obj = nullptr;
  UString FileName;
  int32_t ImageIndex = 0;
};

class TIniObjStore {
public:
  // Every picture below the slide, key frames included.
  explicit TIniObjStore(const TIniList* slide) {
    // Key frames are walked here, so pictures inside key frames are renumbered together with their
    // owners.
    WalkObjects(slide, TKeyFrames::Walk, [&](TIniObject* object) {
      const int32_t index = IniGetInteger(IniFindItem(object, slideini::kImageIndexKey), 0);
      // A missing or non-positive "ImageIndex" reads as at most 0 and is left out.
      if (index <= 0) return;
      UString file;
      if (IsOfClass(object, kVideoClass))
        file = slideini::ReadText(object, slideini::kFileNameKey);
      else if (IsOfClass(object, kImageClass))
        file = slideini::ReadText(object, slideini::kImageNameKey);
      // Objects of other classes, and pictures without a file, are left out.
      if (!file.empty()) Add(object, file, index);
    });
  }

  const std::vector<TIniObjItem>& Items() const noexcept { return fItems; }

  // The item is entered into all three indexes; where a key already exists the earlier item keeps
  // it, e.g. key "3|a.jpg" for index 3 and file a.jpg.
  void Add(TIniObject* object, const UString& fileName, int32_t imageIndex) {
    const UString indexText = IntegerToText(imageIndex);
    const int32_t item = AppendGrowing(fItems, TIniObjItem{object, fileName, imageIndex});
    fByIndexAndFile.Enter(indexText + u'|' + fileName, item);
    fByIndex.Enter(indexText, item);
    fByFile.Enter(fileName, item);
  }

  bool HasIndexAndFile(int32_t imageIndex, const UString& fileName) const {
    return fByIndexAndFile.Find(IntegerToText(imageIndex) + u'|' + fileName) >= 0;
  }
  bool HasIndex(int32_t imageIndex) const { return fByIndex.Find(IntegerToText(imageIndex)) >= 0; }
  // The index of an item of the file; 0 when there is none.
  int32_t IndexOfFile(const UString& fileName) const {
    const int32_t item = fByFile.Find(fileName);
    return item < 0 ? 0 : fItems[item].ImageIndex;
  }
  // The largest index stored, or 0 for an empty store.
  int32_t MaxIndex() const {
    int32_t max = 0;
    for (const TIniObjItem& item : fItems) max = std::max(max, item.ImageIndex);
    return max;
  }

private:
  std::vector<TIniObjItem> fItems;
  TExactTextIndex fByIndexAndFile;
  TExactTextIndex fByIndex;
  TExactTextIndex fByFile;
};

void WriteImageIndex(TIniObject* object, int32_t index) { slideini::WriteInteger(object, slideini::kImageIndexKey, index); }

}  // namespace

// Appends to wrappers and only lowers minIndex, so a caller must start it at kMaxImageIndex or
// higher to get the slide's smallest index.
void CollectIndexedObjects(const TIniList* list, const TIniList* clipStore, std::vector<TIniObjectWrapper>& wrappers,
                           int32_t& minIndex) {
  WalkObjects(list, TKeyFrames::Skip, [&](TIniObject* object) {
    if (!IsPicture(object)) return;
    const int32_t index = ReadImageIndex(object);
    if (index == kNoImageIndex) return;
    TIniObjectWrapper wrapper{object, nullptr, {}, index};
    if (IsOfClass(object, kImageClass)) {
      wrapper.FileName = slideini::ReadText(object, slideini::kImageNameKey);
    } else {
      // A video's file comes from its clip when a clip store is given and the clip is found;
      // otherwise from the video itself.
      if (clipStore) wrapper.Clip = FindVideoClipByGUID(clipStore, slideini::ReadText(object, slideini::kClipGUIDKey));
      wrapper.FileName = slideini::ReadText(wrapper.Clip ? wrapper.Clip : object, slideini::kFileNameKey);
    }
    minIndex = std::min(minIndex, index);
    wrappers.push_back(std::move(wrapper));
  });
}

// A negative index means the slide's smallest index. With a handler each match is passed to it in
// document order and nullptr is returned; without one the last match is returned.
TIniObject* ForEachMainObject(const TIniList* list, TMainObjReplaceCallBack handler, int32_t index) {
  if (!list) return nullptr;
  const TMainPictures pictures = CollectMainPictures(list, nullptr);
  if (index < 0) index = pictures.MinIndex;
  TIniObject* last = nullptr;
  for (const TIniObjectWrapper& wrapper : pictures.Wrappers) {
    if (wrapper.ImageIndex != index) continue;
    if (handler)
      handler(wrapper.Obj);
    else
      last = wrapper.Obj;
  }
  return last;
}

// kMaxImageIndex when the list has no indexed image or video.
int32_t GetMinImageIndex(const TIniList* list) { return CollectMainPictures(list, nullptr).MinIndex; }

// The smallest positive index no picture uses: with indexes 1, 2 and 4 in use the answer is 3, and
// with none it is 1.
int32_t GetFreeImageIndex(const TIniList* list) {
  std::unordered_set<int32_t> used;
  for (const TIniObjectWrapper& wrapper : CollectMainPictures(list, nullptr).Wrappers) used.insert(wrapper.ImageIndex);
  int32_t free = 1;
  while (used.contains(free)) ++free;
  return free;
}

// When several pictures share the smallest index, the last one in document order gives the name;
// empty when there is none.
UString GetMainFileName(const TIniList* slide, const TIniList* clipStore) {
  const TMainPictures pictures = CollectMainPictures(slide, clipStore);
  UString fileName;
  for (const TIniObjectWrapper& wrapper : pictures.Wrappers)
    if (wrapper.ImageIndex == pictures.MinIndex) fileName = wrapper.FileName;
  return fileName;
}

// Only the first main video is read, from its clip when it has one; false when no main picture is
// a video.
bool GetMainVideoParams(const TIniList* slide, const TIniList* clipStore, TVideoIniParams& params) {
  bool found = false;
  ForEachMainVideo(CollectMainPictures(slide, clipStore), [&](const TIniObjectWrapper& video) {
    params.IsClip = video.Clip != nullptr;
    ReadVideoParams(video.Clip ? video.Clip : video.Obj, params);
    found = true;
    return false;
  });
  return found;
}

// Every main video gets the parameters, or its clip does; a clip shared by two main videos is
// written twice with the same values.
void SetMainVideoParams(const TIniList* slide, const TIniList* clipStore, const TVideoIniParams& params) {
  ForEachMainVideo(CollectMainPictures(slide, clipStore), [&](const TIniObjectWrapper& video) {
    WriteVideoParams(video.Clip ? video.Clip : video.Obj, params);
    return true;
  });
}

void ForEachIndexedObject(TRefObject* sender, const TIniList* list, TOnFindIniObject handler) {
  WalkIndexedObjects(sender, list, handler);
}

void RenumberMainImages(const TIniList* slideA, const TIniList* slideB) {
  const TIniObjStore storeA(slideA);
  TIniObjStore storeB(slideB);
  int32_t max = storeB.MaxIndex();
  for (const TIniObjItem& item : storeA.Items()) {
    if (storeB.HasIndexAndFile(item.ImageIndex, item.FileName)) {
      WriteImageIndex(item.Obj, item.ImageIndex);
    } else if (!storeB.HasIndex(item.ImageIndex)) {
      // Reserving the index in B makes a later item of A with the same index and a different file
      // renumber instead of colliding.
      storeB.Add(item.Obj, item.FileName, item.ImageIndex);
      max = std::max(max, item.ImageIndex);
    } else if (const int32_t sameFile = storeB.IndexOfFile(item.FileName); sameFile > 0) {
      storeB.Add(item.Obj, item.FileName, sameFile);
      WriteImageIndex(item.Obj, sameFile);
    } else {
      ++max;
      storeB.Add(item.Obj, item.FileName, max);
      WriteImageIndex(item.Obj, max);
    }
  }
}

// --- Queries for rendering and conversion ---

namespace {

// True when the file's extension is the first, and only, entry of the list, i.e. ".gif" in
// whatever case the helper matches.
bool IsGifFile(const UString& fileName) { return IndexOfFileExtension(fileName, kGifExtension) == 0; }

// Not muted and at normal speed.
bool PlaysSound(const TIniList* settings) {
  // Only a speed factor of exactly 1 counts; at 1.5 the video is taken as silent.
  return !IsOne(settings, kMuteKey) && IniGetFloat(IniFindItem(settings, kFPSMultiplierKey), 1) == 1.0;
}

bool IsAudibleVideo(const TIniObject* object, const TIniList* clipStore) {
  // A GIF played as a video never counts as sound.
  if (!IsOfClass(object, kVideoClass) || IsGifFile(slideini::ReadText(object, slideini::kFileNameKey))) return false;
  const TIniObject* clip = clipStore ? FindVideoClipByGUID(clipStore, slideini::ReadText(object, slideini::kClipGUIDKey)) : nullptr;
  // A clip's mute and speed settings take the place of the video's own.
  return PlaysSound(clip ? clip : object);
}

// Needs a positive "Duration", a "Volume" above 0 (100 when absent) and a file that exists on
// disk.
bool IsAudibleMusicItem(const TIniObject* item) {
  return IsOfClass(item, kMusicItemClass) && IniGetInteger(IniFindItem(item, slideini::kDurationKey), 0) > 0 &&
         IniGetInteger(IniFindItem(item, kVolumeKey), 100) > 0 && PathIsFile(slideini::ReadText(item, slideini::kFileNameKey));
}

// The slide variants of the user's custom effects in the effect library.
bool CustomEffectsHaveAudibleVideo(TIniFile* document, const TIniList* clipStore) {
  // Variants are read from "slide_1", "slide_2" and so on until a number is missing; each names
  // the section "effect_" plus its value.
  const TIniObject* library = FindTheEffect(MainSection(document), false);
  for (TIniObject* effect = IniFirstObject(library); effect; effect = IniNextObject(effect)) {
    if (!IsOfClass(effect, kCustomEffectClass)) continue;
    for (int32_t number = 1; TIniItem* variant = IniFindItemNumbered(effect, kCustomEffectSlideKeyPrefix, number);
         ++number)
      if (HasAudibleVideo(FindEffectSection(document, IniGetString(variant)), clipStore)) return true;
  }
  return false;
}

}  // namespace

// Key frames are walked too, so a video inside a key frame counts.
bool HasAudibleVideo(const TIniList* list, const TIniList* clipStore) {
  return FindObjectBelow(list, TKeyFrames::Walk,
                         [&](const TIniObject* object) { return IsAudibleVideo(object, clipStore); }) != nullptr;
}

// Slides are checked first, stopping at the first audible one; custom effects only when no slide
// has one.
bool ProjectHasAudibleVideo(TIniFile* document) {
  const TIniList* clipStore = ClipStoreSection(document);
  bool audible = false;
  ForEachSlide(document, [&](const TIniList* slide) {
    audible = HasAudibleVideo(slide, clipStore);
    return !audible;
  });
  return audible || CustomEffectsHaveAudibleVideo(document, clipStore);
}

bool ProjectHasAudibleMusic(TIniFile* document) {
  const TIniObject* music = FindMusicObject(MainSection(document));
  for (TIniObject* track = IniFirstObject(music); track; track = IniNextObject(track)) {
    // A track with "IsMute" set to "1" is skipped entirely.
    if (!IsOfClass(track, kMusicTrackClass) || IsOne(track, kIsMuteKey)) continue;
    for (TIniObject* item = IniFirstObject(track); item; item = IniNextObject(item))
      if (IsAudibleMusicItem(item)) return true;
  }
  return false;
}

// Depth first, key frames included; nullptr when the list holds no video.
TIniObject* FindFirstVideoObject(const TIniList* list) {
  return FindObjectBelow(list, TKeyFrames::Walk,
                         [](const TIniObject* object) { return IsOfClass(object, kVideoClass); });
}

// Each slide in turn contributes the file of its first video; the walk stops at the first
// non-empty name.
UString GetFirstVideoFileName(TIniFile* document) {
  UString fileName;
  ForEachSlide(document, [&](const TIniList* slide) {
    fileName = slideini::ReadText(FindFirstVideoObject(slide), slideini::kFileNameKey);
    return fileName.empty();
  });
  return fileName;
}

bool ContainsVideo(const TIniList* list, const UString& clipGUID, bool checkImages) {
  // An empty clipGUID accepts any video; otherwise the video's "ClipGUID" must match ignoring
  // case. Images count only when checkImages is set and their file has a tif, tiff or webp
  // extension.
  const auto matches = [&](const TIniObject* object) {
    if (IsOfClass(object, kVideoClass))
      return clipGUID.empty() || SameTextIgnoreCase(slideini::ReadText(object, slideini::kClipGUIDKey), clipGUID);
    return checkImages && IsOfClass(object, kImageClass) &&
           IndexOfFileExtension(slideini::ReadText(object, slideini::kImageNameKey), kVideoLikeImageExtensions) >= 0;
  };
  return FindObjectBelow(list, TKeyFrames::Skip, matches) != nullptr;
}

// Key frames are left out, so their videos keep their own "Mute".
void MuteAllVideos(const TIniList* list) {
  WalkObjects(list, TKeyFrames::Skip, [](TIniObject* object) {
    if (IsOfClass(object, kVideoClass)) IniWriteString(object, kMuteKey, u"1");
  });
}

bool UsesRunPresentation(const TIniList* list) {
  // The "Action" value must start with "runpresentation", ignoring case, as read from its raw
  // bytes.
  const auto runsShow = [](const TIniObject* object) {
    return StartsWithIgnoreCase(IniGetRawValue(IniFindItem(object, kActionKey)), kRunPresentationPrefix);
  };
  return FindObjectBelow(list, TKeyFrames::Skip, runsShow) != nullptr;
}

// The three lists run in parallel: entry i of files, starts and ends describe one video, walked
// slide by slide with key frames included. A start of 2000 with a "Duration" of 5000 gives an end
// of 7000.
TRef<TStringList> GetStabilizeTargets(TIniFile* document, std::vector<double>& starts, std::vector<double>& ends) {
  TRef<TStringList> files = MakeRef<TStringList>();
  starts.clear();
  ends.clear();
  ForEachSlide(document, [&](const TIniList* slide) {
    WalkObjects(slide, TKeyFrames::Walk, [&](const TIniObject* object) {
      if (!IsOfClass(object, kVideoClass) || !IsOne(object, kDoStabilizeKey)) return;
      const double start = IniGetInteger(IniFindItem(object, slideini::kStartVideoTimeKey), 0);
      files->AppendString(slideini::ReadText(object, slideini::kFileNameKey));
      starts.push_back(start);
      ends.push_back(start + IniGetInteger(IniFindItem(object, slideini::kDurationKey), 0));
    });
    return true;
  });
  return files;
}

// The class becomes "Video", the file and duration are written, and a new "GUID" is given each
// time; every picture and atlas key is removed, including every repeated line of each.
void MakeVideoObject(TIniObject* object, const UString& fileName, int32_t duration) {
  if (!object) return;
  IniSetString(object, kVideoClass);
  IniWriteString(object, slideini::kFileNameKey, fileName);
  slideini::WriteInteger(object, slideini::kDurationKey, duration);
  IniWriteString(object, kAutoRotateKey, u"1");
  IniWriteString(object, slideini::kGUIDKey, GUIDToText(NewGUID()));
  RemoveKeys(object, {slideini::kImageNameKey, u"MipLodBias", u"Filtering", u"Processing", u"AnimColumns", u"AnimRows",
                      u"AnimInterval", u"AnimRepCount", u"AnimOffset", u"AnimCount", kIsMaskKey});
}

// The class becomes "Image" with a new "GUID"; "IsMask" is written only when isMask is set, and
// every video and clip key is removed.
void MakeImageObject(TIniObject* object, const UString& imageName, bool isMask) {
  if (!object) return;
  IniSetString(object, kImageClass);
  IniWriteString(object, slideini::kImageNameKey, imageName);
  if (isMask) IniWriteString(object, kIsMaskKey, u"1");
  IniWriteString(object, slideini::kGUIDKey, GUIDToText(NewGUID()));
  RemoveKeys(object, {slideini::kFileNameKey, u"DeinterlaceType", slideini::kDurationKey, kStartZUDTimeKey, slideini::kStartVideoTimeKey,
                      slideini::kClipGUIDKey, kLoadFromDiskKey, kMuteKey, kMasterKey});
}

// --- Fix-ups of project data ---

namespace {

constexpr char16_t kShowPicKey[] = u"ShowPic";
constexpr char16_t kFitModeKey[] = u"FitMode";
constexpr char16_t kWaitForConvertKey[] = u"WaitForConvert";
constexpr char16_t kTextKey[] = u"Text";
constexpr char16_t kSlideIndexPlaceholder[] = u"<%SlideIndex%>";
constexpr char16_t kSlidesCountPlaceholder[] = u"<%SlidesCount%>";
constexpr char16_t kLayoutItemPrefix[] = u"item";
// The four layout sections whose numbered items MergeLayoutDefaults merges.
constexpr const char16_t* kLayoutSections[] = {u"top-left", u"top-right", u"bottom-left", u"statusbar-left"};

void WriteNewGUID(TIniList* object) { IniWriteString(object, slideini::kGUIDKey, GUIDToText(NewGUID())); }

// The usable table size: 5 texts with maxCount 3 give 3; a negative maxCount gives 0.
int32_t EnumTableCount(std::span<const UString> texts, int32_t maxCount) {
  return std::max(0, std::min(static_cast<int32_t>(texts.size()), maxCount));
}

// The clip the video shows (and its identifier), else the video itself.
TIniList* VideoTarget(const TIniList* clipStore, TIniObject* video, UString& identifier, bool& isClip) {
  // A clip found by the video's "ClipGUID" is the target, named by that identifier; otherwise the
  // video, named by its own "GUID".
  const UString clipGUID = slideini::ReadText(video, slideini::kClipGUIDKey);
  if (TIniObject* clip = FindVideoClipByGUID(clipStore, clipGUID)) {
    identifier = clipGUID;
    isClip = true;
    return clip;
  }
  identifier = slideini::ReadText(video, slideini::kGUIDKey);
  isClip = false;
  return video;
}

template <class TVisit>
void ForEachVideoTarget(const TIniList* clipStore, const TIniList* list, TVisit&& visit) {
  // Key frames are skipped; a clip shown by several videos is visited once for each of them.
  WalkObjects(list, TKeyFrames::Skip, [&](TIniObject* object) {
    if (!IsOfClass(object, kVideoClass)) return;
    UString identifier;
    bool isClip = false;
    TIniList* target = VideoTarget(clipStore, object, identifier, isClip);
    visit(target, identifier, isClip);
  });
}

// Exact, case-sensitive comparison against each text in turn; a nil list holds nothing.
bool HoldsText(IStrings* strings, const UString& text) {
  for (int32_t i = 0; strings && i < strings->ItemCount(); ++i)
    if (strings->TextAt(i) == text) return true;
  return false;
}

// The text without its last two characters (the item's setting).
UString LayoutItemName(const TByteString& raw) {
  // A text of fewer than two characters gives an empty name; "abc12" gives "abc".
  const UString text = raw.ToText();
  return text.size() < 2 ? UString() : text.substr(0, text.size() - 2);
}

// "item1", "item2" ... up to the first missing number.
std::vector<TIniItem*> LayoutItems(const TIniList* section) {
  std::vector<TIniItem*> items;
  // The numbering starts at 1 and ends at the first missing key, so items after a gap are not
  // returned.
  while (TIniItem* item = IniFindItemNumbered(section, kLayoutItemPrefix, static_cast<int32_t>(items.size()) + 1))
    items.push_back(item);
  return items;
}

UString LayoutItemKey(int32_t number) { return kLayoutItemPrefix + IntegerToText(number); }

}  // namespace

// The position of the first exact match among the first count texts, as text: "Center" in {"Left",
// "Center", "Right"} gives "1". An empty value or no match gives empty text.
UString EnumTextToIndexText(const UString& value, std::span<const UString> texts, int32_t maxCount) {
  if (value.empty()) return {};
  const int32_t count = EnumTableCount(texts, maxCount);
  for (int32_t i = 0; i < count; ++i)
    if (texts[static_cast<std::size_t>(i)] == value) return IntegerToText(i);
  return {};
}

UString IndexTextToEnumText(const UString& indexText, std::span<const UString> texts, int32_t maxCount) {
  const int32_t count = EnumTableCount(texts, maxCount);
  // An empty table returns the text unchanged.
  if (count == 0) return indexText;
  int32_t index = 0;
  // A non-zero result of TryTextToInt, a negative index or one at or past count all fall back to
  // the first text: "7" with three texts gives "Left".
  if (TryTextToInt(indexText, index) != 0 || index < 0 || index >= count) index = 0;
  return texts[static_cast<std::size_t>(index)];
}

void TZylSlideConverter::AddPictureObject(TIniList* slide, bool fitNone) {
  TIniItem* picture = IniFindItem(slide, kPictureKey);
  // "ShowPic" defaults to shown; an empty "Picture" value adds nothing.
  if (!IniGetBool(IniFindItem(slide, kShowPicKey), true) || IniGetRawValue(picture).IsEmpty()) return;
  // The new image is "Image1"; the picture's raw bytes are copied as they stand, without any
  // unescaping.
  const TRef<TIniObject> image = MakeRef<TIniObject>(slide, kImageClass + IntegerToText(1), kImageClass);
  WriteNewGUID(image.Get());
  IniAddItem(image.Get(), slideini::kImageNameKey)->SetValue(IniGetRawValue(picture));
  IniWriteString(image.Get(), kFitModeKey, fitNone ? u"None" : u"PlaceInto");
  // Each added image gets a "KeyPoint1" key frame as its child.
  MakeRef<TIniObject>(image.Get(), kKeyPointClass + IntegerToText(1), kKeyPointClass);
}

void FillMissingGUIDs(TIniList* list) {
  // Key frames are included; an object whose "GUID" already has a value keeps it.
  WalkObjects(list, TKeyFrames::Walk, [](TIniObject* object) {
    TIniItem* guid = IniAddItem(object, slideini::kGUIDKey);
    if (guid->Value().IsEmpty()) IniSetString(guid, GUIDToText(NewGUID()));
  });
}

void FillMusicGUIDs(TIniFile* document) {
  if (TIniObject* music = FindMusicObject(MainSection(document))) FillMissingGUIDs(music);
}

// Every object below the list, key frames excluded, gets a fresh "GUID", even when it already had
// one.
void RenewObjectGUIDs(TIniList* list) { WalkObjects(list, TKeyFrames::Skip, WriteNewGUID); }

void MarkWaitForConvert(const TIniList* clipStore, const TIniList* list, IStrings* guids) {
  ForEachVideoTarget(clipStore, list, [&](TIniList* target, const UString& identifier, bool) {
    // The identifier must match one of the texts exactly, case included; an empty identifier never
    // matches.
    if (!identifier.empty() && HoldsText(guids, identifier)) IniWriteString(target, kWaitForConvertKey, u"1");
  });
}

namespace {

// The target shows the converted file and waits no longer; one named after
// the old file takes the new file's bare name.
void GiveConvertedFile(TIniList* target, const UString& oldFile, const UString& newFile) {
  // "WaitForConvert" is written as "0" rather than removed.
  IniWriteString(target, slideini::kFileNameKey, newFile);
  IniWriteString(target, kWaitForConvertKey, u"0");
  if (IniGetKey(target) == ExtractBareName(oldFile)) IniSetKey(target, ExtractBareName(newFile));
}

}  // namespace

bool ReplaceWaitingVideoFile(const TIniList* clipStore, const TIniList* list, const UString& oldFile,
                             const UString& newFile, bool force, bool& clipChanged) {
  // Only targets whose "FileName" equals the old file exactly are changed, and only when force is
  // set or they wait for conversion. A clip shown by several videos is changed on its first visit;
  // later visits see the new name and pass.
  clipChanged = false;
  bool replaced = false;
  ForEachVideoTarget(clipStore, list, [&](TIniList* target, const UString&, bool isClip) {
    if (slideini::ReadText(target, slideini::kFileNameKey) != oldFile || !(force || IsOne(target, kWaitForConvertKey))) return;
    GiveConvertedFile(target, oldFile, newFile);
    replaced = true;
    // clipChanged reports that at least one changed target was a clip rather than a video.
    clipChanged = clipChanged || isClip;
  });
  return replaced;
}

bool ApplyConvertedFiles(const TIniList* clipStore, const TIniList* list, const TConvertedFileLookup& lookup) {
  bool replaced = false;
  ForEachVideoTarget(clipStore, list, [&](TIniList* target, const UString&, bool) {
    if (!IsOne(target, kWaitForConvertKey)) return;
    const UString oldFile = slideini::ReadText(target, slideini::kFileNameKey);
    const UString newFile = lookup(oldFile);
    // An empty answer from the lookup leaves the target waiting, unchanged.
    if (newFile.empty()) return;
    GiveConvertedFile(target, oldFile, newFile);
    replaced = true;
  });
  return replaced;
}

// Text objects outside key frames have "<%SlideIndex%>" and "<%SlidesCount%>" replaced, ignoring
// case, by the numbers as given.
void ResolveSlideNumberTexts(const TIniList* list, int32_t slidesCount, int32_t slideIndex) {
  WalkObjects(list, TKeyFrames::Skip, [&](TIniObject* object) {
    if (!IsOfClass(object, kTextClass)) return;
    TIniItem* item = IniFindItem(object, kTextKey);
    UString text;
    // A value with a broken escape is left as it stands.
    if (!item || !IniUnescapeText(text, item->Value())) return;
    text = ReplaceAllIgnoreCase(text, kSlideIndexPlaceholder, IntegerToText(slideIndex));
    text = ReplaceAllIgnoreCase(text, kSlidesCountPlaceholder, IntegerToText(slidesCount));
    TByteString bytes;
    IniEscapeText(bytes, text);
    item->SetValue(bytes);
  });
}

UString ReplaceAllIgnoreCase(const UString& text, const UString& pattern, const UString& replacement) {
  if (pattern.empty()) return text;
  // When the replacement itself contains the pattern, one pass of ReplaceText is used, since
  // rescanning would keep finding the inserted text.
  if (ReplaceText(replacement, pattern, UString(), true) != replacement) return ReplaceText(text, pattern, replacement, true);
  // Otherwise the text is rescanned so that occurrences formed by joining replaced text with its
  // neighbours go too: pattern "ab", replacement "a" and text "aabb" give "aab", then "aa".
  UString result = text;
  const std::size_t length = pattern.size();
  // Text before a replaced occurrence is unchanged, so a new first
  // occurrence can start at most length - 1 units before it.
  for (std::size_t from = 0; result.size() >= length && from <= result.size() - length;) {
    std::size_t at = from;
    while (at <= result.size() - length && !SameTextIgnoreCase(std::u16string_view(result).substr(at, length), pattern))
      ++at;
    if (at > result.size() - length) break;
    result.replace(at, length, replacement);
    from = at >= length - 1 ? at - (length - 1) : 0;
  }
  return result;
}

// The result starts as a copy of the defaults. Default names and user names are gathered across
// all four sections, so a name counts as known wherever it appears.
TRef<TIniFile> MergeLayoutDefaults(TIniFile* defaults, TIniFile* user) {
  TRef<TIniFile> result = MakeRef<TIniFile>();
  if (defaults) result->Assign(defaults);
  std::unordered_set<UString> defaultNames;
  std::unordered_set<UString> userNames;
  for (const char16_t* name : kLayoutSections) {
    for (TIniItem* item : LayoutItems(IniFindSection(result.Get(), name))) defaultNames.insert(LayoutItemName(item->Value()));
    if (user)
      for (TIniItem* item : LayoutItems(IniFindSection(user, name))) userNames.insert(LayoutItemName(item->Value()));
  }
  for (const char16_t* name : kLayoutSections) {
    TIniList* section = IniFindSection(result.Get(), name);
    std::vector<TIniItem*> items = LayoutItems(section);
    // User items are numbered on from the last default item of the section.
    int32_t nextNumber = static_cast<int32_t>(items.size()) + 1;
    for (TIniItem* userItem : LayoutItems(user ? IniFindSection(user, name) : nullptr)) {
      // A user item whose name is already among the defaults is not added again.
      if (defaultNames.contains(LayoutItemName(userItem->Value()))) continue;
      // A section is created only when a user item needs it.
      if (!section) section = IniAddSection(result.Get(), name);
      IniAddItem(section, LayoutItemKey(nextNumber++))->SetValue(userItem->Value());
    }
    // From the last default item to the first, so that the numbers of the
    // ones still to be looked at stay put.
    for (auto i = static_cast<int32_t>(items.size()) - 1; i >= 0; --i) {
      // A default item stays only when the user's layout names it too.
      if (userNames.contains(LayoutItemName(items[static_cast<std::size_t>(i)]->Value()))) continue;
      IniDetachItem(items[static_cast<std::size_t>(i)]);
      items.erase(items.begin() + i);
      // Later items move down one number to close the gap: with item1 to item3 and item2 removed,
      // item3 becomes item2.
      for (auto j = static_cast<std::size_t>(i); j < items.size(); ++j)
        IniSetKey(items[j], LayoutItemKey(static_cast<int32_t>(j) + 1));
    }
  }
  return result;
}

void StripDefaultValues(TIniFile* document, TIniFile* defaults) {
  // Every item of the document whose key and exact value repeat the same section's item in the
  // defaults is removed; sections missing from the defaults stay as they are.
  if (!document || !defaults) return;
  const TSectionList* sections = document->Sections();
  for (int32_t s = 0; s < IniSectionListCount(sections); ++s) {
    TIniSection* section = IniSectionListItem(sections, s);
    const TIniList* defaultSection = IniFindKeyOfClass<TIniSection>(defaults, IniGetKey(section));
    if (!defaultSection) continue;
    std::vector<TIniItem*> equal;
    for (int32_t i = 0; i < section->Count(); ++i) {
      TIniItem* item = section->ItemAt(i);
      // Lines without a key have nothing to compare and are kept.
      if (!item->HasKey()) continue;
      const TIniItem* defaultItem = IniFindItemBytes(defaultSection, item->Key());
      if (defaultItem && defaultItem->Value() == item->Value()) equal.push_back(item);
    }
    // Detached only after the scan, so the positions read by ItemAt stay valid during it.
    for (TIniItem* item : equal) IniDetachItem(item);
  }
}

}  // namespace tamrel
