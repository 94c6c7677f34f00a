// The converter window's preset properties as lines of an options list.
//
// TVCPropHelper turns the property tree of a video preset into option lines,
// one kind of line per property "subtype", keeps them in step with the
// values (the sub-lines of the chosen entry of a choice, the linked start,
// duration and end times of a trimming group) and writes every edited value
// back into its property. Each editor control carries its property in its
// tag list (the "Resolution" line carries it in the line's own tags); the
// helper finds lines again by their tag text (the property's path, the guid
// for "Resolution") through its line index.
//
// Trimming: a trim line holds a TFrameTrimControl (a segment bar over the
// clip) coordinated with the group's three time edits by a TTrimHelper,
// which also shows a frame preview above the bar while a handle is dragged.
// The frames are decoded by a TVideoFrameLoader on its own thread; it keeps
// one pending request (the newest) and posts an empty message when a result
// waits, which the main thread then takes.
//
// Everything except the loader's thread runs on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "controls/options/kxFrameOptionsList.h"
#include "core/base/Hooks.h"
#include "core/events/kxAppPostman.h"
#include "core/events/kxEvents.h"
#include "core/threads/kxMonitors.h"
#include "ui/controls/kxFrameControls.h"

namespace tamrel {

class TFrameSegmentEditor;
class TFrameSource;
class TFrameTimeEdit;
class TImage;
class TTextElement;
class TTrimHelper;
class TVCPropItem;
class TVideoFrameLoader;
class TZYLVideoPreset;

// The translation section of property captions.
inline constexpr char16_t kPropertySection[] = u"Property";
// Index of the first of the helper's six line formats in the list.
inline constexpr int32_t kVCFormatBase = 3;
inline constexpr int32_t kVCFormatCount = 6;
// Events of TFrameTrimControl.
inline constexpr int32_t kTrimHandleMoved = 101;
inline constexpr int32_t kTrimHandleReleased = 102;
// The name of the open-file button of "opendialog" lines.
inline constexpr char16_t kOpenDialogButtonName[] = u"OpenDialogEdit";

// How many sub-lines are inserted below an enum or checkbox line.
class TDataInteger : public TRefObject {
public:
  explicit TDataInteger(int32_t value) noexcept : Value(value) {}
  int32_t Value;
};

// The cell of a trim line: its editor is a transparent panel that holds the
// trim control.
class TVCOptionsPropProxy : public TOptionsPropProxy {
public:
  using TOptionsPropProxy::TOptionsPropProxy;
};

// (the options cell of the changed control, changed).
using TVCValueChangedProc = TMethod<void(TOptionsProp* cell, bool changed)>;
// (asker, out preview position ms, out clip duration ms); both 0 when no
// file is focused.
using TVCTrimInfoProc = TMethod<void(TRefObject* asker, int32_t& position, int32_t& duration)>;
// (out path of the focused file, asker).
using TVCFileNameProc = TMethod<void(UString& path, TRefObject* asker)>;

class TVCPropHelper : public TEventHandler {
public:
  // Lines above the list's current end belong to the window.
  explicit TVCPropHelper(TFrameOptionsList* list);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  // Replaces the preset's lines: the "global" properties first, each group
  // in document order, then one empty line.
  void ShowPreset(TZYLVideoPreset* preset, int32_t fileCount);
  void SetGlobalResolution(const UString& text) { fGlobalResolution = text; }
  const UString& GlobalResolution() const noexcept { return fGlobalResolution; }

  // While held, changes of the controls are ignored.
  void HoldUpdates() noexcept { ++fHoldCount; }
  void ReleaseUpdates() noexcept {
    if (fHoldCount > 0) --fHoldCount;
  }
  bool IsHolding() const noexcept { return fHoldCount > 0; }

  // The lines of the property (and of its children) at index (negative: at
  // the end); the index of the line made for it, -1 when none.
  int32_t AddPropLine(TVCPropItem* prop, int32_t index);
  // Replace the sub-lines below the control's line by those of the chosen
  // entry (child 1 of a checked box, child 0 otherwise).
  void EnumChanged(TFrameControl* control, TVCPropItem* prop);
  void CheckBoxChanged(TFrameControl* control, TVCPropItem* prop);
  // Writes the control's value into its property; an empty text is not
  // written, so an emptied edit keeps the stored value.
  void StoreControlValue(TFrameControl* control);
  // Restores the defaults of the caption's line. An enum line also stores
  // the default entry and rebuilds its sub-lines.
  void ResetToDefault(TFrameControl* caption);
  // Lets the user pick a file for the button's line; the edit gets its path.
  void ChooseFile(TFrameControl* button);
  // Re-checks the trimming group of a time property after its edit changed.
  void TimeChanged(TFrameTimeEdit* edit, TVCPropItem* prop);
  // Sets the edit's time and its property's value without change events.
  void SetTimeQuietly(TFrameTimeEdit* edit, int64_t ms);

  // The first line indexed under the tag text; nil when none.
  TOptionsLine* FindLine(const UString& tag) const;
  // The time edit of the line indexed under the tag text; nil when none.
  TFrameTimeEdit* FindTimeEdit(const UString& tag) const;
  TFrameOptionsList* List() const noexcept { return fList; }
  int32_t FirstLine() const noexcept { return fFirstLine; }
  int32_t FileCount() const noexcept { return fFileCount; }
  TTrimHelper* TrimHelper() const noexcept { return fTrimHelper; }

  TVCValueChangedProc OnValueChanged;
  TVCTrimInfoProc TrimInfoProvider;
  TVCFileNameProc FileNameProvider;

private:
  static void TrimHelperGone(TVCPropHelper* self, TTrimHelper* helper);
  void ComputeFormats();
  TOptionsLine* MakeLine(TVCPropItem* prop, const UString& subtype, int32_t index);
  void AddCaptionCells(TOptionsLine* line, TVCPropItem* prop);
  void TagControl(TFrameControl* control, TVCPropItem* prop);
  void Follow(TFrameControl* control);
  void IndexLine(TOptionsLine* line, const UString& tag);
  void ShowEnumValue(TOptionsLine* line, TVCPropItem* prop);
  void ShowCheckBoxValue(TOptionsLine* line, TVCPropItem* prop);
  void ShowColorValue(TOptionsLine* line, TVCPropItem* prop);
  void ShowTimeValue(TOptionsLine* line, TVCPropItem* prop);
  void ShowResolution(TOptionsLine* line, TVCPropItem* prop);
  TOptionsLine* AddTrimLine(TVCPropItem* prop, int32_t index);
  void ReplaceSubLines(TFrameControl* control, TVCPropItem* chosen);
  int32_t TrimDuration(TRefObject* asker);

  TFrameOptionsList* fList;  // the window owns both list and helper
  UString fGlobalResolution = u"Auto";
  int32_t fFirstLine;
  int32_t fHoldCount = 0;
  int32_t fFileCount = 0;
  TTrimHelper* fTrimHelper = nullptr;  // held by its line
  std::unordered_map<UString, std::vector<TOptionsLine*>> fLineIndex;
};

// The options line that holds the control (its nearest line ancestor).
TOptionsLine* OptionsLineOf(TFrameControl* control) noexcept;
// The trim line's cell: a TVCOptionsPropProxy whose editor is a transparent
// panel.
TOptionsProp* NewTrimCell(TDrawFrame* frame);

// A segment bar over a clip: the kept part runs from the start time A to
// A + duration, within the length L. Fires kTrimHandleMoved with the mouse
// data of the latest movement and kTrimHandleReleased.
class TFrameTrimControl : public TFrameControl {
public:
  // On a new child frame of host, with its size (kept on every resize).
  explicit TFrameTrimControl(TFrameControl* host);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  int32_t GetHeight() override { return ScaleY(25); }

  int32_t GetLength() const noexcept;
  int32_t GetStartTime() const noexcept;
  int32_t GetDuration() const noexcept;
  // The dragged handle's position.
  int32_t GetPosition() const noexcept;
  // A start past the length moves it there; the end never passes L.
  void SetLength(int32_t length);
  // Not past the length, nor past the end (an empty segment then).
  void SetStartTime(int32_t start);
  // Cut at the length; a negative duration leaves an empty segment.
  void SetDuration(int32_t duration);
  TFrameSegmentEditor* Editor() const noexcept { return fEditor; }

private:
  static void EditorChanged(TFrameTrimControl* self, TFrameSegmentEditor* editor);
  static void EditorDragEnded(TFrameTrimControl* self, TFrameSegmentEditor* editor);

  TFrameControl* fHost;
  TFrameSegmentEditor* fEditor = nullptr;  // a child
  TRef<kxDrawFrameUtils::TMouseData> fLastMouse;
};

// The frame shown above the bar while a handle is dragged, with its time.
class TTrimVideoFrame : public TFrameControl {
public:
  using TFrameControl::TFrameControl;
  void Cleanup() override;
  void Paint(TDrawSurface* surface) override;
  void Resized() override;
  void SetImage(TImage* image);
  // "1:05:007" for 65007 ms: milliseconds always three digits.
  void SetTime(int64_t ms);
  TImage* ScaledImage() const noexcept { return fScaled.Get(); }
  const UString& TimeText() const noexcept { return fTimeText; }

private:
  void Rescale();

  TRef<TImage> fSource;
  TRef<TImage> fScaled;
  TRef<TTextElement> fText;
  UString fTimeText;
  int64_t fTime = 0;
};

// The time text of the preview: [[h:]m:]s:fff, the inner fields two digits
// wide once a larger one shows.
UString TrimFrameTimeText(int64_t ms);

// One decoded frame handed from the loader to the main thread.
class TVideoFrameData : public TRefObject {
public:
  void Cleanup() override;
  TRef<TImage> Image;
  int64_t FrameIndex = -1;
  UString RequestId;
  int32_t Time = 0;
};

class TVideoFrameLoader : public TActiveMonitor {
public:
  // Starts the worker; results are announced by posting the code (without
  // data) to the handler on the main thread.
  TVideoFrameLoader(int32_t messageCode, TPostHandler handler);
  void Cleanup() override;
  // Closes the mailbox too, so nothing more is posted.
  void Terminate() override;

  // The worker drops the open source before its next load, so a source in
  // use is never released under it.
  void SetFileName(const UString& path);
  // The pending request, replacing an older one; its id, empty without a
  // file name.
  UString Request(int32_t ms);
  // The waiting result (nil when none); the slot becomes empty.
  TRef<TVideoFrameData> TakeResult();
  // Frame sources opened so far.
  int32_t SourcesOpened() const noexcept { return fSourcesOpened.load(); }
  // The tick count at which the newest result was posted.
  uint32_t LastPostTick() const noexcept { return fLastPostTick.load(); }
  // Whether a frame source is open; read it only once the thread has ended.
  bool HoldsSource() const noexcept { return static_cast<bool>(fSource); }

private:
  void ThreadProc();
  void Load(int32_t ms, const UString& id, const UString& fileName);

  TRef<TAppPostBox> fBox;
  int32_t fMessageCode;
  int32_t fRequestedTime = -1;  // guarded by the monitor
  UString fRequestId;           // guarded
  UString fFileName;            // guarded
  bool fSourceStale = false;    // guarded: the path changed since the source opened
  TRef<TVideoFrameData> fResult;  // guarded
  TRef<TFrameSource> fSource;     // the worker's alone while it runs
  std::atomic<int32_t> fSourcesOpened{0};
  std::atomic<uint32_t> fLastPostTick{0};  // written by the worker
  bool fPosted = false;        // the worker's
};

// A draggable wedge marker: mode 1 a wedge growing leftwards down its rows,
// mode 2 one growing rightwards, mode 0 disabled and invisible. While the
// left button is held it follows the pointer horizontally, its left edge
// kept between -width and the parent's width + width.
class TFrameTracker : public TFrameControl {
public:
  // Starts in mode 0.
  explicit TFrameTracker(TDrawFrame* frame) : TFrameControl(frame) { SetEnabled(false); }
  void Paint(TDrawSurface* surface) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void SetMode(int32_t mode);
  int32_t Mode() const noexcept { return fMode; }
  // The coloured columns [first, last) of a row; empty in mode 0.
  static std::pair<int32_t, int32_t> RowSpan(int32_t mode, int32_t row, int32_t width, int32_t height);

private:
  int32_t fMode = 0;
  int32_t fGrabX = 0;
  bool fDragging = false;
};

// Keeps a trim line's bar, its group's time edits and the frame preview in
// step. Lives in the trim line's tag list.
class TTrimHelper : public TEventHandler {
public:
  using TGoneProc = TMethod<void(TTrimHelper* helper)>;

  // Any edit may be nil; owner may be nil.
  TTrimHelper(TVCPropHelper* owner, TFrameControl* host, TVCPropItem* trimProp, TFrameTimeEdit* startEdit,
              TFrameTimeEdit* durationEdit, TFrameTimeEdit* endEdit, int32_t start, int32_t duration,
              int32_t length);
  // Calls the gone callback, then ends the loader and waits for its thread.
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  // The final start and duration do not depend on the previous segment.
  void SetTimes(int32_t start, int32_t duration, int32_t length);
  // Takes the property's "StartTime" and "Duration" values when not empty.
  void SetProperty(TVCPropItem* prop);
  void SetFileName(const UString& path);
  void SetLength(int32_t length);
  // The owner goes first: neither it nor its gone callback is called again.
  void ForgetOwner() noexcept {
    fOwner = nullptr;
    OnGone = {};
  }
  bool IsShown();
  // The lines of the edits and of the bar, and the bar.
  void SetShown(bool shown);

  TFrameTrimControl* TrimControl() const noexcept { return fTrim; }
  TTrimVideoFrame* Preview() const noexcept { return fPreview; }
  TVideoFrameLoader* Loader() const noexcept { return fLoader.Get(); }
  int64_t LastFrameIndex() const noexcept { return fLastFrameIndex; }
  TFrameTimeEdit* StartEdit() const noexcept { return fStartEdit; }
  TFrameTimeEdit* DurationEdit() const noexcept { return fDurationEdit; }
  TFrameTimeEdit* EndEdit() const noexcept { return fEndEdit; }

  TGoneProc OnGone;

private:
  void WatchEdit(TFrameTimeEdit* edit);
  void EditFocusChanged(TFrameControl* sender);
  void HandleMoved(kxDrawFrameUtils::TMouseData* mouse);
  void ShowPreview(int32_t position, kxDrawFrameUtils::TMouseData* mouse);
  void ReleasePreview();
  static void ResultPosted(TTrimHelper* self, int32_t code, TRefObject* data);

  TFrameControl* fHost;
  TFrameTrimControl* fTrim = nullptr;  // a child of the host
  TRef<TVCPropItem> fTrimProp;
  TFrameTimeEdit* fStartEdit;
  TFrameTimeEdit* fDurationEdit;
  TFrameTimeEdit* fEndEdit;
  TVCPropHelper* fOwner;
  TTrimVideoFrame* fPreview = nullptr;  // a child of the window's root
  UString fFileName;
  TRef<TVideoFrameLoader> fLoader;
  int64_t fLastFrameIndex = -1;
};

}  // namespace tamrel
