// The editable project: a project document in memory with its slide list,
// undo, effect manager, resource manager, file name, resources folder and
// lock file (TZylProject); one slide as a view of its document section
// (TSlide); and the ordered slide list with its selection, time line and
// sound comments (TSlides).
//
// The project and its slides are option stores: options are read and
// written by path ("::DefDuration:5000"), reading never fails (a missing
// value gives the path's default), and a few options are translated between
// their stored form and the form callers use, or computed ("virt").
//
// Time line: slides follow one another without gaps; slide i starts where
// slide i - 1 ends, and the transition into a slide belongs to that slide
// (its effect in the effect manager). Slide starts are cached in the slides
// and forgotten whenever an earlier slide changes.
//
// The effect and resource managers live in the effects library, which links
// after this one: the project reaches them through the factory hooks of
// kxZylEffectServices and works without them (no effects, no copies).
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/text/kxByteString.h"
#include "formats/options/kxFrameOptionsUtils.h"
#include "project/source/kxZylEffectServices.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

class TAbstractZylUndo;
class TBitSet;
class TEvents;
class TFileStream;
class TIniFile;
class TIniList;
class TIniObject;
class TStringList;
class TTrackListAuto;
class TSlide;
class TSlides;
class TZylProject;

// Project events, dispatched through ProjectEvents() with the project as
// sender.
inline constexpr int32_t kProjectMadeCurrent = 0;     // data: the previous current project
inline constexpr int32_t kProjectChanged = 1;
inline constexpr int32_t kCurrentSlideChanged = 2;
inline constexpr int32_t kSlideSelectionChanged = 3;  // data: the slide
inline constexpr int32_t kSlideViewChanged = 4;

// Start time of a slide not yet computed.
inline constexpr int32_t kStartTimeUnknown = -2147483647;
// The longest transition a slide accepts, ms.
inline constexpr int32_t kMaxTransitionTime = 100000;
// Resource kind of the files an effect refers to (copied, references
// rewritten).
inline constexpr int32_t kEffectResourceKind = 6;

// The table of project events; nil before the unit starts.
TEvents* ProjectEvents();
TZylProject* GetCurrentProject();
// Makes the project (not nil) current, registers its path macros and
// dispatches kProjectMadeCurrent; answers the previous one.
TZylProject* SetCurrentProject(TZylProject* project);

// The lock file of a project file: ".<name>.lock" beside it.
UString ProjectLockFileName(const UString& projectFile);

// --- TSlide ---

class TSlide : public TItemOptionsStore {
public:
  // A fresh section of its own with the options of a new slide; ScaleMode
  // 0 with noScaling unless the program asks to scale key frames.
  explicit TSlide(bool noScaling);
  void Cleanup() override;

  void WriteRaw(const TByteString& section, const TByteString& key, const TByteString& value) override;
  TByteString ReadRaw(const TByteString& section, const TByteString& key) override;

  TIniList* GetSection() const noexcept { return List(); }
  // The new section is the document's (not owned); nil detaches.
  void SetSection(TIniList* section);
  TIniObject* GetRootContainer();
  // The first "AnEffect" object, made ("TheEffect", "ref" "default",
  // "stdidx" "0") when missing.
  TIniObject* GetEffectObject();
  // Removes the item named by the key part of the path.
  void RemoveOption(const UString& path);

  // Typed options.
  int32_t ScaleMode();
  void SetScaleMode(int32_t mode);
  UString LinkedAudio();
  void SetLinkedAudio(const UString& text);
  UString StyleOptions();
  void SetStyleOptions(const UString& text);
  // Three integers separated by ','; a missing or malformed field reads 0.
  std::array<int32_t, 3> ScaleTimes();
  void SetScaleTimes(const std::array<int32_t, 3>& times);
  bool KFSD();
  void SetKFSD(bool on);
  int32_t MetaFullTime();
  void SetMetaFullTime(int32_t ms);
  // "SlideID" as stored, without the file-title default.
  UString SlideIDRaw() const;
  void SetSlideIDRaw(const UString& text);

  // Timing.
  int32_t GetDuration() const noexcept { return Duration; }
  void SetDuration(int32_t ms) { SetDurationRaw(ms); }
  void SetDurationRaw(int32_t ms);
  int32_t GetStartTime();
  int32_t GetTransitionTime();
  // False above kMaxTransitionTime or when unchanged.
  bool SetTransitionTime(int32_t ms);
  bool SetTransitionTimeNotify(int32_t ms, bool notify);
  // Duration plus the transition into the next slide; 0 outside a list.
  int32_t GetFullDuration();
  int32_t GetDisplayDuration();
  // Results of 1 or less become 1; whether the duration changed.
  bool SetDisplayDuration(int32_t ms);
  double GetSmoothLine();
  bool HasNoTransition();

  // Names.
  UString GetMainFileName();
  // "<Number + 1>. " when Number >= 0, then the SlideID or the main file's
  // title.
  UString GetCaption(int32_t number);
  TZylProject* GetProject() const;

  void SetSelected(bool selected);

  TSlides* Owner = nullptr;
  int32_t Duration = 0;
  int32_t StartTimeCache = kStartTimeUnknown;
  int32_t Index = 0;
  bool Selected = false;
  int32_t MoveTarget = 0;
  bool OwnsSection = false;
  int32_t LinkedAudioDuration = 0;
  bool Changed = false;
  int32_t SavedDuration = 0;
  int32_t SavedFullDuration = 0;
  int32_t SavedTransitionTime = 0;
  TByteString SectionUndoID;

private:
  // The transition into the next slide; wrapping to the first slide for a
  // repeating show unless noWrap.
  int32_t NextTransitionTime(bool noWrap);
  UString MainFileTitle();
  bool FullDurationShown();
  TAbstractEffectManager* Effects() const;
  void WriteNewSlideOptions(bool noScaling);
};

// --- TSlides ---

class TSlides : public TRefObject {
public:
  explicit TSlides(TZylProject* project);
  // Clears every callback but OnSelect, then the list without notification.
  void Cleanup() override;

  // List and selection.
  int32_t Count() const noexcept { return static_cast<int32_t>(Items.size()); }
  TSlide* Item(int32_t index) const noexcept;
  // Takes its own reference to the slide.
  void Insert(int32_t index, TSlide* slide);
  int32_t Add(TSlide* slide);
  TSlide* AddNew(bool noScaling);
  TSlide* ReplaceWithNew(int32_t index);
  // Take the slide out and hand its reference to the caller; nil for a bad
  // index. Extract keeps the time line: the slide before ends where the one
  // after started.
  TRef<TSlide> ExtractPlain(int32_t index);
  TRef<TSlide> Extract(int32_t index);
  // The bare removal by index; keeps the invariants as ExtractPlain does.
  TRef<TSlide> Delete(int32_t index) { return ExtractPlain(index); }
  void Clear(bool quiet, bool removeComments);
  void Renumber(int32_t from, int32_t to);
  void InvalidateStartTimes(int32_t from);
  bool SelectAll(bool selected);
  int32_t SelectedCountClamped() const noexcept;
  int32_t SelectionToBitSet(TBitSet* bits);
  int32_t SelectedIndices(std::vector<int32_t>& indices);
  int32_t FirstSelected() const;
  int32_t LastSelected() const;
  bool SelectionRange(int32_t& first, int32_t& last) const;
  int32_t SelectionNeighbour(bool after) const;
  int32_t GetCurrentIndex();
  void SetCurrent(int32_t index, bool select);
  void SetView(int32_t position, bool flag);

  // Time line.
  int32_t TransitionTimeAt(int32_t index, bool noWrap = false);
  int32_t StartTimeOf(int32_t index);
  int32_t GetDefaultDuration();
  int32_t GetDefaultDurationWithTransition();
  int32_t IndexOfStartTime(int32_t ms);
  int32_t IndexOfPosition(int32_t ms) const;
  int32_t FreeStartTime(int32_t ms);
  int32_t RebuildPositions();
  void ApplyPositions(bool force);
  int32_t InsertAtTime(int32_t ms, TSlide* slide);
  int32_t MoveSlideToTime(TSlide* slide, int32_t ms);
  int32_t MoveSlideToTimeAt(int32_t index, int32_t ms);
  bool ShiftSelected(int32_t deltaMs);
  void MoveSelected(int32_t& target);
  void ShuffleSelected();
  int32_t InsertPosition(int32_t ms);
  bool RemoveSelectedPositions();
  bool SetDurationOfSelected(int32_t ms);
  bool DistributeDurations(bool all, int32_t totalMs);
  void InsertSlidesAt(std::span<TSlide* const> slides, int32_t index, bool apply, bool flag);
  void InsertSlidesAtTime(std::span<TSlide* const> slides, int32_t ms);
  bool DeleteSelected(bool keepTimeLine, bool removeEmptyTracks);
  bool LoadTimesFromFile(const UString& fileName);

  // Sound comments.
  TRef<TTrackListAuto> BuildTrackList();
  bool GetLinkedAudio(int32_t index, UString& fileName, int32_t& duration, UString& guid);
  bool SetLinkedAudio(int32_t index, const UString& fileName, int32_t duration, bool replace, bool markSlide);
  bool UnlinkSlidesAudio(std::span<const int32_t> indices, bool clearLinks, bool deleteItems, bool removeEmptyTracks);
  void ApplyTrackList(TTrackListAuto* list);
  bool PasteLinkedAudio(TTrackListAuto* source, std::span<const int32_t> sourceSlides, bool removeEmptyTracks);
  bool RemoveLinkedAudioOfSelected();
  bool LinkedAudioContains(TSlide* slide, int32_t track, int32_t index);

  std::vector<TRef<TSlide>> Items;
  TZylProject* Project;
  std::vector<int32_t> Positions;
  int32_t SelectedCount = 0;
  int32_t CurrentIndex = 0;
  int32_t ViewPosition = 0;
  bool ViewFlag = false;

  TMethod<void(TSlides* list)> OnClear;
  TMethod<void(TSlides* list)> OnDeleted;
  TMethod<void(TSlides* list, int32_t firstIndex, bool flag)> OnInserted;
  TMethod<void(TSlides* list, int32_t newIndex, int32_t selectedCount)> OnMoved;
  TMethod<void(TSlides* list, int32_t index)> OnBeforeDelete;
  TMethod<bool(TSlides* list)> OnQueryApply;
  TMethod<void(int32_t index, bool selected)> OnSelect;

private:
  friend class TSlide;
  TAbstractZylUndo* Undo() const;
  void Cleared();
  void WriteTrackList(TTrackListAuto* list);
  uint32_t RandomBelow(uint32_t n);

  std::minstd_rand fRandom;
};

// --- TZylProject ---

// (project, modified)
using TProjectChangeEvent = TMethod<void(TZylProject* project, bool modified)>;
// (project, slide index)
using TSlideSelectEvent = TMethod<void(TZylProject* project, int32_t index)>;

class TZylProject : public TIniOptionsStore {
public:
  TZylProject();
  void Cleanup() override;

  void WriteRaw(const TByteString& section, const TByteString& key, const TByteString& value) override;
  TByteString ReadRaw(const TByteString& section, const TByteString& key) override;

  // Installs the undo and answers the old one (nil when it is the same).
  TRef<TAbstractZylUndo> SetUndo(TRef<TAbstractZylUndo> undo);
  void ProjectChanged(bool modified);

  UString GetResourcesFolder(bool refresh);
  UString DetermineResourcesFolder();
  void SetFileName(const UString& name);
  // A save under another name: the resources move with the project.
  void Rename(const UString& name);

  int32_t GetDefaultDuration();
  int32_t GetDefaultDurationWithTransition();
  int32_t GetEndTime();
  TPoint GetScreenSize();
  bool UpdateScreenSize(TPoint& size);
  float GetAspect();
  int32_t GetDefaultTransitionTime();
  bool HasCheckedEffects();

  // [Main] Prefix1 ... PrefixN with N from the count key.
  TRef<TStringList> ReadStringList(const UString& prefix, const UString& countKey);
  void WriteStringList(const UString& prefix, const UString& countKey, TStringList* list);
  int32_t OptionIndex(const UString& path, std::span<const UString> values, bool ignoreCase, int32_t defaultValue);
  TIniObject* GetMusicObject();
  TIniList* GetTracksSection(bool markChanged);
  // "Tracks", or "Slide<n>" (any case, a decimal n); nil otherwise.
  TIniList* FindTrackOwnerSection(const UString& name);

  // False when another holder has the lock file (never raises).
  bool TakeLock(const UString& name);
  void ReleaseLock();

  // Removes "undoid", then every '$' key of the section and its objects.
  static void StripTransientKeys(TIniList* section);
  static UString DialogSectionName(int32_t index, bool custom);
  void RegisterEffectResources();
  void RegisterEffectResourcesByName();
  void NotifyProject(int32_t tag, TRefObject* data);

  TRef<TSlides> Slides;
  TRef<TAbstractEffectManager> EffectManager;  // nil without the effects library
  TRef<TAbstractResourceManager> ResourceManager;  // nil without the effects library
  TRef<TAbstractZylUndo> ProjectUndo;
  UString ResourcesFolderCache;
  TRef<TFileStream> LockStream;
  UString LockFileName;
  UString ProjectFileName;
  bool IsLoading = false;
  bool EventsSuspended = false;
  UString ProjectGUID;
  uint32_t ChangeCount = 0;
  TProjectChangeEvent OnProjectChange;
  TSlideSelectEvent OnSlideSelect;

private:
  void UndoChanged(TRefObject* sender, bool mainChanged);
  UString ResourcesFolderSource() { return GetResourcesFolder(false); }
  bool ShowsFullDuration();
  TByteString ReadAspectRatio(const TByteString& stored);
  void RegisterEffectFiles(bool byName);
};

// The effect-manager data over a project.
class TPrjEffectmanagerData : public TAbstractEffectManagerData {
public:
  explicit TPrjEffectmanagerData(TZylProject* project) : fProject(project) {}

  UString GetEffectsFolder() override;
  int32_t GetSlideCount() override;
  TIniList* GetSlideSection(int32_t index) override;
  TIniObject* GetMainEffectObject() override;
  TIniList* GetSection(const UString& name, bool create) override;
  bool SaveToFile(const UString& fileName) override;
  bool HasNextSlide(int32_t index) override;
  void SlideChanged(int32_t index) override;
  void LibraryChanged() override;
  void SectionChanged(const UString& name) override;
  int32_t GetScreenWidth() override;
  int32_t GetScreenHeight() override;

  TZylProject* Project() const noexcept { return fProject; }

private:
  TZylProject* fProject;
};

// A form component that carries a project.
class TProjectForm : public TFormComponent {
public:
  TProjectForm(TFrameControl* owner, bool followOwner, TZylProject* project)
      : TFormComponent(owner, followOwner), fProject(TRef<TZylProject>::Share(project)) {}
  void Cleanup() override;
  virtual TZylProject* GetProject() { return fProject.Get(); }

private:
  TRef<TZylProject> fProject;
};

void InitializeZylProject();
void FinalizeZylProject();

}  // namespace tamrel
