// TFrame3DPanel: a control that draws with its form's 3-D screen inside its
// own rectangle. It follows moves of itself and of every parent (its
// viewport is its place in the window), and a fresh main-button press on it
// is a click. TTest3DPanel draws a fixed test picture.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/kpTypes.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

class T3DScreen;

class TFrame3DPanel : public TFormComponent {
 public:
  using TRenderHandler =
      TMethod<void(TFrame3DPanel* panel, T3DScreen* screen, const TPoint& topLeft, const TPoint& bottomRight)>;

  TFrame3DPanel(TFrameControl* owner, bool followOwner);
  void Cleanup() override;

  // Moves of the panel or a parent change its viewport.
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  // Only on a surface of the form's 3-D drawer, clipped to the panel.
  void Paint(TDrawSurface* surface) override;

  // The draw state becomes the rectangle (window pixels, one logical unit
  // per pixel); then OnRender.
  virtual void Render3D(T3DScreen* screen, const TRect& rect, const TRect& clip);
  // The panel's place in the window changed.
  virtual void ViewportChanged() {}
  // The screen of the form's 3-D drawer; nil without one.
  virtual T3DScreen* Screen3D();

  // The panel's rectangle relative to the form's root control.
  TRect ViewportRect() const;
  bool MovesSubscribed() const noexcept { return fMovesSubscribed; }

  TRenderHandler OnRender;

 private:
  void SubscribeMoves();
  void UnsubscribeMoves();

  bool fMovesSubscribed = false;
};

// Six filled frames in palette and fixed colours over the inherited paint.
class TTest3DPanel : public TFrame3DPanel {
 public:
  using TFrame3DPanel::TFrame3DPanel;
  void Render3D(T3DScreen* screen, const TRect& rect, const TRect& clip) override;
};

}  // namespace tamrel
