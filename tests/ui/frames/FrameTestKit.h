// A frame device and frame handlers for the frame-tree tests. The device
// records what it is asked (invalidated rectangles, update requests, timer
// switches); each handler paints one filled rectangle, answers hits inside
// it, and writes every notification it gets into a shared log as one line
// ("button: MouseEvent 2 b1 -5,3"), so a test compares whole sequences.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/fakeplatform/FixedWidthTextElement.h"
#include "ui/drawing/kxDrawSurface.h"
#include "ui/frames/kxDrawFrames.h"

namespace tamrel {

using TLines = std::vector<std::string>;

inline std::string RectText(const TRect& r) {
  return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
         std::to_string(r.Bottom);
}

class TTestFrameDevice : public TFrameDevice {
public:
  TTestFrameDevice() : TFrameDevice(96, 96) {}
  TTestFrameDevice(float dpiX, float dpiY) : TFrameDevice(dpiX, dpiY) {}

  void SetTickTimer(bool active) override { TimerSwitches.push_back(active); }
  TPoint GetScreenOrigin(TDrawFrame*) override { return ScreenOrigin; }
  void InvalidateRect(const TRect& rect) override {
    if (IsRectEmpty(rect)) ++UpdateRequests;
    else Invalidated.push_back(RectText(rect));
  }
  TRef<TTextElement> CreateTextElement(const UString& text, int32_t start, int32_t count, const TFontParams& font,
                                       uint32_t) override {
    // As the window's device: start is 1-based, and 0 or below counts as 1.
    const auto first = static_cast<std::size_t>(std::max(start, 1) - 1);
    const UString run =
        first < text.size() && count > 0 ? text.substr(first, static_cast<std::size_t>(count)) : UString();
    return TRef<TTextElement>::Adopt(new TFixedWidthTextElement(run, font, GlyphWidth));
  }
  void GetFontMetrics(kxTextElement::TFontSize& size, const TFontParams& font) override {
    // Ascent of the size asked, so tests see which size arrived.
    size.Ascent = static_cast<int32_t>(font.Size);
    size.Descent = 1;
    size.Height = size.Ascent + 1;
  }

  TPoint ScreenOrigin{0, 0};
  // Width of every character of the text elements it makes.
  int32_t GlyphWidth = 10;
  TLines Invalidated;
  int32_t UpdateRequests = 0;
  std::vector<bool> TimerSwitches;
};

class TTestHandler : public TFrameHandler {
public:
  TTestHandler(std::string name, TLines* log, TRect bounds) : Name(std::move(name)), Log(log), Bounds(bounds) {}

  void Note(const std::string& line) {
    if (Log) Log->push_back(Name + ": " + line);
  }
  void DisplayedChanged(bool displayed) override { Note(displayed ? "Displayed" : "Hidden"); }
  void GetPaintRect(TRect& rect) override { ExtendRect(rect, Bounds); }
  void Paint(TDrawSurface* surface) override {
    if (PaintFails) throw std::runtime_error("paint");
    surface->FillRect({Bounds.Left, Bounds.Top}, {Bounds.Right, Bounds.Bottom}, Color);
  }
  int32_t MouseHitTest(kxDrawFrameUtils::TMouseData* mouse) override {
    if (mouse->Kind == kxDrawFrameUtils::kMouseWheel && !AcceptsWheel) return 0;
    return PointInRect(Bounds, mouse->Pos) ? HitAnswer : 0;
  }
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override {
    std::string line = "MouseEvent " + std::to_string(mouse->Kind) + " b" + std::to_string(mouse->Button) + " " +
                       std::to_string(mouse->Pos.X) + "," + std::to_string(mouse->Pos.Y);
    Note(line);
    if (mouse->Kind == kxDrawFrameUtils::kMouseWheel) ClaimWheel(mouse->Wheel, this);
    if (SetsCursor) mouse->Result = Cursor;
    if (OnMouse) OnMouse(mouse);
  }
  void MouseLeave() override { Note("MouseLeave"); }
  void StyleChanged() override { Note("StyleChanged"); }
  void BeforeMove(int32_t x, int32_t y) override {
    Note("BeforeMove " + std::to_string(x) + "," + std::to_string(y));
  }
  void Moved() override { Note("Moved"); }
  void OnFrameTick() override {
    Note("Tick");
    ++Ticks;
    if (OnTick) OnTick();
    if (TickFails) throw std::runtime_error("tick");
    if (TicksAgain > 0) {
      --TicksAgain;
      RequestFrameTick();
    }
  }

  std::string Name;
  TLines* Log;
  TRect Bounds;
  TColor Color = 0xFF0000FFu;
  int32_t HitAnswer = 1;
  int32_t Cursor = 0;
  bool SetsCursor = true;
  bool AcceptsWheel = true;
  bool PaintFails = false;
  bool TickFails = false;
  int32_t TicksAgain = 0;
  int32_t Ticks = 0;
  std::function<void(kxDrawFrameUtils::TMouseData*)> OnMouse;
  std::function<void()> OnTick;
};

// A handler made on a new child frame of parent, at a position.
inline TRef<TTestHandler> AddHandler(TDrawFrame* parent, const std::string& name, TLines* log, TPoint position,
                                     TPoint size) {
  auto handler = MakeRef<TTestHandler>(name, log, TRect{0, 0, size.X, size.Y});
  TDrawFrame* frame = TDrawFrame::InsertChildFrameAfter(parent, nullptr);
  TDrawFrame::SetPosition(frame, position.X, position.Y);
  handler->SetFrame(frame);
  return handler;
}

}  // namespace tamrel
