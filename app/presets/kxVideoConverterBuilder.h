// The project of a conversion: one slide per video file, built from the
// file's preset (its slide template, with the file placed in the template's
// video object and the property values carried in by the substitution
// keys), the transition "quick" on every slide, running slide end times and
// the output frame size. The preview builds the same project on a worker of
// its own (TThreadVCBuilder).
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/events/kxAppPostman.h"
#include "core/threads/kxMonitors.h"

namespace tamrel {

class TIniFile;
class TIniList;
class TIniObject;
class TStringList;
class TVCKeyItem;
class TZYLVideoPreset;
struct TVideoParams;

// A "Resolution" value is written "1280x720"; "1280:720" reads as well.
// False unless the text splits into two integers above 0.
bool ParseResolution(const UString& text, int32_t& width, int32_t& height);
// The size as a "Resolution" value: "1280x720".
UString ResolutionText(int32_t width, int32_t height);
// The frame size that the "Resolution" values of every file's preset (the
// list's attached objects) name alike; false when a file has no preset or
// no size there ("Auto", say), or two sizes differ.
bool SharedFrameSize(TStringList* files, int32_t& width, int32_t& height);

class TVideoConvertBuilder : public TRefObject {
public:
  // Copies the list: texts are the video paths, attached objects their
  // presets (may be nil). The presets are shared, not referenced: the
  // caller keeps them alive while it builds.
  explicit TVideoConvertBuilder(TStringList* list);
  void Cleanup() override;

  // The project of count files from first (-1 and the largest integer for
  // all); nil when the list is empty or first lies beyond it.
  TRef<TIniFile> Build(TZYLVideoPreset* defaultPreset, int32_t first, int32_t count);
  // The slide's length in ms: the file's duration less "StartVideoTime",
  // cut to "Duration" when that is above 0, divided by "FPSMultiplier"
  // when that is above 0.
  static int32_t SlideDuration(TIniList* section, const TVideoParams& params);

private:
  TRef<TStringList> fList;
};

// Places the file in the container, applies the preset's keys, places the
// file in video objects the keys brought in, and renews every "GUID".
void ApplyPresetToContainer(const UString& fileName, TIniObject* container, TZYLVideoPreset* preset,
                            int32_t duration);
// The file in every video object (class "Image" or "Video" with
// "ImageIndex" 1) at or below the list; an image becomes a video first. A
// duration not above 0 leaves "Duration" alone.
void AssignVideoFile(TIniList* list, const UString& fileName, int32_t duration);
// One key and its children into the container (see the key rules there).
void ApplyPresetKey(TIniObject* container, TVCKeyItem* key, TZYLVideoPreset* preset);
// A new "GUID" for the list and every object below it.
void RenewObjectGuids(TIniList* list);
// The first video object at or below the list: the list first, then its
// objects depth first; nil when none.
TIniObject* FindVideoObject(TIniList* list);

// The preview's builder: a worker that builds the newest request and posts
// the project (named by the request's id) to the main thread, posts at
// least 100 ms apart.
class TThreadVCBuilder : public TActiveMonitor {
public:
  // The pacing clock; tests replace it.
  struct TClock {
    uint32_t (*Ticks)() noexcept;
    void (*Sleep)(uint32_t ms);
  };
  static TClock RealClock();

  TThreadVCBuilder(int32_t messageCode, TPostHandler handler, TClock clock = RealClock());
  void Cleanup() override;

  // Replaces the pending request by clones of the default preset and of
  // every file's preset (so the worker never reads presets the window is
  // changing) and wakes the worker; returns the request's id.
  UString Request(TZYLVideoPreset* defaultPreset, TStringList* files);
  // Stops the worker; the mailbox is closed, so nothing more is posted.
  void Terminate() override;

  int32_t MessageCode() const noexcept { return fMessageCode; }

private:
  struct TRequest {
    TRef<TZYLVideoPreset> Preset;
    TRef<TStringList> Files;
    UString Id;
    bool Complete() const { return Preset && Files && !Id.empty(); }
  };

  void ThreadProc();
  void BuildAndPost(TRequest& request);
  static void DropRequest(TRequest& request);

  TRef<TAppPostBox> fBox;
  int32_t fMessageCode;
  TClock fClock;
  uint32_t fLastPostTime = 0;
  bool fPosted = false;
  TRequest fPending;  // guarded by the monitor
};

}  // namespace tamrel
