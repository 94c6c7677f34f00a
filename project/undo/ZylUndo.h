// The project undo: keeps a project's document in step with its slide
// objects and records and restores steps through the INI undo store; the
// defaults of a new project; and a few slide-time utilities.
//
// A step is recorded in this order: clip links normalised, full slide
// durations kept where only the next transition changed, the slides
// written into the document ("Slide1" ... by undo identifier, [Times]
// rewritten), then the store records the sections reported changed. After
// a step the slides are bound to the document's sections again. Main
// thread only.
#pragma once

#include <cstdint>
#include <set>
#include <span>

#include "core/base/Hooks.h"
#include "core/base/kpTypes.h"
#include "project/undo/ZylUndoAbstract.h"

namespace tamrel {

class TIniFile;
class TOptionsStore;
class TSectionSet;
class TZylProject;

class TZylUndo : public TAbstractZylUndo {
public:
  // The store writes its steps to a temporary file.
  explicit TZylUndo(TZylProject* project);
  void Cleanup() override;

  void SaveState() override;
  void GoToStep(int32_t step) override;
  bool Undo() override;
  bool Redo() override;
  void MarkSectionChanged(const UString& name) override;
  void MarkSlideChanged(int32_t index) override;
  void MarkAllSlidesChanged() override;

  TZylProject* Project;
  // (sender, current step) after a step is restored.
  TMethod<void(TRefObject* sender, int32_t step)> OnStep;
  // Case-folded names of the sections reported changed.
  std::set<UString> ChangedNames;
  bool SlidesRead = false;

private:
  void WriteSlidesToDocument();
  void ReadSlidesFromDocument();
  void CollectChangedSections(TSectionSet& sections, bool withTimes);
  void ClearChangeMarks();
  void AfterRestore();
  void AdjustFullSlideDurations();
};

// Fills an empty project with the default options and effects ("dissolve"
// before "default" with withDissolve).
void ApplyNewProjectDefaults(TZylProject* project, bool withDissolve);
// The file-type and version keys of a project file.
void WriteFileHeaderKeys(TOptionsStore* store);
// Each name the project's library lacks is copied from the effect store or
// the user effects; every one found is switched on. The project's default
// time becomes the store's.
void AddDefaultEffects(TZylProject* project, std::span<const UString> names);

// --- Slide-time utilities ---

// The slide running at the time; -1 when none.
int32_t SlideIndexAtTime(TZylProject* project, int32_t time);
// The last slide ends at the time when that is at least 100 ms after its
// start (and not 0).
bool ExtendLastSlideTo(TZylProject* project, int32_t time);
// Every slide but the first moves behind the later of the time and the end.
bool ShiftAllSlidesTo(TZylProject* project, int32_t time);
int32_t SlidesCountFromTimes(TIniFile* document);
// Slide n (1-based; the list grows to n) is made anew from "Slide<n>" of
// the document when it changed or its section's identifier differs.
void RestoreSlideFromDocument(TZylProject* project, TIniFile* document, int32_t number);

}  // namespace tamrel
