// Drawing shared by the themed controls: bevels and frames painted from
// one-pixel rectangles in the relief colours of the control styles, small
// solid arrows, and anti-aliased arrow images cached in eight slots.
// Rectangles are (left, top, right, bottom) with right and bottom exclusive.
// Main thread only.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "imaging/pixels/kxColorTypes.h"

namespace tamrel {

class TControlStyles;
class TDirectBitmap;
class TFrameControl;
class TImage;

// The base of the tab-control themes.
class TFrameControlTheme : public TRefObject {
public:
  // The styles are held; the owner is the control the theme draws for.
  virtual void SetStyles(TControlStyles* styles, TFrameControl* owner);

  TControlStyles* Styles() const noexcept { return fStyles.Get(); }
  TFrameControl* Owner() const noexcept { return fOwner; }

  void Cleanup() override;

private:
  TRef<TControlStyles> fStyles;
  TFrameControl* fOwner = nullptr;  // not owned
};

// The top row and left column in light, then the bottom row and right
// column in dark, so the bottom-left and top-right corners end up dark.
void DrawEdge(TDirectBitmap* bitmap, TPoint topLeft, TPoint bottomRight, TColor light, TColor dark);
void DrawFrame3D(TDirectBitmap* bitmap, TPoint topLeft, TPoint bottomRight, TColor color);
// Count nested edges, each one pixel further in; nothing for count <= 0.
void DrawEdges(TDirectBitmap* bitmap, TPoint topLeft, TPoint bottomRight, TColor light, TColor dark, int32_t count);
// DrawEdges, then the inside (inset by count) filled.
void DrawEdgesAndFill(TDirectBitmap* bitmap, TPoint topLeft, TPoint bottomRight, TColor light, TColor dark,
                      TColor fill, int32_t count);
void DrawRaisedFrame(TControlStyles* styles, TDirectBitmap* bitmap, TPoint topLeft, TPoint bottomRight, TColor fill);
void DrawButtonFrame(TControlStyles* styles, TDirectBitmap* bitmap, TPoint topLeft, TPoint bottomRight, bool pressed);
void DrawSunkenFrame(TControlStyles* styles, TDirectBitmap* bitmap, TPoint topLeft, TPoint bottomRight, TColor fill);
// A two-pixel bevel around the whole bitmap, the rest filled.
void DrawBevelBox(TDirectBitmap* bitmap, TColor outerLight, TColor innerLight, TColor outerDark, TColor innerDark,
                  TColor fill);
// A solid triangle size pixels across and size div 2 steps deep, drawn in the
// box whose top-left corner is (x, y): columns pointing left or right (box
// size div 2 wide, size high), rows pointing up or down (size wide, size div 2
// high). The base lies on the box side opposite the tip.
void DrawSmallArrowH(TDirectBitmap* bitmap, int32_t x, int32_t y, int32_t size, TColor color, bool pointRight);
void DrawSmallArrowV(TDirectBitmap* bitmap, int32_t x, int32_t y, int32_t size, TColor color, bool pointDown);

inline constexpr int32_t kArrowSlots = 8;
// An anti-aliased triangle on a transparent width x height image pointing
// up, down, left or right for slot mod 4 (0..3). Each slot caches its last
// image and answers it again for the same size and colour. Borrowed: the
// cache holds it until the slot is redrawn or the UI core shuts down. Nil
// for a slot outside 0..7 or a size below 1.
TImage* GetArrowImage(int32_t width, int32_t height, TColor color, int32_t slot);

// Releases the cached arrows and their raster helper; the UI core's shut-down.
void FinalizeThemedControlsTheme();

}  // namespace tamrel
