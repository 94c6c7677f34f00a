/*
 * Turns a list of video files, each optionally carrying its own preset, into a slideshow project
 * document. Build makes one numbered slide per file from that file's preset (or the default one)
 * and its slide template. ApplyPresetToContainer places the file in the template's video object,
 * applies the preset's substitution keys and renews the GUIDs. Build then records the running
 * slide end times and the output frame size. TThreadVCBuilder runs the same Build on a worker:
 * Request swaps in one pending request under the monitor, ThreadProc takes it out, and
 * BuildAndPost posts the finished document to a mailbox, pacing the posts.
 */
#include "app/presets/kxVideoConverterBuilder.h"

#include <cmath>
#include <exception>
#include <limits>

#include "app/data/vcProgramData.h"
#include "app/presets/kxVideoPreset.h"
#include "core/base/kpTime.h"
#include "core/files/kpFileUtils.h"
#include "core/log/kxLog.h"
#include "core/text/kxCaseFolding.h"
#include "core/text/kxStrings.h"
#include "core/text/kxStringUtils.h"
#include "core/text/kxUTF8.h"
#include "effects/manager/kxZylEffManager.h"
#include "formats/objtext/kxIni.h"
#include "media/video/kxVideoSource.h"
#include "project/layout/kxZylProjectLayout.h"
#include "project/walkers/kxTemplateIniUtils.h"
#include "project/walkers/kxZylUtils.h"

namespace tamrel {

namespace {

constexpr char16_t kGUIDItem[] = u"GUID";
constexpr char16_t kFileNameKey[] = u"FileName";
constexpr char16_t kDurationKey[] = u"Duration";
constexpr char16_t kStartVideoTimeKey[] = u"StartVideoTime";
constexpr char16_t kResolutionProp[] = u"Resolution";
constexpr int32_t kDefaultWidth = 1920;
constexpr int32_t kDefaultHeight = 1080;
constexpr uint32_t kPostSpacingMs = 100;

// An empty value and "Auto" in any case both mean that the size must come from elsewhere: the
// video itself or the 1920x1080 default.
bool IsAutoResolution(const UString& text) { return text.empty() || SameTextIgnoreCase(text, u"Auto"); }

UString NewGUIDText() { return GUIDToText(NewGUID()); }

// An "Image" or "Video" whose "ImageIndex" reads as 1: the object that
// receives the converted file.
bool IsVideoTarget(const TIniList* list) {
  // The object's class is its string value, compared without regard to case.
  const UString className = IniGetString(list);
  if (!SameTextIgnoreCase(className, u"Image") && !SameTextIgnoreCase(className, u"Video")) return false;
  const TIniItem* index = IniFindItem(list, u"ImageIndex");
  // A missing "ImageIndex" never matches, and neither does any value other than 1.
  return index && IniGetInteger(index, 0) == 1;
}

template <typename TVisit>
void ForEachChildObject(const TIniList* list, TVisit visit) {
  for (TIniObject* child = IniFirstObject(list); child; child = IniNextObject(child)) visit(child);
}

// Copies an object of the template's subst container into the target list.
void InsertSourceObject(TIniList* target, TIniObject* source) {
  const UString name = IniGetKey(source);
  TIniObject* copy = IniFindObject(target, name);
  // An object of the same name already in the target is reused instead of adding a second one.
  if (!copy) copy = MakeRef<TIniObject>(target, name, IniGetString(source)).Get();
  // Clearing first means that items left over from an earlier insert do not mix with the source's
  // items.
  copy->Clear();
  IniSetString(copy, IniGetString(source));
  IniCopyItems(copy, source);
  // Copied "id" and "GUID" items get fresh values, so the copy never shares an identifier with the
  // template object or with an earlier copy.
  for (const char16_t* key : {u"id", kGUIDItem})
    if (TIniItem* item = IniFindItem(copy, key)) IniSetString(item, NewGUIDText());
}

void ApplySourcePath(TIniItem* target, const UString& sourcePath, TZYLVideoPreset* preset) {
  // A missing source item leaves the target as it was.
  TRef<TIniItem> source = preset->GetSubstItem(sourcePath);
  if (!source) return;
  auto* targetList = dynamic_cast<TIniList*>(target);
  // There are three cases. A source object is inserted whole into a target list. A source list
  // that is not an object is ignored. A plain item is written by its key into a target list, or it
  // gives its value to a target item.
  if (auto* sourceObject = dynamic_cast<TIniObject*>(source.Get())) {
    if (targetList) InsertSourceObject(targetList, sourceObject);
    return;
  }
  if (dynamic_cast<TIniList*>(source.Get())) return;
  if (targetList) IniWriteString(targetList, IniGetKey(source.Get()), IniGetString(source.Get()));
  else IniSetString(target, IniGetString(source.Get()));
}

}  // namespace

bool ParseResolution(const UString& text, int32_t& width, int32_t& height) {
  // 'x' is tried before ':', so "1280x720" splits at 4, and "1280:720" splits there only because
  // it has no 'x'.
  size_t separator = text.find(u'x');
  if (separator == UString::npos) separator = text.find(u':');
  if (separator == UString::npos) return false;
  int32_t w = 0, h = 0;
  // A nonzero return from TryTextToInt means the text did not parse, so "1280x" and "x720" both
  // fail here.
  if (TryTextToInt(text.substr(0, separator), w) != 0 || TryTextToInt(text.substr(separator + 1), h) != 0) return false;
  // On any failure width and height keep whatever the caller put in them, which is why callers
  // preset defaults.
  if (w <= 0 || h <= 0) return false;
  width = w;
  height = h;
  return true;
}

UString ResolutionText(int32_t width, int32_t height) {
  return IntegerToText(width) + u'x' + IntegerToText(height);
}

bool SharedFrameSize(TStringList* files, int32_t& width, int32_t& height) {
  const int32_t count = files ? files->ItemCount() : 0;
  if (count == 0) return false;
  int32_t sharedWidth = 0, sharedHeight = 0;
  for (int32_t i = 0; i < count; ++i) {
    // Each file's preset is the object attached to its list slot. A slot with no preset fails the
    // whole check.
    auto* preset = dynamic_cast<TZYLVideoPreset*>(static_cast<TRefObject*>(files->ObjectAt(i)));
    TVCPropItem* prop = preset ? preset->FindProp(kResolutionProp) : nullptr;
    int32_t w = 0, h = 0;
    if (!prop || !ParseResolution(prop->GetValue(), w, h)) return false;
    // The first file sets the size. For sizes 1280x720, 1280x720, 1920x1080, the third file breaks
    // the match and the result is false.
    if (i > 0 && (w != sharedWidth || h != sharedHeight)) return false;
    sharedWidth = w;
    sharedHeight = h;
  }
  width = sharedWidth;
  height = sharedHeight;
  return true;
}

// --- Placing files and values -------------------------------------------------

void AssignVideoFile(TIniList* list, const UString& fileName, int32_t duration) {
  if (!list) return;
  if (IsVideoTarget(list)) {
    // An "Image" target is turned into a video object before the file name is written into it.
    if (auto* object = dynamic_cast<TIniObject*>(list); object && SameTextIgnoreCase(IniGetString(list), u"Image"))
      MakeVideoObject(object, UString(), 0);
    IniWriteString(list, kFileNameKey, fileName);
    // Callers pass -1 to place the file without touching an existing "Duration".
    if (duration > 0) IniWriteString(list, kDurationKey, IntegerToText(duration));
  }
  // Children are visited even below a matching object, so nested video objects get the file too.
  ForEachChildObject(list, [&](TIniObject* child) { AssignVideoFile(child, fileName, duration); });
}

TIniObject* FindVideoObject(TIniList* list) {
  if (!list) return nullptr;
  // The list itself is checked before its children, so an outer match wins over any match inside
  // it.
  if (auto* object = dynamic_cast<TIniObject*>(list); object && IsVideoTarget(object)) return object;
  for (TIniObject* child = IniFirstObject(list); child; child = IniNextObject(child))
    if (TIniObject* found = FindVideoObject(child)) return found;
  return nullptr;
}

void RenewObjectGuids(TIniList* list) {
  if (!list) return;
  // The GUID is written on every list reached, whether or not it held one before.
  IniWriteString(list, kGUIDItem, NewGUIDText());
  ForEachChildObject(list, [](TIniObject* child) { RenewObjectGuids(child); });
}

void ApplyPresetKey(TIniObject* container, TVCKeyItem* key, TZYLVideoPreset* preset) {
  if (!container || !key || !preset) return;
  const UString guid = key->GetAttribute(u"guid");
  // A key without a "guid" attribute, or one naming no property, falls back to its own "value" or
  // "sourcepath".
  TVCPropItem* prop = guid.empty() ? nullptr : preset->FindProp(guid);
  if (prop) {
    const UString subtype = prop->GetSubtype();
    if (SameTextIgnoreCase(subtype, u"enum") || SameTextIgnoreCase(subtype, u"checkbox")) {
      const UString when = key->GetAttribute(u"enum");
      // Enum and checkbox keys apply only when their "enum" attribute equals the property's
      // current value, ignoring case. On a mismatch the key's children are skipped as well.
      if (when.empty() || !SameTextIgnoreCase(when, prop->GetValue())) return;
    }
  }
  const UString name = key->GetAttribute(u"name");
  TIniItem* target = nullptr;
  // The name ":" targets the container itself. Any other non-empty name is looked up as a path
  // below it.
  if (name == u":") target = container;
  else if (!name.empty()) target = kxTemplateIniUtils::FindIniPath(container, name, true);
  if (target) {
    // The value comes from the first source that applies: the property, then the key's "value",
    // then "sourcepath". If a property exists but its value is empty, nothing is written and the
    // later sources are not tried.
    if (prop) {
      if (const UString value = prop->GetValue(); !value.empty()) IniSetString(target, value);
    } else if (const UString value = key->GetAttribute(u"value"); !value.empty()) {
      IniSetString(target, value);
    } else if (const UString source = key->GetAttribute(u"sourcepath"); !source.empty()) {
      ApplySourcePath(target, source, preset);
    }
  }
  // Children resolve their names against the same container, not against the parent key's target.
  for (int32_t i = 0; i < key->ChildCount(); ++i) ApplyPresetKey(container, key->ChildAt(i), preset);
}

void ApplyPresetToContainer(const UString& fileName, TIniObject* container, TZYLVideoPreset* preset,
                            int32_t duration) {
  if (!container) return;
  // The file is placed first so that keys can work on an object that already holds it.
  AssignVideoFile(container, fileName, duration);
  if (preset)
    for (int32_t i = 0; i < preset->KeyCount(); ++i) ApplyPresetKey(container, preset->KeyAt(i), preset);
  // Placing the file a second time covers video objects that the keys inserted. -1 keeps the
  // "Duration" already set.
  AssignVideoFile(container, fileName, -1);
  // GUIDs are renewed last, after every copy has been made.
  RenewObjectGuids(container);
}

// --- TVideoConvertBuilder ----------------------------------------------------------

TVideoConvertBuilder::TVideoConvertBuilder(TStringList* list) : fList(MakeRef<TStringList>()) {
  // Only the list is copied. The attached presets are shared with the caller's list.
  if (list) fList->CopyFrom(list);
}

void TVideoConvertBuilder::Cleanup() {
  fList.Reset();
  TRefObject::Cleanup();
}

int32_t TVideoConvertBuilder::SlideDuration(TIniList* section, const TVideoParams& params) {
  int32_t length = VideoDurationMs(params);
  TIniObject* video = FindVideoObject(section);
  if (!video) return length;
  // For example, a 10000 ms video with "StartVideoTime" 2000, "Duration" 5000 and "FPSMultiplier"
  // 2 gives 8000, then 5000, then 2500 ms.
  length -= IniGetInteger(IniFindItem(video, kStartVideoTimeKey), 0);
  // A missing "Duration" reads as -1, so it imposes no limit.
  const int32_t limit = IniGetInteger(IniFindItem(video, kDurationKey), -1);
  if (limit > 0 && limit < length) length = limit;
  if (TIniItem* multiplier = IniFindItem(video, u"FPSMultiplier")) {
    // A multiplier not above 0 would divide by zero or reverse time.
    if (const double factor = IniGetFloat(multiplier, 0); factor > 0)
      length = static_cast<int32_t>(std::nearbyint(length / factor));
  }
  return length;
}

TRef<TIniFile> TVideoConvertBuilder::Build(TZYLVideoPreset* defaultPreset, int32_t first, int32_t count) {
  const int32_t fileCount = fList->ItemCount();
  if (fileCount == 0) return nullptr;
  // -1 becomes 0. Growing the count through int64_t keeps the limit at fileCount - first, so first
  // 1, count 5 over 3 files builds 2 slides.
  first = std::max(first, 0);
  if (first >= fileCount) return nullptr;
  count = static_cast<int32_t>(std::min<int64_t>(std::max(count, 0), fileCount - first));

  TRef<TIniFile> document = MakeRef<TIniFile>();
  IniWriteSectionInteger(document.Get(), kTimesSection, u"opt_slidescount", count);

  UString resolution;
  // This starts as the default preset's "Resolution". With several files it is replaced only when
  // it is Auto.
  if (TVCPropItem* prop = defaultPreset ? defaultPreset->FindProp(kResolutionProp) : nullptr)
    resolution = prop->GetValue();

  TRef<TZYLEffectManager> effects = MakeRef<TZYLEffectManager>(MakeRef<TIniEffectManagerData>(document.Get()));
  TZYLVideoPreset* preset = defaultPreset;
  int32_t total = 0;
  for (int32_t k = 0; k < count; ++k) {
    const UString fileName = fList->TextAt(first + k);
    TVideoParams params;
    GetVideoParams(params, fileName);
    const int32_t duration = VideoDurationMs(params);

    auto* object = static_cast<TRefObject*>(fList->ObjectAt(first + k));
    auto* own = dynamic_cast<TZYLVideoPreset*>(object);
    // A file without a preset of its own uses the default one. After the loop, preset is the last
    // slide's preset.
    preset = own ? own : defaultPreset;

    // A lone file takes its own preset's resolution, and when that is Auto, the video's own frame
    // size.
    if (count == 1) {
      if (TVCPropItem* prop = preset ? preset->FindProp(kResolutionProp) : nullptr) resolution = prop->GetValue();
      if (IsAutoResolution(resolution)) resolution = ResolutionText(params.Size.X, params.Size.Y);
    } else if (IsAutoResolution(resolution)) {
      resolution = ResolutionText(kDefaultWidth, kDefaultHeight);
    }

    TIniList* slide = IniAddSectionNumbered(document.Get(), u"Slide", k + 1);
    // Clearing the slide section means that nothing from an earlier build under the same slide
    // number stays in it.
    slide->Clear();
    if (TRef<TIniList> slideTemplate = preset ? preset->GetSlideSection(0) : nullptr)
      IniCopyItems(slide, slideTemplate.Get());
    IniWriteString(slide, u"SlideID", NewGUIDText());
    ApplyPresetToContainer(fileName, IniFindObject(slide, u"container"), preset, duration);
    // Every slide k gets the "quick" transition through the manager bound to this document.
    effects->AssignSlideEffect(0, k, effects->FindEffect(kEffectQuick), true);

    total += SlideDuration(slide, params);
    // opt_synchpos values are running end times: slides of 4000 and 2500 ms give 4000 and 6500.
    IniWriteSectionInteger(document.Get(), kTimesSection, u"opt_synchpos" + IntegerToText(k + 1), total);
  }
  // The effect manager is released before the main section is written.
  effects.Reset();

  // The main section comes from the last slide's preset. Without such a section, only
  // "opt_vidmp4fn" is written there.
  if (TRef<TIniList> mainTemplate = preset ? preset->GetSection(kMainSection) : nullptr) {
    TIniList* main = IniAddSection(document.Get(), kMainSection);
    main->Clear();
    IniCopyItems(main, mainTemplate.Get());
    // The 1920x1080 default survives only if the resolution text does not parse.
    int32_t width = kDefaultWidth, height = kDefaultHeight;
    ParseResolution(resolution, width, height);
    IniWriteString(main, u"CreationTool", ProgramData()->GetVersionText());
    IniWriteString(main, u"ProgramID", u"VideoConverter");
    IniWriteString(main, u"opt_scr_width", IntegerToText(width));
    IniWriteString(main, u"opt_scr_height", IntegerToText(height));
  }
  // The output name is always taken from the list's first file: its folder and bare name, then
  // ".converted", then its extension.
  const UString firstFile = fList->TextAt(0);
  IniWriteSectionString(document.Get(), kMainSection, u"opt_vidmp4fn",
                        ExtractFolderPart(firstFile, true) + ReplaceExtension(ExtractNamePart(firstFile), UString()) +
                            u".converted" + ExtractExtension(firstFile));
  return document;
}

// --- TThreadVCBuilder -----------------------------------------------------------------

TThreadVCBuilder::TClock TThreadVCBuilder::RealClock() { return TClock{&TickCount32, &SleepMs}; }

TThreadVCBuilder::TThreadVCBuilder(int32_t messageCode, TPostHandler handler, TClock clock)
    : fBox(Postman->CreatePostBox(handler)), fMessageCode(messageCode), fClock(clock) {
  // The thread starts last, after the initializer list has set the mailbox, message code and clock
  // it reads.
  StartThread(TWorkProc::Bind<&TThreadVCBuilder::ThreadProc>(this));
}

void TThreadVCBuilder::Cleanup() {
  // The pending request is dropped before the mailbox is released.
  DropRequest(fPending);
  fBox.Reset();
  TActiveMonitor::Cleanup();
}

void TThreadVCBuilder::DropRequest(TRequest& request) {
  request.Preset.Reset();
  // Releasing objects as well frees the preset clones that Request attached to the slots.
  if (request.Files) request.Files->ReleaseItemsAndObjects(true);
  request.Files.Reset();
  request.Id.clear();
}

UString TThreadVCBuilder::Request(TZYLVideoPreset* defaultPreset, TStringList* files) {
  TRequest request;
  // Cloning means the worker reads presets that no other thread changes.
  request.Preset = ClonePreset(defaultPreset);
  request.Files = MakeRef<TStringList>();
  if (files) request.Files->CopyFrom(files);
  for (int32_t i = 0; i < request.Files->ItemCount(); ++i) {
    auto* preset = dynamic_cast<TZYLVideoPreset*>(static_cast<TRefObject*>(request.Files->ObjectAt(i)));
    // Each slot holds one reference of its own (dropped with the list).
    TRefObject* clone = preset ? ClonePreset(preset).Detach() : nullptr;
    request.Files->SetObjectAt(i, clone);
  }
  request.Id = NewGUIDText();
  const UString id = request.Id;
  TMonitorGuard guard(*this);
  // A request the worker has not yet taken is dropped: only the newest one is kept.
  DropRequest(fPending);
  fPending = std::move(request);
  return id;
}

void TThreadVCBuilder::Terminate() {
  TActiveMonitor::Terminate();
  // Closing the mailbox after the monitor's terminate means that no post leaves after shutdown.
  if (fBox) fBox->Close();
}

void TThreadVCBuilder::ThreadProc() {
  while (!TerminateRequested()) {
    TRequest request;
    {
      TMonitorGuard guard(*this);
      while (!TerminateRequested() && !fPending.Complete()) Wait();
      request = std::move(fPending);
      // Resetting fPending leaves it incomplete, so the next loop waits for a new Request.
      fPending = TRequest();
    }
    if (!TerminateRequested() && request.Complete()) {
      // A failed build loses only its own request: the preview goes on
      // with the next one.
      try {
        BuildAndPost(request);
      } catch (const std::exception& error) {
        Log(u"Preview build failed: " + Utf8ToUtf16(error.what()));
      } catch (...) {
        Log(u"Preview build failed");
      }
    }
    // Each taken request is freed, whether it was built, failed or was skipped.
    DropRequest(request);
  }
}

void TThreadVCBuilder::BuildAndPost(TRequest& request) {
  TRef<TIniFile> document;
  {
    // The builder lives only inside this block. The document outlives it.
    TRef<TVideoConvertBuilder> builder = MakeRef<TVideoConvertBuilder>(request.Files.Get());
    document = builder->Build(request.Preset.Get(), -1, std::numeric_limits<int32_t>::max());
  }
  if (!document || TerminateRequested()) return;
  // A project built sooner than 100 ms after the previous post waits, so
  // that the window gets its projects at least that far apart.
  const uint32_t elapsed = fClock.Ticks() - fLastPostTime;
  // fPosted lets the first post go out at once, whatever fLastPostTime holds.
  if (fPosted && elapsed < kPostSpacingMs) fClock.Sleep(kPostSpacingMs - elapsed);
  if (TerminateRequested()) return;
  // The document is keyed by the request id that Request returned, so the receiver can match it.
  IniSetKey(document.Get(), request.Id);
  fBox->Post(static_cast<uint32_t>(fMessageCode), std::move(document));
  // The time is taken after the post, so the next gap counts from when this one went out.
  fLastPostTime = fClock.Ticks();
  fPosted = true;
}

}  // namespace tamrel
