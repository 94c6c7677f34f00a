// The info-icon hint: a small circled question mark put into a host
// control. Hovering the host turns the icon hot; a click shows the hint's
// lines in an information message box. The host's own click is the one
// followed, so a host that the mouse should open clicks on a press (a panel
// with kPanelHitClick). A disabled host's hint neither turns hot nor opens.
// The helper lives in the host's tag list and dies with it.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "core/events/kxEvents.h"
#include "core/text/kxStrings.h"

namespace tamrel {

class TBitmap;
class TFrameControl;
class TFrameImage;
class TImage;

// Icon states and the number of size levels (16, 20, 24 and 32 pixels).
inline constexpr int32_t kHintIconNormal = 0;
inline constexpr int32_t kHintIconHot = 1;
inline constexpr int32_t kHintIconPressed = 2;
inline constexpr int32_t kHintIconLevels = 4;

// The size level of a horizontal scale: below 1.25 level 0, below 1.5
// level 1, below 2 level 2, else 3.
int32_t HintIconLevel(double scale) noexcept;

class TPopupHintHelper : public TEventHandler {
public:
  // Follows the host's mouse, mouse-left and click events and puts the
  // normal icon into a new "IconImage" child of the host.
  explicit TPopupHintHelper(TFrameControl* host);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  // The cached icon of a state at a size level (clamped to 0..3), loaded on
  // first use and inverted in dark mode; nil for states without pictures.
  TImage* GetIcon(int32_t state, int32_t level);
  // Replaces the cached icon, taking over the caller's reference; a state
  // outside 0..3 releases the image and changes nothing.
  void SetIcon(int32_t state, int32_t level, TImage* image);
  // The lines of the information box, made on first use.
  TStringList* GetHintLines();
  // The lines joined by carriage return and line feed.
  UString HintText();
  // The host's level; 0 without a host.
  int32_t IconLevel();
  // Shows the information box over the host's window.
  void ShowInformation();

  TFrameControl* Host() const noexcept { return fHost; }
  TFrameImage* IconImage() const noexcept { return fIconImage; }
  // The state the icon image shows.
  int32_t ShownState() const noexcept { return fShownState; }

private:
  void ShowState(int32_t state, int32_t sizeMode);

  TFrameControl* fHost;                  // the helper lives in its tag list
  TRef<TStringList> fHintLines;
  TFrameImage* fIconImage = nullptr;     // a child of the host; nil once destroyed
  std::array<std::array<TImage*, kHintIconLevels>, 4> fIcons{};  // owned
  int32_t fShownState = kHintIconNormal;
};

// The control's helper, made and put into its tag list on first call.
TPopupHintHelper* GetPopupHint(TFrameControl* control);
TStringList* GetHintLines(TPopupHintHelper* helper);
TImage* GetIcon(TPopupHintHelper* helper, int32_t state, int32_t level);
void SetIcon(TPopupHintHelper* helper, int32_t state, int32_t level, TImage* image);
// A 32-bit copy of the bitmap with red, green and blue inverted and alpha
// kept; nil for nil.
TRef<TImage> InvertedImage(TBitmap* bitmap);

}  // namespace tamrel
