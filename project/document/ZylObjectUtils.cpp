/*
 * Works on project documents in two forms: the INI object blocks of sections, walked by
 * ForEachObjectBelow, and live TZylObject trees, walked by ForEachLiveObject. Block walks handle
 * section-name resolution for clip normalization, opening a user effect as a one-slide project,
 * rewriting key-point times and anchors, and collecting GUIDs, fonts, rotation states, video and
 * music facts and effect files. CollectEffectSlideNames feeds the effect-file, video and text-key
 * collectors. Text keys come from loading each section into a live slide of a TTextToExeHelper
 * host. File-reference repair sets RepairDocumentPath to the file name while it runs and clears it
 * afterwards.
 */
#include "project/document/ZylObjectUtils.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/files/kpFileUtils.h"
#include "core/text/kxCaseFolding.h"
#include "core/text/kxStrings.h"
#include "core/text/macStringUtils.h"
#include "formats/objtext/kxIni.h"
#include "formats/services/ProjectServices.h"
#include "project/document/ZylProject.h"
#include "project/files/RotationsLib2.h"
#include "project/files/kxZylFileAccessor2.h"
#include "project/source/kxZylEffectServices.h"
#include "project/layout/kxZylProjectLayout.h"
#include "project/program/ProgramTypes.h"
#include "project/program/kxConvertMonitor.h"
#include "project/undo/ZylUndo.h"
#include "project/walkers/ZylObjectUtilsLite.h"
#include "project/walkers/kxZylUtils.h"
#include "slides/keyframes/kxZylKeyFrames.h"
#include "slides/objects/kxZylObjects4.h"

namespace tamrel {

namespace {

// "Origin" names the border a key point's "Time" counts from; the four anchor values follow.
constexpr char16_t kOriginKey[] = u"Origin";
constexpr char16_t kTimeKey[] = u"Time";
constexpr char16_t kSlideBegin[] = u"SlideBegin";
constexpr char16_t kPrevEffectEnd[] = u"PrevEffectEnd";
constexpr char16_t kNextEffectBegin[] = u"NextEffectBegin";
constexpr char16_t kSlideEnd[] = u"SlideEnd";
// A scaled time this close to a transition border snaps to that border's anchor in
// NormalizeKeyPointOrigins.
constexpr double kBorderTolerance = 0.00001;
constexpr char16_t kCustomEffectKind[] = u"custom";  // effects made of slides
// Item of an effect that lets an unchecked custom effect still list its variant slides in
// CollectEffectSlideNames.
constexpr char16_t kIsLocalKey[] = u"islocal";

// Case-insensitive, so "keypoint" and "KeyPoint" match alike.
bool HasClass(const TIniObject* object, const char16_t* className) {
  // An object block keeps its class as its value.
  return object->Value().CompareTextIgnoreCase(className) == 0;
}

// Under the default rounding mode, std::nearbyint rounds halves to even: 2.5 gives 2 and 3.5 gives
// 4.
int32_t RoundHalfEven(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

// Builds numbered section names, e.g. 12 gives "12" for the section of slide 12.
UString DecimalText(int64_t value) { return TByteString::FromInt64(value).ToText(); }

}  // namespace

bool IsKeyPointObject(const TIniObject* object) { return HasClass(object, kKeyPointClass); }

// --- Section resolver ---

int32_t ParseDecimalDigits(const UString& text, int32_t first, int64_t& value) {
  // Start from zero so a text with no digits reports value 0 and count 0.
  value = 0;
  int32_t count = 0;
  // The position is 1-based and a first below 1 is taken as 1; e.g. "Slide12" from 6 starts at
  // index 5 and reads "12", giving value 12 and count 2.
  for (size_t at = static_cast<size_t>(std::max(first, 1) - 1); at < text.size(); ++at, ++count) {
    const char16_t c = text[at];
    if (c < u'0' || c > u'9') break;
    // Once the value reaches INT64_MAX / 10, later digits are still counted but no longer added,
    // so the value cannot overflow.
    if (value < INT64_MAX / 10) value = value * 10 + (c - u'0');
  }
  return count;
}

TIniList* TCBWrapper::GetProjSection(const UString& name) {
  // The first five characters of the name are compared against kSlideSectionPrefix, and digits
  // start at position six.
  constexpr int32_t kPrefix = 5;
  if (name.size() > kPrefix && SameTextIgnoreCase(std::u16string_view(name).substr(0, kPrefix), kSlideSectionPrefix)) {
    int64_t number = 0;
    const int32_t digits = ParseDecimalDigits(name, kPrefix + 1, number);
    // The digits must run to the end of the name. For "Slide3", 5 + 1 equals the size 6; "Slide3a"
    // fails and falls through to IniAddSection.
    if (digits > 0 && static_cast<size_t>(kPrefix + digits) == name.size()) {
      // The range is checked on the 64-bit number before narrowing. 0, or any number past the
      // slide count, yields nil rather than a new section.
      TSlide* slide = number >= 1 && number <= fProject->Slides->Count()
                          ? fProject->Slides->Item(static_cast<int32_t>(number - 1))
                          : nullptr;
      return slide ? slide->GetSection() : nullptr;
    }
  }
  // Every other name, and any prefixed name whose digits do not run to the end, finds or adds a
  // document section.
  return IniAddSection(fProject->Document(), name);
}

bool UpdateClipLinks(TZylProject* project) {
  // The callback holds the wrapper's raw pointer, so the TRef keeps the wrapper alive for the
  // whole NormalizeClipMasters call.
  TRef<TCBWrapper> wrapper = MakeRef<TCBWrapper>(project);
  const bool changed = NormalizeClipMasters(TGetProjSectionCallBack::Bind<&TCBWrapper::GetProjSection>(wrapper.Get()));
  // Only a real change marks the tracks section, so an unchanged project gets no undo step.
  if (changed) project->ProjectUndo->MarkSectionChanged(kTracksSection);
  return changed;
}

// --- User effects ---

TRef<TZylProject> OpenUserEffectAsProject(TIniList* effectSection, int32_t duration) {
  TRef<TZylProject> project = MakeRef<TZylProject>();
  ApplyNewProjectDefaults(project.Get(), false);
  TSlide* slide = project->Slides->AddNew(false);
  TIniList* section = slide->GetSection();
  // The new slide's default content is cleared so that the copied or initialised items stand
  // alone.
  section->Clear();
  if (effectSection) {
    IniCopyItems(section, effectSection);
    // "CustomEffTime" is the length the effect's key points were timed for.
    const int32_t effectTime = IniGetInteger(IniFindItem(effectSection, u"CustomEffTime"), 0);
    // Times scale by duration / effect time; e.g. 2000 / 4000 gives 0.5, so a key point at 1000
    // lands at 500. A zero or missing effect time keeps the copied times.
    if (effectTime > 0) ScaleKeyPointTimes(section, 0, static_cast<double>(duration) / effectTime);
  } else if (project->EffectManager) {
    project->EffectManager->InitEffectSlide(section);
  } else {
    TAbstractEffectManager::InitDefaultEffectSlide(section);
  }
  slide->SetDuration(duration);
  // Undo is attached only after the content is in place. Marking everything and committing makes
  // this state the baseline step.
  project->SetUndo(MakeRef<TZylUndo>(project.Get()));
  project->ProjectUndo->MarkAllSlidesChanged();
  project->ProjectUndo->MarkMainChanged();
  project->ProjectUndo->Commit();
  return project;
}

void ScaleKeyPointTimes(TIniList* list, int32_t offset, double scale) {
  // true enters key points, which are the only objects this rewrites.
  ForEachObjectBelow(list, true, [&](TIniObject* object) {
    if (!HasClass(object, kKeyPointClass)) return;
    TIniItem* origin = IniFindItem(object, kOriginKey);
    const UString anchor = IniGetString(origin);
    TIniItem* time = IniFindItem(object, kTimeKey);
    const double value = IniGetFloat(time, 0.0);
    // Slide-begin points keep their anchor and only scale.
    if (SameTextIgnoreCase(anchor, kSlideBegin)) {
      IniSetInteger(IniAddItem(object, kTimeKey), RoundHalfEven(value * scale));
    } else if (SameTextIgnoreCase(anchor, kPrevEffectEnd)) {
      IniSetString(origin, kSlideBegin);
      IniSetInteger(IniAddItem(object, kTimeKey), RoundHalfEven((offset + value) * scale));
    }
  });
}

void RescaleFirstSlide(TIniFile* document, int32_t newEnd) {
  // A zero or missing end leaves the document unchanged, which also avoids dividing by zero below.
  const int32_t end = IniReadSectionInteger(document, kTimesSection, u"opt_synchpos1", 0);
  if (end <= 0) return;
  TIniObject* effects = FindTheEffect(IniFindSection(document, kMainSection), false);
  // The main effect's "time" is the offset that moves previous-transition key points to the slide
  // begin.
  const int32_t transition = IniGetInteger(IniFindItem(effects, u"time"), 0);
  // Written before the rescale, whose factor is newEnd / end; e.g. 6000 / 5000 gives 1.2.
  IniWriteSectionInteger(document, kTimesSection, u"opt_synchpos1", newEnd);
  if (TIniList* first = IniFindSection(document, u"Slide1"))
    ScaleKeyPointTimes(first, transition, static_cast<double>(newEnd) / end);
}

void NormalizeKeyPointOrigins(TIniList* list, const TSlideTimingParams& oldTiming,
                              const TSlideTimingParams& newTiming, double scale) {
  ForEachObjectBelow(list, true, [&](TIniObject* object) {
    // Other objects only scale their delta times. The walk still descends into their children,
    // because ForEachObjectBelow recurses after each visit.
    if (!HasClass(object, kKeyPointClass)) {
      for (const char16_t* key : {u"DeltaTime1", u"DeltaTime2"})
        if (TIniItem* item = IniFindItem(object, key)) IniSetInteger(item, RoundHalfEven(IniGetFloat(item, 0.0) * scale));
      return;
    }
    const UString anchor = IniGetString(IniFindItem(object, kOriginKey));
    double time = IniGetFloat(IniFindItem(object, kTimeKey), 0.0);
    // Converts the old anchor to a time from the slide begin in the old timing. SlideBegin and
    // unknown anchors keep their time as it is.
    if (SameTextIgnoreCase(anchor, kPrevEffectEnd))
      time += oldTiming.Transition;
    else if (SameTextIgnoreCase(anchor, kNextEffectBegin))
      time += oldTiming.Duration;
    else if (SameTextIgnoreCase(anchor, kSlideEnd))
      time += oldTiming.Duration + oldTiming.NextTransition;
    // Time is reset to "0", so a point snapped to a border sits exactly on it.
    IniWriteString(object, kTimeKey, u"0");
    const double scaled = scale * time;
    const char16_t* origin = kSlideBegin;
    // Borders are tried in order: transition, duration, then slide end. E.g. with new timing
    // 1000/5000/800, a scaled 5800 becomes SlideEnd at 0, while 3000 stays SlideBegin at 3000.
    if (std::fabs(scaled - newTiming.Transition) < kBorderTolerance)
      origin = kPrevEffectEnd;
    else if (std::fabs(scaled - newTiming.Duration) < kBorderTolerance)
      origin = kNextEffectBegin;
    else if (std::fabs(scaled - (newTiming.Duration + newTiming.NextTransition)) < kBorderTolerance)
      origin = kSlideEnd;
    IniWriteString(object, kOriginKey, origin);
    // Comparing pointers is sound here because origin is only ever assigned from the anchor
    // constants.
    if (origin == kSlideBegin) IniSetInteger(IniAddItem(object, kTimeKey), RoundHalfEven(scaled));
  });
}

void NormalizeSlideKeyPoints(TSlide* slide) {
  // Null slides and slides whose key frames scale (a non-zero ScaleMode) are left as they are.
  if (!slide || slide->ScaleMode() != 0) return;
  TSlideTimingParams timing{static_cast<double>(slide->Duration), static_cast<double>(slide->GetTransitionTime()),
                            slide->Owner ? static_cast<double>(slide->Owner->TransitionTimeAt(slide->Index + 1)) : 0.0};
  // With the same old and new timing and scale 1, the only effect is re-anchoring: points on a
  // border take its anchor and all others move to SlideBegin.
  NormalizeKeyPointOrigins(slide->GetRootContainer(), timing, timing, 1.0);
}

// --- Document object trees ---

TIniObject* FindObjectByGUID(TIniList* list, const UString& guid) {
  TIniObject* found = nullptr;
  ForEachObjectBelow(list, false, [&](TIniObject* object) {
    // The GUID match is case-insensitive and the first match in walk order is kept. The walk does
    // not stop early, and key points are skipped.
    if (!found && SameTextIgnoreCase(IniGetString(IniFindItem(object, u"GUID")), guid)) found = object;
  });
  return found;
}

void CollectGUIDs(TIniList* list, TStringList* strings) {
  ForEachObjectBelow(list, false, [&](TIniObject* object) {
    const UString guid = IniGetString(IniFindItem(object, u"GUID"));
    // Objects without a GUID are skipped; duplicates are appended as met.
    if (!guid.empty()) strings->AppendString(guid);
  });
}

UString LastVideoWithIndex(TIniList* list) {
  UString guid;
  ForEachObjectBelow(list, false, [&](TIniObject* object) {
    // Every later match overwrites the result, so the last one in walk order wins.
    if (HasClass(object, kVideoClass) && !IniGetString(IniFindItem(object, u"ImageIndex")).empty())
      guid = IniGetString(IniFindItem(object, u"GUID"));
  });
  return guid;
}

bool ContainsViewPort(TIniList* list) {
  bool found = false;
  // Key points are walked too (true).
  ForEachObjectBelow(list, true, [&](TIniObject* object) { found = found || HasClass(object, u"ViewPort"); });
  return found;
}

void CollectFontNames(TStringList* strings, TZylProject* project) {
  // The list is emptied first, and the set removes duplicates across all slides after
  // lower-casing.
  strings->ReleaseItems();
  std::set<UString> seen;
  for (const TRef<TSlide>& slide : project->Slides->Items) {
    ForEachObjectBelow(slide->GetRootContainer(), false, [&](TIniObject* object) {
      TIniItem* font = IniFindItem(object, u"FontName");
      if (!font) return;
      const UString name = LocaleLowerCase(IniGetString(font));
      if (seen.insert(name).second) strings->AppendString(name);
    });
  }
}

void CollectRotationStates(TIniFile* document, TZylProject* project) {
  // One set spans all slides. Names are compared lower-cased, but the key is written with the
  // spelling met first.
  std::set<UString> seen;
  for (const TRef<TSlide>& slide : project->Slides->Items) {
    ForEachObjectBelow(slide->GetRootContainer(), false, [&](TIniObject* object) {
      if (!HasClass(object, kImageClass)) return;
      const UString name = IniGetString(IniFindItem(object, u"ImageName"));
      if (name.empty() || !seen.insert(LocaleLowerCase(name)).second) return;
      int32_t angle = 0;
      const int32_t orientation = GetImageOrientation(ExpandPathMacros(name), angle);
      // Only orientations other than 1 are recorded, each under the name quoted after ";".
      if (orientation != 1)
        IniWriteSectionInteger(document, u"RotationState", u";\"" + name + u"\"", orientation);
    });
  }
}

// --- Live object trees ---

namespace {

template <class TVisit>
void ForEachLiveObject(TZylObject* root, TVisit&& visit) {
  // The root itself is never visited: only its descendants, parents before children.
  if (!root) return;
  for (int32_t i = 0; i < root->ChildCount(); ++i) {
    TZylObject* child = root->GetChild(i);
    visit(child);
    ForEachLiveObject(child, visit);
  }
}

}  // namespace

TZylObject* IsInTree(TZylObject* object, TZylObject* root) {
  // The chain starts at the object's parent, so the root itself, or a null object, yields nil.
  for (TZylObject* parent = object ? object->Parent() : nullptr; parent; parent = parent->Parent())
    if (parent == root) return object;
  return nullptr;
}

TZylObject* FindObjectByName(const UString& name, TZylObject* root, bool excludeButtonTexts) {
  TZylObject* found = nullptr;
  ForEachLiveObject(root, [&](TZylObject* object) {
    // The name comparison is exact and case-sensitive. The walk continues, so the last match wins.
    if (object->GetName() != name) return;
    auto* text = dynamic_cast<TZylText*>(object);
    if (excludeButtonTexts && text && text->IsButtonCaption()) return;
    found = object;
  });
  return found;
}

TZylObject* FindFlaggedText(TZylObject* object) {
  const auto isCommentText = [](TZylObject* candidate) {
    auto* text = dynamic_cast<TZylText*>(candidate);
    return text && text->IsComment;
  };
  // The object itself is checked before its descendants; a null object returns null.
  if (!object || isCommentText(object)) return object;
  TZylObject* found = nullptr;
  ForEachLiveObject(object, [&](TZylObject* candidate) {
    if (!found && isCommentText(candidate)) found = candidate;
  });
  return found;
}

void ForEachObject(TZylObject* root, TObjectCallback callback) {
  // A null callback walks nothing.
  if (callback) ForEachLiveObject(root, [&](TZylObject* object) { callback(object); });
}

void SortObjectsByTreeOrder(TZylObject* root, std::vector<TZylObject*>& objects) {
  // A set gives fast lookup. Duplicates collapse to one entry, and the root itself is dropped
  // because the walk never visits it.
  const std::set<TZylObject*> wanted(objects.begin(), objects.end());
  std::vector<TZylObject*> ordered;
  ForEachLiveObject(root, [&](TZylObject* object) {
    if (wanted.count(object)) ordered.push_back(object);
  });
  objects = std::move(ordered);
}

TZylObject* FindKeyFrameAtTime(TZylObject* object, int32_t& index, double time) {
  if (!object) return nullptr;
  const TZylKeyFrameList& frames = object->Props()->KeyFrames();
  for (int32_t i = 0; i < frames.Count(); ++i)
    if (frames.At(i)->Time() == time) {
      index = i;
      return object;
    }
  // An object's own frames come before any child's, which gives a depth-first preorder.
  for (int32_t i = 0; i < object->ChildCount(); ++i)
    if (TZylObject* found = FindKeyFrameAtTime(object->GetChild(i), index, time)) return found;
  return nullptr;
}

void RenewSlideObjectIDs(TSlide* slide) {
  RenewObjectGUIDs(slide->GetRootContainer());
  // The linked audio is cleared along with the GUIDs.
  slide->SetLinkedAudio(UString());
}

// --- Effects and media of a document ---

bool ProjectUsesRunPresentation(TZylProject* project) {
  for (const TRef<TSlide>& slide : project->Slides->Items)
    if (UsesRunPresentation(slide->GetSection())) return true;
  return false;
}

void MarkVideosWaitForConvert(TZylProject* project, IStrings* guids) {
  TIniList* clips = project->GetTracksSection(false);
  for (const TRef<TSlide>& slide : project->Slides->Items) MarkWaitForConvert(clips, slide->GetRootContainer(), guids);
}

namespace {

// Adapts the conversion monitor to the lookup type ApplyConvertedFiles takes.
UString MonitorConvertedFile(const UString& fileName) { return ConvertMonitor()->ConvertedFile(fileName); }

}  // namespace

bool ApplyConvertedVideos(TZylProject* project, const TIniList* list) {
  return ApplyConvertedFiles(project->GetTracksSection(false), list,
                             TConvertedFileLookup::Of<&MonitorConvertedFile>());
}

namespace {

// Lower-case and without the dot, because callers lower-case the extension and strip its leading
// dot before comparing exactly.
constexpr const char16_t* kVideoExtensions[] = {u"avi", u"mpg",  u"mpeg", u"mpe", u"mp2", u"mov",  u"mp4",
                                                 u"m4v", u"mkv",  u"divx", u"xvid", u"3gp", u"wmv", u"flv",
                                                 u"rm",  u"ram",  u"rmvb", u"mts", u"m2ts", u"m2v", u"m2t",
                                                 u"f4v", u"webm", u"ts"};

bool HasVideoExtension(const UString& extension) {
  return std::any_of(std::begin(kVideoExtensions), std::end(kVideoExtensions),
                     [&](const char16_t* known) { return extension == known; });
}

TIniObject* MusicOfMain(TIniFile* document) {
  // Adds [Main] when it is missing.
  TIniList* main = IniAddSection(document, kMainSection);
  if (TIniObject* music = FindMusicObject(main)) return music;
  // When there is no music object, an empty one is built under [Main] so the scan has an object to
  // read.
  TRef<TIniObject> music = MakeRef<TIniObject>(main, kMusicObjectName, kMusicClass);
  return music.Get();
}

}  // namespace

TMusicFormats DetectMusicFormats(TIniFile* document) {
  TMusicFormats formats;
  // No reference file is given, so the scan lists the files as written.
  TObjectFilesScanner scanner(nullptr, nullptr, UString());
  TRef<TStringList> files = scanner.CollectFiles(MusicOfMain(document));
  // A null file list yields all-false formats.
  for (int32_t i = 0; files && i < files->ItemCount(); ++i) {
    const UString extension = LocaleLowerCase(ExtractExtension(files->TextAt(i)));
    formats.Wma |= extension == u".wma";
    formats.Ogg |= extension == u".ogg";
    formats.M4a |= extension == u".m4a";
    formats.Flac |= extension == u".flac";
    // substr(1) drops the leading dot before the video lookup.
    formats.Video |= !extension.empty() && HasVideoExtension(extension.substr(1));
  }
  return formats;
}

void ReplaceMusicWithAudioFile(TIniFile* document, const UString& fileName, int32_t duration) {
  // Slides are walked from 1 up to the first missing section number; a gap ends the walk.
  for (int32_t n = 1;; ++n) {
    TIniList* slide = IniFindSection(document, kSlideSectionPrefix + DecimalText(n));
    if (!slide) break;
    IniDetachItem(FindMusicObject(slide));
    MuteAllVideos(slide);
  }
  TIniList* main = IniAddSection(document, kMainSection);
  // The old main music is detached before its replacement is built.
  IniDetachItem(FindMusicObject(main));
  TRef<TIniObject> music = MakeRef<TIniObject>(main, kMusicObjectName, kMusicClass);
  TRef<TIniObject> options = MakeRef<TIniObject>(music.Get(), u"MusicOptions", u"TMusicOptions");
  IniWriteString(options.Get(), u"IsRepeat", u"0");
  TRef<TIniObject> track = MakeRef<TIniObject>(music.Get(), u"Track1", kMusicTrackClass);
  for (const char16_t* key : {u"IsRepeat", u"IsMute", u"Locked"}) IniWriteString(track.Get(), key, u"0");
  TRef<TIniObject> item = MakeRef<TIniObject>(track.Get(), u"Item1", kMusicItemClass);
  IniWriteString(item.Get(), u"FileName", fileName);
  IniWriteString(item.Get(), u"Duration", DecimalText(duration));
  // The single item starts at 0 with no crossfade, pause or fades, at full volume and with a fresh
  // GUID.
  for (const char16_t* key : {u"StartTime", u"CrossMode", u"Cross", u"Pause", u"FadeIn", u"FadeOut"})
    IniWriteString(item.Get(), key, u"0");
  IniWriteString(item.Get(), u"Volume", u"100");
  IniWriteString(item.Get(), u"GUID", GUIDToText(NewGUID()));
  // Only the top-level objects of [Tracks] are visited; nested objects are not muted.
  for (TIniObject* clip = IniFirstObject(IniFindSection(document, kTracksSection)); clip; clip = IniNextObject(clip))
    if (HasClass(clip, kVideoClipClass)) IniWriteString(clip, u"Mute", u"1");
}

bool ProjectContainsVideo(TIniFile* document, bool includeImages) {
  // The logo counts only with includeImages and only when the "opt_logo" flag is on.
  if (includeImages && IniReadSectionBool(document, kMainSection, u"opt_logo", false)) {
    const UString extension =
        LocaleLowerCase(ExtractExtension(IniReadSectionString(document, kMainSection, u"opt_logo_fn", UString())));
    if (extension == u".tif" || extension == u".tiff" || extension == u".webp") return true;
  }
  // The slide count comes from [Times] and defaults to 0, so a document without it checks no
  // slides.
  const int32_t count = IniReadSectionCount(document, kTimesSection, kSlidesCountKey, 0);
  for (int32_t n = 1; n <= count; ++n)
    if (ContainsVideo(IniFindSection(document, kSlideSectionPrefix + DecimalText(n)), UString(), includeImages))
      return true;
  TIniObject* music = FindMusicObject(IniFindSection(document, kMainSection));
  bool video = false;
  // Any music item whose file extension is in the video list counts.
  ForEachObjectBelow(music, false, [&](TIniObject* object) {
    if (!HasClass(object, kMusicItemClass)) return;
    const UString extension = LocaleLowerCase(ExtractExtension(IniGetString(IniFindItem(object, u"FileName"))));
    video = video || (!extension.empty() && HasVideoExtension(extension.substr(1)));
  });
  if (video) return true;
  // The variant slides of custom effects live in the document's sections.
  TRef<TStringList> effectSlides = CollectEffectSlideNames(document);
  for (int32_t i = 0; i < effectSlides->ItemCount(); ++i)
    if (ContainsVideo(FindEffectSection(document, effectSlides->TextAt(i)), UString(), includeImages)) return true;
  return false;
}

void ForEachIndexedSlideObject(TRefObject* sender, TSlide* slide, TMethod<void(TRefObject*, TIniObject*, bool&)> handler) {
  ForEachIndexedObject(sender, slide->GetRootContainer(), handler);
}

// --- Files of effect slides ---

TRef<TStringList> CollectEffectSlideNames(TIniFile* document) {
  // Only custom effects are made of slides: the others have no variant
  // slides to list.
  TRef<TStringList> names = MakeRef<TStringList>();
  // The effect manager is built from the document and lists both library effects and slide
  // effects.
  TRef<TAbstractEffectManager> manager = CreateEffectManager(document);
  const auto isCustom = [](TAbstractEffectProp* effect) {
    return effect && SameTextIgnoreCase(effect->GetBaseEffectName(), kCustomEffectKind);
  };
  const auto addVariants = [&](TAbstractEffectProp* effect) {
    for (int32_t i = 0; i < effect->GetVariantCount(); ++i)
      if (TIniItem* item = effect->GetVariantItem(i)) names->AppendString(IniGetString(item));
  };
  for (int32_t i = 0; i < manager->GetCount(); ++i) {
    TAbstractEffectProp* effect = manager->GetEffect(i);
    // A custom library effect qualifies when its checked state is non-zero or its "islocal" item
    // is true.
    if (isCustom(effect) &&
        (effect->GetCheckedState() != 0 || IniGetBool(effect->FindItem(kIsLocalKey, false), false)))
      addVariants(effect);
  }
  // Defaults to one slide when the count is missing.
  const int32_t count = IniReadSectionCount(document, kTimesSection, kSlidesCountKey, 1);
  for (int32_t slide = 0; slide < count; ++slide) {
    // The variants of a slide's custom transition come from the library effect of the same ref
    // name, not from the instance. They may repeat names added above.
    TAbstractEffectProp* instance = manager->GetSlideEffect(TAbstractEffectManager::kTransitionList, slide);
    if (!isCustom(instance)) continue;
    if (TAbstractEffectProp* effect = manager->FindLibraryEffect(instance->GetRefName())) addVariants(effect);
  }
  return names;
}

void CollectEffectFiles(TIniFile* document, TStringList* list, bool forBuild) {
  TRef<TStringList> names = CollectEffectSlideNames(document);
  for (int32_t i = 0; i < names->ItemCount(); ++i)
    if (TIniList* section = FindEffectSection(document, names->TextAt(i)))
      CollectEffectObjectFiles(section, list, true, forBuild);
}

void CollectEffectObjectFiles(TIniList* section, TStringList* list, bool includeMissing, bool forBuild) {
  if (!section) return;
  // The scanner resolves files against the program's reference file.
  TObjectFilesScanner scanner(nullptr, nullptr, ZylProgram()->ReferenceFile);
  // GIF atlases are expanded only for builds.
  scanner.ExpandGifAtlas = forBuild;
  TRef<TStringList> files = scanner.CollectFiles(section);
  // The section's own background file is added only when "bstyle" is "2" and "CustomEffBg" is not
  // "0".
  if (IniReadString(section, u"bstyle", UString()) == u"2" && IniReadString(section, u"CustomEffBg", UString()) != u"0")
    files->AppendString(IniReadString(section, u"bfn", UString()));
  for (int32_t i = 0; i < files->ItemCount(); ++i) {
    const UString file = files->TextAt(i);
    // Empty names are skipped, and so are files the list already holds, including ones present
    // before the call.
    if (file.empty() || list->PositionOf(file) >= 0) continue;
    // Existence is checked on KeySourcePart of the file, not on the full entry.
    if (includeMissing || ResourceFileExists(KeySourcePart(file))) list->AppendString(file);
  }
}

// --- Text images ---

TTextToExeHelper::TTextToExeHelper(int32_t slideCount) {
  TRef<TZylFileAccessor> accessor = NewDefaultAccessor();
  // A host over a fresh default accessor with empty callbacks. It only loads slides for their
  // texts.
  fHost = MakeRef<TZylSlideHost>(accessor.Get(), false, ZylProgram()->ButtonsFolderSlash, TEffectBufferSizeCallback(),
                                 TStoreLookupCallback(), TEffectResourceCallback());
  // CollectDocumentTextKeys reads this count to know how many numbered slides to load.
  fHost->SlidesCount = slideCount;
}

void TTextToExeHelper::Cleanup() {
  // The host is released before the base cleanup runs.
  fHost = nullptr;
  TRefObject::Cleanup();
}

void CollectTextCacheKeys(TZylObject* slide, TStringList* strings) {
  ForEachLiveObject(slide, [&](TZylObject* object) {
    auto* text = dynamic_cast<TZylText*>(object);
    if (!text || text->IsComment) return;
    // Macros and text parameters are filled first, so the picture name is built from the expanded
    // text and its parameters.
    text->ExpandMacros();
    text->FillTextParams();
    strings->AppendString(text->TextPictureName());
  });
}

namespace {

// The keys of the section loaded into the empty slide (or dialog).
void CollectLoadedTextKeys(TZylSlide* slide, int32_t slideIndex, TIniList* main, TIniList* section, TIniList* times,
                           TStringList* strings) {
  // The slide index goes to Load: 0 for a slide, -1 for a dialog.
  slide->Load(main, section, times, false, slideIndex, 0, 0, false);
  CollectTextCacheKeys(slide, strings);
}

// A dialog section loaded as the show loads a dialog: a dialog slide of no
// slide number.
void CollectDialogTextKeys(TTextToExeHelper* textExe, TIniList* main, TIniList* section, TIniList* times,
                           TStringList* strings) {
  if (section)
    CollectLoadedTextKeys(MakeRef<TZylDialog>(textExe->Host(), 0, nullptr).Get(), -1, main, section, times, strings);
}

}  // namespace

void CollectSlideTextKeys(TTextToExeHelper* textExe, TIniList* main, TIniList* section, TIniList* times,
                          TStringList* strings) {
  if (section)
    CollectLoadedTextKeys(MakeRef<TZylSlide>(textExe->Host(), 0, nullptr).Get(), 0, main, section, times, strings);
}

TRef<TStringList> CollectDocumentTextKeys(TTextToExeHelper* textExe, TIniFile* document) {
  TRef<TStringList> keys = MakeRef<TStringList>();
  TIniList* main = IniFindSection(document, kMainSection);
  TIniList* times = IniFindSection(document, kTimesSection);
  const auto collect = [&](TIniList* section) { CollectSlideTextKeys(textExe, main, section, times, keys.Get()); };
  // Walks up to the helper's slide count, not the document's; sections that are missing pass nil
  // and are skipped.
  for (int32_t n = 1; n <= textExe->Host()->SlidesCount; ++n)
    collect(IniFindSection(document, kSlideSectionPrefix + DecimalText(n)));
  const auto collectDialog = [&](TIniList* section) {
    CollectDialogTextKeys(textExe, main, section, times, keys.Get());
  };
  collectDialog(IniFindSection(document, u"dialog_help"));
  const int32_t dialogs = IniReadSectionCount(document, kMainSection, u"opt_customdialogscount", 0);
  // Custom dialogs live in sections "dialog_<n>_", with n from 1 up to "opt_customdialogscount".
  for (int32_t n = 1; n <= dialogs; ++n) collectDialog(IniFindSection(document, u"dialog_" + DecimalText(n) + u"_"));
  // The variant slides of custom effects live in the document's sections.
  TRef<TStringList> effectSlides = CollectEffectSlideNames(document);
  for (int32_t i = 0; i < effectSlides->ItemCount(); ++i) collect(FindEffectSection(document, effectSlides->TextAt(i)));
  return keys;
}

TRef<TStringList> CollectProjectTextKeys(TIniFile* document) {
  TRef<TTextToExeHelper> textExe =
      MakeRef<TTextToExeHelper>(IniReadSectionCount(document, kTimesSection, kSlidesCountKey, 1));
  return CollectDocumentTextKeys(textExe.Get(), document);
}

// --- File references of resource documents ---

UString ResolveReferenceFile(const UString& path, bool /*isTemplate*/) {
  // A template's files are looked up like any document's: an existing file
  // is never traded for one beside the reference file.
  return ResolveObjectFile(path, ZylProgram()->ReferenceFile, false);
}

void ResolveResourceFileReferences(const UString& fileName, TIniFile* document) {
  // Published for the whole repair and cleared at the end.
  RepairDocumentPath = fileName;
  TObjectFilesScanner scanner(nullptr, nullptr, ZylProgram()->ReferenceFile);
  TSectionList* sections = document->Sections();
  for (int32_t i = 0; i < IniSectionListCount(sections); ++i) {
    TIniSection* section = IniSectionListItem(sections, i);
    // Each section's "bfn" and "opt_bfn" items are rewritten with their resolved paths.
    for (const char16_t* key : {u"bfn", u"opt_bfn"})
      if (TIniItem* item = IniFindItem(section, key))
        IniSetString(item, ResolveReferenceFile(IniGetString(item), false));
    // Only the first root-class object of each section is scanned.
    if (TIniObject* root = IniFindObjectByClass(section, kRootClass)) scanner.ResolveFiles(root);
  }
  RepairDocumentPath.clear();
}

void ResolveResourceFile(const UString& fileName) {
  // A path that is not an existing file, or a document that fails to load, leaves the file
  // untouched.
  if (!PathIsFile(fileName)) return;
  TRef<TIniFile> document = IniLoadFileObject(fileName);
  if (!document) return;
  ResolveResourceFileReferences(fileName, document.Get());
  // Saved back over the same file.
  IniSaveToFile(document.Get(), fileName);
}

bool EffectsEqual(TIniList* a, TIniList* b) {
  // Raw values are compared, so any difference in spelling or spacing makes the effects unequal.
  return IniGetRawValue(IniFindItem(a, u"ref")) == IniGetRawValue(IniFindItem(b, u"ref")) &&
         IniGetRawValue(IniFindItem(a, u"EffectParams")) == IniGetRawValue(IniFindItem(b, u"EffectParams"));
}

}  // namespace tamrel
