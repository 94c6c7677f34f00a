// Where the screen services learn about the displays: SDL in the program,
// a fake list in tests. Positions are in points in one global space whose
// origin is the top-left corner of the main display, y growing downwards.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "imaging/pixels/kxColorTypes.h"

struct SDL_Rect;

namespace tamrel {

struct TDisplayArea {
  double X = 0;
  double Y = 0;
  double Width = 0;
  double Height = 0;
};

struct TBackingScales {
  double X = 0;
  double Y = 0;
};

class TDisplaySource : public TRefObject {
public:
  // The active displays' ids in the system's order.
  virtual std::vector<uint32_t> ActiveDisplays() = 0;
  // The system's main display now.
  virtual uint32_t MainDisplayId() = 0;
  // False for an id the system does not know.
  virtual bool DisplayArea(uint32_t id, TDisplayArea& area) = 0;
  // The part of the display that windows may use, without the panels and
  // docks the desktop reserves; false when the system tells none.
  virtual bool UsableArea(uint32_t id, TDisplayArea& area) = 0;
  // Hz of the display's current mode; 0 when the system reports none.
  virtual double RefreshRate(uint32_t id) = 0;
  // The red, green and blue bits of the display's current pixel encoding.
  virtual int32_t ColourBits(uint32_t id) = 0;
  // The backing scales of the first native view; 0 when there is none.
  virtual TBackingScales ViewScales() = 0;
  // The pointer position of the last window event, in the global space;
  // false before any.
  virtual bool PointerPosition(TPoint& position) = 0;
  // The colour of the screen pixel at a point of the global space; false
  // when the screen cannot be read.
  virtual bool ReadScreenPixel(double x, double y, TColor& colour) = 0;
  // Lets the display sleep while the user is idle, or not.
  virtual void PreventSleep(bool on) = 0;
};

// The displays of SDL's video subsystem (started on first use). Display ids
// are SDL's display indexes; 0 is the main display. The pixel under a point
// is read from the X server when SDL runs on X11.
class TSDLDisplaySource : public TDisplaySource {
public:
  std::vector<uint32_t> ActiveDisplays() override;
  uint32_t MainDisplayId() override { return 0; }
  bool DisplayArea(uint32_t id, TDisplayArea& area) override;
  // SDL's usable bounds: on X11 the desktop's work area (_NET_WORKAREA)
  // within the display.
  bool UsableArea(uint32_t id, TDisplayArea& area) override;
  double RefreshRate(uint32_t id) override;
  int32_t ColourBits(uint32_t id) override;
  TBackingScales ViewScales() override;
  bool PointerPosition(TPoint& position) override;
  bool ReadScreenPixel(double x, double y, TColor& colour) override;
  void PreventSleep(bool on) override;

private:
  // SDL's position of the main display's top-left corner.
  TPoint Origin();
  // An SDL rectangle in the space whose origin is the main display's top
  // left.
  TDisplayArea AreaOf(const SDL_Rect& rect);
};

}  // namespace tamrel
