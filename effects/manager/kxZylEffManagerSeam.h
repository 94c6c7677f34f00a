// The effect manager behind media's seam (media/audio/kxEffectManagerSeam):
// the show soundtrack asks it for the slide count, each slide's transition
// time and the variant slides of custom transitions.
#pragma once

#include "core/base/SysObj.h"
#include "media/audio/kxEffectManagerSeam.h"

namespace tamrel {

class TZYLEffectManager;

// A manager over a plain project document, which it keeps alive.
class TZylEffectManagerSeam : public TEffectManagerSeam {
public:
  explicit TZylEffectManagerSeam(TIniFile* project);

  int32_t SlideCount() override;
  int32_t GetSlideEffectTime(int32_t effectIndex, int32_t slideIndex) override;
  UString GetSlideEffectBaseName(int32_t effectIndex, int32_t slideIndex) override;
  UString GetSlideEffectRefName(int32_t effectIndex, int32_t slideIndex) override;
  // The values of the effect's variant items in variant order (empty where
  // a variant has none) and its time.
  bool FindLibraryEffect(const UString& name, std::vector<UString>& variantItems, int32_t& durationMs) override;

  TZYLEffectManager* Manager() const noexcept { return fManager.Get(); }

  void Cleanup() override;

private:
  TRef<TIniFile> fProject;
  TRef<TZYLEffectManager> fManager;
};

// Installs and removes media's effect-manager factory.
void InitializeZylEffManagerSeam();
void FinalizeZylEffManagerSeam();

}  // namespace tamrel
