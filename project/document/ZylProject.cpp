/*
 * Implements the slide-show project document: slides, the ordered slide list with its time line
 * and sound comments, and the project object that owns them. Each TSlide keeps its options in an
 * INI section, with some keys translated or computed on read and write. TSlides derives start
 * times from durations, caching each slide's start and clearing caches from any changed index on.
 * Timeline edits go through a Positions snapshot of slide boundaries that ApplyPositions turns
 * back into durations. Sound comments are rebuilt as a track list from the project's music object,
 * edited, then written back with the undo object marked. TZylProject owns the slides, undo, effect
 * and resource managers and lock file, and reports changes through a global event object that
 * InitializeZylProject must create first.
 */
#include "project/document/ZylProject.h"

#include <algorithm>
#include <cmath>

#include "core/containers/kxBitUtils.h"
#include "core/events/kxEvents.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kxFileCopyUtils.h"
#include "core/files/kxTempFolders.h"
#include "core/streams/kpFileStream.h"
#include "core/text/kxCaseFolding.h"
#include "core/text/kxStrings.h"
#include "formats/objtext/kxIni.h"
#include "formats/services/ProjectServices.h"
#include "project/document/ZylMusicTracks.h"
#include "project/layout/kxZylProjectLayout.h"
#include "project/program/ProgramTypes.h"
#include "project/undo/AutoRecoveryProject.h"
#include "project/undo/ZylUndoAbstract.h"
#include "project/walkers/kxZylUtils.h"

namespace tamrel {

namespace {

// Keys read or written under this section name are computed from other options instead of stored;
// both ReadRaw and WriteRaw overrides test for it before anything else.
constexpr char16_t kVirtSection[] = u"virt";
// Read through ZylProgram rather than the project, so whether durations include the next
// transition is a program-wide setting; the text after the last colon is the default.
constexpr char16_t kShowFullDuration[] = u":Main:sav_showfullslideduration:0";
// Project options for the default slide duration and the show frame; GetScreenSize,
// ReadAspectRatio and the screen-mode virtual key all read them.
constexpr char16_t kDefDurationPath[] = u"::DefDuration:5000";
constexpr char16_t kWidthPath[] = u"::opt_scr_width:1920";
constexpr char16_t kHeightPath[] = u"::opt_scr_height:1080";
constexpr char16_t kFullScreenPath[] = u"::opt_scr_full:1";
constexpr char16_t kWithoutBorderPath[] = u"::opt_withoutborder:0";
constexpr char16_t kCustomRatio[] = u"Custom";
// Keys starting with this character are dropped by RemoveTransientKeys whenever slides are
// inserted into a list.
constexpr UString::value_type kTransientPrefix = u'$';

// Aspect-ratio names in the order they are matched.
constexpr const char16_t* kAspectRatios[] = {u"5-4", u"4-3", u"3-2", u"16-10", u"16-9", kCustomRatio};
// Stored end actions; the index is the number callers use.
constexpr const char16_t* kEndActions[] = {u"", u"timer", u"pause", u"loop"};

// Created by InitializeZylProject; while it is empty NotifyProject sends nothing.
TRef<TEvents> gProjectEvents;
// Not owned here: the project clears it in its own Cleanup, and FinalizeZylProject clears it too.
TZylProject* gCurrentProject = nullptr;

// Case-insensitive, so "Duration" and "duration" select the same virtual or translated key.
bool SameKey(const TByteString& key, const char16_t* name) { return SameTextIgnoreCase(key.ToText(), name); }

bool ProgramOption(const char16_t* path) { return ZylProgram()->ReadBool(path); }

UString DecimalText(int32_t value) { return TByteString::FromInt(value).ToText(); }

// A ratio name "a-b" matches a frame w x h when a / b equals w / h; a zero
// divisor counts as 0 and "Custom" never matches.
bool RatioMatches(const UString& name, int32_t width, int32_t height) {
  // Exactly one dash is required: "16-9" passes on to parsing, while "16-9-1" and "Custom" are
  // rejected here.
  const size_t dash = name.find(u'-');
  if (dash == UString::npos || name.find(u'-', dash + 1) != UString::npos) return false;
  const TByteString first = TByteString::FromText(name.substr(0, dash));
  const TByteString second = TByteString::FromText(name.substr(dash + 1));
  // Sentinel telling a failed number parse apart from a real value; either side failing means no
  // match.
  constexpr int32_t kBad = INT32_MIN;
  const int32_t a = first.ToIntDef(kBad), b = second.ToIntDef(kBad);
  if (a == kBad || b == kBad) return false;
  // Example: "16-9" against 1920 x 1080 gives 1.7778 on both sides and matches, while "4-3" gives
  // 1.3333 and does not.
  const double ratio = b == 0 ? 0.0 : static_cast<double>(a) / b;
  const double frame = height == 0 ? 0.0 : static_cast<double>(width) / height;
  return std::fabs(ratio - frame) < 1e-6;
}

// Every '$' key of the list and of its objects, deepest first.
void RemoveTransientKeys(TIniList* list) {
  // Walks backwards so that removing item i never shifts an item still to be visited.
  for (int32_t i = list->Count() - 1; i >= 0; --i) {
    TIniItem* item = list->ItemAt(i);
    // Objects are searched recursively and kept themselves, whatever their key.
    if (auto* object = dynamic_cast<TIniObject*>(item)) {
      RemoveTransientKeys(object);
    } else if (!item->Key().IsEmpty() && item->Key().ByteAt(0) == kTransientPrefix) {
      list->Remove(i);
    }
  }
}

}  // namespace

TEvents* ProjectEvents() { return gProjectEvents.Get(); }

TZylProject* GetCurrentProject() { return gCurrentProject; }

// A null project leaves the current one in place and returns it unchanged; otherwise the resources
// folder is recomputed, its path macros registered, and listeners get the previous project as the
// event data.
TZylProject* SetCurrentProject(TZylProject* project) {
  TZylProject* previous = gCurrentProject;
  if (!project) return previous;
  gCurrentProject = project;
  RegisterProjectPathMacros(project->GetResourcesFolder(true));
  project->NotifyProject(kProjectMadeCurrent, previous);
  return previous;
}

UString ProjectLockFileName(const UString& projectFile) {
  // The lock file sits beside the project file and takes its name plus ".lock", with a leading
  // dot: a project named show.prj locks with .show.lock.
  return ExtractFolderPart(projectFile, true) + u"." + ReplaceExtension(ExtractNamePart(projectFile), u".lock");
}

// ============================================================================
// TSlide
// ============================================================================

TSlide::TSlide(bool noScaling) : TItemOptionsStore(MakeRef<TIniSection>(true)), OwnsSection(true) {
  // The store starts on a fresh section it owns; SetSection later switches to a shared one and
  // clears OwnsSection.
  WriteNewSlideOptions(noScaling);
}

void TSlide::WriteNewSlideOptions(bool noScaling) {
  for (const char16_t* path : {u"::SlideID:", u"::TemplateGuid:", u"::KFSD:0", u"::Pers_RunApp:0", u"::RunAppFN:",
                               u"::Pers_EndAction:0", u"::DialogPause:1"})
    ResetToDefault(path);
  // Program-wide preference deciding whether new slides scale their key frames; noScaling only
  // affects the first ScaleMode write.
  const bool scaleKeyFrames = ProgramOption(u":Main:sav_slide_scalekeyframes:1");
  WriteBool(u"::ScaleMode:0", !noScaling && scaleKeyFrames);
  for (const char16_t* path :
       {u"::LinkedAudio:", u"::StyleOptions:", u"::ScaleTimes:", u"::bstyle:1", u"::bstyle=0:1", u"::bstyle=1",
        u"::bstyle=3", u"::bstyle=2", u"::bcolor1:16711680", u"::bcolor2:0", u"::bcolorStyle:0", u"::bsize:100",
        u"::meta_FullTime:0", u"::CoverMode:0", u"::bstyle=4", u"::CustomEffBg:3", u"::TransparentBg:0"})
    ResetToDefault(path);
  if (scaleKeyFrames) SetScaleMode(1);
  // With the program's keep-duration preference on, new slides get KFSD set, which InsertSlidesAt
  // later uses to derive duration from the full time.
  if (ProgramOption(u":Main:sav_keepslideduration:0")) SetKFSD(true);
  // A new slide has no place in a list yet, so its start time must be recomputed once it is
  // inserted.
  StartTimeCache = kStartTimeUnknown;
}

void TSlide::Cleanup() {
  // Owner is a plain back pointer; clearing it first keeps later calls from reaching a list that
  // may be going away.
  Owner = nullptr;
  TItemOptionsStore::Cleanup();
}

TByteString TSlide::ReadRaw(const TByteString& section, const TByteString& key) {
  if (SameKey(section, kVirtSection)) {
    // The virtual duration is what the user sees: with full durations shown it includes the next
    // slide's transition.
    if (SameKey(key, u"duration"))
      return TByteString::FromInt(FullDurationShown() ? GetFullDuration() : Duration);
    // Without an owner there is no track list to search, so audiofn falls through to an empty
    // value.
    if (SameKey(key, u"audiofn") && Owner) {
      UString fileName, guid;
      int32_t duration = 0;
      Owner->GetLinkedAudio(Index, fileName, duration, guid);
      // Cached so that a later WriteRaw of audiofn can pass the comment's duration back to
      // SetLinkedAudio.
      LinkedAudioDuration = duration;
      return TByteString::FromText(fileName);
    }
    return TByteString();
  }
  // The section argument is ignored for stored keys; every non-virtual key lives in this slide's
  // own list.
  const TByteString stored = IniGetRawValue(IniFindItemBytes(List(), key));
  if (SameKey(key, u"Pers_EndAction")) {
    const UString text = stored.ToText();
    // Stored as a word and exposed as its index: "pause" reads as 2; an empty or unknown word
    // reads as an empty value rather than 0.
    for (int32_t n = 1; n < 4; ++n)  // case-sensitive, as stored
      if (text == kEndActions[n]) return TByteString::FromInt(n);
    return TByteString();
  }
  // An empty stored ID reads as the main file's title, so callers always see a caption-like name.
  if (SameKey(key, u"SlideID")) return stored.IsEmpty() ? TByteString::FromText(MainFileTitle()) : stored;
  // Stored one higher than exposed: a stored "1" reads as 0; an empty value stays empty.
  if (SameKey(key, u"bcolorStyle") && !stored.IsEmpty()) return TByteString::FromInt(stored.ToInt() - 1);
  return stored;
}

void TSlide::WriteRaw(const TByteString& section, const TByteString& key, const TByteString& value) {
  if (SameKey(section, kVirtSection)) {
    // Converts a displayed duration back to the slide's own: with full durations shown, 7000 and a
    // 2000 ms next transition store 5000; results of zero or less are ignored.
    if (SameKey(key, u"duration")) {
      int32_t duration = value.ToInt();
      if (FullDurationShown()) duration -= NextTransitionTime(false);
      if (duration > 0) SetDuration(duration);
    } else if (SameKey(key, u"audiofn") && Owner) {
      // The current link is looked up first so an unchanged file name writes nothing; the duration
      // passed on is the one cached by the last audiofn read.
      UString fileName, guid;
      int32_t duration = 0;
      Owner->GetLinkedAudio(Index, fileName, duration, guid);
      if (value.ToText() != fileName) Owner->SetLinkedAudio(Index, value.ToText(), LinkedAudioDuration, true, true);
    }
    return;
  }
  TByteString stored = value;
  if (SameKey(key, u"Pers_EndAction")) {
    // Inverse of the read mapping: 1 to 3 store their word, anything else stores an empty string.
    const int32_t n = value.ToInt();
    stored = TByteString::FromText(n >= 1 && n <= 3 ? kEndActions[n] : u"");
  } else if (SameKey(key, u"SlideID")) {
    const UString title = MainFileTitle();
    // An empty ID is stored as the current title, and an ID equal to the title is stored empty;
    // either way ReadRaw still reports the title.
    if (value.IsEmpty())
      stored = TByteString::FromText(title);
    else if (value.ToText() == title)
      stored = TByteString();
  } else if (SameKey(key, u"bcolorStyle")) {
    // Mirrors the read side: an exposed 0 is stored as 1.
    stored = TByteString::FromInt(value.ToInt() + 1);
  }
  // Creates the key when missing, again ignoring the section argument.
  if (TIniItem* item = IniFindOrAddItemBytes(List(), key)) item->SetValue(stored);
}

void TSlide::SetSection(TIniList* section) {
  // The list is shared with its owner rather than copied, so this slide no longer owns its
  // section.
  SetList(TRef<TIniList>::Share(section));
  OwnsSection = false;
}

TIniObject* TSlide::GetRootContainer() { return GetOrCreateRootContainer(List()); }

TIniObject* TSlide::GetEffectObject() { return List() ? FindTheEffect(List(), true) : nullptr; }

void TSlide::RemoveOption(const UString& path) {
  // The key is the text between the second and third colons: "::ScaleMode:0" removes "ScaleMode";
  // a path with fewer than two colons is used whole as the key.
  UString key = path;
  const size_t first = path.find(u':');
  const size_t second = first == UString::npos ? UString::npos : path.find(u':', first + 1);
  if (second != UString::npos) {
    const size_t third = path.find(u':', second + 1);
    key = path.substr(second + 1, third == UString::npos ? UString::npos : third - second - 1);
  }
  IniDetachItem(IniFindItem(List(), key));
}

int32_t TSlide::ScaleMode() { return ReadInteger(u"::ScaleMode:0"); }
void TSlide::SetScaleMode(int32_t mode) { WriteInteger(u"::ScaleMode:0", mode); }
UString TSlide::LinkedAudio() { return ReadString(u"::LinkedAudio:"); }
void TSlide::SetLinkedAudio(const UString& text) { WriteString(u"::LinkedAudio:", text); }
UString TSlide::StyleOptions() { return ReadString(u"::StyleOptions:"); }
void TSlide::SetStyleOptions(const UString& text) { WriteString(u"::StyleOptions:", text); }

std::array<int32_t, 3> TSlide::ScaleTimes() {
  std::array<int32_t, 3> times{};
  // Up to three comma-separated integers; missing or unparsable fields read as 0, so "100,,x"
  // gives {100, 0, 0} and "5" gives {5, 0, 0}.
  const UString text = ReadString(u"::ScaleTimes:");
  size_t start = 0;
  for (int32_t& time : times) {
    // Past the end of the text the remaining fields keep 0; a start exactly at the end still
    // parses one empty field, for a trailing comma.
    if (start > text.size()) break;
    const size_t comma = std::min(text.find(u',', start), text.size());
    time = TByteString::FromText(text.substr(start, comma - start)).ToIntDef(0);
    start = comma + 1;
  }
  return times;
}

void TSlide::SetScaleTimes(const std::array<int32_t, 3>& times) {
  WriteString(u"::ScaleTimes:", DecimalText(times[0]) + u"," + DecimalText(times[1]) + u"," + DecimalText(times[2]));
}

bool TSlide::KFSD() { return ReadBool(u"::KFSD:0"); }
void TSlide::SetKFSD(bool on) { WriteBool(u"::KFSD:0", on); }
int32_t TSlide::MetaFullTime() { return ReadInteger(u"::meta_FullTime:0"); }
void TSlide::SetMetaFullTime(int32_t ms) { WriteInteger(u"::meta_FullTime:0", ms); }
// Reads the stored ID without ReadRaw's fallback to the main file title.
UString TSlide::SlideIDRaw() const { return IniGetString(IniFindItem(List(), u"SlideID")); }
void TSlide::SetSlideIDRaw(const UString& text) { IniSetString(IniAddItem(List(), u"SlideID"), text); }

void TSlide::SetDurationRaw(int32_t ms) {
  // Equal durations change nothing and invalidate no caches.
  if (ms == Duration) return;
  const int32_t old = Duration;
  Duration = ms;
  if (!Owner) return;
  // This slide's start does not depend on its own duration, so caches are cleared from the next
  // slide on.
  Owner->InvalidateStartTimes(Index + 1);
  // Only the first non-zero duration records the saved values, taking the full duration from the
  // next transition without wrapping.
  if (old == 0) {
    SavedDuration = Duration;
    SavedFullDuration = Duration + NextTransitionTime(true);
    SavedTransitionTime = GetTransitionTime();
  }
}

int32_t TSlide::GetStartTime() {
  if (!Owner) return 0;
  // A cached start is reused until InvalidateStartTimes or an insert or extract clears it.
  if (StartTimeCache != kStartTimeUnknown) return StartTimeCache;
  // From the nearest earlier slide that knows its start, filling the caches
  // on the way (no recursion: lists may be long).
  int32_t first = Index;
  while (first > 0 && Owner->Items[static_cast<size_t>(first - 1)]->StartTimeCache == kStartTimeUnknown) --first;
  // Example: durations 3000, 4000, 5000 with no caches; asking slide 2 walks back to slide 0,
  // starts at 0 and caches 0, 3000 and 7000, returning 7000.
  int32_t start = 0;
  if (first > 0) {
    const TSlide* before = Owner->Items[static_cast<size_t>(first - 1)].Get();
    start = before->StartTimeCache + before->Duration;
  }
  for (int32_t i = first; i <= Index; ++i) {
    TSlide* slide = Owner->Items[static_cast<size_t>(i)].Get();
    slide->StartTimeCache = start;
    start += slide->Duration;
  }
  return StartTimeCache;
}

TAbstractEffectManager* TSlide::Effects() const {
  // Detached slides have no project and so no effect manager.
  TZylProject* project = GetProject();
  return project ? project->EffectManager.Get() : nullptr;
}

int32_t TSlide::GetTransitionTime() {
  TAbstractEffectManager* effects = Owner ? Effects() : nullptr;
  // The time the effect manager stores for this index in its transition list; 0 when there is no
  // owner or manager.
  return effects ? static_cast<int32_t>(effects->GetSlideEffectTime(TAbstractEffectManager::kTransitionList, Index))
                 : 0;
}

bool TSlide::SetTransitionTime(int32_t ms) {
  TAbstractEffectManager* effects = Owner ? Effects() : nullptr;
  // Rejects detached slides, times outside 0 to kMaxTransitionTime, and a time equal to the
  // current one, so a true result always means a change.
  if (!effects || ms < 0 || ms > kMaxTransitionTime || ms == GetTransitionTime()) return false;
  effects->SetSlideEffectTime(TAbstractEffectManager::kTransitionList, Index, ms);
  return true;
}

bool TSlide::SetTransitionTimeNotify(int32_t ms, bool notify) {
  const bool changed = SetTransitionTime(ms);
  // Owner is non-null whenever changed is true, because SetTransitionTime fails without one.
  if (changed && notify) Owner->Undo()->MarkSlideChanged(Index);
  return changed;
}

// The following slide's transition; past the last slide TransitionTimeAt may wrap to the first one
// when the show repeats, unless noWrap is set.
int32_t TSlide::NextTransitionTime(bool noWrap) { return Owner ? Owner->TransitionTimeAt(Index + 1, noWrap) : 0; }

bool TSlide::FullDurationShown() { return ProgramOption(kShowFullDuration); }

// Own duration plus the next slide's transition, for example 5000 + 2000 = 7000; a detached slide
// reports 0.
int32_t TSlide::GetFullDuration() { return Owner ? Duration + NextTransitionTime(false) : 0; }

int32_t TSlide::GetDisplayDuration() { return FullDurationShown() ? GetFullDuration() : Duration; }

bool TSlide::SetDisplayDuration(int32_t ms) {
  // The displayed value is turned back into the slide's own duration and kept at least 1: showing
  // full durations, 1500 with a 2000 ms next transition stores 1.
  if (FullDurationShown()) ms -= NextTransitionTime(false);
  ms = std::max(ms, 1);
  if (ms == Duration) return false;
  SetDuration(ms);
  return true;
}

double TSlide::GetSmoothLine() {
  TAbstractEffectManager* effects = Owner ? Effects() : nullptr;
  TAbstractEffectProp* effect =
      effects ? effects->GetSlideEffect(TAbstractEffectManager::kTransitionList, Index) : nullptr;
  // Parsed as a float from the transition's "smoothline" value; a missing effect or unparsable
  // text gives 0.
  return effect ? TByteString::FromText(effect->GetValue(u"smoothline")).ToFloatDef(0.0) : 0.0;
}

bool TSlide::HasNoTransition() {
  TAbstractEffectManager* effects = Owner ? Effects() : nullptr;
  if (!effects) return false;
  TAbstractEffectProp* effect = effects->GetSlideEffect(TAbstractEffectManager::kTransitionList, Index);
  const UString base = effect ? effect->GetBaseEffectName() : UString();
  // A "quick" transition always counts as none; any other named effect except "default" and
  // "defowntime" counts as a real transition.
  if (SameTextIgnoreCase(base, u"quick")) return true;
  if (!base.empty() && !SameTextIgnoreCase(base, u"default") && !SameTextIgnoreCase(base, u"defowntime")) return false;
  // For no effect or a default one, the answer depends on whether the project has any checked
  // effect at all.
  return !GetProject()->HasCheckedEffects();
}

UString TSlide::GetMainFileName() {
  // Called for its effect: the root container is created if absent before the main file is looked
  // up.
  GetRootContainer();
  TZylProject* project = GetProject();
  // Clips are looked up in the project's tracks section when there is a project with a document;
  // otherwise none is passed.
  TIniList* clipStore = project && project->Document() ? IniFindSection(project->Document(), kTracksSection) : nullptr;
  return tamrel::GetMainFileName(List(), clipStore);
}

UString TSlide::MainFileTitle() { return ExtractBareName(GetMainFileName()); }

UString TSlide::GetCaption(int32_t number) {
  // Numbers are shown one-based: number 0 with no stored ID gives "1. " followed by the main file
  // title; a negative number leaves out the prefix.
  UString caption = number >= 0 ? DecimalText(number + 1) + u". " : UString();
  const UString id = SlideIDRaw();
  return caption + (id.empty() ? MainFileTitle() : id);
}

TZylProject* TSlide::GetProject() const { return Owner ? Owner->Project : nullptr; }

void TSlide::SetSelected(bool selected) {
  // Detached slides and repeated values only store the flag, so SelectedCount and listeners see
  // only real changes.
  if (!Owner || selected == Selected) {
    Selected = selected;
    return;
  }
  Selected = selected;
  // SelectedCount is kept in step by hand here, in Insert and in ExtractPlain;
  // SelectedCountClamped guards readers against drift.
  Owner->SelectedCount += selected ? 1 : -1;
  // The list's own callback runs before the project's callback and before the project-wide
  // notification.
  if (Owner->OnSelect) Owner->OnSelect(Index, selected);
  if (TZylProject* project = GetProject()) {
    if (project->OnSlideSelect) project->OnSlideSelect(project, Index);
    project->NotifyProject(kSlideSelectionChanged, this);
  }
}

// ============================================================================
// TSlides
// ============================================================================

TSlides::TSlides(TZylProject* project) : Project(project), fRandom(std::random_device{}()) {}

void TSlides::Cleanup() {
  // Callbacks are dropped first so that the quiet Clear below and any later call cannot reach
  // listeners that are being torn down.
  OnClear = {};
  OnDeleted = {};
  OnInserted = {};
  OnMoved = {};
  OnBeforeDelete = {};
  OnQueryApply = {};
  Clear(true, false);
  TRefObject::Cleanup();
}

// Assumes Project is set and has an undo object; every caller marks changes through it.
TAbstractZylUndo* TSlides::Undo() const { return Project->ProjectUndo.Get(); }

uint32_t TSlides::RandomBelow(uint32_t n) {
  // Uniform in 0 to n - 1 from the list's own generator; n of 0 gives 0 rather than an empty
  // range.
  return n == 0 ? 0 : std::uniform_int_distribution<uint32_t>(0, n - 1)(fRandom);
}

TSlide* TSlides::Item(int32_t index) const noexcept {
  // Out-of-range indexes, including negative ones, give null, so callers use it as a bounds check.
  return index >= 0 && index < Count() ? Items[static_cast<size_t>(index)].Get() : nullptr;
}

void TSlides::Cleared() {
  // Any structural change drops the effect manager's cache, since its per-index data may no longer
  // line up.
  if (Project->EffectManager) Project->EffectManager->ClearCache();
}

void TSlides::Insert(int32_t index, TSlide* slide) {
  // An index equal to Count appends; null slides and other indexes are ignored without error.
  if (!slide || index < 0 || index > Count()) return;
  // The list takes a shared reference, so the caller's own reference may end after this call.
  Items.insert(Items.begin() + index, TRef<TSlide>::Share(slide));
  slide->Owner = this;
  slide->StartTimeCache = kStartTimeUnknown;
  if (slide->Selected) ++SelectedCount;
  // Every slide from the insertion point on moves up one, so their Index fields are rewritten.
  Renumber(index, Count() - 1);
  InvalidateStartTimes(index + 1);
  Cleared();
}

int32_t TSlides::Add(TSlide* slide) {
  Insert(Count(), slide);
  // Returns the new index, or -1 for a null slide.
  return slide ? slide->Index : -1;
}

TSlide* TSlides::AddNew(bool noScaling) {
  TRef<TSlide> slide = MakeRef<TSlide>(noScaling);
  // After Add the list holds a reference, so the raw pointer stays valid when the local one goes
  // away.
  Add(slide.Get());
  return slide.Get();
}

TSlide* TSlides::ReplaceWithNew(int32_t index) {
  // A fresh, unscaled slide takes the removed one's index; null when the index is out of range.
  if (!ExtractPlain(index)) return nullptr;
  TRef<TSlide> slide = MakeRef<TSlide>(false);
  Insert(index, slide.Get());
  return slide.Get();
}

TRef<TSlide> TSlides::ExtractPlain(int32_t index) {
  // Removes without touching neighbours' durations, so every later slide starts earlier by the
  // removed duration.
  if (!Item(index)) return nullptr;
  TRef<TSlide> slide = std::move(Items[static_cast<size_t>(index)]);
  Items.erase(Items.begin() + index);
  // The extracted slide is fully detached: no owner, no cached start, and no longer counted as
  // selected.
  if (slide->Selected) --SelectedCount;
  slide->Owner = nullptr;
  slide->StartTimeCache = kStartTimeUnknown;
  Renumber(index, Count() - 1);
  InvalidateStartTimes(index);
  Cleared();
  return slide;
}

TRef<TSlide> TSlides::Extract(int32_t index) {
  if (!Item(index)) return nullptr;
  // Only a slide with neighbours on both sides has its time handed on; removing the first or last
  // slide shortens the show.
  const bool between = index > 0 && index + 1 < Count();
  const int32_t nextStart = between ? StartTimeOf(index + 1) : 0;
  TRef<TSlide> slide = ExtractPlain(index);
  if (between) {
    TSlide* before = Items[static_cast<size_t>(index - 1)].Get();
    // The slide before grows to reach the old start of the next one: with durations 3000, 4000,
    // 5000, extracting slide 1 gives slide 0 a duration of 7000.
    before->SetDurationRaw(nextStart - before->GetStartTime());
  }
  return slide;
}

void TSlides::Clear(bool quiet, bool removeComments) {
  // Records the current boundaries into Positions before the slides are dropped.
  RebuildPositions();
  // Comment links are undone only when asked and only if some slide carries one; the track list is
  // written back only when something was unlinked.
  if (removeComments && std::any_of(Items.begin(), Items.end(), [](const TRef<TSlide>& s) {
        return !s->LinkedAudio().empty();
      })) {
    TRef<TTrackListAuto> list = BuildTrackList();
    if (list->UnlinkAll(true) > 0) WriteTrackList(list.Get());
  }
  for (TRef<TSlide>& slide : Items) {
    // Slides may outlive the list through other references, so each is detached rather than just
    // released.
    slide->Owner = nullptr;
    slide->StartTimeCache = kStartTimeUnknown;
  }
  Items.clear();
  SelectedCount = 0;
  if (!quiet && OnClear) OnClear(this);
}

void TSlides::Renumber(int32_t from, int32_t to) {
  // Bounds are clamped, so a range reaching past either end is safe.
  for (int32_t i = std::max(from, 0); i <= std::min(to, Count() - 1); ++i) Items[static_cast<size_t>(i)]->Index = i;
}

void TSlides::InvalidateStartTimes(int32_t from) {
  // Clears cached starts from the given index to the end; GetStartTime rebuilds them on demand.
  for (int32_t i = std::max(from, 0); i < Count(); ++i) Items[static_cast<size_t>(i)]->StartTimeCache = kStartTimeUnknown;
}

bool TSlides::SelectAll(bool selected) {
  // An empty list reports false; otherwise each slide's SetSelected sends its own notifications.
  if (Items.empty()) return false;
  for (TRef<TSlide>& slide : Items) slide->SetSelected(selected);
  return true;
}

// Keeps readers within 0 to Count even if the manual count drifts.
int32_t TSlides::SelectedCountClamped() const noexcept { return std::clamp(SelectedCount, 0, Count()); }

int32_t TSlides::SelectionToBitSet(TBitSet* bits) {
  // The bit set is resized to the slide count, so bits past the list are not kept.
  bits->SetSize(Count());
  int32_t count = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    bits->SetBit(i, Items[static_cast<size_t>(i)]->Selected);
    count += Items[static_cast<size_t>(i)]->Selected ? 1 : 0;
  }
  return count;
}

int32_t TSlides::SelectedIndices(std::vector<int32_t>& indices) {
  // Indices come out in ascending order; the vector is cleared first, and its size is the selected
  // count.
  indices.clear();
  for (int32_t i = 0; i < Count(); ++i)
    if (Items[static_cast<size_t>(i)]->Selected) indices.push_back(i);
  return static_cast<int32_t>(indices.size());
}

int32_t TSlides::FirstSelected() const {
  for (int32_t i = 0; i < Count(); ++i)
    if (Items[static_cast<size_t>(i)]->Selected) return i;
  return -1;
}

int32_t TSlides::LastSelected() const {
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (Items[static_cast<size_t>(i)]->Selected) return i;
  return -1;
}

bool TSlides::SelectionRange(int32_t& first, int32_t& last) const {
  first = FirstSelected();
  last = LastSelected();
  return first >= 0;
}

int32_t TSlides::SelectionNeighbour(bool after) const {
  int32_t first = 0, last = 0;
  // Gives -1 when nothing is selected or the selection already touches the requested end of the
  // list.
  if (!SelectionRange(first, last)) return -1;
  if (after) return last == Count() - 1 ? -1 : last + 2;
  return first == 0 ? -1 : first - 1;
}

int32_t TSlides::GetCurrentIndex() {
  if (Items.empty()) return -1;
  // The stored index is clamped and written back, so it is repaired after deletions.
  CurrentIndex = std::clamp(CurrentIndex, 0, Count() - 1);
  return CurrentIndex;
}

void TSlides::SetCurrent(int32_t index, bool select) {
  if (Items.empty()) return;
  index = std::clamp(index, 0, Count() - 1);
  // Repeating the current index does nothing only when that slide is already selected.
  if (index == CurrentIndex && Items[static_cast<size_t>(index)]->Selected) return;
  CurrentIndex = index;
  // Others are deselected before the change is announced, and the new current slide is selected
  // only after, so listeners briefly see no selection.
  if (select) SelectAll(false);
  Project->NotifyProject(kCurrentSlideChanged, nullptr);
  if (select) Items[static_cast<size_t>(index)]->SetSelected(true);
}

void TSlides::SetView(int32_t position, bool flag) {
  // Unchanged values send no notification.
  if (position == ViewPosition && flag == ViewFlag) return;
  ViewPosition = position;
  ViewFlag = flag;
  Project->NotifyProject(kSlideViewChanged, nullptr);
}

// --- Time line ---

int32_t TSlides::TransitionTimeAt(int32_t index, bool noWrap) {
  // A negative index or empty list gives 0; past the end the show wraps to slide 0 only when
  // noWrap is false and the project's opt_repeat reads "repeat" in any case.
  if (index < 0 || Items.empty()) return 0;
  if (index >= Count()) {
    if (noWrap || !SameTextIgnoreCase(Project->ReadString(u"::opt_repeat:Close"), u"repeat")) return 0;
    index = 0;
  }
  return Items[static_cast<size_t>(index)]->GetTransitionTime();
}

int32_t TSlides::StartTimeOf(int32_t index) {
  // Negative indexes give 0 and indexes past the last slide give the show's end time, so callers
  // can ask for the start after the final slide.
  if (index < 0) return 0;
  if (index < Count()) return Items[static_cast<size_t>(index)]->GetStartTime();
  return Project->GetEndTime();
}

int32_t TSlides::GetDefaultDuration() { return Project->GetDefaultDuration(); }

int32_t TSlides::GetDefaultDurationWithTransition() { return Project->GetDefaultDurationWithTransition(); }

// Compares exact cached starts, filling caches as it goes; -1 when no slide starts at that time.
int32_t TSlides::IndexOfStartTime(int32_t ms) {
  for (int32_t i = 0; i < Count(); ++i)
    if (Items[static_cast<size_t>(i)]->GetStartTime() == ms) return i;
  return -1;
}

int32_t TSlides::IndexOfPosition(int32_t ms) const {
  // Searches the last Positions snapshot rather than live start times, and leaves out the trailing
  // end entry.
  const int32_t count = std::min(Count(), static_cast<int32_t>(Positions.size()));
  for (int32_t i = 0; i < count; ++i)
    if (Positions[static_cast<size_t>(i)] == ms) return i;
  return -1;
}

int32_t TSlides::FreeStartTime(int32_t ms) {
  int32_t time = ms;
  while (IndexOfStartTime(time) >= 0) time = ms + 500 + static_cast<int32_t>(RandomBelow(1200));
  return time;
}

int32_t TSlides::RebuildPositions() {
  // Positions only grows; entries past Count + 1 are left over from larger lists.
  if (Positions.size() < Items.size() + 1) Positions.resize(Items.size() + 1);
  int32_t time = 0;
  for (size_t i = 0; i < Items.size(); ++i) {
    Positions[i] = time;
    time += Items[i]->Duration;
  }
  // The extra last entry is the show's end: durations 3000 and 4000 give 0, 3000, 7000.
  Positions[Items.size()] = time;
  return Count();
}

void TSlides::ApplyPositions(bool force) {
  // Unless forced, durations change only when OnQueryApply exists and agrees.
  if (!force && (!OnQueryApply || !OnQueryApply(this))) return;
  int32_t time = 0;
  for (size_t i = 0; i < Items.size() && i + 1 < Positions.size(); ++i) {
    const int32_t next = Positions[i + 1];
    // Each slide is stretched or shrunk to end at the next stored boundary; a boundary not after
    // the running time leaves that slide's duration alone. Example: boundaries 0, 2000, 6000 and
    // durations 3000, 3000 give 2000 and 4000.
    if (time < next) {
      Items[i]->SetDurationRaw(next - time);
      time = next;
    } else {
      time += Items[i]->Duration;
    }
  }
}

int32_t TSlides::InsertAtTime(int32_t ms, TSlide* slide) {
  if (!slide) return -1;
  const int32_t time = std::max(ms, 0);
  const int32_t count = Count();
  // An empty list accepts the slide only at time 0, where it keeps its own duration.
  if (count == 0) {
    if (time != 0) return -1;
    Insert(0, slide);
    return 0;
  }
  // The end may grow so a slide placed after the show still has room for its own duration.
  const int32_t end = std::max(Project->GetEndTime(), time + slide->Duration);
  int32_t at = -1;
  int32_t next = 0;
  // Walks cumulative starts and inserts before the first slide that starts at or after the time;
  // after the last slide the running time jumps to the end.
  for (int32_t i = 0, running = 0; i <= count; ++i) {
    if (time <= running) {
      // The following start is taken before inserting, while index i still holds the old slide.
      next = i < count ? StartTimeOf(i) : end;
      Insert(i, slide);
      at = i;
      break;
    }
    running += Items[static_cast<size_t>(i)]->Duration;
    if (i == count - 1) running = end;
  }
  // Example: durations 3000 and 4000 (end 7000), inserting at 5000 lands at index 2; slide 1 is
  // trimmed to 2000 and the new slide gets 7000 - 5000 = 2000.
  if (at > 0) {
    TSlide* before = Items[static_cast<size_t>(at - 1)].Get();
    before->SetDurationRaw(time - before->GetStartTime());
  }
  slide->SetDurationRaw(next - time);
  Renumber(at, Count() - 1);
  return at;
}

int32_t TSlides::MoveSlideToTime(TSlide* slide, int32_t ms) {
  // Rejects null or foreign slides, lists under two slides, and a move to the slide's present
  // start.
  if (!slide || slide->Owner != this || Count() < 2 || slide->GetStartTime() == ms) return -1;
  RebuildPositions();
  // A time already used by another slide's start is refused rather than shifted.
  if (IndexOfPosition(ms) >= 0) return -1;
  // The last slide's duration is restored after the move, so the final slide keeps its length.
  const int32_t lastDuration = Items.back()->Duration;
  // Holds a reference so the slide survives being extracted before it is inserted again.
  TRef<TSlide> moving = TRef<TSlide>::Share(slide);
  if (slide->Index > 0) {
    Extract(slide->Index);
  } else {
    // The first slide is first moved to index 1 with MoveSelected so Extract can give its time to
    // the slide that becomes first; it must move at least its own duration forward.
    if (ms < slide->Duration) return -1;
    SelectAll(false);
    SetCurrent(0, true);
    int32_t target = 2;
    MoveSelected(target);
    Extract(1);
  }
  const int32_t at = InsertAtTime(ms, moving.Get());
  // Moves that reshuffle the tail could have changed the last duration; it is set back here.
  Items.back()->SetDurationRaw(lastDuration);
  return at;
}

int32_t TSlides::MoveSlideToTimeAt(int32_t index, int32_t ms) { return MoveSlideToTime(Item(index), ms); }

bool TSlides::ShiftSelected(int32_t deltaMs) {
  // Needs two slides and a non-zero shift; with nothing selected every slide except the first
  // moves.
  if (Count() < 2 || deltaMs == 0) return false;
  RebuildPositions();
  const bool all = SelectedCount == 0;
  std::vector<TRef<TSlide>> taken;
  for (int32_t i = Count() - 1; i >= 1; --i) {
    TSlide* slide = Items[static_cast<size_t>(i)].Get();
    if (all || slide->Selected) {
      // Targets come from the pre-move Positions snapshot and are clamped at 0; the first slide is
      // never moved.
      slide->MoveTarget = std::max(Positions[static_cast<size_t>(i)] + deltaMs, 0);
      taken.push_back(Extract(i));
    } else {
      slide->MoveTarget = -1;
    }
  }
  Items.front()->MoveTarget = -1;
  // Slides are put back from the highest former index down, each at a start time not already
  // taken.
  for (TRef<TSlide>& slide : taken) InsertAtTime(FreeStartTime(slide->MoveTarget), slide.Get());
  // Afterwards exactly the moved slides are selected.
  for (TRef<TSlide>& slide : Items) slide->SetSelected(slide->MoveTarget >= 0);
  return true;
}

void TSlides::MoveSelected(int32_t& target) {
  // target is an insertion index in the list as it stands, and on return holds the new index of
  // the first moved slide.
  if (Count() <= 1 || SelectedCount <= 0) return;
  RebuildPositions();
  const int32_t selected = SelectedCount;
  std::vector<TRef<TSlide>> taken;
  int32_t before = 0;
  for (int32_t i = Count() - 1; i >= 0; --i) {
    if (!Items[static_cast<size_t>(i)]->Selected) continue;
    // Selected slides below the target shift it down once they are removed; example: five slides,
    // 1 and 3 selected, target 4 becomes 2.
    if (i < target) ++before;
    taken.push_back(ExtractPlain(i));
  }
  target = std::clamp(target - before, 0, Count());
  for (size_t k = 0; k < taken.size(); ++k)
    Insert(target + static_cast<int32_t>(k), taken[taken.size() - 1 - k].Get());
  Renumber(0, Count() - 1);
  // May reapply the old boundaries, so slides moved to a spot take on that spot's durations if
  // OnQueryApply agrees.
  ApplyPositions(false);
  if (OnMoved) OnMoved(this, target, selected);
}

void TSlides::ShuffleSelected() {
  if (Count() < 2) return;
  RebuildPositions();
  // Fewer than two selected slides means the whole list is shuffled.
  if (SelectedCount < 2) SelectAll(true);
  std::vector<int32_t> places;
  SelectedIndices(places);
  std::vector<TRef<TSlide>> holding;
  for (auto place = places.rbegin(); place != places.rend(); ++place) {
    // Inserting each removed slide at a random place builds a random order without a separate
    // shuffle step.
    const auto at = holding.begin() + static_cast<std::ptrdiff_t>(RandomBelow(static_cast<uint32_t>(holding.size() + 1)));
    holding.insert(at, ExtractPlain(*place));
  }
  // The slides go back into the same ascending places the selection held.
  for (int32_t place : places) {
    Insert(place, holding.back().Get());
    holding.pop_back();
  }
  ApplyPositions(false);
  Renumber(0, Count() - 1);
}

int32_t TSlides::InsertPosition(int32_t ms) {
  // Refuses an empty list, a time already used as a start, and times after the last slide's start.
  if (Items.empty() || IndexOfStartTime(ms) >= 0 || ms > Items.back()->GetStartTime()) return -1;
  RebuildPositions();
  const size_t last = Items.size();
  size_t at = 0;
  while (at <= last && Positions[at] <= ms) ++at;
  if (at > last) return -1;
  // Boundaries from the new one on shift up one, dropping the old end entry: durations 3000, 4000,
  // 5000 cut at 5000 give boundaries 0, 3000, 5000, 7000 and durations 3000, 2000, 2000.
  for (size_t k = last; k > at; --k) Positions[k] = Positions[k - 1];
  Positions[at] = ms;
  // Forced so the new cut is applied whatever OnQueryApply says; positions are then rebuilt from
  // the new durations.
  ApplyPositions(true);
  RebuildPositions();
  return static_cast<int32_t>(at);
}

bool TSlides::RemoveSelectedPositions() {
  if (Items.empty() || SelectedCount <= 0) return false;
  RebuildPositions();
  // Keeps only the start points of unselected slides and the end point, forcing the first kept one
  // to 0 so the show still starts at zero.
  std::vector<int32_t> kept;
  for (size_t i = 0; i < Items.size(); ++i)
    if (!Items[i]->Selected) kept.push_back(Positions[i]);
  kept.push_back(Positions[Items.size()]);
  kept.front() = 0;
  Positions = std::move(kept);
  // The durations follow the kept points only if OnQueryApply agrees; slides past the kept points
  // keep their own durations.
  ApplyPositions(false);
  RebuildPositions();
  return true;
}

bool TSlides::SetDurationOfSelected(int32_t ms) {
  if (Items.empty()) return false;
  // With nothing selected every slide gets the duration.
  const bool all = SelectedCount == 0;
  for (TRef<TSlide>& slide : Items)
    if (all || slide->Selected) slide->SetDurationRaw(ms);
  return true;
}

bool TSlides::DistributeDurations(bool all, int32_t totalMs) {
  if (Items.empty()) return false;
  // A single slide takes the total as its duration, or keeps its own when no total is given.
  if (Count() == 1) {
    // No total keeps the show's length, as for a longer list: a slide
    // never gets a zero duration from here.
    if (totalMs > 0) Items.front()->SetDurationRaw(totalMs);
    return true;
  }
  int32_t first = 0, last = Count() - 1, total = totalMs;
  if (all) {
    // For the whole list a zero total means the show's present length.
    if (total == 0) total = Project->GetEndTime();
  } else {
    int32_t lastSelected = 0;
    if (!SelectionRange(first, lastSelected)) return false;
    // The span from the first selected slide's start to the last selected slide's start is shared
    // among the slides before the last selected one: selecting 1 to 3 shares the time from start 1
    // to start 3 between slides 1 and 2.
    last = lastSelected - 1;
    total = StartTimeOf(lastSelected) - StartTimeOf(first);
  }
  const int32_t count = last - first + 1;
  // At least two slides must share the time.
  if (count < 2) return false;
  RebuildPositions();
  // Rounded to the nearest millisecond, so 10000 over three slides gives 3333 each.
  const auto duration = static_cast<int32_t>(std::nearbyint(static_cast<double>(total) / count));
  for (int32_t i = first; i <= last; ++i) Items[static_cast<size_t>(i)]->SetDurationRaw(duration);
  return true;
}

void TSlides::InsertSlidesAt(std::span<TSlide* const> slides, int32_t index, bool apply, bool flag) {
  if (slides.empty()) return;
  // Out-of-range indexes are clamped to the ends, and the inserted slides become the only
  // selection.
  index = std::clamp(index, 0, Count());
  SelectAll(false);
  RebuildPositions();
  const bool keepFull = !ZylProgram()->KeepFullDurationOff;
  // Inserting in reverse at one index leaves the slides in their given order.
  for (auto it = slides.rbegin(); it != slides.rend(); ++it) {
    TSlide* slide = *it;
    // The transition of the slide that will follow the inserted one, read before the insert shifts
    // it.
    const int32_t after = index < Count() ? Items[static_cast<size_t>(index)]->GetTransitionTime() : 0;
    slide->SetSelected(true);
    Insert(index, slide);
    TZylProject::StripTransientKeys(slide->GetSection());
    if (keepFull && slide->KFSD()) {
      const int32_t meta = slide->MetaFullTime();
      // A KFSD slide keeps its full time: a meta time of 7000 with a 2000 ms following transition
      // gives a duration of 5000; without a meta time the default full duration is used.
      const int32_t full = meta >= 1 ? meta : GetDefaultDurationWithTransition();
      slide->SetDurationRaw(std::max(0, full - after));
    } else if (slide->Duration < 1) {
      slide->SetDurationRaw(GetDefaultDuration());
    }
    // The meta time is used once, at insertion.
    slide->SetMetaFullTime(0);
  }
  if (apply) ApplyPositions(false);
  Renumber(index, Count() - 1);
  if (OnInserted) OnInserted(this, index, flag);
}

void TSlides::InsertSlidesAtTime(std::span<TSlide* const> slides, int32_t ms) {
  if (slides.empty() || ms < 0) return;
  SelectAll(false);
  RebuildPositions();
  // In an empty show the slides start at 0 whatever the requested time.
  int32_t time = Project->GetEndTime() == 0 ? 0 : ms;
  int32_t first = -1;
  for (TSlide* slide : slides) {
    slide->SetSelected(true);
    if (slide->Duration < 1)
      slide->SetDurationRaw(slide->KFSD() ? GetDefaultDurationWithTransition() : GetDefaultDuration());
    const int32_t duration = slide->Duration;
    const int32_t at = InsertAtTime(FreeStartTime(time), slide);
    TZylProject::StripTransientKeys(slide->GetSection());
    // The next slide is aimed right after this one's duration, and FreeStartTime moves it off any
    // start already taken.
    time += duration;
    if (first < 0) first = at;
  }
  if (first < 0) return;
  Renumber(first, Count() - 1);
  if (OnInserted) OnInserted(this, first, true);
}

bool TSlides::DeleteSelected(bool keepTimeLine, bool removeEmptyTracks) {
  // Nothing is done without a selection.
  if (SelectedCount <= 0) return false;
  RebuildPositions();
  std::vector<int32_t> selected;
  SelectedIndices(selected);
  // Comment links of the deleted slides are removed first, while their indexes still match.
  UnlinkSlidesAudio(selected, false, true, removeEmptyTracks);
  int32_t current = GetCurrentIndex();
  // Deleting from the highest index keeps the lower indexes valid; each deletion before the
  // current slide moves the current index down.
  for (auto index = selected.rbegin(); index != selected.rend(); ++index) {
    if (OnBeforeDelete) OnBeforeDelete(this, *index);
    // keepTimeLine gives each removed slide's time to the slide before it; otherwise later slides
    // move earlier.
    TRef<TSlide> removed = keepTimeLine ? Extract(*index) : ExtractPlain(*index);
    if (*index < current) --current;
  }
  Renumber(selected.front(), Count() - 1);
  // The slide at the adjusted current index becomes selected, so a non-empty list keeps a
  // selection.
  CurrentIndex = Items.empty() ? 0 : std::clamp(current, 0, Count() - 1);
  if (!Items.empty()) Items[static_cast<size_t>(CurrentIndex)]->SetSelected(true);
  if (OnDeleted) OnDeleted(this);
  return true;
}

bool TSlides::LoadTimesFromFile(const UString& fileName) {
  if (Count() <= 1 || !PathIsFile(fileName)) return false;
  RebuildPositions();
  TRef<TIniFile> document = IniLoadFileObject(fileName);
  if (!document) return false;
  // Reads opt_slidescount from the [Times] section, capped at the slide count; lists of one slide
  // are refused.
  const int32_t count =
      std::min(IniReadSectionInteger(document.Get(), u"Times", u"opt_slidescount", 0), Count());
  for (int32_t k = 1, previous = 0; k <= count; ++k) {
    // Each opt_synchposN is the end time of slide N: points 3000 and 7000 give durations 3000 and
    // 4000.
    const int32_t position =
        IniReadSectionInteger(document.Get(), u"Times", u"opt_synchpos" + DecimalText(k), 0);
    TSlide* slide = Items[static_cast<size_t>(k - 1)].Get();
    // A point not after the one before would give a slide no time: it
    // keeps its duration, and the next point counts from its end.
    if (position > previous) {
      slide->SetDurationRaw(position - previous);
      previous = position;
    } else {
      previous += slide->Duration;
    }
  }
  return true;
}

// --- Sound comments ---

TRef<TTrackListAuto> TSlides::BuildTrackList() {
  // Built anew on each call from the music object, so edits reach the document only through
  // WriteTrackList.
  TRef<TTrackListAuto> list = MakeRef<TTrackListAuto>();
  std::vector<int32_t> starts(Items.size());
  int32_t time = 0;
  // Starts are summed from durations directly rather than from the start-time caches.
  for (size_t i = 0; i < Items.size(); ++i) {
    starts[i] = time;
    time += Items[i]->Duration;
  }
  list->SetSlideStarts(starts.data(), Count());
  // Each slide's link text, as stored by SetLinkedAudio, is handed to the list by index.
  for (int32_t i = 0; i < Count(); ++i) list->SetSlideGUIDs(i, Items[static_cast<size_t>(i)]->LinkedAudio());
  list->LoadFromIni(Project->GetMusicObject(), false);
  return list;
}

namespace {

// The index of the comments track and of its first item anchored to the
// slide; false when there is no comments track.
bool FindAnchoredComment(TTrackList* list, int32_t slide, int32_t& track, int32_t& item) {
  // Only the first comments track is searched; a comments track with nothing on this slide still
  // returns true, with item -1.
  track = item = -1;
  for (int32_t t = 0; t < list->Count(); ++t) {
    if (!list->Track(t)->IsComments) continue;
    track = t;
    TTrackFileList* comments = list->Track(t);
    for (int32_t i = 0; i < comments->Count(); ++i)
      if (comments->Item(i).SlideIndex == slide) {
        item = i;
        break;
      }
    return true;
  }
  return false;
}

}  // namespace

bool TSlides::GetLinkedAudio(int32_t index, UString& fileName, int32_t& duration, UString& guid) {
  // False when the index is out of range, no comments track exists, or no comment is on the slide.
  if (!Item(index)) return false;
  TRef<TTrackListAuto> list = BuildTrackList();
  int32_t track = -1, item = -1;
  if (!FindAnchoredComment(list.Get(), index, track, item) || item < 0) return false;
  const TTrackFile& found = list->Track(track)->Item(item);
  fileName = found.FileName;
  duration = found.Duration;
  guid = found.GUID;
  return true;
}

bool TSlides::SetLinkedAudio(int32_t index, const UString& fileName, int32_t duration, bool replace, bool markSlide) {
  TSlide* slide = Item(index);
  // An unknown index changes nothing and returns false.
  if (!slide) return false;
  TRef<TTrackListAuto> list = BuildTrackList();
  int32_t track = -1, item = -1;
  bool changed = false;
  // A replaced or new comment starts at its slide's start with no offset, fades, cross-fade or
  // pause, at volume 100.
  auto placeAnew = [&](TTrackFile& file) {
    file.Start = StartTimeOf(index);
    file.StartTime = 0;
    file.FadeIn = file.FadeOut = 0;
    file.Volume = 100;
    file.VolumeParams.clear();
    file.CrossMode = file.Cross = file.Pause = 0;
  };
  if (FindAnchoredComment(list.Get(), index, track, item) && item >= 0) {
    TTrackFileList* comments = list->Track(track);
    // An empty file name removes the comment after MoveLinkedItem, called with -1.
    if (fileName.empty()) {
      list->MoveLinkedItem(track, item, -1);
      comments->DeleteItem(item);
    } else {
      TTrackFile& file = comments->Item(item);
      if (replace) placeAnew(file);
      file.FileName = fileName;
      file.Duration = duration;
      // A new GUID is issued even when the same file is set again.
      list->RenewItemGUID(track, item);
      // Only a replaced comment can have a new start, so only then is the track sorted again.
      if (replace) comments->SortByStart();
    }
    changed = true;
  } else {
    // Without a comments track one is requested from the list before anything is added.
    if (track < 0) {
      TTrackFileList* made = nullptr;
      list->FindCommentsTrack(made, true);
      track = 0;
    }
    // An empty name with no existing comment adds nothing and leaves changed false.
    if (!fileName.empty()) {
      TTrackFile file;
      placeAnew(file);
      file.FileName = fileName;
      file.Duration = duration;
      list->AddLinkedItem(track, index, file, true, true);
      changed = true;
    }
  }
  // The slide's link text is refreshed from the list even when nothing changed.
  slide->SetLinkedAudio(list->SlideGUIDs[static_cast<size_t>(index)]);
  if (markSlide) Undo()->MarkSlideChanged(index);
  // A non-empty name writes the list even if nothing changed.
  if (!fileName.empty() || changed) WriteTrackList(list.Get());
  return changed;
}

bool TSlides::UnlinkSlidesAudio(std::span<const int32_t> indices, bool clearLinks, bool deleteItems,
                                bool removeEmptyTracks) {
  // A slide counts as linked when it exists and has non-empty link text.
  auto linked = [this](int32_t index) { return Item(index) && !Item(index)->LinkedAudio().empty(); };
  // Returns false without building a list when none of the slides has a link.
  if (std::none_of(indices.begin(), indices.end(), linked)) return false;
  TRef<TTrackListAuto> list = BuildTrackList();
  // Nothing is written unless the list reports at least one unlinked item.
  if (list->UnlinkSlides(indices.data(), static_cast<int32_t>(indices.size()), deleteItems, removeEmptyTracks) <= 0)
    return false;
  // Only slides that had a link are cleared and marked as changed.
  if (clearLinks)
    for (int32_t index : indices)
      if (linked(index)) {
        Item(index)->SetLinkedAudio(UString());
        Undo()->MarkSlideChanged(index);
      }
  WriteTrackList(list.Get());
  return true;
}

void TSlides::ApplyTrackList(TTrackListAuto* list) {
  // Slides beyond either count are left as they are; only slides whose link text differs are
  // marked changed, but the list is always written.
  for (int32_t i = 0; i < Count() && i < list->SlideCount(); ++i) {
    TSlide* slide = Items[static_cast<size_t>(i)].Get();
    const UString& guids = list->SlideGUIDs[static_cast<size_t>(i)];
    if (slide->LinkedAudio() != guids) {
      slide->SetLinkedAudio(guids);
      Undo()->MarkSlideChanged(i);
    }
  }
  WriteTrackList(list);
}

bool TSlides::PasteLinkedAudio(TTrackListAuto* source, std::span<const int32_t> sourceSlides, bool removeEmptyTracks) {
  if (!source) return false;
  TRef<TTrackListAuto> list = BuildTrackList();
  std::vector<int32_t> selected;
  SelectedIndices(selected);
  bool added = false;
  // The i-th source slide's comments go to the i-th selected slide; source or selected slides
  // without a partner are skipped.
  for (size_t i = 0; i < sourceSlides.size() && i < selected.size(); ++i) {
    for (int32_t t = 0; t < source->Count(); ++t) {
      TTrackFileList* from = source->Track(t);
      for (int32_t k = 0; k < from->Count(); ++k) {
        if (from->Item(k).SlideIndex != sourceSlides[i]) continue;
        // Tracks are appended until index t exists, copying each new track's comments flag from
        // the source at the same index.
        while (list->Count() <= t) {
          const int32_t appended = list->Count();
          list->InsertTrack(appended)->IsComments = source->Track(appended)->IsComments;
        }
        list->AddLinkedItem(t, selected[i], from->Item(k), false, false);
        added = true;
      }
    }
  }
  // Pasted items may be out of order, so every track is sorted again.
  if (added)
    for (int32_t t = 0; t < list->Count(); ++t) list->Track(t)->SortByStart();
  const int32_t removed = removeEmptyTracks ? list->RemoveEmptyTracks(TRemoveEmptyMode::All) : 0;
  // False when nothing was pasted and no empty track was removed; then nothing is written.
  if (!added && removed == 0) return false;
  ApplyTrackList(list.Get());
  return true;
}

bool TSlides::RemoveLinkedAudioOfSelected() {
  std::vector<int32_t> selected;
  SelectedIndices(selected);
  // Clears each selected slide's link text as well as unlinking the items, which stay on their
  // tracks.
  return UnlinkSlidesAudio(selected, true, false, false);
}

bool TSlides::LinkedAudioContains(TSlide* slide, int32_t track, int32_t index) {
  if (!slide) return false;
  TRef<TTrackListAuto> list = BuildTrackList();
  const UString guid = list->ItemGUID(track, index);
  // A plain substring search of the slide's link text for the item's GUID; an empty GUID never
  // matches.
  return !guid.empty() && slide->LinkedAudio().find(guid) != UString::npos;
}

void TSlides::WriteTrackList(TTrackListAuto* list) {
  // Writes into the main section's music object, which is then marked as changed.
  list->SaveToIni(Project->GetMusicObject());
  Undo()->MarkMainChanged();
}

// ============================================================================
// TZylProject
// ============================================================================

TZylProject::TZylProject() : TIniOptionsStore(MakeRef<TIniFile>()), ProjectGUID(GUIDToText(NewGUID())) {
  // The slide list exists before the undo object and managers, which reach back through the
  // project.
  Slides = MakeRef<TSlides>(this);
  // A placeholder undo object is installed so ProjectUndo is never empty before a real one is set.
  SetUndo(MakeRef<TDumbUndo>());
  TRef<TPrjEffectmanagerData> data = MakeRef<TPrjEffectmanagerData>(this);
  // The effect manager reads the document and slides through this adapter rather than through the
  // project directly.
  EffectManager = CreateEffectManagerOver(data.Get());
  ResourceManager =
      CreateResourceManager(TResourcesFolderCallback::Bind<&TZylProject::ResourcesFolderSource>(this));
}

void TZylProject::Cleanup() {
  // Stops being current first, so no global keeps pointing at a project that is being taken apart.
  if (gCurrentProject == this) gCurrentProject = nullptr;
  ReleaseLock();
  Slides.Reset();
  // The undo callback is detached before the undo object is released, so releasing it cannot call
  // back into this project.
  if (ProjectUndo) ProjectUndo->OnChange = {};
  ProjectUndo.Reset();
  SetDocument(nullptr);
  EffectManager.Reset();
  ResourceManager.Reset();
  OnProjectChange = {};
  OnSlideSelect = {};
  TIniOptionsStore::Cleanup();
}

TByteString TZylProject::ReadAspectRatio(const TByteString& stored) {
  const int32_t width = ReadInteger(kWidthPath), height = ReadInteger(kHeightPath);
  // With no stored name the first matching entry wins, and a frame matching none is "Custom": 1920
  // x 1080 reads as "16-9".
  if (stored.IsEmpty()) {
    for (const char16_t* name : kAspectRatios)
      if (RatioMatches(name, width, height)) return TByteString::FromText(name);
    return TByteString::FromText(kCustomRatio);
  }
  const UString name = stored.ToText();
  // A stored ratio that no longer fits the frame reads as "Custom": "4-3" with a 1920 x 1080
  // frame.
  if (name != kCustomRatio && !RatioMatches(name, width, height)) return TByteString::FromText(kCustomRatio);
  return stored;
}

TByteString TZylProject::ReadRaw(const TByteString& section, const TByteString& key) {
  if (SameKey(section, kVirtSection)) {
    if (SameKey(key, u"virtdefduration"))
      return TByteString::FromInt(ShowsFullDuration() ? GetDefaultDurationWithTransition() : GetDefaultDuration());
    if (SameKey(key, u"screenmodevirt")) {
      // Full screen reads as 0, a borderless window as 2 and a bordered window as 1.
      if (ReadInteger(kFullScreenPath) == 1) return TByteString::FromInt(0);
      return TByteString::FromInt(ReadInteger(kWithoutBorderPath) != 0 ? 2 : 1);
    }
    return TByteString();
  }
  // An empty section name means the main section.
  const TByteString stored =
      TIniOptionsStore::ReadRaw(section.IsEmpty() ? TByteString::FromText(kMainSection) : section, key);
  if (SameKey(key, u"AspectRatio")) return ReadAspectRatio(stored);
  if (SameKey(key, u"opt_bcolorStyle") && !stored.IsEmpty()) return TByteString::FromInt(stored.ToInt() - 1);
  return stored;
}

void TZylProject::WriteRaw(const TByteString& section, const TByteString& key, const TByteString& value) {
  if (SameKey(section, kVirtSection)) {
    if (SameKey(key, u"virtdefduration")) {
      int32_t duration = value.ToInt();
      // Zero or negative defaults are ignored.
      if (duration <= 0) return;
      // Stored without the transition and kept at least 2: 7000 with a 2000 ms default transition
      // stores 5000, and 1000 stores 2.
      if (ShowsFullDuration()) duration = std::max(duration - GetDefaultTransitionTime(), 2);
      WriteInteger(kDefDurationPath, duration);
    } else if (SameKey(key, u"screenmodevirt")) {
      // Unknown modes are ignored; mode 0 leaves the border flag as it was.
      switch (value.ToIntDef(-1)) {
        case 0:
          WriteInteger(kFullScreenPath, 1);
          break;
        case 1:
          WriteInteger(kFullScreenPath, 0);
          WriteInteger(kWithoutBorderPath, 0);
          break;
        case 2:
          WriteInteger(kFullScreenPath, 0);
          WriteInteger(kWithoutBorderPath, 1);
          break;
        default:
          break;
      }
    }
    return;
  }
  // Stored one higher than exposed, matching ReadRaw.
  const TByteString stored = SameKey(key, u"opt_bcolorStyle") ? TByteString::FromInt(value.ToInt() + 1) : value;
  TIniOptionsStore::WriteRaw(section.IsEmpty() ? TByteString::FromText(kMainSection) : section, key, stored);
}

bool TZylProject::ShowsFullDuration() { return ProgramOption(kShowFullDuration); }

TRef<TAbstractZylUndo> TZylProject::SetUndo(TRef<TAbstractZylUndo> undo) {
  // Setting the object already in place returns null and changes nothing.
  if (undo == ProjectUndo) return nullptr;
  TRef<TAbstractZylUndo> old = std::move(ProjectUndo);
  // The old object's callback is cleared, so it stops reporting to this project, and it goes back
  // to the caller.
  if (old) old->OnChange = {};
  ProjectUndo = std::move(undo);
  if (ProjectUndo) ProjectUndo->OnChange = TUndoChangeEvent::Bind<&TZylProject::UndoChanged>(this);
  return old;
}

void TZylProject::UndoChanged(TRefObject* /*sender*/, bool mainChanged) { ProjectChanged(mainChanged); }

void TZylProject::ProjectChanged(bool modified) {
  // Keeps the current slide selected after any change.
  if (Slides->Count() > 0) Slides->Item(Slides->GetCurrentIndex())->SetSelected(true);
  if (modified) ++ChangeCount;
  if (OnProjectChange) OnProjectChange(this, modified);
  // With a recovery project the whole document is written after every change.
  if (TZylRecoveryProject* recovery = RecoveryProject()) recovery->Write(Document(), false);
  // The effect cache is kept while loading, so it is not rebuilt for each partial change.
  if (!IsLoading && EffectManager) EffectManager->ClearCache();
  NotifyProject(kProjectChanged, nullptr);
}

UString TZylProject::GetResourcesFolder(bool refresh) {
  // Without refresh the cached folder is returned as it stands, possibly empty.
  return refresh ? DetermineResourcesFolder() : ResourcesFolderCache;
}

UString TZylProject::DetermineResourcesFolder() {
  // A saved project keeps resources in its file name with a ".resources" extension; an unsaved one
  // gets one temporary folder, reused until a file name is set.
  if (!ProjectFileName.empty())
    ResourcesFolderCache = ReplaceExtension(ProjectFileName, u".resources");
  else if (ResourcesFolderCache.empty())
    ResourcesFolderCache = NewTempFolder(false, false);
  return ResourcesFolderCache;
}

void TZylProject::SetFileName(const UString& name) {
  if (PathsEqual(name, ProjectFileName)) return;
  // Remembered only while the project had no file name, because only then is the cache a temporary
  // folder.
  const UString temporary = ProjectFileName.empty() ? ResourcesFolderCache : UString();
  ProjectFileName = name;
  // The cache must leave the temporary folder even when the project is not
  // the current one: Rename copies into it.
  if (gCurrentProject == this)
    RegisterProjectPathMacros(GetResourcesFolder(true));
  else if (!name.empty())
    DetermineResourcesFolder();
  // The old temporary folder is deleted outright if it cannot be released.
  if (!temporary.empty() && PathIsFolder(temporary) && !ReleaseTempFolder(temporary)) RemovePathRecursive(temporary);
}

void TZylProject::Rename(const UString& name) {
  if (PathsEqual(name, ProjectFileName)) return;
  const UString old = ProjectFileName;
  SetFileName(name);
  // Resources move only when the old project had a file name and its resources folder exists.
  const UString oldResources = old.empty() ? UString() : ReplaceExtension(old, u".resources");
  if (oldResources.empty() || !PathIsFolder(oldResources)) return;
  const UString fresh = ResourcesFolderCache;
  // Files are copied, and the resource manager told of the move, only when the folders differ and
  // there are resources.
  if (!PathsEqual(oldResources, fresh) && ResourceManager && ResourceManager->GetResourceCount() > 0) {
    CopyFolderTree(oldResources, fresh, false, false, true);
    ResourceManager->MoveFolder(oldResources, fresh);
  }
  if (!ResourceManager || !EffectManager) return;
  // Effect file paths under the new Transitions folder are rewritten relative to the "%effects%"
  // macro.
  const UString transitions = WithTrailingSlash(JoinPath(fresh, u"Transitions"));
  for (int32_t i = 0; i < EffectManager->GetCount(); ++i)
    if (TAbstractEffectProp* effect = EffectManager->GetEffect(i))
      ResourceManager->MakeEffectPathsRelative(effect, transitions, u"%effects%");
}

int32_t TZylProject::GetDefaultDuration() { return ReadInteger(kDefDurationPath); }

int32_t TZylProject::GetDefaultDurationWithTransition() { return GetDefaultDuration() + GetDefaultTransitionTime(); }

int32_t TZylProject::GetEndTime() {
  // An empty show ends at 0; otherwise the end is the last slide's start plus its duration.
  if (Slides->Count() == 0) return 0;
  TSlide* last = Slides->Items.back().Get();
  return last->GetStartTime() + last->Duration;
}

TPoint TZylProject::GetScreenSize() { return TPoint{ReadInteger(kWidthPath), ReadInteger(kHeightPath)}; }

bool TZylProject::UpdateScreenSize(TPoint& size) {
  const TPoint screen = GetScreenSize();
  // Returns whether the caller's size changed; it is overwritten only when it differs from the
  // project frame.
  if (size.X == screen.X && size.Y == screen.Y) return false;
  size = screen;
  return true;
}

float TZylProject::GetAspect() {
  const TPoint size = GetScreenSize();
  // Width over height as a float, for example 1920 / 1080 gives about 1.778.
  return static_cast<float>(size.X) / static_cast<float>(size.Y);
}

// Without an effect manager there is no default transition, so it adds 0 to durations.
int32_t TZylProject::GetDefaultTransitionTime() { return EffectManager ? EffectManager->GetDefaultTime() : 0; }

bool TZylProject::HasCheckedEffects() { return EffectManager && EffectManager->HasEnabledEffect(); }

TRef<TStringList> TZylProject::ReadStringList(const UString& prefix, const UString& countKey) {
  const TByteString main = TByteString::FromText(kMainSection);
  TRef<TStringList> list = MakeRef<TStringList>();
  // Entries are read as prefix1 to prefixN from the main section, with N from the count key: count
  // 2 with prefix "file" reads file1 and file2.
  const int32_t count = ReadRaw(main, TByteString::FromText(countKey)).ToInt();
  for (int32_t i = 1; i <= count; ++i)
    list->AppendString(ReadRaw(main, TByteString::FromText(prefix + DecimalText(i))).ToText());
  return list;
}

void TZylProject::WriteStringList(const UString& prefix, const UString& countKey, TStringList* list) {
  const TByteString main = TByteString::FromText(kMainSection);
  // A null list writes a count of 0.
  const int32_t count = list ? list->ItemCount() : 0;
  WriteRaw(main, TByteString::FromText(countKey), TByteString::FromInt(count));
  for (int32_t i = 0; i < count; ++i)
    WriteRaw(main, TByteString::FromText(prefix + DecimalText(i + 1)), TByteString::FromText(list->TextAt(i)));
}

int32_t TZylProject::OptionIndex(const UString& path, std::span<const UString> values, bool ignoreCase,
                                 int32_t defaultValue) {
  // Returns the position of the stored text in values, or defaultValue when none matches.
  const UString text = ReadString(path);
  for (size_t i = 0; i < values.size(); ++i)
    if (ignoreCase ? SameTextIgnoreCase(text, values[i]) : text == values[i]) return static_cast<int32_t>(i);
  return defaultValue;
}

TIniObject* TZylProject::GetMusicObject() {
  TIniList* main = IniAddSection(Document(), kMainSection);
  // Found by class; when missing, a new object is made in the main section.
  if (TIniObject* music = IniFindObjectByClass(main, kMusicClass)) return music;
  TRef<TIniObject> music = MakeRef<TIniObject>(main, kMusicObjectName, kMusicClass);
  return music.Get();
}

TIniList* TZylProject::GetTracksSection(bool markChanged) {
  TIniList* tracks = IniAddSection(Document(), kTracksSection);
  // Marking is optional so lookups do not count as changes.
  if (markChanged) ProjectUndo->MarkSectionChanged(kTracksSection);
  return tracks;
}

TIniList* TZylProject::FindTrackOwnerSection(const UString& name) {
  // Accepts the tracks section name in any case, or "Slide" followed by a one-based number.
  if (SameTextIgnoreCase(name, kTracksSection)) return GetTracksSection(false);
  constexpr size_t kPrefix = 5;
  if (name.size() <= kPrefix || !SameTextIgnoreCase(std::u16string_view(name).substr(0, kPrefix), u"Slide"))
    return nullptr;
  const UString digits = name.substr(kPrefix);
  // Only digits, at most nine, so the number cannot overflow an int32.
  if (!std::all_of(digits.begin(), digits.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }) ||
      digits.size() > 9)
    return nullptr;
  // "Slide3" gives slide index 2; "Slide0" and numbers past the list give null.
  TSlide* slide = Slides->Item(TByteString::FromText(digits).ToInt() - 1);
  return slide ? slide->GetSection() : nullptr;
}

bool TZylProject::TakeLock(const UString& name) {
  // A held lock is released first, so a project holds at most one.
  ReleaseLock();
  LockFileName = ProjectLockFileName(name);
  try {
    // Opened for read and write with sharing denied, and created if absent; while the stream is
    // held another open fails, and the failure returns false.
    LockStream = TFileStream::CreateOpen(LockFileName, am_ReadWrite, dm_DenyReadWrite, om_OpenAlways);
    return true;
  } catch (const EFileError&) {
    LockStream.Reset();
    return false;
  }
}

void TZylProject::ReleaseLock() {
  if (LockStream) {
    // Deleted while still held, so no other holder's file is ever removed.
    try {
      if (PathIsFile(LockFileName)) DeletePath(LockFileName);
    } catch (...) {
    }
    LockStream.Reset();
  }
  LockFileName.clear();
}

void TZylProject::StripTransientKeys(TIniList* section) {
  if (!section) return;
  // Drops the "undoid" key at the top level, then every '$' key at any depth.
  IniDetachItem(IniFindItem(section, u"undoid"));
  RemoveTransientKeys(section);
}

UString TZylProject::DialogSectionName(int32_t index, bool custom) {
  // Index 0 gives "custom_dialog1" for custom dialogs and "dialog_1_" otherwise.
  return custom ? u"custom_dialog" + DecimalText(index + 1) : u"dialog_" + DecimalText(index + 1) + u"_";
}

void TZylProject::RegisterEffectFiles(bool byName) {
  if (!EffectManager || !ResourceManager) return;
  for (int32_t i = 0; i < EffectManager->GetCount(); ++i) {
    TAbstractEffectProp* effect = EffectManager->GetEffect(i);
    if (!effect) continue;
    const UString name = effect->GetRefName();
    // By name, files go under "name/", or the root for an unnamed effect; otherwise under
    // "%effects%/name".
    const UString base = byName ? (name.empty() ? UString() : name + u"/") : u"%effects%/" + name;
    ResourceManager->RegisterEffectFiles(effect, kEffectResourceKind, base);
  }
}

void TZylProject::RegisterEffectResources() { RegisterEffectFiles(false); }

void TZylProject::RegisterEffectResourcesByName() { RegisterEffectFiles(true); }

void TZylProject::NotifyProject(int32_t tag, TRefObject* data) {
  // Nothing is sent while events are suspended or before InitializeZylProject has created the
  // event object.
  if (!EventsSuspended && gProjectEvents) gProjectEvents->DispatchAs(this, tag, data);
}

// ============================================================================
// TPrjEffectmanagerData
// ============================================================================

UString TPrjEffectmanagerData::GetEffectsFolder() {
  // Uses the cached resources folder without recomputing it, so it follows the last
  // DetermineResourcesFolder call.
  return WithTrailingSlash(JoinPath(fProject->ResourcesFolderCache, u"Transitions"));
}

int32_t TPrjEffectmanagerData::GetSlideCount() { return fProject->Slides->Count(); }

TIniList* TPrjEffectmanagerData::GetSlideSection(int32_t index) {
  TSlide* slide = fProject->Slides->Item(index);
  return slide ? slide->GetSection() : nullptr;
}

TIniObject* TPrjEffectmanagerData::GetMainEffectObject() {
  TIniList* main = IniAddSection(fProject->Document(), kMainSection);
  if (TIniObject* effects = IniFindObjectOfClass(main, kEffectObjectName, kEffectClass)) return effects;
  TRef<TIniObject> effects = MakeRef<TIniObject>(main, kEffectObjectName, kEffectClass);
  // A newly created effects object starts with a time of 2000.
  IniWriteString(effects.Get(), u"time", u"2000");
  return effects.Get();
}

TIniList* TPrjEffectmanagerData::GetSection(const UString& name, bool create) {
  TIniList* section = IniFindSection(fProject->Document(), name);
  // Missing sections are created only when asked.
  return section || !create ? section : IniAddSection(fProject->Document(), name);
}

bool TPrjEffectmanagerData::SaveToFile(const UString& fileName) {
  return IniSaveToFile(fProject->Document(), fileName);
}

bool TPrjEffectmanagerData::HasNextSlide(int32_t index) {
  // A slide has a next one unless it is last, and the last has one when opt_repeat reads as
  // integer 0; a missing key reads as 2.
  return index + 1 < GetSlideCount() ||
         IniReadSectionInteger(fProject->Document(), kMainSection, u"opt_repeat", 2) == 0;
}

void TPrjEffectmanagerData::SlideChanged(int32_t index) { fProject->ProjectUndo->MarkSlideChanged(index); }

void TPrjEffectmanagerData::LibraryChanged() {
  fProject->ProjectUndo->MarkSectionChanged(kMainSection);
  // The Effects section is marked too, but only when it already exists.
  if (IniFindSection(fProject->Document(), u"Effects")) fProject->ProjectUndo->MarkSectionChanged(u"Effects");
}

void TPrjEffectmanagerData::SectionChanged(const UString& name) { fProject->ProjectUndo->MarkSectionChanged(name); }

int32_t TPrjEffectmanagerData::GetScreenWidth() {
  // Creates the opt_scr_width key in the main section if missing and reads it with 1920 as the
  // default.
  return IniGetInteger(IniAddItem(IniAddSection(fProject->Document(), kMainSection), u"opt_scr_width"), 1920);
}

int32_t TPrjEffectmanagerData::GetScreenHeight() {
  // Creates the opt_scr_height key in the main section if missing and reads it with 1080 as the
  // default.
  return IniGetInteger(IniAddItem(IniAddSection(fProject->Document(), kMainSection), u"opt_scr_height"), 1080);
}

// ============================================================================

void TProjectForm::Cleanup() {
  // The form's project reference is dropped before the base cleanup.
  fProject.Reset();
  TFormComponent::Cleanup();
}

// Must run before any project notification can be delivered.
void InitializeZylProject() { gProjectEvents = MakeRef<TEvents>(nullptr, 16); }

void FinalizeZylProject() {
  // The current project is forgotten before the event object is released.
  gCurrentProject = nullptr;
  gProjectEvents.Reset();
}

}  // namespace tamrel
