// The panel shown centred over a window while a long operation runs (the
// sound-track export): a line of text over a small progress bar with a
// whole-number percentage. It keeps itself centred when the parent resizes.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "ui/controls/kxCommFrameControls.h"

namespace tamrel {

class TFormServices;
class TFrameCaption;
class TFrameSmallProgress;

class TProgressPanel : public TFramePanel {
public:
  // Builds the caption and the bar and centres the panel in its parent.
  explicit TProgressPanel(TDrawFrame* frame);
  // The parent's resize centres the panel again.
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  // The text (when the caption exists) and the percent, clamped to 0..100
  // by the bar; counts the update.
  void SetProgress(const UString& text, float percent);
  void CenterInParent();

  TFrameCaption* Caption() const noexcept { return fCaption; }
  TFrameSmallProgress* ProgressBar() const noexcept { return fProgressBar; }
  TFormServices* FormServices() const noexcept { return fFormServices; }
  uint32_t UpdateCount() const noexcept { return fUpdateCount; }

private:
  TFrameCaption* fCaption = nullptr;            // children: the child list holds them
  TFrameSmallProgress* fProgressBar = nullptr;
  TFormServices* fFormServices = nullptr;       // the window's
  uint32_t fUpdateCount = 0;
};

// A panel on a new child frame of the owner, above its other children. The
// caller removes it with ReleaseProgressPanel.
TRef<TProgressPanel> NewProgressPanel(TFrameControl* owner);
// Takes the panel out of its parent and drops the caller's reference.
void ReleaseProgressPanel(TRef<TProgressPanel>& panel);

}  // namespace tamrel
