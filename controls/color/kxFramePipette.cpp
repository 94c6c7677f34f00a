/*
 * Implements the eyedropper button. A left press with no other button held takes a sample, sets
 * Sampling and disables the registered controls. Moves with the left button held take further
 * samples, and any release re-enables the controls. Each sample captures a one-pixel screen
 * rectangle through PipetteCaptureHook, reads its 24-bit pixel, converts it to sRGB when
 * colour-managed and fires Changed. Registered controls are plain pointers, dropped when they
 * report their cleanup.
 */
#include "controls/color/kxFramePipette.h"

#include <algorithm>

#include "controls/bevels/kxFrameBevel.h"
#include "controls/color/kxColorPictures.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/drawing/kxDrawSurface.h"

namespace tamrel {

TScreenCaptureFunc PipetteCaptureHook = nullptr;

namespace {

inline constexpr int32_t kCrosshairCursor = 5;
inline constexpr int32_t kPipetteBevelStyle = 15;

}  // namespace

TFramePipette::TFramePipette(TDrawFrame* frame) : TFrameControl(frame) {
  TControlStyles* styles = GetStyles();
  fPicture = LoadColorChooserPicture(TColorChooserPicture::Pipette, styles ? styles->ScaleX : 1.0);
}

void TFramePipette::Cleanup() {
  fPixel.Reset();
  fTransform.Reset();
  // Re-enables the registered controls first, so none stays disabled when clean-up comes during a
  // sample.
  SwitchRegistered(true);
  for (TFrameControl* control : fRegistered) GetEvents(control)->UnsubscribeAll(this);
  fRegistered.clear();
  fPicture.Reset();
  fBevel = nullptr;
  TFrameControl::Cleanup();
}

void TFramePipette::Register(TFrameControl* control) {
  // Nil and duplicates are ignored; the cleanup subscription lets HandleEvent drop the control.
  if (!control || std::find(fRegistered.begin(), fRegistered.end(), control) != fRegistered.end()) return;
  fRegistered.push_back(control);
  GetEvents(control)->Subscribe(kCtlCleanup, this);
}

void TFramePipette::Unregister(TFrameControl* control) {
  auto found = std::find(fRegistered.begin(), fRegistered.end(), control);
  if (found == fRegistered.end()) return;
  fRegistered.erase(found);
  GetEvents(control)->UnsubscribeAll(this);
}

void TFramePipette::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameControl::HandleEvent(sender, eventId, data);
  // Unregister ignores senders it does not hold, including a nil from the cast.
  if (eventId == kCtlCleanup) Unregister(dynamic_cast<TFrameControl*>(sender));
}

void TFramePipette::SwitchRegistered(bool on) {
  for (TFrameControl* control : fRegistered) control->SetEnabled(on);
}

void TFramePipette::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  TFrameControl::MouseEvent(mouse);
  if (!mouse) return;
  const uint8_t buttons = MouseButtonsOf(*mouse);
  switch (mouse->Kind) {
    case kxDrawFrameUtils::kMouseDown:
      // Only a pure left press starts sampling; a press with another button also held does
      // nothing.
      if (mouse->Button != kMouseButtonLeft || (buttons & ~kMouseLeftBit) != 0) return;
      TakeSample(mouse);
      fSampling = 1;
      SwitchRegistered(false);
      break;
    case kxDrawFrameUtils::kMouseMove:
      if (buttons & kMouseLeftBit) TakeSample(mouse);
      break;
    // Any button release ends sampling and re-enables the controls, even if no sampling started.
    case kxDrawFrameUtils::kMouseUp:
      fSampling = 0;
      SwitchRegistered(true);
      break;
    default: break;
  }
}

TColor TFramePipette::ToSRGB(TColor color) {
  TColorProfile* output = GetOutputColorProfile();
  // The colour is returned as is when not managed, with no output profile or with sRGB output.
  if (!fColorManaged || !output || output == ProfileSRGB) return color;
  // The one-pixel bitmap and the transform are made on the first managed sample and reused; if the
  // transform fails, creation is tried again next time.
  if (!fTransform) {
    fPixel = TRef<TDirectBitmap>::Adopt(new TDirectBitmap(1, 1, FormatR8G8B8));
    fTransform = CreateColorTransform(output, ProfileSRGB);
  }
  if (!fTransform) return color;
  fPixel->Row24(0)[0] = TFColor{ColorBlue(color), ColorGreen(color), ColorRed(color)};
  fTransform->Apply(fPixel.Get());
  const TFColor p = fPixel->Row24(0)[0];
  return MakeColor(p.R, p.G, p.B, 0);
}

void TFramePipette::TakeSample(kxDrawFrameUtils::TMouseData* mouse) {
  if (!fPicture) return;
  // Asks for the crosshair cursor while sampling.
  mouse->Result = kCrosshairCursor;
  const TPoint at = mouse->ScreenPos;
  TRef<TImageRoot> capture = PipetteCaptureHook ? PipetteCaptureHook(MakeRect(at.X, at.Y, at.X + 1, at.Y + 1))
                                                : TRef<TImageRoot>();
  auto* image = dynamic_cast<TImage*>(capture.Get());
  TBitmap* bitmap = image ? image->GetBitmap() : nullptr;
  // Only a direct R8G8B8 bitmap is read; a failed capture or any other format stores black.
  TDirectBitmap* pixels = bitmap && bitmap->PixelFormat() == FormatR8G8B8 ? image->DirectBitmap() : nullptr;
  if (pixels && pixels->Row24(0)) {
    const TFColor p = pixels->Row24(0)[0];
    fColor = ToSRGB(MakeColor(p.R, p.G, p.B, 0));
  } else {
    fColor = 0;
  }
  capture.Reset();
  Changed(nullptr);
}

void TFramePipette::Paint(TDrawSurface* surface) {
  TBitmap* bitmap = fPicture ? fPicture->GetBitmap() : nullptr;
  if (!bitmap) return;
  // Centres the picture: x and y are the offsets that place it in the middle.
  const int32_t x = (Width() - bitmap->Width()) / 2, y = (Height() - bitmap->Height()) / 2;
  surface->DrawImage(fPicture.Get(), {0, 0}, {Width(), Height()}, x, y);
}

void TFramePipette::Resized() {
  TFrameControl::Resized();
  if (!fBevel) {
    fBevel = CreateBevel(NewChildFrame(), kPipetteBevelStyle);
    if (fBevel) fBevel->SetMouseTransparent(true);
  }
  if (fBevel) fBevel->SetBoundsRect(MakeRect(0, 0, Width(), Height()));
}

}  // namespace tamrel
