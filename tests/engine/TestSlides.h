// Slides for the engine suites: a TZylSlide that fills its area with one
// colour through the drawer's screen and records the times it was set to,
// and a show clock the test sets.
#pragma once

#include <vector>

#include "gpu/proxy/ShowServices.h"
#include "gpu/screen/Screen3D.h"
#include "slides/objects/kxZylObjects4.h"

namespace tamrel {

class TColourSlide : public TZylSlide {
 public:
  TColourSlide(uint32_t colour, TFloatSize size) : TZylSlide(nullptr, 0, nullptr), Colour(colour) {
    SetSourceSize(size);
    Filter = MakeRef<TZylFilter>();
    // One colour never changes: a new slide object starts marked changed.
    Changed = false;
  }

  void SetTime(bool recursive, double time) override {
    Times.push_back(time);
    Recursive.push_back(recursive);
  }
  void Draw(TCustom3DDrawer* drawer) override {
    T3DScreen* screen = drawer ? drawer->Screen() : nullptr;
    if (!screen) return;
    const float w = Size.Width, h = Size.Height;
    screen->DrawFilledQuad({Colour, Colour, Colour, Colour},
                           {T3DPoint{0, 0, 0}, {w, 0, 0}, {0, h, 0}, {w, h, 0}});
  }

  uint32_t Colour;
  std::vector<double> Times;
  std::vector<bool> Recursive;
};

class TTestClock : public TRefObject, public ITiming {
 public:
  TRefObject* TimingObject() override { return this; }
  double GetTime() override { return Time; }
  double Time = 0;
};

}  // namespace tamrel
