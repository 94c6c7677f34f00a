// A drawer of the fake platform that paints into pixels in memory, so a
// test window renders its control tree headless: fills are blended by
// their alpha, images are placed by their parameters (axis-aligned scaling,
// nearest pixel). Every call is recorded as one line ("FillRect
// 0,0,10,10 #FF102030"), so a test compares what a frame did.
//
//   TSoftwareSurfaces surfaces;                 // installs the factory
//   auto form = MakeRef<TMyDrawFrameForm>(0);   // gets a software surface
//   TSoftwareDrawer* drawer = TSoftwareDrawer::Of(form.Get());
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/bitmaps/kxBitmap.h"
#include "ui/drawform/kxDrawForm.h"

namespace tamrel {

class TSoftwareDrawer : public TDevDrawer {
public:
  TSoftwareDrawer();

  // The drawer of the form's surface when it is a software one, else nil.
  static TSoftwareDrawer* Of(TDrawForm* form);

  // Resizes the pixels (cleared to transparent black) when the size changes.
  void SetBounds(void* windowHandle, const TPoint& topLeft, const TPoint& bottomRight) override;
  bool BeginPaint() override;
  void FillRect(const TPoint& topLeft, const TPoint& bottomRight, TColor color) override;
  void DrawImage(TImage* image, const TPoint& topLeft, const TPoint& bottomRight,
                 const TDrawerImageParams& params) override;
  void DrawTextImage(TImage* image, const TPoint& topLeft, const TPoint& bottomRight,
                     const TDrawerImageParams& params) override;
  TRect EndPaint() override;
  bool Present(TRefreshParams* params) override;

  // ARGB of a pixel; 0 outside.
  TColor Pixel(int32_t x, int32_t y) const;
  TDirectBitmap* Pixels() const noexcept { return fPixels.Get(); }

  std::vector<std::string> Calls;
  int32_t Frames = 0;     // BeginPaint calls
  int32_t Presents = 0;
  TRect LastPresented{0, 0, 0, 0};
  // BeginPaint throws (a drawer whose device was lost mid-run).
  bool Fails = false;
  // Present shows nothing and answers false (a drawer that kept no picture).
  bool KeepsNoPicture = false;
  // Calls not recorded (a benchmark keeps the log from growing).
  bool Record = true;

private:
  void Note(const std::string& line);
  void Blend(int32_t x, int32_t y, TColor color);
  void PaintImage(TImage* image, const TRect& area, const TDrawerImageParams& params);

  TRef<TDirectBitmap> fPixels;
};

// Installs a surface factory that gives every form asking for kind 0 a
// software surface, and puts the previous factory back at the end.
class TSoftwareSurfaces {
public:
  TSoftwareSurfaces();
  ~TSoftwareSurfaces();
  TSoftwareSurfaces(const TSoftwareSurfaces&) = delete;
  TSoftwareSurfaces& operator=(const TSoftwareSurfaces&) = delete;

  int32_t Made = 0;
  // Kinds asked, in order.
  std::vector<int32_t> KindsAsked;
  // False makes every request fail (a form without a surface).
  bool Enabled = true;

private:
  static bool Make(TSoftwareSurfaces* self, TDrawForm* form, uint8_t kind);

  TDrawSurfaceFactoryProc fPrevious;
};

std::string DrawerRectText(const TRect& rect);

}  // namespace tamrel
