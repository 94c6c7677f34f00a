// The picture of dragged items in a small borderless top-level window of
// its own, so that it follows the mouse across window edges. TDragForm
// makes the window on the first Show, gives it the picture, keeps it
// centred on a point in screen pixels and hides or closes it.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TFormServices;
class TFrameImage;
class TImage;

// The default drag picture, 32 x 32 pixels; a new image on every call.
TRef<TImage> DefaultDragImage();

class TDragForm : public TRefObject {
public:
  // The picture waits until the window exists.
  explicit TDragForm(TRef<TImage> picture);
  // Closes and releases the window and a picture not handed over.
  void Cleanup() override;

  // Replaces a picture not yet handed over and applies the new one: the
  // window takes its size around the same centre; nil (or an empty
  // picture) hides a shown window.
  void SetImage(TRef<TImage> picture);
  // Moves the centre, keeping the window shown or hidden.
  void MoveTo(int32_t x, int32_t y);
  // Makes the window when missing and shows it at the centre.
  void Show();
  bool IsShown();

  TFormServices* Window() const noexcept { return fWindow.Get(); }
  TPoint Center() const noexcept { return fCenter; }
  TPoint WindowSize() const noexcept { return fWindowSize; }

private:
  void MakeWindow();
  void ApplyImage();
  void Move(int32_t x, int32_t y, bool show);
  void Place();
  void Repaint();
  bool HasArea() const noexcept { return fWindowSize.X > 0 && fWindowSize.Y > 0; }

  TRef<TFormServices> fWindow;
  TRef<TImage> fPending;
  TPoint fCenter{0, 0};
  TPoint fWindowSize{0, 0};
  TFrameImage* fContent = nullptr;  // a child of the window's root control
};

}  // namespace tamrel
