// Stand-ins for the show engine under the draw proxy: a drawer whose items
// paint coloured quads, a root whose selection the test decides, and a
// fixture that installs their factories (and no display: the proxy must
// render off screen without one).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/screen/kxScreen.h"
#include "gpu/proxy/ShowServices.h"
#include "tests/kits/gl/DrawerStandIn.h"
#include "gpu/screen/Screen3D.h"

namespace tamrel::proxy_test {

// Paints the frame on the drawer's screen under the given state.
using TPainter = std::function<void(T3DScreen* screen, const TDrawState& state)>;

class TTestRoot : public TCustomRootItem {
 public:
  bool SelectSlides(std::span<TRefObject* const> containers, TRefObject* overlay) override {
    ++Selections;
    LastCount = static_cast<int32_t>(containers.size());
    LastOverlay = overlay;
    if (!Answers.empty()) {
      bool answer = Answers.front();
      Answers.erase(Answers.begin());
      return answer;
    }
    return !containers.empty();
  }
  void Draw(TCustom3DDrawer*) override {}
  // Answers of the next selections, in order; then "a container given".
  std::vector<bool> Answers;
  TPainter Painter;
  int Selections = 0;
  int32_t LastCount = -1;
  TRefObject* LastOverlay = nullptr;
};

class TTestDrawer : public TDrawerStandIn {
 public:
  using TDrawerStandIn::TDrawerStandIn;
  void InitShaders() override { ++ShaderInits; }
  bool DrawItem(TDrawItem* item, const TDrawState& state) override {
    ++Draws;
    LastState = state;
    auto* root = dynamic_cast<TTestRoot*>(item);
    if (!root || !Screen()) return false;
    Screen()->BeginDraw();
    Screen()->SetDrawState(state);
    if (root->Painter) root->Painter(Screen(), state);
    return Screen()->EndDraw(false);
  }
  int ShaderInits = 0;
  int Draws = 0;
  TDrawState LastState;
};

// The last drawer and root made, for the test to reach.
inline TTestDrawer* gLastDrawer = nullptr;
inline TTestRoot* gLastRoot = nullptr;

inline TRef<TCustom3DDrawer> MakeTestDrawer(T3DScreen* screen) {
  auto drawer = MakeRef<TTestDrawer>(screen);
  gLastDrawer = drawer.Get();
  return drawer;
}
inline TRef<TCustomRootItem> MakeTestRoot(uint8_t) {
  auto root = MakeRef<TTestRoot>();
  gLastRoot = root.Get();
  return root;
}

// A state mapping client pixels 1:1 onto a width x height target.
inline TDrawState PlainState(int32_t width, int32_t height) {
  TDrawState state;
  state.Viewport = {0, 0, width, height};
  state.ViewRect = {0, 0, static_cast<float>(width), static_cast<float>(height)};
  state.ViewSize = {static_cast<float>(width), static_cast<float>(height)};
  return state;
}

// Fills the whole target with one colour.
inline TPainter Flat(uint32_t argb) {
  return [argb](T3DScreen* screen, const TDrawState&) { screen->Clear(argb, false); };
}

class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fPreviousScreen = InstallHook(ScreenFactory, TScreenFactory{});
    ResetScreenInstance();
    fPreviousDrawer = InstallHook(DrawerFactoryHook, TDrawerFactory::Of<&MakeTestDrawer>());
    fPreviousRoot = InstallHook(RootItemFactoryHook, TRootItemFactory::Of<&MakeTestRoot>());
  }
  void TearDown() override {
    DrawerFactoryHook = fPreviousDrawer;
    RootItemFactoryHook = fPreviousRoot;
    ScreenFactory = fPreviousScreen;
    ResetScreenInstance();
    gLastDrawer = nullptr;
    gLastRoot = nullptr;
  }

  TScreenFactory fPreviousScreen;
  TDrawerFactory fPreviousDrawer;
  TRootItemFactory fPreviousRoot;
};

}  // namespace tamrel::proxy_test
