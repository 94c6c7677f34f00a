/*
 * Computes an object's animated parameter values at a moment of its slide. For each parameter
 * group it keeps a cursor naming the two key frames around the moment (Lo, Hi) and the fraction
 * between them. SetTime drives everything: when the key-frame list's ChangeCount differs from the
 * stored stamp it rebuilds the modifier ranges and cursors; otherwise each cursor keeps its pair
 * or walks from it. Group modifier chains of the Lo key frame reshape the fractions before
 * InterpolateAll fills fValues, and parameter chains reshape the results after it. TTimeGetter and
 * TFieldGetter, made by ResolvePropsIdentifier, let calculator expressions read those fractions
 * and values.
 */
#include "slides/keyframes/kxZylKeyFrameEval.h"

#include <algorithm>
#include <cmath>

#include "core/calc/CubicBezierPoint.h"

namespace tamrel {
namespace {

// Spans at or below this count as zero length: their inverse is 0, so the fraction stays 0 rather
// than coming from a division by a near-zero span.
constexpr double kMinSpan = 1e-4;

// Returns 1/(to - from), or 0 for a span of kMinSpan or less; e.g. from 100 to 600 gives 0.002, so
// time 350 later yields a fraction of 0.5.
double SpanInverse(double from, double to) {
  const double span = to - from;
  return span > kMinSpan ? 1 / span : 0;
}

}  // namespace

// One pass over the whole list. It relies on a reset cursor having Last below 0, so the first
// matching key frame also sets First. A group that no key frame sets keeps Last below 0, and
// callers test that before using Lo.
void InitGroupCursor(const TZylKeyFrameList& keyFrames, int32_t group, GroupCursor& cursor) {
  cursor = GroupCursor();
  for (int32_t i = 0; i < keyFrames.Count(); ++i) {
    if (!keyFrames.At(i)->SetsGroup(group)) continue;
    if (cursor.Last < 0) cursor.First = i;
    cursor.Last = i;
  }
  // The cursor starts collapsed on the first key frame with no span; AdvanceGroupCursor moves it
  // from there.
  cursor.Lo = cursor.Hi = cursor.First;
}

// Walks Lo and Hi step by step from where the last call left them, skipping key frames that do not
// set the group, so the cost grows with how far the time moved. Between calls Lo <= Hi holds, and
// both are key frames of the group.
void AdvanceGroupCursor(const TZylKeyFrameList& keyFrames, int32_t group, GroupCursor& cursor, double time) {
  // No key frame sets the group: InvSpan and Frac are left as they are.
  if (cursor.Last < 0) return;
  // The cursor's positions always lie inside the list.
  auto timeAt = [&](int32_t n) { return keyFrames.Items[static_cast<size_t>(n)]->Time(); };
  auto setsGroup = [&](int32_t n) { return keyFrames.Items[static_cast<size_t>(n)]->SetsGroup(group); };
  GroupCursor& c = cursor;
  // The group has a single key frame. Before its time the fraction is 0; from then on it runs
  // toward the slide end. E.g. a key at 1000 in a 5000 ms slide at time 3000 gives (3000 - 1000) /
  // 4000 = 0.5.
  if (c.First == c.Last) {
    c.Lo = c.Hi = c.First;
    if (time >= timeAt(c.Lo)) {
      c.InvSpan = keyFrames.At(c.Last)->InverseSpanToEnd();
      c.Frac = (time - timeAt(c.Lo)) * c.InvSpan;
    } else {
      c.InvSpan = 0;
      c.Frac = 0;
    }
    return;
  }
  // Walking backward: Hi follows each group key frame still after the time, and Lo stops on the
  // first one at or before it. If even First is later, the loop ends with Lo = Hi = First and
  // InvSpan 0, so the first key frame's values hold with fraction 0.
  if (time < timeAt(c.Lo)) {
    if (c.Lo > c.First) {
      c.Hi = c.Lo;
      while (c.Lo > c.First) {
        --c.Lo;
        if (!setsGroup(c.Lo)) continue;
        if (timeAt(c.Lo) <= time) break;
        c.Hi = c.Lo;
      }
      c.InvSpan = c.Lo < c.Hi ? SpanInverse(timeAt(c.Lo), timeAt(c.Hi)) : 0;
    } else if (c.Hi != c.Lo) {
      c.Hi = c.Lo;
      c.InvSpan = 0;
    }
  } else if (time >= timeAt(c.Hi)) {
    if (c.Hi < c.Last) {
      c.Lo = c.Hi;
      while (c.Hi < c.Last) {
        ++c.Hi;
        if (!setsGroup(c.Hi)) continue;
        if (timeAt(c.Hi) > time) break;
        c.Lo = c.Hi;
      }
      c.InvSpan = c.Lo < c.Hi ? SpanInverse(timeAt(c.Lo), timeAt(c.Hi)) : keyFrames.At(c.Last)->InverseSpanToEnd();
    } else if (c.Lo != c.Hi) {
      c.Lo = c.Hi;
      c.InvSpan = keyFrames.At(c.Last)->InverseSpanToEnd();
    }
  }
  // Also covers a time still between Lo and Hi, where only the fraction changes. With InvSpan 0
  // the fraction is 0.
  c.Frac = (time - timeAt(c.Lo)) * c.InvSpan;
}

// Zeroing the stamp makes the next SetTime rebuild the cursors whenever the list's ChangeCount is
// not 0; Load sets ChangeCount to 1 before calling this.
void TZylObjectProps::ResetCursors() {
  for (GroupCursor& cursor : fCursors) cursor = GroupCursor();
  fEvalStamp = 0;
}

// The bounds start inverted (low 255, high 0), so with no modifiers the modifier loops in SetTime
// run zero times. The slot High values are exclusive (index + 1), and the clamps keep those loops
// inside the cursor and value arrays.
void TZylObjectProps::UpdateModRanges() {
  uint8_t groupLow = 255, groupHigh = 0, paramLow = 255, paramHigh = 0;
  for (int32_t i = 0; i < fKeyFrames.Count(); ++i) {
    const TZylKeyFrame* keyFrame = fKeyFrames.At(i);
    if (!keyFrame->GroupMods().IsEmpty()) {
      groupLow = std::min(groupLow, keyFrame->GroupMods().Low());
      groupHigh = std::max(groupHigh, keyFrame->GroupMods().High());
    }
    if (!keyFrame->ParamMods().IsEmpty()) {
      paramLow = std::min(paramLow, keyFrame->ParamMods().Low());
      paramHigh = std::max(paramHigh, keyFrame->ParamMods().High());
    }
  }
  fGroupModLow = groupLow;
  fGroupModHigh = std::min<uint8_t>(groupHigh, kGroupCount);
  fParamModLow = paramLow;
  fParamModHigh = std::min<uint8_t>(paramHigh, kParamCount);
}

// Falls back to the parameter default when no key frame sets the group, and to Lo's value when the
// cursor is collapsed.
float TZylObjectProps::InterpolateParam(int32_t param, const GroupCursor& cursor) const {
  if (cursor.Last < 0) return ParamInfo(param).Default;
  const TZylKeyFrame* lo = fKeyFrames.At(cursor.Lo);
  if (cursor.Lo >= cursor.Hi) return lo->ValueOf(param);
  return InterpolateBetween(param, cursor, *lo, *fKeyFrames.At(cursor.Hi));
}

// Linear between the pair at Frac, except for the frame offsets and the smoothed position handled
// below.
float TZylObjectProps::InterpolateBetween(int32_t param, const GroupCursor& cursor, const TZylKeyFrame& lo,
                                          const TZylKeyFrame& hi) const {
  const float vLo = lo.ValueOf(param);
  const float vHi = hi.ValueOf(param);
  const double f = cursor.Frac;
  // Reads the current FrameS from fValues, so that value must already be interpolated;
  // InterpolateAll calls this after its plain pass. E.g. g 0.01, z0 200, z1 300, vLo 10, vHi 20, f
  // 0.5: a = 10, b = 40, numerator 25; with a current FrameS of 250, h = 1.5 and the result is
  // about 16.7. When h <= 0 it falls through to the linear case.
  if (param == kParamFrameX || param == kParamFrameY) {
    // Inside the frame the product of the excess zoom and the offset moves
    // linearly, divided by the excess zoom of this moment.
    const float z0 = lo.ValueOf(kParamFrameS);
    const float z1 = hi.ValueOf(kParamFrameS);
    if (std::fabs(vLo - vHi) > 1e-4f && std::fabs(z0 - z1) > 1e-4f) {
      const double g = param == kParamFrameX ? fAspectX : fAspectY;
      const double h = fValues[kParamFrameS] * g - 1;
      if (h > 0) {
        const double a = (z0 * g - 1) * vLo;
        const double b = (z1 * g - 1) * vHi;
        return static_cast<float>(((b - a) * f + a) / h);
      }
    }
  }
  // A cubic Bezier whose control points come from the neighbouring values scaled by Smooth/6. At
  // the list ends the endpoints stand in for the neighbours. E.g. Smooth 1, p0 0, vLo 10, vHi 20
  // gives c1 = 10 + 20/6 ≈ 13.3.
  if ((param == kParamPosX || param == kParamPosY) && (lo.Smooth() > 0 || hi.Smooth() > 0)) {
    // The neighbours are the adjacent list entries, whether or not they set
    // the Pos group.
    const float p0 = cursor.Lo > 0 ? fKeyFrames.At(cursor.Lo - 1)->ValueOf(param) : vLo;
    const float p3 = cursor.Hi < fKeyFrames.Count() - 1 ? fKeyFrames.At(cursor.Hi + 1)->ValueOf(param) : vHi;
    const double c1 = vLo + lo.Smooth() * static_cast<double>(vHi - p0) / 6;
    const double c2 = vHi - hi.Smooth() * static_cast<double>(p3 - vLo) / 6;
    return static_cast<float>(CubicBezierPoint(vLo, static_cast<float>(c1), static_cast<float>(c2), vHi, f));
  }
  const float difference = vHi - vLo;
  return static_cast<float>(vLo + difference * f);
}

void TZylObjectProps::InterpolateAll() {
  // InterpolateParam for every parameter, group by group with the group's
  // key frames looked up once; the parameters with rules of their own (the
  // smoothed position, the pan) go through it after the plain ones.
  for (int32_t group = 0; group < kGroupCount; ++group) {
    const int32_t first = GroupFirstParam(group);
    const int32_t end = GroupEndParam(group);
    const GroupCursor& cursor = fCursors[group];
    // A null Lo marks a group that no key frame sets.
    const TZylKeyFrame* lo = cursor.Last >= 0 ? fKeyFrames.Items[static_cast<size_t>(cursor.Lo)].Get() : nullptr;
    if (!lo) {
      for (int32_t param = first; param < end; ++param) fValues[param] = kParamTable[param].Default;
    } else if (cursor.Lo >= cursor.Hi) {
      for (int32_t param = first; param < end; ++param) fValues[param] = lo->fValues[param];
    } else {
      const TZylKeyFrame* hi = fKeyFrames.Items[static_cast<size_t>(cursor.Hi)].Get();
      const double f = cursor.Frac;
      for (int32_t param = first; param < end; ++param) {
        const float difference = hi->fValues[param] - lo->fValues[param];
        fValues[param] = static_cast<float>(lo->fValues[param] + difference * f);
      }
      // The linear values of the plain pass are overwritten here. Frame X and Y always go through
      // InterpolateBetween, which itself falls back to linear when the zoom or offset does not
      // change.
      if (group == kGroupPos && (lo->fSmooth > 0 || hi->fSmooth > 0)) {
        fValues[kParamPosX] = InterpolateBetween(kParamPosX, cursor, *lo, *hi);
        fValues[kParamPosY] = InterpolateBetween(kParamPosY, cursor, *lo, *hi);
      } else if (group == kGroupFrame) {
        fValues[kParamFrameX] = InterpolateBetween(kParamFrameX, cursor, *lo, *hi);
        fValues[kParamFrameY] = InterpolateBetween(kParamFrameY, cursor, *lo, *hi);
      }
    }
  }
}

// The time is stored unclamped; cursors use it clamped to the slide. With no key frames the values
// stay as they are.
void TZylObjectProps::SetTime(double time, bool recursive) {
  fLastTime = time;
  // Any change to the key-frame list since the last evaluation shows up as a different
  // ChangeCount.
  const bool changed = fKeyFrames.ChangeCount != fEvalStamp;
  fEvalStamp = fKeyFrames.ChangeCount;
  const int32_t count = fKeyFrames.Count();
  const double slideDuration = fTiming.SlideDuration;

  if (count >= 2) {
    if (changed) {
      UpdateModRanges();
      for (int32_t g = 0; g < kGroupCount; ++g) InitGroupCursor(fKeyFrames, g, fCursors[g]);
    }
    // E.g. -50 evaluates as 0, and 6000 in a 5000 ms slide evaluates as 5000.
    const double clamped = time < 0 ? 0 : time > slideDuration ? slideDuration : time;
    for (int32_t g = 0; g < kGroupCount; ++g) {
      GroupCursor& cursor = fCursors[g];
      // Most frames stay between the same two key frames.
      if (cursor.Lo < cursor.Hi) {
        const double loTime = fKeyFrames.Items[static_cast<size_t>(cursor.Lo)]->Time();
        if (clamped >= loTime && clamped < fKeyFrames.Items[static_cast<size_t>(cursor.Hi)]->Time()) {
          cursor.Frac = (clamped - loTime) * cursor.InvSpan;
          continue;
        }
      }
      AdvanceGroupCursor(fKeyFrames, g, cursor, clamped);
    }
    // Easing chains of the Lo key frame transform the group's fraction before interpolation, so
    // they act on every parameter of the group.
    for (int32_t g = fGroupModLow; g < fGroupModHigh; ++g) {
      GroupCursor& cursor = fCursors[g];
      if (TKeyFrameLink* chain = fKeyFrames.At(cursor.Lo)->GroupMods().Head(g))
        cursor.Frac = TransformLinkChain(chain, cursor.Frac);
    }
    InterpolateAll();
    // Parameter chains transform the interpolated values themselves, taken from the Lo key frame
    // of the parameter's group.
    for (int32_t param = fParamModLow; param < fParamModHigh; ++param) {
      const GroupCursor& cursor = fCursors[ParamInfo(param).Group];
      if (TKeyFrameLink* chain = fKeyFrames.At(cursor.Lo)->ParamMods().Head(param))
        fValues[param] = static_cast<float>(TransformLinkChain(chain, fValues[param]));
    }
  } else if (count == 1) {
    const TZylKeyFrame* keyFrame = fKeyFrames.At(0);
    const double keyTime = keyFrame->Time();
    // A lone key frame is re-evaluated only when it has modifiers and at least kMinSpan of slide
    // remains after it, or when the list changed.
    const bool withMods = keyFrame->ModCount() > 0 && slideDuration - keyTime > kMinSpan;
    if (withMods || changed) {
      fCursors[kGroupColor].Last = keyFrame->SetsGroup(kGroupColor) ? 0 : -1;
      if (withMods && keyTime < time) {
        // Elapsed share of the rest of the slide; e.g. key at 1000, slide 5000, time 2000 gives
        // 0.25. A null chain returns the fraction unchanged.
        const double fraction = (time - keyTime) / (slideDuration - keyTime);
        for (int32_t g = 0; g < kGroupCount; ++g) {
          if (!keyFrame->SetsGroup(g)) continue;
          fCursors[g].Frac = TransformLinkChain(keyFrame->GroupMods().Head(g), fraction);
        }
        for (int32_t param = 0; param < kParamCount; ++param) {
          const float value = keyFrame->ValueOf(param);
          fValues[param] = keyFrame->SetsGroup(ParamInfo(param).Group)
                               ? static_cast<float>(TransformLinkChain(keyFrame->ParamMods().Head(param), value))
                               : value;
        }
      } else {
        // A key frame's own values are the defaults where its group is unset.
        for (int32_t param = 0; param < kParamCount; ++param) fValues[param] = keyFrame->ValueOf(param);
      }
    }
  }
  // Children get the same unclamped time and evaluate their own cursors.
  if (!recursive) return;
  for (int32_t i = 0; i < fChildren.Count(); ++i)
    if (TZylObjectProps* child = fChildren.At(i)) child->SetTime(time, true);
}

// --- Getters ---

TTimeGetter::TTimeGetter(const TByteString& name, TZylObjectProps* props, int32_t group)
    : TCalcFunc(name, 0, false), fProps(props), fIndex(group) {}

// Pushes the fraction left by the last SetTime, after any group modifiers.
void TTimeGetter::Evaluate(TCalcStack& stack) { stack.Push(fProps->Cursor(fIndex).Frac); }

TFieldGetter::TFieldGetter(const TByteString& name, TZylObjectProps* props, int32_t param)
    : TCalcFunc(name, 0, false), fProps(props), fIndex(param) {}

// Pushes the value left by the last SetTime.
void TFieldGetter::Evaluate(TCalcStack& stack) { stack.Push(fProps->Value(fIndex)); }

// The range is clamped to the text first, and the name keeps the clamped bytes. Without the time
// flag the group is read from the bytes before the last '.', or from the whole range when there is
// no dot; the parameter is then looked up in that group from the whole range.
TRef<TCalcFunc> ResolvePropsIdentifier(TZylObjectProps* props, const TByteString& text, int32_t start,
                                       int32_t count, bool timeFlag) {
  if (!props) return nullptr;
  start = std::clamp(start, 0, text.ByteCount());
  count = text.ClampCount(start, count);
  const TByteString name = TByteString::CopyRange(text, start, count);
  if (timeFlag) {
    const int32_t group = GroupFromName(text, start, count);
    if (group < 0) return nullptr;
    return MakeRef<TTimeGetter>(name, props, group);
  }
  int32_t groupEnd = count;
  for (int32_t i = count - 1; i >= 0; --i)
    if (text.ByteAt(start + i) == '.') {
      groupEnd = i;
      break;
    }
  const int32_t group = GroupFromName(text, start, groupEnd);
  if (group < 0) return nullptr;
  const int32_t param = ParamOfGroupFromName(group, text, start, count);
  if (param < 0) return nullptr;
  return MakeRef<TFieldGetter>(name, props, param);
}

}  // namespace tamrel
