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

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TIniFile;
class TIniList;
class TIniObject;
class TSlide;
class TStringList;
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

}  // namespace tamrel
