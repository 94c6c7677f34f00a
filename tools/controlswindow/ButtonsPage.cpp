#include "tools/controlswindow/ButtonsPage.h"

#include "controls/options/kxBtnWizzard.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "ui/controls/kxCommFrameControls.h"

namespace tamrel {

namespace {

// A quarter of the base size: 301 x 101 pixels.
constexpr int32_t kShownLevel = 2;
constexpr int32_t kLeft = 20, kTop = 20, kGap = 20;

// The state's picture at the shown level, as an image of its own.
TRef<TImage> StatePicture(const TButtonGenerator& generator, int32_t state) {
  const TRef<TImage> full = generator.GetImage(state);
  TBitmap* level = full ? full->Store()->GetBitmap(kShownLevel, nullptr, nullptr) : nullptr;
  if (!level) return nullptr;
  // The level belongs to the full picture's store, which goes with it.
  TRefObject::AddReference(level);
  return ImageFromBitmap(level, true, UString());
}

}  // namespace

bool BuildButtonsPage(TFrameControl* content) {
  const auto generator = MakeRef<TButtonGenerator>();
  if (!generator->LoadFromText(kButtonWizardStartingStyle)) return false;
  int32_t top = kTop;
  for (int32_t state = 0; state < kButtonStateCount; ++state) {
    TRef<TImage> picture = StatePicture(*generator, state);
    if (!picture) return false;
    const TPoint size = picture->Params().Size;
    TFrameImage* view = NewFrameImageShowing(content, picture.Detach(), true);
    if (!view) return false;
    // The content's list holds the control.
    TRefObject::DropReference(view);
    view->SetBoundsRect({kLeft, top, kLeft + size.X, top + size.Y});
    top += size.Y + kGap;
  }
  return true;
}

}  // namespace tamrel
