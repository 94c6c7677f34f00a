// Key-frame evaluation: the values of an object's seventeen animated
// parameters at a moment of its slide, and per group a cursor on the pair
// of key frames around that moment. Cursors move incrementally from where
// the previous evaluation left them, so playing through a slide costs a few
// comparisons per group and frame; an evaluation allocates nothing.
#pragma once

#include <cstdint>

#include "core/calc/kxCalcUtils.h"
#include "slides/keyframes/kxZylKeyFrames.h"

namespace tamrel {

// The cursor of the group rebuilt from the key frames: First and Last are
// the first and last key frame that set the group, Lo = Hi = First.
void InitGroupCursor(const TZylKeyFrameList& keyFrames, int32_t group, GroupCursor& cursor);
// Moves the cursor to the time (already clamped to the slide) and sets its
// span and fraction.
void AdvanceGroupCursor(const TZylKeyFrameList& keyFrames, int32_t group, GroupCursor& cursor, double time);

// Calculator functions over a props: the fraction of a group's cursor, and
// the current value of a parameter. Plain references to the props: they
// live as long as the expression of a modifier of those props.
class TTimeGetter : public TCalcFunc {
public:
  TTimeGetter(const TByteString& name, TZylObjectProps* props, int32_t group);
  void Evaluate(TCalcStack& stack) override;

private:
  TZylObjectProps* fProps;
  int32_t fIndex;
};

class TFieldGetter : public TCalcFunc {
public:
  TFieldGetter(const TByteString& name, TZylObjectProps* props, int32_t param);
  void Evaluate(TCalcStack& stack) override;

private:
  TZylObjectProps* fProps;
  int32_t fIndex;
};

// The identifier resolver of a props' modifiers: with the time flag the
// byte range names a group (a TTimeGetter), without it the full name of a
// parameter (a TFieldGetter); nil otherwise.
TRef<TCalcFunc> ResolvePropsIdentifier(TZylObjectProps* props, const TByteString& text, int32_t start,
                                       int32_t count, bool timeFlag);

}  // namespace tamrel
