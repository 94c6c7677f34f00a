/*
 * Shows the drag picture in a popup window of its own, centred on a point. The picture waits in
 * fPending until a window exists. ApplyImage then hands it to an image view, made once as a child
 * of the window's root, and sizes that view. Move records the centre, makes the window on the
 * first shown move, and calls Place and Repaint. fWindowSize comes from the picture and decides
 * both the window's bounds and whether it may show: a zero area keeps it hidden.
 */
#include "controls/drag/kxDragForm.h"

#include <utility>

#include "imaging/embedded/EmbeddedPictures.h"
#include "imaging/images/kxImage.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

TRef<TImage> DefaultDragImage() {
  const TByteString bytes = EmbeddedPicture(TEmbeddedPicture::DragWindowPicture);
  // The ".png" argument names the format of the embedded bytes for the loader.
  return LoadImageFromData(std::string_view(reinterpret_cast<const char*>(bytes.Data()), bytes.ByteCount()), u".png");
}

TDragForm::TDragForm(TRef<TImage> picture) : fPending(std::move(picture)) {}

void TDragForm::Cleanup() {
  // Moving the window out leaves fWindow empty, so IsShown answers false from here on. The view
  // pointer goes with it, since the view lived under that window's root.
  if (TRef<TFormServices> window = std::move(fWindow)) {
    fContent = nullptr;
    window->SetState(kServicesVisible, false);
  }
  fPending.Reset();
  TRefObject::Cleanup();
}

void TDragForm::SetImage(TRef<TImage> picture) {
  fPending = std::move(picture);
  ApplyImage();
}

void TDragForm::MoveTo(int32_t x, int32_t y) { Move(x, y, IsShown()); }

void TDragForm::Show() {
  if (!IsShown()) Move(fCenter.X, fCenter.Y, true);
}

bool TDragForm::IsShown() { return fWindow && fWindow->IsVisible(); }

void TDragForm::MakeWindow() {
  // The drag window always takes the light theme's window.
  fWindow = CreateFormServicesThemed(0, kWindowKindPopupAlt, false);
}

void TDragForm::ApplyImage() {
  // No picture makes the size zero, which also keeps a later Move from showing the window.
  if (!fPending) {
    fWindowSize = {0, 0};
    if (IsShown()) fWindow->SetState(kServicesVisible, false);
    return;
  }
  // The size is taken even before a window exists, so Place can centre the window when Move first
  // makes it.
  fWindowSize = fPending->Params().Size;
  if (!fWindow) return;
  if (TFrameControl* root = fWindow->RootControl()) {
    // Detach leaves fPending empty, so the Reset below drops only a picture that no view took, as
    // when the window has no root.
    TImage* picture = fPending.Detach();
    if (fContent) {
      fContent->SetImage(picture, true, kImageSizeToImage);
    } else {
      fContent = NewFrameImageShowing(root, picture, true);
      // The root's child list holds the view.
      TRefObject::DropReference(fContent);
    }
    // The view sits at the window's origin at the picture's size.
    fContent->SetBoundsRect(RectFromSize(fWindowSize));
  }
  fPending.Reset();
  if (!IsShown()) return;
  // An empty picture never shows the window.
  if (HasArea()) {
    Place();
    Repaint();
  } else
    fWindow->SetState(kServicesVisible, false);
}

void TDragForm::Move(int32_t x, int32_t y, bool show) {
  // The centre is kept even while hidden, so a later Show appears at the last point.
  fCenter = {x, y};
  if (!show) {
    if (IsShown()) fWindow->SetState(kServicesVisible, false);
    return;
  }
  if (!fWindow) {
    MakeWindow();
    if (!fWindow) return;
    // A new window picks up the waiting picture and its size before it is placed.
    ApplyImage();
  }
  Place();
  if (!IsShown() && HasArea()) fWindow->Show();
  Repaint();
}

void TDragForm::Repaint() {
  // The window belongs to no dispatch that would paint it; its surface
  // takes the new size and is drawn whole.
  if (TServiceForm* form = ServicesForm(fWindow.Get())) form->ResizeSurface(true);
}

void TDragForm::Place() {
  // A 32 x 32 picture centred on (100, 50) gets its top-left corner at (84, 34).
  const int32_t left = fCenter.X - fWindowSize.X / 2;
  const int32_t top = fCenter.Y - fWindowSize.Y / 2;
  const TRect wanted = RectFromBounds(left, top, fWindowSize.X, fWindowSize.Y);
  if (RectsEqual(fWindow->GetBounds(), wanted)) return;
  fWindow->SetBounds({wanted.Left, wanted.Top}, {wanted.Right, wanted.Bottom});
}

}  // namespace tamrel
