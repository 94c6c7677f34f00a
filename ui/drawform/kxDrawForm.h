// A top-level window whose content is painted through a draw surface
// (TDrawForm), and that surface over a device drawer (TDevDrawSurface).
// The surface is made by an installable factory, so that the device layer
// decides what kind of drawer a window gets: the GPU layer installs its
// factory at start-up, the test platform a software one. Main thread only.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "text/elements/kxTextElement.h"
#include "ui/drawform/kxDevDrawer.h"
#include "ui/drawing/kxDrawSurface.h"
#include "ui/forms/kxForms.h"

namespace tamrel {

class TDevDrawSurface;
class TDrawForm;

// Makes a surface for the form and attaches it (TDrawForm::AttachSurface);
// true when it did. A factory keeps the one installed before it and hands
// over what it does not make.
using TDrawSurfaceFactoryProc = TMethod<bool(TDrawForm* form, uint8_t surfaceKind)>;
extern TDrawSurfaceFactoryProc DrawSurfaceFactory;

// Asks DrawSurfaceFactory; a failed request for any kind (0) is asked again
// for the GPU kind (1). False without a factory.
bool RequestDrawSurface(TDrawForm* form, uint8_t surfaceKind);

// (red + green + blue) / 3 < 128, in integers.
bool IsDarkColor(uint8_t red, uint8_t green, uint8_t blue) noexcept;
// Of the red, green and blue channels of an ARGB colour.
bool IsDarkColor(TColor rgb) noexcept;

using TSurfacePaintProc = TMethod<void(TDevDrawSurface* surface)>;

class TDevDrawSurface : public TDrawSurfaceEx {
public:
  // Owns the drawer. Takes the text colours of the font services' default
  // font, the first one contrasting with the default window colour.
  explicit TDevDrawSurface(TRef<TDevDrawer> drawer);

  // ---- the draw-surface operations ----
  bool IsRectVisible(const TPoint& topLeft, const TPoint& bottomRight) override;
  void FillRect(const TPoint& topLeft, const TPoint& bottomRight, TColor color) override;
  void DrawTextElement(TTextElement* element, const TPoint& position, const TPoint& boundsTopLeft,
                       const TPoint& boundsBottomRight) override;
  void DrawImage(TImage* image, const TPoint& clipTopLeft, const TPoint& clipBottomRight, int32_t x,
                 int32_t y) override;
  void DrawImageEx(TImage* image, const TPoint& boundsTopLeft, const TPoint& boundsBottomRight,
                   const TDrawTransform& params) override;

  // Only image text elements are drawn; false for any other element.
  bool DrawTextElementChecked(TTextElement* element, const TPoint& position, const TPoint& boundsTopLeft,
                              const TPoint& boundsBottomRight);
  // Shows a non-empty rectangle through the drawer; false when it showed
  // nothing.
  bool Refresh(const TRect& rect);
  // Sizes the drawer's target for the platform window.
  void Resize(void* handle, int32_t reserved, const TPoint& clientSize);
  void GetFontMetrics(kxTextElement::TFontSize& size, const TFontParams& font);
  TRef<TTextElement> CreateTextElement(const UString& text, int32_t start, int32_t count, const TFontParams& font,
                                       uint32_t flags);
  // One frame: begin, invalidate the dirty rectangle (when not empty), the
  // paint callback, end, refresh what was drawn. A failing paint callback
  // still ends the frame; its exception passes on.
  void Render(const TPoint& dirtyTopLeft, const TPoint& dirtyBottomRight);
  // Clamped to the viewport; added to the drawer's dirty area when not empty.
  void Invalidate(const TPoint& topLeft, const TPoint& bottomRight);
  // ClipRect within the drawer's viewport; false (and empty) when empty.
  bool GetVisibleRect(TRect& rect) const;

  TDevDrawer* Drawer() const noexcept { return fDrawer.Get(); }
  TDrawTransform ImageParams;
  TFontParams TextParams;
  bool TextParamsSet = false;
  TSurfacePaintProc OnPaint;

  void Cleanup() override;

private:
  // The drawing area of an image with the given bounds, in window pixels.
  bool ImageArea(const TRect& imageBounds, const TRect& given, TRect& area) const;

  TRef<TDevDrawer> fDrawer;
};

class TDrawForm : public TKxForm {
public:
  // The form (the default controller unless a factory is given), then a
  // surface of the kind through DrawSurfaceFactory.
  explicit TDrawForm(uint8_t surfaceKind, TFormControllerFactory controllerFactory = {});

  // ---- virtual operations added, in this order ----
  // After a change of position.
  virtual void FormMoved() {}
  // Sizes the surface to the client area; with redraw, renders it whole.
  virtual void ResizeSurface(bool redraw);
  // Paints the window's content on the surface.
  virtual void PaintTree(TDevDrawSurface* surface) = 0;

  // Renders the whole window.
  void Paint() override;
  // Presents the last frame again; renders the window whole when the drawer
  // kept none.
  void ShowExposed() override;
  // Visibility, size and window state resize the surface, a position
  // change calls FormMoved; then the form event.
  void FormChanged(uint8_t kind) override;
  // Hides at once and asks to be freed.
  void CloseQuery(uint8_t& action) override;
  // Frees the surface, leaves the form list and, as the last form, ends
  // the application.
  void Cleanup() override;

  // Takes the surface (nil allowed), giving the previous one's paint
  // callback up, and paints through PaintTree.
  void AttachSurface(TRef<TDevDrawSurface> surface);
  // Replaces the surface unless its drawer already is of that kind.
  void RecreateSurface(uint8_t surfaceKind);
  // Forwarded to the drawer; false without one.
  bool SurfaceQuery(int32_t what, void* data);
  TDevDrawSurface* Surface() const noexcept { return fSurface.Get(); }

private:
  void PaintThrough(TDevDrawSurface* surface) { PaintTree(surface); }

  TRef<TDevDrawSurface> fSurface;
};

}  // namespace tamrel
