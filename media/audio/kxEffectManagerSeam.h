// What the show soundtrack asks of the effect manager, which lives in a later
// library: the slide count, how long each slide's transition lasts, and the
// library effect behind a "custom" transition. The effect library installs
// the factory at start-up; without it transitions last 0 ms and no custom
// transition is looked into.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TIniFile;

class TEffectManagerSeam : public TRefObject {
public:
  virtual int32_t SlideCount() = 0;
  // The duration in ms of a slide's transition (slides counted from 0).
  virtual int32_t GetSlideEffectTime(int32_t effectIndex, int32_t slideIndex) = 0;
  // The base effect name of a slide's transition ("custom" for a custom one)
  // and the library effect it refers to.
  virtual UString GetSlideEffectBaseName(int32_t effectIndex, int32_t slideIndex) = 0;
  virtual UString GetSlideEffectRefName(int32_t effectIndex, int32_t slideIndex) = 0;
  // The values of a library effect's variant items (empty where a variant
  // has none) and its duration in ms; false when there is no such effect.
  virtual bool FindLibraryEffect(const UString& name, std::vector<UString>& variantItems, int32_t& durationMs) = 0;
};

// Answers the slide count of "opt_slidescount" in [Times] and nothing else.
class TPlainEffectManagerSeam : public TEffectManagerSeam {
public:
  explicit TPlainEffectManagerSeam(TIniFile* project);
  int32_t SlideCount() override { return fSlideCount; }
  int32_t GetSlideEffectTime(int32_t, int32_t) override { return 0; }
  UString GetSlideEffectBaseName(int32_t, int32_t) override { return UString(); }
  UString GetSlideEffectRefName(int32_t, int32_t) override { return UString(); }
  bool FindLibraryEffect(const UString&, std::vector<UString>&, int32_t&) override { return false; }

private:
  int32_t fSlideCount = 0;
};

using TEffectManagerSeamFactory = TMethod<TRef<TEffectManagerSeam>(TIniFile* project)>;
extern TEffectManagerSeamFactory EffectManagerSeamFactory;

// An effect manager over the project: the installed factory's, else plain.
TRef<TEffectManagerSeam> CreateEffectManager(TIniFile* project);

}  // namespace tamrel
