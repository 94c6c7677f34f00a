// Small controls that show colours: a swatch (one colour, alpha included,
// over a transparency checkerboard), the registry that switches a group of
// swatches to colour-managed display at once, and the row of recent colours.
// Stored colours stay sRGB; only what is shown is converted.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/containers/kxLists.h"
#include "imaging/pixels/kxColorTypes.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameControls.h"

namespace tamrel {

class TFrameBorder;
class TFrameColorPanel;

// The swatches of a group (plain links: a swatch leaves when it goes) and
// the group's colour-managed flag.
class TFrameColorPanelReg : public TList {
public:
  // Clears the registry link of every listed swatch.
  void Cleanup() override;
  // Each swatch sets its own colour again, so a new flag takes effect.
  void RefreshAll();
  bool ColorManaged() const noexcept { return fColorManaged != 0; }
  void SetColorManaged(bool value) noexcept { fColorManaged = value ? 1 : 0; }

private:
  uint8_t fColorManaged = 0;
};

class TFrameColorPanel : public TFrameControl {
public:
  // Registers itself (registry may be nil); clickable.
  TFrameColorPanel(TDrawFrame* frame, TFrameColorPanelReg* registry);
  // Leaves the registry.
  void Cleanup() override;
  // A click on the colour panel fires the swatch's event 13.
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  // Redraws the checkerboard at the new size.
  void Resized() override;

  // Shown converted to the output profile when the registry says so.
  void SetColor(TColor color);
  TColor GetColor() const noexcept { return fColor; }
  // A passive swatch lets clicks through.
  void SetPassive(bool value);
  bool IsPassive() const noexcept;

  TFrameColorPanelReg* Registry() const noexcept { return fRegistry; }
  TFrameImage* Checker() const noexcept { return fChecker; }
  TFramePanel* ColorPanel() const noexcept { return fPanel; }
  // The checker cell size for the swatch's size: 4 below 24 pixels, else 8.
  static int32_t CheckerCell(int32_t width, int32_t height) noexcept;

private:
  friend class TFrameColorPanelReg;
  TFrameColorPanelReg* fRegistry;
  TFrameImage* fChecker = nullptr;
  TFramePanel* fPanel = nullptr;
  TColor fColor = 0;
};

// The row of recently used colours, newest at the left.
class TFrameColorList : public TFrameControl {
public:
  explicit TFrameColorList(TDrawFrame* frame);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Resized() override;

  // Inserted at the left and selected; swatches beyond the capacity go.
  void AddColor(TColor color);
  void Clear();
  void SetCapacity(int32_t count);
  // 0 when the selected index holds no swatch.
  TColor GetSelectedColor() const;
  void SetColorManaged(bool value);
  bool IsColorManaged() const noexcept { return fRegistry->ColorManaged(); }

  int32_t Capacity() const noexcept { return fCapacity; }
  int32_t SelectedIndex() const noexcept { return fSelected; }
  int32_t SwatchCount() const noexcept { return static_cast<int32_t>(fSwatches.size()); }
  TFrameColorPanel* Swatch(int32_t index) const noexcept;

private:
  void LayoutRow();

  std::vector<TFrameColorPanel*> fSwatches;  // children of the inner panel
  TFramePanel* fInner = nullptr;
  TFrameBorder* fBorder = nullptr;
  int32_t fCapacity = 0;
  int32_t fSelected = 0;
  TRef<TFrameColorPanelReg> fRegistry;
};

// Releases a child through its parent's list; nil is skipped.
void ReleaseColorChild(TFrameControl* child);

}  // namespace tamrel
