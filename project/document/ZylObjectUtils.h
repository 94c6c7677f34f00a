// Operations over the object blocks of a project's slides: the entry that
// opens a user effect as a one-slide project with undo, the section
// resolver that the project undo hands to the clip-store operations, the
// key-point time rewrites of effect slides, and walkers that look for or
// collect values in document object trees. Walks go depth first in
// document order and skip key points ("KeyPoint") unless key points are
// their target. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "formats/objtext/kxIni.h"

namespace tamrel {

class TIniFile;
class TIniList;
class TIniObject;
class TSlide;
class IStrings;
class TStringList;
class TZylObject;
class TZylProject;

// Resolves section names of a project for the clip-store operations.
class TCBWrapper : public TRefObject {
public:
  explicit TCBWrapper(TZylProject* project) : fProject(project) {}
  // "Slide<n>" (any case, digits to the end): slide n (1-based) or nil;
  // any other name: the document's section, added when missing.
  TIniList* GetProjSection(const UString& name);

private:
  TZylProject* fProject;
};

// The decimal digits of the text from the 1-based position up to the first
// non-digit; the number of digits read (0: the value is 0).
int32_t ParseDecimalDigits(const UString& text, int32_t first, int64_t& value);
// NormalizeClipMasters over the project; marks "Tracks" changed in its undo
// when it changed anything.
bool UpdateClipLinks(TZylProject* project);

// A new project with one slide of the duration: a copy of the section, or
// the default effect-slide content without one; with the project undo,
// every slide and [Main] committed as step 0. The caller owns it.
TRef<TZylProject> OpenUserEffectAsProject(TIniList* effectSection, int32_t duration);
// Key points relative to the slide begin scale their times; those after the
// previous transition move to the slide begin, offset first. Halves round
// to even.
void ScaleKeyPointTimes(TIniList* list, int32_t offset, double scale);
// [Times] "opt_synchpos1" becomes newEnd and the first slide's key points
// scale with it (after the library's transition time).
void RescaleFirstSlide(TIniFile* document, int32_t newEnd);

// A slide's timing for the key-point anchors: its duration, its own
// transition time and the next slide's.
struct TSlideTimingParams {
  double Duration = 0;
  double Transition = 0;
  double NextTransition = 0;
};
// Key points leave their anchors for times from the slide begin (scaled),
// then take the anchor of a transition border they fall on in the new
// timing; "DeltaTime1"/"DeltaTime2" of other objects scale too.
void NormalizeKeyPointOrigins(TIniList* list, const TSlideTimingParams& oldTiming,
                              const TSlideTimingParams& newTiming, double scale);
// Only for slides that do not scale key frames (ScaleMode 0).
void NormalizeSlideKeyPoints(TSlide* slide);

// --- Document object trees ---

// A key point ("KeyPoint" object): a key frame of its parent.
bool IsKeyPointObject(const TIniObject* object);
// Every object below the list, depth first, parents first; key points (and
// what they hold) are entered only with keyPoints.
template <class TVisit>
void ForEachObjectBelow(const TIniList* list, bool keyPoints, TVisit&& visit) {
  for (TIniObject* object = IniFirstObject(list); object; object = IniNextObject(object)) {
    if (!keyPoints && IsKeyPointObject(object)) continue;
    visit(object);
    ForEachObjectBelow(object, keyPoints, visit);
  }
}

TIniObject* FindObjectByGUID(TIniList* list, const UString& guid);
void CollectGUIDs(TIniList* list, TStringList* strings);
// "GUID" of the last "Video" with an "ImageIndex"; a deeper match wins.
UString LastVideoWithIndex(TIniList* list);
// An object of class "ViewPort" below the list, key points included.
bool ContainsViewPort(TIniList* list);
// Every "FontName" below the slides' root containers, lower-cased, once.
void CollectFontNames(TStringList* strings, TZylProject* project);
// Into section "RotationState" of the document: every picture of the
// slides whose orientation is not 1, keyed ";\"name\"".
void CollectRotationStates(TIniFile* document, TZylProject* project);
// Equal "ref" and "EffectParams", byte for byte.
bool EffectsEqual(TIniList* a, TIniList* b);

// --- Live object trees ---

// The object when it lies below the root, else nil.
TZylObject* IsInTree(TZylObject* object, TZylObject* root);
// The last object below the root, depth first, of that name; with the flag
// a button's caption text is passed over.
TZylObject* FindObjectByName(const UString& name, TZylObject* root, bool excludeButtonTexts);
using TObjectCallback = TMethod<void(TZylObject* object)>;
// Every object below the root, depth first, parents first.
void ForEachObject(TZylObject* root, TObjectCallback callback);
// The objects in the order a walk below the root meets them; those not
// below it are dropped.
void SortObjectsByTreeOrder(TZylObject* root, std::vector<TZylObject*>& objects);
// The slide's comment text (a tree holds at most one): the object itself
// when it is that text, else the first below it; nil when none.
TZylObject* FindFlaggedText(TZylObject* object);
// Depth first (the object itself first), the first object with a key frame
// exactly at the time, and that frame's index; nil when none.
TZylObject* FindKeyFrameAtTime(TZylObject* object, int32_t& index, double time);
// New object GUIDs below the slide's root container; the sound-comment
// link emptied.
void RenewSlideObjectIDs(TSlide* slide);

// --- Effects and media of a document ---

// An object of some slide starts another presentation.
bool ProjectUsesRunPresentation(TZylProject* project);
// The videos of every slide (and their clips) wait for a conversion.
void MarkVideosWaitForConvert(TZylProject* project, IStrings* guids);
// The waiting videos below the list (or the clips they show) whose files the
// conversion monitor knows converted take the converted files.
bool ApplyConvertedVideos(TZylProject* project, const TIniList* list);
// The music formats the document's music object uses.
struct TMusicFormats {
  bool Wma = false, Ogg = false, M4a = false, Flac = false, Video = false;
};
TMusicFormats DetectMusicFormats(TIniFile* document);
// The slides' music goes and their videos are muted; [Main] gets one track
// of the one file, and every clip of [Tracks] is muted.
void ReplaceMusicWithAudioFile(TIniFile* document, const UString& fileName, int32_t duration);

// With includeImages, a logo of a kind the encoder reads as video counts;
// then videos of the slides, video files among the music and videos of the
// custom effects' variant slides.
bool ProjectContainsVideo(TIniFile* document, bool includeImages);
// The slide's pictures and videos that carry an "ImageIndex".
void ForEachIndexedSlideObject(TRefObject* sender, TSlide* slide, TMethod<void(TRefObject*, TIniObject*, bool&)> handler);

// The variant-slide names of the document's custom effects: those of the
// library switched at least partly on or kept local, then those the slides
// use; a name may repeat.
TRef<TStringList> CollectEffectSlideNames(TIniFile* document);
// Every file of those variant slides (missing ones included), once.
void CollectEffectFiles(TIniFile* document, TStringList* list, bool forBuild);
// The files below the section, with its own background when it shows one,
// appended when not listed yet; missing files only with includeMissing.
void CollectEffectObjectFiles(TIniList* section, TStringList* list, bool includeMissing, bool forBuild);

// --- Text images ---

class TZylSlide;
class TZylSlideHost;

// A slide host for reading the texts of project documents as live slides.
class TTextToExeHelper : public TRefObject {
public:
  explicit TTextToExeHelper(int32_t slideCount);
  void Cleanup() override;

  TZylSlideHost* Host() const noexcept { return fHost.Get(); }

private:
  TRef<TZylSlideHost> fHost;
};

// The cache key of every shown text of a live slide (comment texts left
// out): its text, font parameters and size.
void CollectTextCacheKeys(TZylObject* slide, TStringList* strings);
// The keys of one section loaded as a slide with [Main] and [Times].
void CollectSlideTextKeys(TTextToExeHelper* textExe, TIniList* main, TIniList* section, TIniList* times,
                          TStringList* strings);
// The keys of the slides (up to the helper's slide count), the help and
// custom dialogs and the custom effects' variant slides.
TRef<TStringList> CollectDocumentTextKeys(TTextToExeHelper* textExe, TIniFile* document);
TRef<TStringList> CollectProjectTextKeys(TIniFile* document);

// --- File references of resource documents ---

// Where the reference's file is now, against the program's reference file.
// isTemplate: the reference comes from a template; it resolves the same way.
UString ResolveReferenceFile(const UString& path, bool isTemplate);

// The document's pictures looked up again and written back, with the file
// published as the document being repaired while it runs.
void ResolveResourceFileReferences(const UString& fileName, TIniFile* document);
// Loads, repairs and saves the file when it exists.
void ResolveResourceFile(const UString& fileName);

}  // namespace tamrel
