// The colour filters of key frames: blocks of class "Filter" inside a
// "KeyPoint" block, each named by its kind ("Levels", "HSL" ...), become
// TObjectFilter links of the key frame's chain (newest first, through
// TKeyFrameLink::Next). A chain never runs over an object's pixels: the
// colour-grade texture runs it over a lookup table (a grey ramp or a colour
// cube) that the GPU applies.
//
// The registry fills the key frames' ObjectFilterHook at initialisation.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/text/kxByteString.h"
#include "imaging/pixels/kxColorTypes.h"
#include "slides/keyframes/kxZylKeyFrames.h"

namespace tamrel {

class TIniObject;

// Lookup kinds a chain needs: modifiers only, a grey ramp (per-channel
// filters), a colour cube (filters that mix channels).
enum : uint8_t { kLutNone = 0, kLutModifiers = 1, kLutRamp = 2, kLutCube = 3 };

enum : int32_t { kParamString = 0, kParamInt = 1, kParamFloat = 2, kParamColor = 3, kParamCombo = 4 };

// The description of one filter parameter.
struct TFilterParamInfo {
  TByteString Key;
  UString Title;
  int32_t Type = kParamString;
  double Min = 0, Max = 0, Default = 0;
  std::vector<UString> Values;  // a Combo's stored values
  std::vector<UString> Names;   // their display names
};

// Title: the translation of section "Objects", key "filteropt_" + title
// (the key when title is nil).
TFilterParamInfo InitFilterParamInfo(const char* key, const char* title, int32_t type, double min, double max,
                                     double defaultValue);

// The rows of a 32-bit BGRA bitmap, top first.
using TPixelRows = std::span<uint8_t* const>;

class TObjectFilter : public TKeyFrameLink {
public:
  // Binds to the block: a new filter takes it (creating "id"), a bound one
  // only the block with its "id" and "$rev". Then reads "Disable" and, when
  // the revision is new, the parameters.
  bool Bind(TIniObject* block) override;
  // Writes Rev + 1 as the block's "$rev"; Rev itself stays, so the edited
  // block gets a fresh filter when the key frame is read again.
  void BumpRevision();

  // Filters the first rowCount rows in place.
  virtual void Apply(TPixelRows /*rows*/, int32_t /*width*/, int32_t /*rowCount*/) {}
  virtual void SetGroupPosition(int32_t /*keyFrameIndex*/, double /*fraction*/) {}
  virtual bool ReadParams() = 0;
  virtual uint8_t LutKind() { return kLutRamp; }
  virtual int32_t ParamCount() { return 0; }
  virtual std::span<const TFilterParamInfo> GetParamInfos() { return {}; }
  virtual UString GetTitle() { return Title; }
  virtual UString GetParamText(int32_t index);
  // 1 when written (then "$rev" is bumped), else 0.
  virtual int32_t SetParamText(int32_t index, const UString& text);

  TIniObject* Block() const noexcept { return Ini; }

  TByteString Id;
  TIniObject* Ini = nullptr;  // not held
  int64_t Rev = 0;
  int64_t ReadRev = 0;
  UString Title;
  bool Invalid = false;

protected:
  TIniItem* FindKey(const char* key) const;
  int32_t ReadInt(const char* key, int32_t defaultValue) const;
  double ReadFloat(const char* key, double defaultValue) const;
};

using TObjectFilterClass = TRef<TObjectFilter> (*)();

// A registry entry (searched newest first).
class TFilterInfo : public TRefObject {
public:
  TRef<TFilterInfo> Next;
  UString Name;
  UString Title;
  TObjectFilterClass Class = nullptr;
};

void RegisterObjectFilter(TObjectFilterClass filterClass, const UString& name, const UString* title);
// A new filter of the block's name, bound to it; nil for an unknown name.
TRef<TObjectFilter> CreateObjectFilter(TIniObject* block);
// Forgets the cached parameter descriptions when the language changed.
void ResetFilterParamInfos();

// --- Chains (newest first) ---

// Puts the filter in front (nil: the chain unchanged).
TRef<TKeyFrameLink> LinkFilter(TRef<TKeyFrameLink> filter, TRef<TKeyFrameLink> chain);
// Detaches the head from the rest and answers the rest.
TRef<TKeyFrameLink> PopFilterChain(TRef<TKeyFrameLink>& head);
void DropFilter(TRef<TKeyFrameLink>& filter);
// Every enabled filter of the chain over the rows, oldest first.
void ApplyFilterChain(TKeyFrameLink* chain, TPixelRows rows, int32_t width, int32_t rowCount);
double TransformChainDouble(TKeyFrameLink* chain, double value);
float TransformChainSingle(TKeyFrameLink* chain, float value);
// The largest kind among the enabled filters, 0 for an empty chain.
uint8_t FilterChainLutKind(TKeyFrameLink* chain);
// The sum of the chain's revisions as decimal text; empty unless above 0.
TByteString FilterChainRevisionText(TKeyFrameLink* chain);

// --- The built-in filters ---

// v' = trunc(v k + d) clamped, per channel; row 0 is then copied over the
// rows after the given ones (a ramp needs only its first row computed).
class TLinearGenerator : public TObjectFilter {
public:
  void Apply(TPixelRows rows, int32_t width, int32_t rowCount) override;
  bool ReadParams() override;

  double K = 1, D = 0;
};

class TBrightContrastGenerator : public TLinearGenerator {
public:
  bool ReadParams() override;
  int32_t ParamCount() override { return 2; }
  std::span<const TFilterParamInfo> GetParamInfos() override;
};

class TInvertColor : public TLinearGenerator {
public:
  bool ReadParams() override;
};

class TLevelsGenerator : public TObjectFilter {
public:
  void Apply(TPixelRows rows, int32_t width, int32_t rowCount) override;
  bool ReadParams() override;
  int32_t ParamCount() override { return 3; }
  std::span<const TFilterParamInfo> GetParamInfos() override;

  // The table of one channel: the same for all three.
  uint8_t Table[256] = {};
};

class TColorizationGenerator : public TObjectFilter {
public:
  void Apply(TPixelRows rows, int32_t width, int32_t rowCount) override;
  bool ReadParams() override;
  uint8_t LutKind() override;
  int32_t ParamCount() override { return 2; }
  std::span<const TFilterParamInfo> GetParamInfos() override;
  UString GetTitle() override;
  // Also removes "Preset": 2 when written.
  int32_t SetParamText(int32_t index, const UString& text) override;

  int32_t Amount = 256;  // 0..256
  TColor Color = 0;

protected:
  // One channel c with the colour byte cc and the pixel's luma y.
  virtual int32_t Mix(int32_t c, int32_t cc, int32_t y) const;
};

class TColorMultiply : public TColorizationGenerator {
protected:
  int32_t Mix(int32_t c, int32_t cc, int32_t y) const override;
};

class TDoubleColorMultiply : public TColorizationGenerator {
protected:
  int32_t Mix(int32_t c, int32_t cc, int32_t y) const override;
};

class THSLGenerator : public TObjectFilter {
public:
  void Apply(TPixelRows rows, int32_t width, int32_t rowCount) override;
  bool ReadParams() override;
  uint8_t LutKind() override;
  int32_t ParamCount() override { return 3; }
  std::span<const TFilterParamInfo> GetParamInfos() override;

  int32_t DH = 0, DS = 0, DL = 0;
};

// The colour presets of the colourisation filters, "name;colour" each, with
// translated display names; rebuilt with the descriptions.
const TFilterParamInfo& ColorPresets();

void InitializeObjectFilters();
void FinalizeObjectFilters();

}  // namespace tamrel
