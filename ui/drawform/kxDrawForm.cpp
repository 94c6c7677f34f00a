/*
 * Gives a form a device drawer to paint on, and wraps that drawer so drawing can be offset and
 * clipped. TDrawForm gets its TDevDrawSurface from the installed factory and binds the surface's
 * OnPaint to its own PaintTree. Paint, ShowExposed and resizing all lead to
 * TDevDrawSurface::Render, which runs one drawer frame: BeginPaint, invalidate, OnPaint, EndPaint,
 * then Present the drawn rectangle. During a frame, each drawing call shifts the caller's
 * coordinates by Origin and clips them to ClipRect within the viewport before handing them to the
 * drawer. Render empties ClipRect once the frame ends.
 */
#include "ui/drawform/kxDrawForm.h"

#include <algorithm>
#include <utility>

#include "core/events/kxApplication.h"
#include "imaging/images/kxImage.h"
#include "text/fonts/kxImageTextElement.h"
#include "text/fonts/kxTextServices.h"

namespace tamrel {

// Empty until a device layer installs one; until then RequestDrawSurface returns false.
TDrawSurfaceFactoryProc DrawSurfaceFactory;

bool RequestDrawSurface(TDrawForm* form, uint8_t surfaceKind) {
  if (!DrawSurfaceFactory) return false;
  if (DrawSurfaceFactory(form, surfaceKind)) return true;
  // A declined kDrawerAny is retried exactly once as kDrawerGpu; a declined specific kind is not
  // retried.
  return surfaceKind == kDrawerAny && DrawSurfaceFactory(form, kDrawerGpu);
}

bool IsDarkColor(uint8_t red, uint8_t green, uint8_t blue) noexcept {
  // Example: (200, 30, 40) sums to 270, and 270 / 3 = 90, which is below 128, so the colour is
  // dark; the 32-bit sum holds the maximum of 765.
  return (int32_t{red} + int32_t{green} + int32_t{blue}) / 3 < 128;
}

bool IsDarkColor(TColor rgb) noexcept { return IsDarkColor(ColorRed(rgb), ColorGreen(rgb), ColorBlue(rgb)); }

namespace {

TRect RectOf(const TPoint& topLeft, const TPoint& bottomRight) noexcept {
  return {topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y};
}

}  // namespace

// ---- TDevDrawSurface ----

TDevDrawSurface::TDevDrawSurface(TRef<TDevDrawer> drawer) : fDrawer(std::move(drawer)) {
  // Without font services, TextParams keeps its defaults and TextParamsSet stays false.
  if (FontUtils) {
    FontUtils->GetDefaultFont(TextParams);
    TextParamsSet = true;
    uint32_t windowColor = 0xFFFFFF;
    GetDefaultFormColor(windowColor);
    // Example: a white window is light and black text is dark, so the two differ and nothing is
    // swapped; white text on a white window would be swapped.
    const TFColor& first = TextParams.Colors.Color1;
    // The first colour is the one text is drawn in: it must stand out from
    // the window background.
    if (IsDarkColor(windowColor) == IsDarkColor(first.R, first.G, first.B))
      std::swap(TextParams.Colors.Color1, TextParams.Colors.Color2);
  }
  // Paired with ReleaseDrawTransform in Cleanup.
  InitDrawTransform(ImageParams);
}

void TDevDrawSurface::Cleanup() {
  // The callback is dropped first, so the form is no longer called while the surface is torn down.
  OnPaint = {};
  ReleaseDrawTransform(ImageParams);
  fDrawer = nullptr;
  TDrawSurfaceEx::Cleanup();
}

bool TDevDrawSurface::GetVisibleRect(TRect& rect) const {
  // False with no drawer, or when ClipRect misses the viewport, which is always so between frames
  // because Render empties ClipRect.
  if (fDrawer && IntersectRect(rect, ClipRect, fDrawer->Viewport())) return true;
  rect = {0, 0, 0, 0};
  return false;
}

bool TDevDrawSurface::IsRectVisible(const TPoint& topLeft, const TPoint& bottomRight) {
  TRect visible, r = RectOf(topLeft, bottomRight), out;
  if (!GetVisibleRect(visible)) return false;
  // Caller coordinates are relative to Origin; for example, Origin (10,20) turns (0,0)-(5,5) into
  // (10,20)-(15,25) in window pixels.
  OffsetRect(r, Origin.X, Origin.Y);
  return IntersectRect(out, r, visible);
}

void TDevDrawSurface::FillRect(const TPoint& topLeft, const TPoint& bottomRight, TColor color) {
  TRect visible, r = RectOf(topLeft, bottomRight), area;
  if (!GetVisibleRect(visible)) return;
  OffsetRect(r, Origin.X, Origin.Y);
  // Only the clipped part reaches the drawer.
  if (IntersectRect(area, r, visible)) fDrawer->FillRect({area.Left, area.Top}, {area.Right, area.Bottom}, color);
}

void TDevDrawSurface::DrawTextElement(TTextElement* element, const TPoint& position, const TPoint& boundsTopLeft,
                                      const TPoint& boundsBottomRight) {
  DrawTextElementChecked(element, position, boundsTopLeft, boundsBottomRight);
}

bool TDevDrawSurface::DrawTextElementChecked(TTextElement* element, const TPoint& position,
                                             const TPoint& boundsTopLeft, const TPoint& boundsBottomRight) {
  auto* textElement = dynamic_cast<TImageTextElement*>(element);
  // Returning false lets a caller fall back for other element types, while empty text counts as
  // handled.
  if (!textElement) return false;
  if (!textElement->HasText()) return true;
  TPoint offset{0, 0};
  TImage* image = textElement->GetTextImage(offset);
  TRect area;
  // A missing image, or a frame with nothing visible, is also reported as handled.
  if (!image || !GetVisibleRect(area)) return true;
  const TPoint size = image->Params().Size;
  // The element's own offset from GetTextImage is added after Origin.
  const int32_t x = position.X + Origin.X + offset.X;
  const int32_t y = position.Y + Origin.Y + offset.Y;
  const TRect imageRect = {x, y, x + size.X, y + size.Y};
  TRect bounds = RectOf(boundsTopLeft, boundsBottomRight);
  OffsetRect(bounds, Origin.X, Origin.Y);
  // A text wider than its box is cut at the box.
  if (!RectInside(imageRect, bounds) && !IntersectRect(area, area, bounds)) return true;
  TRect drawn;
  // This only tests whether any of the image lands in the area; the drawer gets the area itself as
  // its clip.
  if (!IntersectRect(drawn, area, imageRect)) return true;
  // The matrix is reset so transforms left from an earlier image do not carry over; the image is
  // placed only through the offset.
  ResetDrawTransformMatrix(ImageParams);
  ImageParams.Offset = {static_cast<float>(x), static_cast<float>(y)};
  fDrawer->DrawTextImage(image, {area.Left, area.Top}, {area.Right, area.Bottom}, ImageParams);
  return true;
}

void TDevDrawSurface::DrawImage(TImage* image, const TPoint& clipTopLeft, const TPoint& clipBottomRight, int32_t x,
                                int32_t y) {
  // Reuses the surface's own ImageParams, so any earlier transform in it is lost; the clip corners
  // become DrawImageEx's bounds.
  ResetDrawTransformMatrix(ImageParams);
  ImageParams.Offset = {static_cast<float>(x), static_cast<float>(y)};
  DrawImageEx(image, clipTopLeft, clipBottomRight, ImageParams);
}

bool TDevDrawSurface::ImageArea(const TRect& imageBounds, const TRect& given, TRect& area) const {
  // Starts from the visible rectangle; the given bounds narrow it only when the image does not fit
  // inside them, and both are compared before the Origin shift.
  if (!GetVisibleRect(area)) return false;
  if (RectInside(imageBounds, given)) return true;
  TRect moved = given;
  OffsetRect(moved, Origin.X, Origin.Y);
  return IntersectRect(area, area, moved);
}

void TDevDrawSurface::DrawImageEx(TImage* image, const TPoint& boundsTopLeft, const TPoint& boundsBottomRight,
                                  const TDrawTransform& params) {
  if (!image || !fDrawer) return;
  const TPoint size = image->Params().Size;
  TRect imageBounds = ImageBounds(params, size.X, size.Y);
  TRect area;
  if (!ImageArea(imageBounds, RectOf(boundsTopLeft, boundsBottomRight), area)) return;
  // Shifted to window pixels only after ImageArea, which compares in caller coordinates.
  OffsetRect(imageBounds, Origin.X, Origin.Y);
  TRect meets;
  if (!IntersectRect(meets, area, imageBounds)) return;
  // The record is the caller's: moved for the drawer and put back after.
  auto& moved = const_cast<TDrawTransform&>(params);
  const float dx = static_cast<float>(Origin.X), dy = static_cast<float>(Origin.Y);
  TranslateDrawTransform(moved, dx, dy);
  // The translation is undone on both the normal and the throwing path, so the caller's record
  // comes back unchanged.
  try {
    fDrawer->DrawImage(image, {area.Left, area.Top}, {area.Right, area.Bottom}, moved);
  } catch (...) {
    TranslateDrawTransform(moved, -dx, -dy);
    throw;
  }
  TranslateDrawTransform(moved, -dx, -dy);
}

bool TDevDrawSurface::Refresh(const TRect& rect) {
  // Nothing is presented for an empty rectangle or a missing drawer.
  if (IsRectEmpty(rect) || !fDrawer) return false;
  auto params = MakeRef<TRefreshParams>(fDrawer->WindowHandle(), rect);
  return fDrawer->Present(params.Get());
}

void TDevDrawSurface::Resize(void* handle, int32_t, const TPoint& clientSize) {
  // The reserved argument is ignored; the target always starts at (0,0) and takes the client size.
  if (fDrawer) fDrawer->SetBounds(handle, {0, 0}, clientSize);
}

void TDevDrawSurface::GetFontMetrics(kxTextElement::TFontSize& size, const TFontParams& font) {
  GetFontSizeOrDefault(size, font);
}

TRef<TTextElement> TDevDrawSurface::CreateTextElement(const UString& text, int32_t start, int32_t count,
                                                      const TFontParams& font, uint32_t flags) {
  return CreateImageTextElement(text, start, count, font, static_cast<TRunDirectionOverride>(flags));
}

void TDevDrawSurface::Invalidate(const TPoint& topLeft, const TPoint& bottomRight) {
  if (!fDrawer) return;
  const TPoint size = fDrawer->Size();
  // Example: a drawer of size 800x600 with (-5,10)-(900,700) gives (0,10)-(800,600).
  const TRect r = {std::max(topLeft.X, 0), std::max(topLeft.Y, 0), std::min(bottomRight.X, size.X),
                   std::min(bottomRight.Y, size.Y)};
  if (!IsRectEmpty(r)) fDrawer->Invalidate({r.Left, r.Top}, {r.Right, r.Bottom});
}

void TDevDrawSurface::Render(const TPoint& dirtyTopLeft, const TPoint& dirtyBottomRight) {
  if (!fDrawer) return;
  // Both references keep the surface and its drawer alive if the paint callback detaches or cleans
  // up the surface mid-frame.
  TRef<TDevDrawSurface> keep = TRef<TDevDrawSurface>::Share(this);
  TRef<TDevDrawer> drawer = fDrawer;
  Origin = {0, 0};
  // For the frame, the clip opens to the whole viewport with no offset.
  ClipRect = drawer->Viewport();
  drawer->BeginPaint();
  // Used on both paths so that every BeginPaint is matched and ClipRect is emptied.
  auto endFrame = [&] {
    const TRect drawn = drawer->EndPaint();
    ClipRect = {0, 0, 0, 0};
    return drawn;
  };
  try {
    // An empty dirty rectangle adds nothing, so Render({0,0},{0,0}) paints only what was already
    // invalidated.
    if (!IsRectEmpty(RectOf(dirtyTopLeft, dirtyBottomRight))) Invalidate(dirtyTopLeft, dirtyBottomRight);
    if (OnPaint) OnPaint(this);
  } catch (...) {
    endFrame();
    throw;
  }
  // Presents what EndPaint reports as drawn; if that is empty, Refresh does nothing.
  Refresh(endFrame());
}

// ---- TDrawForm ----

TDrawForm::TDrawForm(uint8_t surfaceKind, TFormControllerFactory controllerFactory) : TKxForm(controllerFactory) {
  // The result is ignored, so the form can end up with no surface; every use of fSurface checks
  // for it.
  RequestDrawSurface(this, surfaceKind);
}

void TDrawForm::AttachSurface(TRef<TDevDrawSurface> surface) {
  // The old surface stops calling into this form.
  if (fSurface) fSurface->OnPaint = {};
  fSurface = std::move(surface);
  if (fSurface) fSurface->OnPaint = TSurfacePaintProc::Bind<&TDrawForm::PaintThrough>(this);
}

void TDrawForm::RecreateSurface(uint8_t surfaceKind) {
  if (fSurface && fSurface->Drawer() && fSurface->Drawer()->Kind() == surfaceKind) return;
  // The old surface is detached before the request, so the factory attaches a fresh one.
  AttachSurface(nullptr);
  RequestDrawSurface(this, surfaceKind);
  // The new surface is sized to the client area and rendered only while the form is visible.
  ResizeSurface(Visible());
}

bool TDrawForm::SurfaceQuery(int32_t what, void* data) {
  return fSurface && fSurface->Drawer() && fSurface->Drawer()->Query(what, data);
}

void TDrawForm::ResizeSurface(bool redraw) {
  if (!fSurface) return;
  // Passes a null handle when the form has no controller.
  fSurface->Resize(Controller() ? Controller()->Handle() : nullptr, 0, ClientSize());
  if (redraw && fSurface && fSurface->Drawer()) {
    const TRect viewport = fSurface->Drawer()->Viewport();
    fSurface->Render({viewport.Left, viewport.Top}, {viewport.Right, viewport.Bottom});
  }
}

void TDrawForm::Paint() {
  // The whole form is the dirty rectangle; Invalidate clamps it to the drawer's size.
  if (fSurface) fSurface->Render({0, 0}, {Width(), Height()});
}

void TDrawForm::ShowExposed() {
  TDevDrawer* drawer = fSurface ? fSurface->Drawer() : nullptr;
  // When presenting the last frame fails, the window is painted again in full.
  if (drawer && !fSurface->Refresh(drawer->Viewport())) Paint();
}

void TDrawForm::FormChanged(uint8_t kind) {
  switch (kind) {
    case kFormVisible:
    case kFormSize:
    case kFormWindowState:
      // Redraws only while the form is visible; the base form always receives the event
      // afterwards.
      ResizeSurface(Visible());
      break;
    case kFormPosition:
      FormMoved();
      break;
    default:
      break;
  }
  TKxForm::FormChanged(kind);
}

void TDrawForm::CloseQuery(uint8_t& action) {
  // There is no veto: the form hides and is always marked to be freed.
  Hide();
  action = kCloseFree;
}

void TDrawForm::Cleanup() {
  // Detaching first clears the surface's callback into this form before the base clean-up runs.
  AttachSurface(nullptr);
  TKxForm::Cleanup();
  // Closing the last window ends the program.
  if (FormCount() == 0) {
    // Terminates only if an application object exists.
    if (TApplication* application = Application.load()) application->Terminate();
  }
}

}  // namespace tamrel
