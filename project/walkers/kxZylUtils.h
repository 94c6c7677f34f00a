// The project file scanner, the small object lookups of project documents,
// the clip store, the main pictures of a slide and the queries that
// rendering and conversion ask of a project. The scanner walks an object
// tree (a project, a style or an effect document), decides which keys of
// which objects are file references, hands each one to a handler and writes
// back a path that the handler changed, renaming an object that was named
// after its file.
//
// The fix-ups at the end repair or complete project data in place: stored
// option texts, very old projects, identifiers, videos being converted,
// slide-number placeholders and settings documents against their defaults.
//
// Nothing here takes locks or keeps state between calls; a document is used
// by one thread at a time.
//
// The clip, music and root-container lookups and a clip's start time on the
// show's time line (ClipFirstUseTime) are the data formats'
// (formats/services/ProjectServices), so that slide objects and media can
// use them; they are included here for the project model's callers.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "formats/services/ProjectServices.h"

namespace tamrel {

class TIniFile;
class TIniItem;
class TIniList;
class TIniObject;
class IStrings;
class TStringList;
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

// Moves the object to where a new object of the target goes: after the
// target's last object, or at its key-block end when it has none.
void MoveObjectToEnd(TIniObject* object, TIniList* target);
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

// --- The clip store ---
//
// A video file that several "Video" objects show is described once, as an
// object of class "VideoClip" in [Tracks]; the videos name it by their
// "ClipGUID". A clip keeps its "MasterID" (the "GUID" of its master video)
// and "StartSlideIdx" (the 0-based slide of that video) in step with the
// slides through NormalizeClipMasters. An empty identifier names nothing.

// The section of a name, or nil; the normalisation asks only for the
// sections it reads. Unset, the project holds no clips.
using TGetProjSectionCallBack = TMethod<TIniList*(const UString& name)>;

// The first "VideoClip" whose "ClipCaption" equals the caption, ignoring
// case; nil when none.
TIniObject* FindVideoClipByCaption(const TIniList* clipStore, const UString& caption);
// "ClipCaption" and "ClipGUID" of the index-th (0-based) "VideoClip"; other
// objects of the store do not count. Both empty when there is none.
void GetVideoClipAt(const TIniList* clipStore, int32_t index, UString& caption, UString& guid);
// The 0-based position, among the "VideoClip" objects, of the first whose
// "ClipGUID" equals the identifier ignoring case; -1 when none.
int32_t IndexOfVideoClip(const TIniList* clipStore, const UString& guid);
// Gives each clip the master video it should have: the video marked
// "Master" (the first in slide order), else the one "MasterID" names while
// it still shows the clip, else the first video that shows it; and writes
// that video's slide as "StartSlideIdx". True when anything changed (a clip
// with a marked master always counts). Without clips no slide is read.
bool NormalizeClipMasters(TGetProjSectionCallBack getSection);
// Removes every clip without "ClipGUID" or whose "MasterID" names no video
// that shows it. True when a clip was removed.
bool RemoveOrphanClips(TGetProjSectionCallBack getSection);
// Moves every clip that a video below the list shows (key frames skipped)
// from the clip store to the end of the target's objects.
void MoveUsedClips(const TIniList* list, const TIniList* clipStore, TIniList* target);
// Moves, in order, every object of the source whose "ClipGUID" (ignoring
// case) the target does not hold yet to the end of the target's objects.
void MergeVideoClips(TIniList* source, TIniList* target);
// "<index>:<name>", the keys of a video's frame sources.
UString MakeIndexedName(const UString& name, int32_t index);
// Everything after the first ':' (further ':' included); empty without one.
UString ExtractIndexedName(const UString& text);

// --- Main pictures of a slide ---
//
// The "Image" and "Video" objects whose "ImageIndex" holds a valid integer
// (0 and negatives included) are a slide's main pictures; the one with the
// smallest index is its main picture. Key frames and what they hold never
// take part.

// "ImageIndex" of an object that does not take part.
inline constexpr int32_t kNoImageIndex = -2147483647;
inline constexpr int32_t kMaxImageIndex = 2147483647;

// One collected main picture.
struct TIniObjectWrapper {
  TIniObject* Obj = nullptr;
  // The clip a video shows, when a clip store was given and holds it.
  TIniObject* Clip = nullptr;
  // "ImageName" of an image; "FileName" of the clip, or of the video.
  UString FileName;
  int32_t ImageIndex = kNoImageIndex;
};

// The playback settings of a slide's main video (keys of the same names).
struct TVideoIniParams {
  UString FileName;
  int32_t StartVideoTime = 0;  // ms
  int32_t StartZUDTime = 0;    // ms, the key "StartZYLTime"
  int32_t Duration = 0;        // ms
  bool Mute = false;
  double FPSMultiplier = 1;
  // The values belong to a clip of the clip store; never written.
  bool IsClip = false;
};

// Called for a main picture; the receiver carries the caller's data.
using TMainObjReplaceCallBack = TMethod<void(TIniObject* object)>;
// Called for an indexed object; cancel skips the rest of its list.
using TOnFindIniObject = TMethod<void(TRefObject* sender, TIniObject* object, bool& cancel)>;

// Appends the main pictures below the list, depth first (an object before
// its children), and lowers minIndex to the smallest index met. A video's
// clip is looked up only when the clip store is given.
void CollectIndexedObjects(const TIniList* list, const TIniList* clipStore, std::vector<TIniObjectWrapper>& wrappers,
                           int32_t& minIndex);
// The pictures with the index (a negative index: the smallest met), in
// document order: each handed to the handler, and nil returned; without a
// handler the last of them is returned. Nil for a nil list.
TIniObject* ForEachMainObject(const TIniList* list, TMainObjReplaceCallBack handler, int32_t index);
// The smallest index; kMaxImageIndex when no picture takes part.
int32_t GetMinImageIndex(const TIniList* list);
// The smallest index from 1 up that no picture uses.
int32_t GetFreeImageIndex(const TIniList* list);
// The file of the slide's main picture (the last in document order of those
// with the smallest index); empty when there is none. With the clip store,
// a video that shows a clip gives the clip's file.
UString GetMainFileName(const TIniList* slide, const TIniList* clipStore);
// The settings of the first video among the pictures with the smallest
// index, from its clip when it shows one; false when there is no such video.
bool GetMainVideoParams(const TIniList* slide, const TIniList* clipStore, TVideoIniParams& params);
// Writes the settings (not IsClip) into every video among the pictures with
// the smallest index, or into the clip it shows.
void SetMainVideoParams(const TIniList* slide, const TIniList* clipStore, const TVideoIniParams& params);
// Depth first over the objects below the list, key frames included: calls
// the handler for each "Image" or "Video" whose "ImageIndex" is not empty,
// then walks its children unless the handler cancelled, which skips the
// rest of that list only.
void ForEachIndexedObject(TRefObject* sender, const TIniList* list, TOnFindIniObject handler);
// Gives slide A's pictures the indexes that slide B uses for the same files,
// and numbers the others after B's so that none collides.
void RenumberMainImages(const TIniList* slideA, const TIniList* slideB);

// --- Queries for rendering and conversion ---

// A video is audible when it is not muted and plays at normal speed
// ("FPSMultiplier" exactly 1): the settings of the clip it shows, when the
// clip store holds it, else its own. A GIF file never is. Key frames count.
bool HasAudibleVideo(const TIniList* list, const TIniList* clipStore);
// An audible video on a slide or, only when there is none, in one of the
// slide variants ("effect_" sections) of the user's custom effects.
bool ProjectHasAudibleVideo(TIniFile* document);
// An item of an unmuted music track whose stored path names an existing
// file and whose duration and volume are above 0. The document is not
// changed.
bool ProjectHasAudibleMusic(TIniFile* document);
// The first "Video" below the list, depth first; nil when none.
TIniObject* FindFirstVideoObject(const TIniList* list);
// The first non-empty "FileName" of the first video of Slide1, Slide2 ...;
// the video's own file even when it shows a clip.
UString GetFirstVideoFileName(TIniFile* document);
// A video below the list (key frames skipped) that shows the clip, or any
// video for an empty identifier; with checkImages also an image whose
// picture is "tif", "tiff" or "webp".
bool ContainsVideo(const TIniList* list, const UString& clipGUID, bool checkImages);
// "Mute" = "1" on every video below the list (key frames skipped).
void MuteAllVideos(const TIniList* list);
// An "Action" below the list (key frames skipped) that starts another show.
bool UsesRunPresentation(const TIniList* list);
// The files of the videos asking for stabilisation ("DoStabilize"), slide
// by slide, once per object, with the source range each plays:
// "StartVideoTime" to "StartVideoTime" + "Duration".
TRef<TStringList> GetStabilizeTargets(TIniFile* document, std::vector<double>& starts, std::vector<double>& ends);
// Turns the object into a video of the file in place: a new "GUID",
// "AutoRotate" on, the picture-only keys removed; name, other keys and
// children stay.
void MakeVideoObject(TIniObject* object, const UString& fileName, int32_t duration);
// Turns the object into an image in place: a new "GUID", the video-only
// keys removed; "IsMask" set when asked, else left as it was.
void MakeImageObject(TIniObject* object, const UString& imageName, bool isMask);

// --- Fix-ups of project data ---

// The decimal position of the value (case-sensitive) among the first
// min(texts, maxCount) texts; empty when the value is empty or not there.
UString EnumTextToIndexText(const UString& value, std::span<const UString> texts, int32_t maxCount);
// The text at the position the index text gives (the first one when it is
// not a number or out of range); the index text itself for an empty table.
UString IndexTextToEnumText(const UString& indexText, std::span<const UString> texts, int32_t maxCount);

// The steps that bring very old projects up to date.
class TZylSlideConverter : public TRefObject {
public:
  // With "ShowPic" on (the default) and a "Picture", the slide gets an
  // "Image1" image object of that picture with a new "GUID", "FitMode"
  // "None" (fitNone) or "PlaceInto", and an empty key frame.
  void AddPictureObject(TIniList* slide, bool fitNone);
};

// Every object below the list (key frames too) gets a new "GUID" when its
// own is empty or missing.
void FillMissingGUIDs(TIniList* list);
// FillMissingGUIDs of the "Music" object of [Main]; nothing without it.
void FillMusicGUIDs(TIniFile* document);
// A new "GUID" for every object below the list but key frames and what they
// hold (for copied objects).
void RenewObjectGUIDs(TIniList* list);

// Videos being converted. A video's target is the clip it shows when the
// clip store holds that clip, else the video itself; its identifier is then
// the "ClipGUID", else the video's "GUID". Key frames are skipped.
//
// "WaitForConvert" = "1" on every target whose identifier is in the list.
void MarkWaitForConvert(const TIniList* clipStore, const TIniList* list, IStrings* guids);
// Every target whose "FileName" is exactly the old file and that waits for
// it (or with force) gets the new file and "WaitForConvert" "0"; a target
// named after the old file takes the new file's bare name. Every video of
// every list is examined. clipChanged: a replaced target was a clip. True
// when a file was replaced.
bool ReplaceWaitingVideoFile(const TIniList* clipStore, const TIniList* list, const UString& oldFile,
                             const UString& newFile, bool force, bool& clipChanged);
// The converted file of a source file; empty when none is known.
using TConvertedFileLookup = TMethod<UString(const UString& fileName)>;
// Every waiting target whose file the lookup answers gets the converted file
// as ReplaceWaitingVideoFile gives it. True when a file was replaced.
bool ApplyConvertedFiles(const TIniList* clipStore, const TIniList* list, const TConvertedFileLookup& lookup);

// "<%SlideIndex%>" and "<%SlidesCount%>" (any case) in the "Text" of every
// text object below the list (key frames skipped) become the numbers.
void ResolveSlideNumberTexts(const TIniList* list, int32_t slidesCount, int32_t slideIndex);
// Replaces the first occurrence ignoring case until there is none. A
// replacement that holds the pattern would never end: then every occurrence
// is replaced once, left to right.
UString ReplaceAllIgnoreCase(const UString& text, const UString& pattern, const UString& replacement);

// A copy of the defaults whose four layout sections ("top-left",
// "top-right", "bottom-left", "statusbar-left") lose the items the user's
// no longer have and gain the items only the user's have. Items ("item1",
// ...) are named by their text without its last two characters (the item's
// setting). Only the default items after a removed one close up; appended
// user items keep their numbers.
TRef<TIniFile> MergeLayoutDefaults(TIniFile* defaults, TIniFile* user);
// Removes from every section of the document each key whose raw value
// equals that of the same key in the same-named section of the defaults.
void StripDefaultValues(TIniFile* document, TIniFile* defaults);

}  // namespace tamrel
