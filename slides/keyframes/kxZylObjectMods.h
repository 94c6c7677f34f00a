// Expression modifiers of key frames: nested blocks of class "Mod" inside a
// "KeyPoint" block. "dst" names a parameter ("Pos.X"), a group's fraction
// ("Scale.t") or a whole group ("Pos."); "fn" is a calculator expression
// that maps the parameter's interpolated value or the group's fraction while
// the key frame starts the current pair. A whole-group modifier with "fn"
// "smooth" is never run: it only gives its key frame the smoothing of the
// position path.
//
// Initialisation fills the key frames' ObjectModHook.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/calc/kxCalc.h"
#include "core/calc/kxCalcUtils.h"
#include "slides/generators/ObjectFilters.h"

namespace tamrel {

class TZylObjectProps;

// The value being transformed, as the identifier "value" of an expression.
class TValueGetter : public TCalcFunc {
public:
  TValueGetter();
  void Evaluate(TCalcStack& stack) override;

  double Value = 0;
};

class TZylObjectMod : public TObjectFilter {
public:
  explicit TZylObjectMod(TZylObjectProps* owner) : fOwner(owner) {}

  // Takes the target from the parsed "dst", binds to the block and, for an
  // enabled "smooth" whole-group modifier, sets the key frame's Smooth.
  bool Attach(TZylKeyFrame* keyFrame, TIniObject* block, const TModTarget& target) override;
  // The expression over the value; 0 when it did not compile or failed.
  double Transform(double value) override;
  // Compiles "fn" (active modifiers only); false for a missing, too long
  // or malformed expression.
  bool ReadParams() override;
  uint8_t LutKind() override { return kLutModifiers; }
  int32_t ParamCount() override;
  std::span<const TFilterParamInfo> GetParamInfos() override;
  UString GetTitle() override;
  // As the base; a change also removes "Preset" and answers 2.
  int32_t SetParamText(int32_t index, const UString& text) override;

  bool IsTime() const noexcept { return fIsTime; }
  const TByteString& Dst() const noexcept { return fDst; }
  const TCalcCmdList& Cmds() const noexcept { return fCmds; }

  // The identifier resolver of "fn" (a reference for the caller, or nil).
  TRef<TCalcFunc> FindModIdentifier(const TByteString& text, int32_t start, int32_t count);

  void Cleanup() override;

  // The longest "fn" compiled, in UTF-8 bytes.
  static constexpr int32_t kMaxExpressionBytes = 256;

private:
  void ReadInfos();

  TCalcCmdList fCmds;
  TCalcStack fStack;
  std::vector<TFilterParamInfo> fInfos;
  bool fInfosRead = false;
  TRef<TValueGetter> fValueGetter;
  TByteString fDst;
  TZylObjectProps* fOwner;  // not held: the props outlive their key frames' links
  bool fIsTime = false;
};

void InitializeZylObjectMods();
void FinalizeZylObjectMods();

}  // namespace tamrel
