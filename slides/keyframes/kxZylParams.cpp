/*
 * Names and lookup tables for the animated parameters. BuildParamTables derives the group ranges
 * and pair slots from kParamTable. The name lookups compare a byte range with the fixed names,
 * ignoring case. ParseModTarget splits a modifier's "dst" at its last dot, finds the group from
 * the part before the dot and then reads the suffix. When any step fails it leaves the target
 * invalid.
 */
#include "slides/keyframes/kxZylParams.h"

#include <array>
#include <cstring>

#include "core/base/BuildOnce.h"

namespace tamrel {
namespace {

constexpr std::array<const char*, kGroupCount> kGroupNames = {"Opacity", "Pos",  "Scale", "Angle",
                                                              "Center",  "Blur", "Color", "Frame"};

// A pair key and the parameter that holds its first field.
struct TPairKey {
  const char* Key;
  int32_t Master;
};
constexpr std::array<TPairKey, kPairCount> kPairKeys = {{{"Position", kParamPosX}, {"CenterPos", kParamCenterX}}};

TBuildOnce gTablesBuilt;

// CompareUtf8IgnoreCase answers 0 only when the whole range equals the whole name, so "pos"
// matches "Pos" but "Po" does not.
bool RangeEqualsName(const TByteString& text, int32_t start, int32_t count, const char* name) {
  const int32_t length = static_cast<int32_t>(std::strlen(name));
  return CompareUtf8IgnoreCase(text.Data() + start, count, reinterpret_cast<const uint8_t*>(name), length) == 0;
}

// The byte range clipped to the text.
void ClipRange(const TByteString& text, int32_t& start, int32_t& count) {
  // A negative start becomes 0 and a start past the end becomes the end, before the count is
  // clamped to what remains.
  if (start < 0) start = 0;
  if (start > text.ByteCount()) start = text.ByteCount();
  count = text.ClampCount(start, count);
}

}  // namespace

namespace kxZylParamsTables {
int32_t GroupFirst[kGroupCount];
int32_t GroupEnd[kGroupCount];
int32_t PairSlot[kParamCount];
int32_t PairField[kParamCount];
}  // namespace kxZylParamsTables

void BuildParamTables() {
  using namespace kxZylParamsTables;
  gTablesBuilt.Ensure([] {
    // The parameters of a group are consecutive in the table.
    for (int32_t g = 0; g < kGroupCount; ++g) GroupFirst[g] = GroupEnd[g] = 0;
    // Walking down leaves each group's smallest index, and walking up in the next loop leaves one
    // past its largest, so Pos gets [1, 4) and Frame gets [14, 17).
    for (int32_t p = kParamCount - 1; p >= 0; --p) GroupFirst[kParamTable[p].Group] = p;
    for (int32_t p = 0; p < kParamCount; ++p) GroupEnd[kParamTable[p].Group] = p + 1;
    // A group with no parameter, such as Color, keeps the empty range [0, 0).
    for (int32_t g = 0; g < kGroupCount; ++g)
      if (GroupEnd[g] == 0) GroupFirst[g] = 0;
    for (int32_t p = 0; p < kParamCount; ++p) PairSlot[p] = PairField[p] = -1;
    for (int32_t slot = 0; slot < kPairCount; ++slot)
      for (int32_t field = 0; field < 2; ++field) {
        // Position (master 1) marks parameters 1 and 2 with slot 0 and fields 0 and 1; CenterPos
        // marks 9 and 10 with slot 1, and every other parameter stays -1.
        PairSlot[kPairKeys[slot].Master + field] = slot;
        PairField[kPairKeys[slot].Master + field] = field;
      }
  });
}

const char* GroupName(int32_t group) { return kGroupNames[static_cast<size_t>(group)]; }
const char* PairKey(int32_t slot) { return kPairKeys[static_cast<size_t>(slot)].Key; }

uint8_t ObjectKindFromName(const TByteString& className) {
  if (className.IsEmpty()) return kKindUnknown;
  const int32_t count = className.ByteCount();
  auto is = [&](const char* name) { return RangeEqualsName(className, 0, count, name); };
  // Only an ASCII capital is folded, so a class starting with any other byte falls to the default
  // and is unknown.
  uint8_t first = className.ByteAt(0);
  if (first >= 'A' && first <= 'Z') first = static_cast<uint8_t>(first - 'A' + 'a');
  switch (first) {
    case 'f': return is("Frame") ? kKindFrame : kKindUnknown;
    case 'b': return is("Box") ? kKindBox : is("Button") ? kKindButton : kKindUnknown;
    case 's': return is("Splitter") ? kKindSplitter : kKindUnknown;
    case 'i': return is("Image") ? kKindImage : kKindUnknown;
    case 'a': return is("AniImage") ? kKindAniImage : kKindUnknown;
    case 't': return is("Text") ? kKindText : kKindUnknown;
    case 'v': return is("Video") ? kKindVideo : is("Viewport") ? kKindViewport : kKindUnknown;
    case 'm': return is("MaskStencil") ? kKindMaskStencil : is("MaskContent") ? kKindMaskContent : kKindUnknown;
    case 'r': return is("Rectangle") ? kKindRectangle : kKindUnknown;
    default: return kKindUnknown;
  }
}

uint32_t KindGroupMask(uint8_t kind) {
  // Splitters and masks keep no group, images and videos keep all eight, unknown kinds keep bits
  // 0-5 (Opacity to Blur), and the rest keep everything but Frame.
  switch (kind) {
    case kKindSplitter:
    case kKindMaskStencil:
    case kKindMaskContent: return 0;
    case kKindImage:
    case kKindVideo: return 0xFF;
    case kKindUnknown: return 0x3F;
    default: return 0x7F;
  }
}

int32_t GroupFromName(const TByteString& text, int32_t start, int32_t count) {
  ClipRange(text, start, count);
  for (int32_t g = 0; g < kGroupCount; ++g)
    if (RangeEqualsName(text, start, count, kGroupNames[g])) return g;
  return -1;
}

int32_t ParamOfGroupFromName(int32_t group, const TByteString& text, int32_t start, int32_t count) {
  // Built here as well, so the group ranges are filled even when this runs before unit
  // initialisation.
  BuildParamTables();
  ClipRange(text, start, count);
  for (int32_t p = GroupFirstParam(group); p < GroupEndParam(group); ++p)
    if (RangeEqualsName(text, start, count, kParamTable[p].FullName)) return p;
  return -1;
}

TModTarget ParseModTarget(const TByteString& dst) {
  TModTarget target;
  const int32_t length = dst.ByteCount();
  int32_t dot = -1;
  // The last dot splits the text, so "Blur.Bokeh" takes its group from "Blur".
  for (int32_t i = length - 1; i >= 0; --i)
    if (dst.ByteAt(i) == '.') {
      dot = i;
      break;
    }
  // Without a dot the whole text is the group name, as for "Opacity" or "Angle".
  const int32_t group = GroupFromName(dst, 0, dot < 0 ? length : dot);
  if (group < 0) return target;
  if (dot >= 0 && dot == length - 1) {
    target.Group = group;
  } else if (dot >= 0 && dot == length - 2 && (dst.ByteAt(length - 1) | 0x20) == 't') {
    target.Group = group;
    target.IsTime = true;
  } else if (const int32_t param = ParamOfGroupFromName(group, dst, 0, length); param >= 0) {
    target.Group = group;
    target.Param = param;
  }
  return target;
}

void InitializeKxZylParams() { BuildParamTables(); }

}  // namespace tamrel
