// What the overlay suites share: a navigation bar installed through
// NavBarFactory that draws two small bitmaps and records what it is told, a
// hand-moved millisecond tick, project documents and design files held by
// an in-memory accessor.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/overlay/CustomNavBar.h"
#include "engine/overlay/MouseMoveDetection.h"
#include "formats/objtext/kxIni.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/slides/SlidesTestAccessor.h"

namespace tamrel {

struct TFakeTick {
  uint32_t Now = 100000;
  static uint32_t Read(TFakeTick* tick) { return tick->Now; }
  TTickSource Source() { return TTickSource::Of<&TFakeTick::Read>(this); }
};

// Buttons are 10 bitmap pixels wide from the left, in the chosen order;
// the bar bitmap is 10 pixels wider than its buttons, so its right end is
// empty. The design lists its names in [Buttons] "names", separated by
// commas. A press and a release on one button report it.
class TTestNavBar : public TCustomNavBar {
 public:
  static constexpr int32_t kButtonWidth = 10;
  static constexpr int32_t kBarHeight = 10;

  struct TEvent {
    int32_t Button, X, Y;
    uint8_t State;
  };

  void LoadDesign(TIniFile* design, const UString& folder) override {
    DesignFolder = folder;
    const UString names = IniReadSectionString(design, u"Buttons", u"names", UString());
    std::size_t start = 0;
    while (start < names.size()) {
      const std::size_t comma = std::min(names.find(u',', start), names.size());
      Names.push_back(names.substr(start, comma - start));
      start = comma + 1;
    }
  }
  void MouseEvent(int32_t button, uint8_t, int32_t x, int32_t y, uint8_t state) override {
    Events.push_back({button, x, y, state});
    const int32_t index = x / kButtonWidth;
    const bool onButton = x >= 0 && index < static_cast<int32_t>(ButtonIndices.size());
    if (state == kNavMouseDown) PressedButton = onButton ? index : -1;
    if (state == kNavMouseUp) {
      if (onButton && index == PressedButton && OnButton) OnButton(index);
      PressedButton = -1;
    }
  }
  void SetTime(double ms) override {
    Times.push_back(ms);
    Redraw();
  }
  void ShowVolume(double volume) override { Volume = volume; }
  void SetLayoutWidth(int32_t width) override { LayoutWidth = width; }
  void SetHeight(int32_t height) override { Height = height; }
  void SetScale(double scale) override { Scale = scale; }

  // Draws both bitmaps and hands them to the panel.
  void Redraw() {
    const auto width = static_cast<int32_t>(ButtonIndices.size() + 1) * kButtonWidth;
    BarBitmap = NewSysBitmap(width, kBarHeight, FormatA8R8G8B8);
    BarBitmap->FillRect({0, 0, width, kBarHeight}, BarColour);
    if (OnPlaceBar) OnPlaceBar(BarBitmap.Get());
    if (OnPlaceClose) {
      CloseBitmap = NewSysBitmap(8, 8, FormatA8R8G8B8);
      CloseBitmap->FillRect({0, 0, 8, 8}, 0xFFFF0000u);
      OnPlaceClose({0, 0}, {8, 8});
    }
  }

  UString Kind;
  UString DesignFolder;
  std::vector<TEvent> Events;
  std::vector<double> Times;
  int32_t PressedButton = -1;
  double Volume = -1;
  int32_t LayoutWidth = -1, Height = -1;
  double Scale = -1;
  uint32_t BarColour = 0xFFFF00FFu;
};

// Installs a factory of test bars for one test; the last bar made is kept.
class TTestBarFactory {
 public:
  TTestBarFactory() { NavBarFactory = TNavBarFactory::Of<&TTestBarFactory::Make>(this); }
  ~TTestBarFactory() { NavBarFactory = {}; }
  TTestBarFactory(const TTestBarFactory&) = delete;
  TTestBarFactory& operator=(const TTestBarFactory&) = delete;

  TRef<TTestNavBar> Last;

 private:
  static TRef<TCustomNavBar> Make(TTestBarFactory* factory, const UString& kind) {
    factory->Last = MakeRef<TTestNavBar>();
    factory->Last->Kind = kind;
    return factory->Last;
  }
};

inline std::vector<uint8_t> TextBytes(const std::string& text) { return {text.begin(), text.end()}; }

// A design document naming the buttons; video style when asked.
inline std::vector<uint8_t> DesignBytes(const std::string& names, bool videoStyle = false) {
  return TextBytes("[Common]\nVideoStyle=" + std::string(videoStyle ? "1" : "0") + "\n[Buttons]\nnames=" + names +
                   "\n");
}

// A project whose [Main] holds the values given.
inline TRef<TIniFile> ProjectWith(std::initializer_list<std::pair<const char16_t*, UString>> values) {
  auto project = MakeRef<TIniFile>();
  for (const auto& [key, value] : values) IniWriteSectionString(project.Get(), u"Main", key, value);
  return project;
}

// A picture of the size in one colour (left half and right half may differ).
inline TRef<TImage> TwoColourImage(int32_t width, int32_t height, uint32_t left, uint32_t right) {
  TRef<TSysBitmap> bitmap = NewSysBitmap(width, height, FormatA8R8G8B8);
  bitmap->FillRect({0, 0, width / 2, height}, left);
  bitmap->FillRect({width / 2, 0, width, height}, right);
  return ImageFromBitmap(bitmap.Detach(), true, u"picture");
}

}  // namespace tamrel
