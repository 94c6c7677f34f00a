// What the engine's drawing tests share: the colours they read back, a draw
// state of one pixel per unit and effects built from their switches. The
// effect record holds its settings section: the ini header completes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "formats/objtext/kxIni.h"
#include "gpu/screen/ScreenDrawing.h"
#include "slides/objects/kxZylTypes2.h"

namespace tamrel {

inline constexpr uint32_t kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u,
                          kBlue = 0xFF0000FFu;

// A state whose view maps one unit to one pixel of width x height.
inline TDrawState PixelState(int32_t width, int32_t height) {
  TDrawState state;
  state.Viewport = {0, 0, width, height};
  state.ViewRect = {0, 0, static_cast<float>(width), static_cast<float>(height)};
  state.ViewSize = {static_cast<float>(width), static_cast<float>(height)};
  return state;
}

// An effect of the kind with the switches on and the parameters given.
inline TRef<TZylEffect> Effect(int32_t kind, std::vector<int32_t> onSwitches = {}, std::vector<int32_t> ints = {},
                               std::vector<float> floats = {}) {
  auto effect = MakeRef<TZylEffect>(kind);
  effect->Switches.assign(12, false);
  for (int32_t s : onSwitches) effect->Switches[static_cast<std::size_t>(s)] = true;
  effect->IntParams = std::move(ints);
  effect->FloatParams = std::move(floats);
  return effect;
}

}  // namespace tamrel
