// The base of the style objects of the standard controls. A style object
// reads one section of the window's style sheet once, turns its keys into
// pixel metrics at one scale and keeps the icons the controls draw; it
// lives in the section's attached list, so every control of its family in
// every window of that scale shares it. Controls hold plain links to their
// style and never read the sheet themselves.
//
// TStyledThumb is the draggable box that the styled scroll bar moves and
// the radio button uses as its round box: it shows a style's "def", "hot",
// "down", "press" and "disabled" states, is hit only inside the style's
// "hittest" shape and lets its owner limit a drag through DragHook.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/Hooks.h"
#include "core/containers/kxLists.h"
#include "imaging/images/kxImage.h"
#include "ui/styles/kxControlStyles.h"
#include "ui/controls/kxFrameControls.h"
#include "ui/styles/kxControlStylesUtils.h"

namespace tamrel {

class TCustomStyle : public TRefObject {
public:
  // Made by FindOrMakeStyle (or MakeStyle), which attaches it and then
  // lets it read its metrics.
  TCustomStyle(TStyleItem* item, float scale) noexcept : fItem(item), fStore(item->Store()), fScale(scale) {}

  // Reads the section's keys once, at the end of construction.
  virtual void ReadMetrics() {}

  // The section's state of that name at the style's scale; a state the
  // section lacks resolves through the sheet's own rules.
  TStyleState* GetState(const UString& name);
  // The state's box picture of the size, with a reference for the caller;
  // nil without a state.
  TRef<TStageView> GetBoxImage(const UString& name, int32_t width, int32_t height);
  // Puts the state's picture of the size into view: false when view held
  // it already; a missing state clears view.
  bool ReplaceBoxImage(TRef<TStageView>& view, const UString& name, int32_t width, int32_t height);

  TStyleItem* Item() const noexcept { return fItem; }
  TStylesStore* Store() const noexcept { return fStore; }
  float Scale() const noexcept { return fScale; }

private:
  TStyleItem* fItem;  // the section owns the style
  TStylesStore* fStore;
  float fScale;
};

// n x scale rounded, ties to even.
int32_t ScaledMetric(double value, float scale) noexcept;
// Field index (from 0) of a comma-separated key of the section as a
// decimal number; the default when the key or field is missing, empty or
// malformed.
double ReadSectionNumber(TStyleItem* item, const UString& key, int32_t index, double defaultValue);

// The first T in the section's attached list made for exactly that scale,
// else nil.
template <class T>
T* FindCustomStyle(TStyleItem* item, float scale) {
  TList* attached = item ? item->GetAttachedList() : nullptr;
  if (!attached) return nullptr;
  for (int32_t i = 0; i < attached->Count(); ++i) {
    auto* style = dynamic_cast<T*>(static_cast<TRefObject*>(attached->ItemAt(i)));
    if (style && style->Scale() == scale) return style;
  }
  return nullptr;
}

// A new T for the section and scale; with attach the section's list holds
// it (and the answer is borrowed), else the caller owns the reference.
template <class T>
T* MakeStyle(TStyleItem* item, bool attach, float scale) {
  auto* style = new T(item, scale);
  if (attach) item->GetAttachedList()->Append(static_cast<TRefObject*>(style));
  style->ReadMetrics();
  return style;
}

// The window styles of the control and their horizontal scale; false
// without styles or section.
bool StyleSectionOf(TFrameControl* control, const UString& sectionName, TStyleItem*& item, float& scale);

// The shared T of the control's window for the section, made on first use.
template <class T>
T* FindOrMakeStyle(TFrameControl* control, const UString& sectionName) {
  TStyleItem* item = nullptr;
  float scale = 1;
  if (!StyleSectionOf(control, sectionName, item, scale)) return nullptr;
  if (T* style = FindCustomStyle<T>(item, scale)) return style;
  return MakeStyle<T>(item, true, scale);
}

// --- The thumb. ---

// MouseFlags of a thumb.
inline constexpr uint32_t kThumbMouseOver = 1;
inline constexpr uint32_t kThumbPressed = 2;

// ClickMode of a thumb: never, on a release over it, on the press.
inline constexpr int32_t kThumbClickNever = 0;
inline constexpr int32_t kThumbClickOnRelease = 1;
inline constexpr int32_t kThumbClickOnPress = 2;

// (in-out x, in-out y): the proposed position of a dragged thumb in its
// parent's coordinates; the hook may change it.
using TThumbDragHook = TMethod<void(int32_t& x, int32_t& y)>;

class TStyledThumb : public TFrameControl {
public:
  // The style lives in its section; the thumb keeps a plain link.
  TStyledThumb(TDrawFrame* frame, TCustomStyle* style);
  void Cleanup() override;
  void GetPaintRect(TRect& rect) override;
  void Paint(TDrawSurface* surface) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void MouseLeave() override;
  void EnabledChanged() override;
  void Resized() override;
  bool ContainsPoint(int32_t x, int32_t y) override;

  // Nil removes it; the thumb holds its own reference.
  void SetOverlay(TImage* overlay);
  TImage* Overlay() const noexcept { return fOverlay.Get(); }
  TStyleState* CurrentState() const noexcept { return fCurrentState; }
  TStageView* HitRegion() const noexcept { return fHitRegion.Get(); }
  uint32_t MouseFlags() const noexcept { return fMouseFlags; }

  // Set by the owner.
  int32_t Cursor = 0;
  TThumbDragHook DragHook;
  int32_t ClickMode = kThumbClickNever;

private:
  void UpdateState();
  bool HitsRegion(int32_t x, int32_t y) const { return fHitRegion && fHitRegion->HitTest(x, y); }

  TCustomStyle* fStyle;                  // owned by its section
  TStyleState* fCurrentState = nullptr;  // owned by the store
  TRef<TStageView> fBoxImage;
  TRef<TStageView> fHitRegion;
  uint8_t fImageDirty = 1;
  uint32_t fMouseFlags = 0;
  TPoint fGrabOffset{0, 0};
  TRef<TImage> fOverlay;
};

}  // namespace tamrel
