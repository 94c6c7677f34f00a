/*
 * Shows colour swatches over a checkerboard and keeps a row of recent colours. Each swatch joins a
 * shared registry, which clears the swatches' back pointers on cleanup and reapplies every
 * swatch's colour when colour management is toggled. TFrameColorList owns one registry and adds
 * swatches to its inner panel newest first. It drops the oldest swatches beyond its capacity and
 * lays the rest out in one row. A click on a swatch's panel is fired again as the swatch's click,
 * which the list turns into a selected index and a change event.
 */
#include "controls/color/kxFrameColorPanel.h"

#include <cmath>

#include "controls/bevels/kxFrameBevel.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/color/kxColorProfile.h"
#include "imaging/images/SysImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {

namespace {

// The checker's second colour: the style's default background made opaque, or a fixed opaque
// fallback without styles.
TColor CheckerFill(TFrameControl* control) {
  TControlStyles* styles = control->GetStyles();
  if (styles && styles->DefaultState) return styles->DefaultState->Background() | 0xFF000000u;
  return 0xFFCCCCCCu;
}

template <class T, class... Args>
T* AddPanelChild(TFrameControl* host, Args... args) {
  auto* child = new T(host->NewChildFrame(), args...);
  TRefObject::DropReference(child);
  return child;
}

}  // namespace

void ReleaseColorChild(TFrameControl* child) {
  TFrameControl* parent = child ? child->Parent() : nullptr;
  // Removes the child from its parent and drops the reference the removal returns; a null or
  // parentless child is left alone.
  if (parent) parent->RemoveChildAt(child->IndexInParent()).Reset();
}

// --- Registry ---

void TFrameColorPanelReg::Cleanup() {
  // Back pointers are cleared before the list is emptied, so a swatch cleaned up later does not
  // call into the registry.
  for (int32_t i = 0; i < Count(); ++i)
    if (auto* swatch = static_cast<TFrameColorPanel*>(ItemAt(i))) swatch->fRegistry = nullptr;
  RemoveAll();
  TList::Cleanup();
}

void TFrameColorPanelReg::RefreshAll() {
  // Reapplying each swatch's own colour makes SetColor pick up the current colour-managed flag.
  for (int32_t i = 0; i < Count(); ++i)
    if (auto* swatch = static_cast<TFrameColorPanel*>(ItemAt(i))) swatch->SetColor(swatch->GetColor());
}

// --- Swatch ---

TFrameColorPanel::TFrameColorPanel(TDrawFrame* frame, TFrameColorPanelReg* registry)
    : TFrameControl(frame), fRegistry(registry) {
  if (fRegistry) fRegistry->Append(this);
  fChecker = AddPanelChild<TFrameImage>(this);
  fPanel = AddPanelChild<TFramePanel>(this);
  // Makes the panel take clicks; SetPassive(true) takes it out of hit testing.
  SetPassive(false);
  TEventsWithTags* events = GetEvents(fPanel);
  events->Subscribe(kCtlClick, this);
  events->Subscribe(kCtlMouseEvent, this);
}

void TFrameColorPanel::Cleanup() {
  // Leaving the registry first keeps RefreshAll from reaching a swatch that is being torn down.
  if (fRegistry) fRegistry->RemovePointer(this);
  fRegistry = nullptr;
  fChecker = nullptr;
  fPanel = nullptr;
  TFrameControl::Cleanup();
}

void TFrameColorPanel::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameControl::HandleEvent(sender, eventId, data);
  // Only the panel's clicks are fired again, as the swatch's own click with the same data; mouse
  // events are received but not passed on.
  if (sender == fPanel && eventId == kCtlClick) NotifyEvent(kCtlClick, data);
}

int32_t TFrameColorPanel::CheckerCell(int32_t width, int32_t height) noexcept {
  // Cells are 4 pixels when either side is under 24, otherwise 8.
  return width < 24 || height < 24 ? 4 : 8;
}

void TFrameColorPanel::Resized() {
  TFrameControl::Resized();
  const int32_t w = Width(), h = Height();
  if (fChecker && w > 0 && h > 0) {
    const int32_t n = CheckerCell(w, h);
    const TColor fill = CheckerFill(this);
    auto* bitmap = new TDirectBitmap(w, h, FormatA8R8G8B8);
    const TFColorA white{255, 255, 255, 255};
    const TFColorA other{ColorBlue(fill), ColorGreen(fill), ColorRed(fill), 255};
    for (int32_t y = 0; y < h; ++y) {
      TFColorA* row = bitmap->Row32(y);
      // A pixel is white when its row and column cell indices have the same parity: with n = 8,
      // (3, 3) is white and (9, 3) is the other colour.
      for (int32_t x = 0; x < w; ++x) row[x] = ((y / n) % 2) == ((x / n) % 2) ? white : other;
    }
    TRef<TImage> checker = ImageFromBitmap(bitmap, true, u"checker");
    fChecker->SetImage(checker.Detach(), true, kImageSizeToImage);
  }
  // The colour panel covers the whole swatch, above the checker.
  if (fPanel) fPanel->SetSize(w, h);
}

void TFrameColorPanel::SetColor(TColor color) {
  // fColor keeps the unconverted colour, so GetColor and RefreshAll always start from it.
  fColor = color;
  if (!fPanel) return;
  TColor shown = color;
  // Only RGB goes through the profile conversion; the original top byte is put back.
  if (fRegistry && fRegistry->ColorManaged())
    shown = (ConvertColorToProfile(nullptr, color) & 0x00FFFFFFu) | (color & 0xFF000000u);
  fPanel->SetColor(shown);
}

void TFrameColorPanel::SetPassive(bool value) {
  if (fPanel) fPanel->HitMode = value ? kPanelHitNever : kPanelHitClick;
}

bool TFrameColorPanel::IsPassive() const noexcept { return fPanel && fPanel->HitMode == kPanelHitNever; }

// --- Recent colours ---

TFrameColorList::TFrameColorList(TDrawFrame* frame)
    : TFrameControl(frame), fRegistry(TRef<TFrameColorPanelReg>::Adopt(new TFrameColorPanelReg())) {
  fBorder = AddPanelChild<TFrameBorder>(this);
  fBorder->SetStyle(kBorderStyleOneColor);
  fBorder->SetEdges(kBorderEdgesAll);
  fInner = AddPanelChild<TFramePanel>(this);
  // The inner panel ignores hits, so clicks reach the swatch panels inside it.
  fInner->HitMode = kPanelHitNever;
}

void TFrameColorList::Cleanup() {
  // Clearing the vector releases nothing itself; it holds borrowed pointers.
  fSwatches.clear();
  fInner = nullptr;
  fBorder = nullptr;
  TFrameControl::Cleanup();
  // The registry is freed only after the base cleanup has run.
  if (TRef<TFrameColorPanelReg> registry = std::move(fRegistry)) TRefObject::Free(registry.Detach());
}

TFrameColorPanel* TFrameColorList::Swatch(int32_t index) const noexcept {
  return index >= 0 && index < SwatchCount() ? fSwatches[static_cast<std::size_t>(index)] : nullptr;
}

void TFrameColorList::AddColor(TColor color) {
  // Each new swatch shares the list's registry and goes to the front, at index 0.
  auto* swatch = AddPanelChild<TFrameColorPanel>(fInner, fRegistry.Get());
  swatch->SetColor(color);
  GetEvents(swatch)->Subscribe(kCtlClick, this);
  fSwatches.insert(fSwatches.begin(), swatch);
  // The oldest swatches at the back are released while the count exceeds capacity. A negative
  // capacity counts as 0, which releases even the new swatch.
  while (SwatchCount() > std::max(fCapacity, 0)) {
    TFrameColorPanel* going = fSwatches.back();
    fSwatches.pop_back();
    ReleaseColorChild(going);
  }
  LayoutRow();
  // The newest colour becomes the selection.
  fSelected = 0;
}

void TFrameColorList::Clear() {
  // The list is moved out before release, so the loop works on a snapshot. fSelected is left as it
  // is, and GetSelectedColor gives 0 while it is out of range.
  std::vector<TFrameColorPanel*> going = std::move(fSwatches);
  fSwatches.clear();
  for (TFrameColorPanel* swatch : going) ReleaseColorChild(swatch);
}

void TFrameColorList::SetCapacity(int32_t count) {
  if (count == fCapacity) return;
  fCapacity = count;
  // A new capacity only relays out the row; swatches beyond it stay until the next AddColor.
  LayoutRow();
}

TColor TFrameColorList::GetSelectedColor() const {
  const TFrameColorPanel* swatch = Swatch(fSelected);
  return swatch ? swatch->GetColor() : 0;
}

void TFrameColorList::SetColorManaged(bool value) {
  if (value == IsColorManaged()) return;
  // The flag lives on the registry, and RefreshAll then reconverts every swatch.
  fRegistry->SetColorManaged(value);
  fRegistry->RefreshAll();
}

void TFrameColorList::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameControl::HandleEvent(sender, eventId, data);
  if (eventId != kCtlClick) return;
  // The sender is matched by pointer to find its index.
  for (int32_t i = 0; i < SwatchCount(); ++i)
    if (fSwatches[static_cast<std::size_t>(i)] == sender) {
      fSelected = i;
      Changed(nullptr);
      return;
    }
}

void TFrameColorList::Resized() {
  TFrameControl::Resized();
  LayoutRow();
}

void TFrameColorList::LayoutRow() {
  // Nothing is laid out while the capacity is zero or less.
  if (fCapacity <= 0) return;
  const auto g = static_cast<int32_t>(std::trunc(2 * (GetStyles() ? GetStyles()->ScaleX : 1.0)));
  const int32_t W = Width(), H = Height();
  fBorder->SetBoundsRect(MakeRect(0, 0, W, H));
  fInner->SetBoundsRect(MakeRect(g, g, W - g, H - g));
  const int32_t n = fCapacity;
  // Each slot is the width left after n + 1 gaps, split n ways: W = 200, g = 2 and n = 8 give w =
  // 22.75.
  const double w = static_cast<double>(W - g * (n + 1)) / n;
  auto at = [w](int32_t i) { return static_cast<int32_t>(std::nearbyint(i * w)); };
  // Swatches lie in the inner panel, which starts g pixels in.
  for (int32_t i = 0; i < SwatchCount(); ++i) {
    // Rounding the running edges at(i) and at(i + 1) keeps the row's total width exact. For i = 1
    // and w = 22.75, the swatch starts at 23 + 4 - 2 = 25 and is 46 - 23 = 23 wide.
    const int32_t x = at(i) + g * (i + 1) - g;
    fSwatches[static_cast<std::size_t>(i)]->SetBoundsRect(MakeRect(x, 0, x + at(i + 1) - at(i), H - 2 * g));
  }
}

}  // namespace tamrel
