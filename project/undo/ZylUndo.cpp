/*
 * Binds the project's slide list to a generic INI undo store that works on the project document.
 * SaveState first writes the slides and the Times section into the document, gathers the sections
 * marked changed, clears the marks, lets the store record a step and then binds each slide to its
 * document section again. Undo, Redo and GoToStep move the store and end in AfterRestore, which
 * reads slides and times back from the document. Beside this are the defaults and default effects
 * of a new project and helpers that place, stretch or restore slides by time or number.
 */
#include "project/undo/ZylUndo.h"

#include <algorithm>
#include <vector>

#include "core/files/kpFileUtils.h"
#include "core/text/kxCaseFolding.h"
#include "formats/local/kxLanguageTexts.h"
#include "formats/objtext/kxIni.h"
#include "formats/options/kxFrameOptionsUtils.h"
#include "formats/services/ProjectServices.h"
#include "project/document/ZylObjectUtils.h"
#include "project/document/ZylProject.h"
#include "project/document/ZylProjectSave.h"
#include "project/layout/kxZylProjectLayout.h"
#include "project/program/ProgramTypes.h"
#include "project/undo/kxIniUndo.h"
#include "project/undo/kxIniUndoUtils.h"

namespace tamrel {

namespace {

// Slide sections are numbered from 1: index 0 gives the prefix followed by "1".
UString SlideSectionName(int32_t index) { return kSlideSectionPrefix + TByteString::FromInt(index + 1).ToText(); }

// The slide count kept in the Times section, 0 when absent.
int32_t TimesSlideCount(TIniFile* document) {
  return IniReadSectionCount(document, kTimesSection, kSlidesCountKey, 0);
}

}  // namespace

TZylUndo::TZylUndo(TZylProject* project) : Project(project) {
  Core = NewIniUndo(false);
  Core->Document = project->Document();
}

void TZylUndo::Cleanup() {
  // The store goes before the release event: a listener finds no steps left.
  Core.Reset();
  ChangedNames.clear();
  OnStep = {};
  TAbstractZylUndo::Cleanup();
}

void TZylUndo::MarkSectionChanged(const UString& name) {
  // Folded so that names differing only in case make one entry.
  ChangedNames.insert(FoldCase(name, 0, static_cast<int32_t>(name.size())));
}

void TZylUndo::MarkSlideChanged(int32_t index) {
  // An index with no slide is ignored.
  if (TSlide* slide = Project->Slides->Item(index)) slide->Changed = true;
}

void TZylUndo::MarkAllSlidesChanged() {
  for (int32_t i = 0; i < Project->Slides->Count(); ++i) MarkSlideChanged(i);
}

void TZylUndo::ClearChangeMarks() {
  // Resets every mark CollectChangedSections reads: slide flags, MainChanged and the named
  // sections.
  for (const TRef<TSlide>& slide : Project->Slides->Items) slide->Changed = false;
  MainChanged = false;
  ChangedNames.clear();
}

// Adds only sections that exist: slide i maps to the section numbered i + 1; Times is added only
// when asked for.
void TZylUndo::CollectChangedSections(TSectionSet& sections, bool withTimes) {
  TIniFile* document = Project->Document();
  for (int32_t i = 0; i < Project->Slides->Count(); ++i)
    if (Project->Slides->Item(i)->Changed)
      if (TIniList* section = IniFindSection(document, SlideSectionName(i))) sections.Add(section);
  if (MainChanged)
    if (TIniList* main = IniFindSection(document, kMainSection)) sections.Add(main);
  for (const UString& name : ChangedNames)
    if (TIniList* section = IniFindSection(document, name)) sections.Add(section);
  if (withTimes)
    if (TIniList* times = IniFindSection(document, kTimesSection)) sections.Add(times);
}

void TZylUndo::SaveState() {
  if (!Core) return;
  UpdateClipLinks(Project);
  AdjustFullSlideDurations();
  WriteSlidesToDocument();
  // Taken before ClearChangeMarks resets it, so OnChange still learns whether Main changed.
  const bool mainChanged = MainChanged;
  TSectionSet changed;
  CollectChangedSections(changed, true);
  ClearChangeMarks();
  Core->SaveState(changed);
  // Binds each slide to its document section again and picks up the section's current undo ID.
  ReadSlidesFromDocument();
  if (OnChange) OnChange(this, mainChanged);
}

void TZylUndo::WriteSlidesToDocument() {
  TIniFile* document = Project->Document();
  TSlides* slides = Project->Slides.Get();
  // Only after a first read: owned sections get an empty undo ID, others the ID read with them,
  // and the sections go in slide order to SyncNumberedSections over the numbers 1 to the Times
  // count.
  if (SlidesRead) {
    std::vector<TIniList*> sections;
    for (const TRef<TSlide>& slide : slides->Items) {
      if (slide->OwnsSection)
        IniSetUndoID(slide->GetSection(), TByteString());
      else
        IniSetUndoID(slide->GetSection(), slide->SectionUndoID);
      sections.push_back(slide->GetSection());
    }
    SyncNumberedSections(document, kSlideSectionPrefix, 1, TimesSlideCount(document), sections);
  }
  // Slides that own their section copy it into the numbered document section, skipped when that
  // section is already the slide's own.
  for (int32_t i = 0; i < slides->Count(); ++i) {
    TSlide* slide = slides->Item(i);
    if (!slide->OwnsSection) continue;
    TIniList* target = IniAddSection(document, SlideSectionName(i));
    if (target == slide->GetSection()) continue;
    target->Clear();
    IniCopyItems(target, slide->GetSection());
  }
  TIniList* times = IniAddSection(document, kTimesSection);
  // The Times section is rewritten in place, but its undo ID is put back afterwards, so the
  // rewrite keeps its identity.
  const TByteString id = IniGetUndoID(times);
  WriteTimesSection(times, Project);
  IniSetUndoID(times, id);
}

void TZylUndo::ReadSlidesFromDocument() {
  TIniFile* document = Project->Document();
  TSlides* slides = Project->Slides.Get();
  // A negative count reads as 0.
  const int32_t count = std::max(TimesSlideCount(document), 0);
  // With more slides than sections, the whole list is cleared and rebuilt rather than trimmed.
  if (slides->Count() > count) slides->Clear(true, false);
  for (int32_t i = 0; i < count; ++i) {
    TSlide* slide = slides->Item(i);
    if (!slide) slide = slides->AddNew(false);
    // A missing section is passed on as nil.
    TIniList* section = IniFindSection(document, SlideSectionName(i));
    slide->SetSection(section);
    slide->SectionUndoID = IniGetUndoID(section);
  }
  // Turns on the ordering step in WriteSlidesToDocument.
  SlidesRead = true;
}

void TZylUndo::GoToStep(int32_t step) {
  if (!Core || !Core->HasStep(step)) return;
  TSectionSet exclusions;
  // Sections marked changed but not yet saved go to the store as exclusions; Times is left out of
  // them.
  CollectChangedSections(exclusions, false);
  Core->GoToStep(step, exclusions);
  AfterRestore();
}

bool TZylUndo::Undo() {
  // Undo and Redo pass no exclusions.
  TSectionSet none;
  if (!Core || !Core->Step(false, none)) return false;
  AfterRestore();
  return true;
}

bool TZylUndo::Redo() {
  TSectionSet none;
  if (!Core || !Core->Step(true, none)) return false;
  AfterRestore();
  return true;
}

void TZylUndo::AfterRestore() {
  // Held for the whole reread; the two callbacks below run while it is still set.
  Project->IsLoading = true;
  if (Project->EffectManager) Project->EffectManager->ClearCache();
  ReadSlidesFromDocument();
  ReadTimesSection(IniFindSection(Project->Document(), kTimesSection), Project, true);
  // The state just restored matches the document, so no section counts as changed.
  ClearChangeMarks();
  if (OnChange) OnChange(this, true);
  if (OnStep) OnStep(this, CurrentStep());
  Project->IsLoading = false;
}

// Keeps a slide's full duration (its own duration plus the next slide's transition) when the next
// transition changes. Example: Duration and SavedDuration 5000, SavedFullDuration 6000, next
// transition now 2000: 7000 differs from 6000, so the duration becomes max(own transition, 6000 −
// 2000) = 4000.
void TZylUndo::AdjustFullSlideDurations() {
  TZylProgram* program = ZylProgram();
  TSlides* slides = Project->Slides.Get();
  for (int32_t i = 0; i < slides->Count(); ++i) {
    TSlide* slide = slides->Item(i);
    // Nil past the last slide, so the last slide's after is 0.
    TSlide* next = slides->Item(i + 1);
    const int32_t after = next ? next->GetTransitionTime() : 0;
    // Needs the program switch off, the slide's KFSD() set and its own duration unchanged since
    // the last save.
    const bool candidate = !program->KeepFullDurationOff && slide->KFSD() && slide->Duration == slide->SavedDuration &&
                           after + slide->Duration != slide->SavedFullDuration;
    // In FullDurationMode 1 the slide is left alone when the next slide's transition changed and
    // that slide had a saved duration.
    const bool leftAlone = program->FullDurationMode == 1 && next &&
                           next->GetTransitionTime() != next->SavedTransitionTime && next->SavedDuration != 0;
    if (candidate && !leftAlone) {
      // Never shorter than the slide's own transition.
      slide->SetDurationRaw(std::max(slide->GetTransitionTime(), slide->SavedFullDuration - after));
      slide->Changed = true;
    }
    // Every slide records new baselines, adjusted or not, for the next comparison.
    slide->SavedDuration = slide->Duration;
    slide->SavedFullDuration = slide->Duration + after;
    slide->SavedTransitionTime = slide->GetTransitionTime();
  }
}

// --- New projects ---

void WriteFileHeaderKeys(TOptionsStore* store) {
  // Starts from the filetype key, then the tool, version and path keys; the buttons folder gets a
  // trailing slash.
  TZylProgram* program = ZylProgram();
  store->ResetToDefault(u"::filetype:Project file of ZYL Orbis");
  store->WriteString(u"::CreationTool:", program->LongTitle);
  store->WriteString(u"::ZylVersion:", program->VersionText + program->RevisionText + u" " + program->BetaText);
  store->WriteInteger(u"::globalversion:1", kGlobalVersion);
  store->WriteInteger(u"::minorversion:", kMinorVersion);
  store->WriteString(u"::type:save", kProjectTypeSave);
  store->WriteString(u"::PathToButtons:", WithTrailingSlash(program->ButtonsFolder));
}

namespace {

// Each path goes through ResetToDefault in order in ApplyNewProjectDefaults.
constexpr const char16_t* kNewProjectPaths[] = {
    // durations
    u":virt:virtdefduration:5000", u"::DefDuration:5000",
    // show control
    u"::opt_repeat:Close", u"::opt_manualshow:0", u"::opt_synchpermitcontrol:1", u"::opt_exitonmove:0",
    u"::opt_lockwheel:1", u"::opt_leftmouse:None", u"::opt_rightmouse:Next slide", u"::opt_hidecursor:2",
    u"::opt_hc2_hideinterval:3", u"::opt_fcp:1",
    // navigation bar
    u"::opt_nav_schema:Video style", u"::opt_hidenavbar:1", u"::opt_nav_hideinterval:3", u"::opt_nav_fadein:200",
    u"::opt_nav_hidefadeout:300", u"::opt_nav_viewscale:9", u"::opt_nav_usevideoscale:0", u"::opt_nav_offset:1.5",
    u"::opt_cp:Bottom", u"::opt_nav_hue:0", u"::opt_nav_wndbottom:1", u"::opt_nav_showbg:1", u"::opt_nav_videoexit:1",
    // screen
    u"::AspectRatio:", u"::opt_scr_full:1", u"::opt_scr_width:1920", u"::opt_scr_height:1080",
    u"::opt_scr_hidercolor:0", u"::opt_withoutborder:0", u"::opt_scr_caption:", u"::opt_scr_unsharpamount:0",
    // background
    u"::opt_bstyle:1", u"::opt_bstyle=1:1", u"::opt_bstyle=3", u"::opt_bstyle=2", u"::opt_bfn:", u"::opt_bcolor:0",
    u"::opt_bcolor1:16711680", u"::opt_bcolor2:0", u"::opt_bcolorStyle:0", u"::opt_bsize:100",
    u"::opt_scrpercent:100", u"::opt_slidemode:0",
    // comments
    u"::Comment_DefText:", u"::Comment_FontName:Arial", u"::Comment_FontStyle:", u"::Comment_FontColor:16777215",
    u"::Comment_LineHeight:4", u"::Comment_Align:Center", u"::Comment_LinesSpacing:0", u"::Comment_Offset:3",
    u"::Comment_Position:Top",
    // icon, sync, logo
    u"::opt_useicon:0", u"::opt_iconfn1:", u"::opt_syncmode:1", u"::opt_pausewheninactive:1", u"::opt_logo:0",
    u"::opt_logo_fn:", u"::opt_logo_pos:7", u"::opt_logo_opacity:100", u"::opt_logo_offset:20",
    u"::opt_logo_size:30",
    // access and exit
    u"::opt_usepass:0", u"::opt_Pass:", u"::opt_runapponexit:0", u"::opt_runapponexitfn:",
    u"::opt_runapponexitiflastslide:1", u"::opt_runapponexitiflastslide=1:1", u"::opt_runapponexitiflastslide=0:",
    u"::opt_lockf1:0",
    // template, audio export
    u"::IsTemplate:0", u"::opt_exportaudiotracks:0", u"::opt_exportaudiotracksbitrate:256",
    // style
    u"::style_name:My style", u"::style_category:User styles", u"::style_author:", u"::style_useaspect:0",
    u"::style_guid:",
    // folders and outputs
    u"::opt_prog_voicefolder:", u"::opt_locktrackofslides:0", u"::opt_exefn:", u"::opt_exezipfn:", u"::opt_scrfn:",
    u"::opt_macfolder:"};

constexpr const char16_t* kShadowPaths[] = {
    u"::Comment_ShadowEnable:1",       u"::Comment_ShadowColor:0",         u"::Comment_ShadowAngle:45",
    u"::Comment_ShadowDistance:1.5",   u"::Comment_ShadowSize:16",         u"::Comment_ShadowOpacity:59",
    u"::Comment_ShadowSpreadIndex:0",  u"::opt_global_ShadowEnable:0",     u"::opt_global_ShadowColor:0",
    u"::opt_global_ShadowAngle:45",    u"::opt_global_ShadowDistance:1.5", u"::opt_global_ShadowSize:16",
    u"::opt_global_ShadowOpacity:59",  u"::opt_global_ShadowSpreadIndex:0"};

void WriteNumberedButtons(TZylProject* project, const UString& countKey, const UString& prefix,
                          std::initializer_list<const char16_t*> names) {
  // The count key first, then keys numbered from 1: {home, pause, print} gives 3 and
  // opt_newnavbutton1 to opt_newnavbutton3.
  project->WriteInteger(u"::" + countKey + u":", static_cast<int32_t>(names.size()));
  int32_t number = 0;
  for (const char16_t* name : names)
    project->WriteString(u"::" + prefix + TByteString::FromInt(++number).ToText() + u":", name);
}

// A document of the file when it exists, and a manager over it.
struct TLoadedEffects {
  TRef<TIniFile> Document;
  TRef<TAbstractEffectManager> Manager;
};

TLoadedEffects LoadEffects(const UString& fileName, TEffectDocumentKind kind) {
  TLoadedEffects loaded;
  // A missing file leaves both empty; a manager is made only when the document loads, over the
  // file's folder.
  if (!PathIsFile(fileName)) return loaded;
  loaded.Document = IniLoadFileObject(fileName);
  if (loaded.Document)
    loaded.Manager = CreateEffectManager(loaded.Document.Get(), kind, ExtractFolderPart(fileName, true));
  return loaded;
}

}  // namespace

void ApplyNewProjectDefaults(TZylProject* project, bool withDissolve) {
  project->ReleaseLock();
  WriteFileHeaderKeys(project);
  for (const char16_t* path : kNewProjectPaths) project->ResetToDefault(path);
  project->WriteString(u"::projectname:Project1", GetLanguageText(u"Messages", u"DefaultProjectName", UString()));
  WriteNumberedButtons(project, u"opt_newnavbuttons_count", u"opt_newnavbutton", {u"home", u"pause", u"print"});
  WriteNumberedButtons(project, u"opt_cpbuttons_def_count", u"opt_cpbutton_def",
                       {u"help", u"exit", u"backward", u"forward"});
  for (const char16_t* path : kShadowPaths) project->ResetToDefault(path);
  // An empty name: the project has no file yet.
  project->SetFileName(UString());
  const UString dissolveAndDefault[] = {u"dissolve", u"default"};
  // With withDissolve both names are added, otherwise subspan(1) keeps only "default".
  AddDefaultEffects(project, withDissolve ? std::span<const UString>(dissolveAndDefault)
                                          : std::span<const UString>(dissolveAndDefault).subspan(1));
}

// Each name is taken from the project's manager, else copied from the effect store, else from the
// user effects, and a found effect gets checked state 2. The default time text comes from the
// store, falling back to the user file, and is set only when not empty.
void AddDefaultEffects(TZylProject* project, std::span<const UString> names) {
  TAbstractEffectManager* effects = project->EffectManager.Get();
  if (!effects) return;
  TLoadedEffects store = LoadEffects(ExpandPathMacros(u"%effects%/effectstore.ini"), TEffectDocumentKind::EffectStore);
  TLoadedEffects user = LoadEffects(ExpandPathMacros(u"%effects%/effectuser.ini"), TEffectDocumentKind::UserEffects);
  UString time = store.Manager ? store.Manager->GetDefaultTimeText() : UString();
  if (time.empty() && user.Manager) time = user.Manager->GetDefaultTimeText();
  for (const UString& name : names) {
    TAbstractEffectProp* effect = effects->FindLibraryEffect(name);
    if (!effect) {
      TAbstractEffectProp* found = store.Manager ? store.Manager->FindLibraryEffect(name) : nullptr;
      if (!found && user.Manager) found = user.Manager->FindLibraryEffect(name);
      if (found) effect = effects->AddEffectCopy(found);
    }
    if (effect) effect->SetCheckedState(2);
  }
  if (!time.empty()) effects->SetDefaultTimeText(time);
}

// --- Slide-time utilities ---

int32_t SlideIndexAtTime(TZylProject* project, int32_t time) {
  TSlides* slides = project->Slides.Get();
  for (int32_t i = 0; i < slides->Count(); ++i)
    if (slides->StartTimeOf(i) <= time && time < slides->StartTimeOf(i + 1)) return i;
  return -1;
}

bool ExtendLastSlideTo(TZylProject* project, int32_t time) {
  // Refused for an empty show or time 0.
  if (project->Slides->Count() == 0 || time == 0) return false;
  TSlide* last = project->Slides->Items.back().Get();
  // Must lie at least 100 ms after the last slide's start: with start 20000, 20050 is refused and
  // 20100 gives a duration of 100.
  if (time < last->GetStartTime() + 100) return false;
  last->SetDurationRaw(time - last->GetStartTime());
  return true;
}

bool ShiftAllSlidesTo(TZylProject* project, int32_t time) {
  TSlides* slides = project->Slides.Get();
  // Refused for fewer than two slides.
  if (slides->Count() < 2) return false;
  slides->SelectAll(true);
  // Target is the later of time and the project's end, plus 2000 ms; the selection is cleared
  // afterwards.
  const bool shifted = slides->ShiftSelected(std::max(time, project->GetEndTime()) + 2000);
  slides->SelectAll(false);
  return shifted;
}

int32_t SlidesCountFromTimes(TIniFile* document) { return TimesSlideCount(document); }

void RestoreSlideFromDocument(TZylProject* project, TIniFile* document, int32_t number) {
  TSlides* slides = project->Slides.Get();
  // Numbers are 1-based.
  if (number < 1) return;
  while (slides->Count() < number) slides->AddNew(false);
  TIniList* source = IniFindSection(document, SlideSectionName(number - 1));
  TSlide* slide = slides->Item(number - 1);
  if (!source) return;
  // Skipped when the slide's UndoID key equals the section's ID and the slide has no unsaved
  // change.
  if (slide->ReadString(u"::UndoID:0") == IniGetUndoID(source).ToText() && !slide->Changed) return;
  // A fresh slide takes the place, its section cleared and filled with a copy of the document's
  // items.
  TSlide* fresh = slides->ReplaceWithNew(number - 1);
  fresh->GetSection()->Clear();
  IniCopyItems(fresh->GetSection(), source);
}

}  // namespace tamrel
