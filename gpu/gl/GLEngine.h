// The GL engine: answers the engine's questions (displays as adapters,
// capabilities) and makes GL renderers and off-screen devices. Its
// initialisation installs the engine factory and the 3-D availability hook.
#pragma once

#include "gpu/device/Device3D.h"

namespace tamrel {

class TGLEngine : public T3DEngine {
 public:
  TRef<TRendererDevice> CreateOffscreenDevice(int32_t width, int32_t height) override;
  // The display whose pixel bounds overlap the rectangle most (strictly
  // larger wins, the first on ties); 0 when none overlaps.
  int32_t AdapterForRect(const TRect& rect) override;
  // "MaxTexWidth", "MaxTexHeight": 4096; "Vendor": -1; 0 for any other
  // name (compared with its letter case).
  int32_t GetCapability(std::string_view name) override;
  std::string GetDescription() override { return {}; }
  // Words 0 and 1: the display's bounds (Left, Top, Right, Bottom as int32);
  // word 2: the refresh rate in Hz. False for an unknown display; without
  // any display, adapter 0 answers true with all words 0.
  bool GetAdapterInfo(int32_t adapterId, TAdapterInfo& info) override;
  TRef<T3DRenderer> CreateRenderer(TDrawDevice* device, const TRendererCreation& creation) override;
  int32_t ShaderSupportLevel(int32_t, TRefObject*) override { return 2; }
  bool SupportsShaderPaths(int32_t, TRefObject*) override { return true; }
  // The GL device reports the capable kind on every adapter.
  int32_t GetApiKind(int32_t) override { return kCapableApiKind; }
  static constexpr int32_t kCapableApiKind = 2;
};

// Installs the factory that makes a TGLEngine and the availability hook
// answering true. Runs after InitializeDevice3D.
void InitializeGLEngine();

}  // namespace tamrel
