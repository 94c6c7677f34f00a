// The preview area of the converter and the task-list windows: a show
// viewer above a bottom bar with play/pause and stop buttons, the current
// time (a link that jumps to the start), a position slider and the show's
// duration. The converter plays its preview project here; the task list
// previews a finished output file through a one-slide project kept by the
// panel.
//
// Every show the panel plays ends: a conversion renders a project once,
// whatever its repeat setting says, and the preview shows what it renders,
// stopping at the end, which the engine reports each time the show arrives
// there. Play there plays it again from its start, and Stop returns there.
// A seek while stopped (the slider, a click on the time) moves the start
// with it: Stop returns to where the play started, never to an end it left.
//
// The play button's glyph is the state: play (1) while stopped, pause (2)
// while playing. A busy counter keeps changes the panel makes itself (the
// slider moved by a position report, the report caused by a seek) from
// feeding back.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpExceptions.h"
#include "core/base/kpTypes.h"
#include "ui/controls/kxFrameControls.h"

namespace tamrel {

class TFileAccessor;
class TFrameCaption;
class TFrameMediaButton;
class TFrameMediaTracker;
class TFramePanel;
class TFrameShowViewer;
class TIniFile;

// "MM:SS" up to an hour inclusive, else "H:MM:SS"; divisions truncate and
// no sign is handled: 3600 gives "60:00", 3601 "1:00:01".
UString ViewerSecondsText(int32_t seconds);
// The seconds text of ms div 1000, "." and the milliseconds as three
// digits: 65007 gives "01:05.007".
UString ViewerMillisecondsText(int32_t ms);
// A file whose video parameters cannot be read is not previewed.
TAMREL_EXCEPTION(EPreviewFileError, TCommonException);

// The one-slide project a single file is previewed in, as object text.
const char* SingleFilePreviewTemplate() noexcept;

class TVCViewerPanel : public TFrameControl {
public:
  // The panel on the frame, then its viewer, then the bottom bar.
  explicit TVCViewerPanel(TDrawFrame* frame);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Resized() override;

  // Made on first use, on the panel; its background follows the theme.
  TFrameShowViewer* GetViewer();
  // Plays the document from startMs; a failure on the way leaves the panel
  // not loaded and is swallowed.
  void LoadProject(TFileAccessor* accessor, TIniFile* document, int32_t startMs, bool stopped);
  // The file in the one-slide project, loaded stopped at 0. Raises
  // EPreviewFileError when the file's video parameters cannot be read;
  // nothing is loaded then.
  void PreviewFile(const UString& fileName);
  // true: the current position becomes the start position, the play glyph
  // shows; false: the pause glyph shows. The viewer pauses exactly while
  // the play glyph shows.
  void Stop(bool stopped);
  // The play button exists and shows the play glyph.
  bool IsStopped() const noexcept;
  // As a click on the stop button.
  void PressStop();

  void LayoutBar();
  void UpdateTimeDisplay();

  // The last position the viewer reported, in ms.
  int32_t CurrentPosition() const noexcept { return fCurrentPosition; }
  // Where the stop button returns to, in ms.
  int32_t StartPosition() const noexcept { return fStartPosition; }
  bool Loaded() const noexcept { return fLoaded != 0; }
  TFrameShowViewer* Viewer() const noexcept { return fViewer.Get(); }
  TFramePanel* BottomBar() const noexcept { return fBottomBar; }
  TFrameMediaButton* PlayButton() const noexcept { return fPlayButton; }
  TFrameMediaButton* StopButton() const noexcept { return fStopButton; }
  TFrameCaption* TimeCaption() const noexcept { return fTimeCaption; }
  TFrameMediaTracker* PositionSlider() const noexcept { return fPositionSlider; }
  TFrameCaption* DurationCaption() const noexcept { return fDurationCaption; }
  TIniFile* SingleFileDocument() const noexcept { return fSingleFileDocument.Get(); }

private:
  void BuildBottomBar();
  TFrameMediaButton* NewBarButton(int32_t glyph);
  TFrameCaption* NewBarCaption(const char16_t* name, const UString& text, bool link);
  void LayoutPanel();
  // Plays a stopped show, from the start when it stands at its end;
  // pauses a playing one.
  void TogglePlay();
  // Seeks the viewer paused; the target becomes the current and the start
  // position.
  void SeekPaused(int32_t positionMs);
  // Seeks the viewer; the target becomes the current position and, while
  // stopped, the start position.
  void SeekTo(int32_t positionMs, bool paused);
  void StopPressed();
  void SliderChanged();
  // The viewer's callbacks.
  void ViewerBeforeOpen(TFrameShowViewer* viewer, TIniFile* document);
  void ViewerPosition(TFrameShowViewer* viewer, int32_t position, int32_t length, bool ended);
  void ViewerEngineCreated(TFrameShowViewer* viewer);

  TRef<TFrameShowViewer> fViewer;
  TFramePanel* fBottomBar = nullptr;  // children: the child lists hold them
  int32_t fStartPosition = 0;
  int32_t fCurrentPosition = 0;
  // The last report said the show stands at its end.
  bool fAtEnd = false;
  uint8_t fLoaded = 0;
  int32_t fBusy = 0;
  TRef<TIniFile> fSingleFileDocument;
  TFrameMediaButton* fPlayButton = nullptr;
  TFrameMediaButton* fStopButton = nullptr;
  TFrameCaption* fTimeCaption = nullptr;
  TFrameMediaTracker* fPositionSlider = nullptr;
  TFrameCaption* fDurationCaption = nullptr;
};

// A panel on a new child frame of the parent; a reference for the caller.
TRef<TVCViewerPanel> NewVCViewerPanel(TFrameControl* parent);

}  // namespace tamrel
