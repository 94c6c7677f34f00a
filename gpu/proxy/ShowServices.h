// What the draw proxy needs of the show engine, which the device library
// cannot link: the slide drawer and the root of a frame's draw tree, as
// abstract classes made through factory hooks that the engine installs.
// The parts that need only the screen (readiness, shader level, frame
// read-back) are implemented here, so the engine's classes inherit them.
#pragma once

#include <cstdint>
#include <span>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "gpu/screen/ScreenDrawing.h"

namespace tamrel {

class T3DScreen;
class TBitmap;

// The slide drawer on one screen (not owned).
class TCustom3DDrawer : public TRefObject {
 public:
  // Read-back modes: 0 draws only; 1 makes ReadFrame read the finished frame
  // back and makes the conversion wrapper draw through its targets.
  enum : uint8_t { kReadBackNone = 0, kReadBackFrame = 1 };

  explicit TCustom3DDrawer(T3DScreen* screen) noexcept : fScreen(screen) {}

  // Prepares the drawer's effect programs; called right after the screen
  // was bound to a new device.
  virtual void InitShaders() = 0;
  // Draws a draw-tree item and its children under the state.
  virtual bool DrawItem(TRefObject* item, const TDrawState& state) = 0;

  // A screen with a renderer that is not lost.
  bool IsReady() const noexcept;
  // The engine's shader support level for the screen's adapter (0 without one).
  int32_t ShaderLevel() const;
  // In mode 1, the screen renderer's window surface read into the bitmap
  // (false without a renderer or surface); true without reading otherwise.
  bool ReadFrame(TBitmap* bitmap);

  uint8_t ReadBackMode() const noexcept { return fReadBackMode; }
  void SetReadBackMode(uint8_t mode) noexcept { fReadBackMode = mode; }
  T3DScreen* Screen() const noexcept { return fScreen; }

 private:
  T3DScreen* fScreen;
  uint8_t fReadBackMode = kReadBackNone;
};

// The root of one frame's draw tree.
class TCustomRootItem : public TRefObject {
 public:
  // Picks the leaving, current and overlay items for the root's time from
  // the slide cache's containers (overlay may be nil); false when nothing is
  // to be drawn.
  virtual bool SelectSlides(std::span<TRefObject* const> containers, TRefObject* overlay) = 0;

  // The viewport and coordinate mapping of the frame; set by the owner
  // before drawing.
  TDrawState FrameState;
};

using TDrawerFactory = TMethod<TRef<TCustom3DDrawer>(T3DScreen* screen)>;
using TRootItemFactory = TMethod<TRef<TCustomRootItem>(uint8_t flags)>;
// Nil until the show engine installs them.
extern TDrawerFactory DrawerFactoryHook;
extern TRootItemFactory RootItemFactoryHook;

// Through the hooks; nil without one.
TRef<TCustom3DDrawer> CreateDrawer(T3DScreen* screen);
TRef<TCustomRootItem> CreateRootItem(uint8_t flags);

}  // namespace tamrel
