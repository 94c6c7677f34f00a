// A window for the controls benchmarks that has no screen: nothing is
// painted and text makes no elements, so only the controls' own work is
// timed.
#pragma once

#include <cstdint>

#include "bench/controls/ControlsBenchStart.h"
#include "text/elements/kxTextElement.h"
#include "ui/controls/kxFrameControls.h"
#include "ui/frames/kxDrawFrames.h"

namespace tamrel {

class TScreenlessDevice : public TFrameDevice {
public:
  TScreenlessDevice() : TFrameDevice(96, 96) {}
  void SetTickTimer(bool) override {}
  TPoint GetScreenOrigin(TDrawFrame*) override { return kZeroPoint; }
  void InvalidateRect(const TRect&) override {}
  TRef<TTextElement> CreateTextElement(const UString&, int32_t, int32_t, const TFontParams&, uint32_t) override {
    return nullptr;
  }
  void GetFontMetrics(kxTextElement::TFontSize&, const TFontParams&) override {}
};

// A 1000 x 800 root group on a screenless device, with the controls
// libraries started; its controls and their pending handlers go with it.
struct TScreenlessWindow {
  TScreenlessWindow() {
    StartControlsLibraries();
    Root = TRef<TGroupControl>::Adopt(new TGroupControl(NewRootFrame(Device.Get()).Detach()));
    Root->SetSize(1000, 800);
  }
  ~TScreenlessWindow() {
    Root.Reset();
    ReleasePendingHandlers();
  }
  TScreenlessWindow(const TScreenlessWindow&) = delete;
  TScreenlessWindow& operator=(const TScreenlessWindow&) = delete;

  TRef<TScreenlessDevice> Device = MakeRef<TScreenlessDevice>();
  TRef<TGroupControl> Root;
};

}  // namespace tamrel
