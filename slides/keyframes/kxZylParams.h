// The vocabulary of animated slide objects: object kinds, the eight
// parameter groups, the seventeen animated parameters and the targets that
// modifiers name ("Pos.X", "Scale.t", "Pos.").
#pragma once

#include <cstdint>

#include "core/text/kxByteString.h"

namespace tamrel {

// Object kinds: the class text of an object block.
inline constexpr uint8_t kKindUnknown = 0;
inline constexpr uint8_t kKindFrame = 1;
inline constexpr uint8_t kKindBox = 2;
inline constexpr uint8_t kKindSplitter = 3;
inline constexpr uint8_t kKindImage = 4;
inline constexpr uint8_t kKindAniImage = 5;
inline constexpr uint8_t kKindText = 6;
inline constexpr uint8_t kKindButton = 7;
inline constexpr uint8_t kKindVideo = 8;
inline constexpr uint8_t kKindViewport = 9;
inline constexpr uint8_t kKindMaskStencil = 10;
inline constexpr uint8_t kKindMaskContent = 11;
// A solid colour over fractions of its parent (the converter's background).
inline constexpr uint8_t kKindRectangle = 12;

// Parameter groups: bit numbers of a key frame's group mask.
enum : int32_t {
  kGroupOpacity = 0,
  kGroupPos = 1,
  kGroupScale = 2,
  kGroupAngle = 3,
  kGroupCenter = 4,
  kGroupBlur = 5,
  kGroupColor = 6,  // no numeric parameter: the key frame's colour filters
  kGroupFrame = 7,
  kGroupCount = 8,
};

// Animated parameters, by index.
enum : int32_t {
  kParamOpacity = 0,
  kParamPosX = 1,
  kParamPosY = 2,
  kParamPosZ = 3,
  kParamScaleX = 4,
  kParamScaleY = 5,
  kParamAngle = 6,
  kParamAngleX = 7,
  kParamAngleY = 8,
  kParamCenterX = 9,
  kParamCenterY = 10,
  kParamBlur = 11,
  kParamBlurDir = 12,
  kParamBlurBokeh = 13,
  kParamFrameS = 14,
  kParamFrameX = 15,
  kParamFrameY = 16,
  kParamCount = 17,
};

// The two keys that hold two parameters each, "x,y".
enum : int32_t { kPairPosition = 0, kPairCenterPos = 1, kPairCount = 2 };

struct TParamInfo {
  const char* FullName;  // "Pos.X": modifier targets and expressions
  int32_t Group;
  const char* Key;       // the key-frame block key ("Position" for both of a pair)
  float Default;
};

inline constexpr TParamInfo kParamTable[kParamCount] = {
    {"Opacity", kGroupOpacity, "Opacity", 100},  {"Pos.X", kGroupPos, "Position", 0},
    {"Pos.Y", kGroupPos, "Position", 0},         {"Pos.Z", kGroupPos, "ZPos", 0},
    {"Scale.X", kGroupScale, "ScaleX", 100},     {"Scale.Y", kGroupScale, "ScaleY", 100},
    {"Angle", kGroupAngle, "Angle", 0},          {"Angle.X", kGroupAngle, "AngleX", 0},
    {"Angle.Y", kGroupAngle, "AngleY", 0},       {"Center.X", kGroupCenter, "CenterPos", 0},
    {"Center.Y", kGroupCenter, "CenterPos", 0},  {"Blur", kGroupBlur, "Blur", 0},
    {"Blur.Dir", kGroupBlur, "BlurDir", 0},      {"Blur.Bokeh", kGroupBlur, "Bokeh", 0},
    {"Frame.S", kGroupFrame, "Zoom", 100},       {"Frame.X", kGroupFrame, "OffsX", 0},
    {"Frame.Y", kGroupFrame, "OffsY", 0},
};

// The table, indexed by parameter.
constexpr const TParamInfo& ParamInfo(int32_t param) { return kParamTable[param]; }
const char* GroupName(int32_t group);

// Derived by BuildParamTables at unit initialisation (TZylObjectProps.Load
// makes sure of it too): a group's parameters are [GroupFirstParam,
// GroupEndParam), empty for Color; a paired parameter's pair slot (-1 for
// unpaired ones) and field (0 x, 1 y). Read without a guard: evaluations
// use them for every object and frame.
namespace kxZylParamsTables {
extern int32_t GroupFirst[kGroupCount];
extern int32_t GroupEnd[kGroupCount];
extern int32_t PairSlot[kParamCount];
extern int32_t PairField[kParamCount];
}  // namespace kxZylParamsTables

inline int32_t GroupFirstParam(int32_t group) { return kxZylParamsTables::GroupFirst[group]; }
inline int32_t GroupEndParam(int32_t group) { return kxZylParamsTables::GroupEnd[group]; }
inline int32_t ParamPairSlot(int32_t param) { return kxZylParamsTables::PairSlot[param]; }
inline int32_t ParamPairField(int32_t param) { return kxZylParamsTables::PairField[param]; }
// The key of a pair slot ("Position", "CenterPos").
const char* PairKey(int32_t slot);
void BuildParamTables();

// The kind of a class text; 0 for anything unrecognised. The first letter
// picks the candidate, the whole text must then equal it ignoring case.
uint8_t ObjectKindFromName(const TByteString& className);
// The group mask a kind keeps of a key frame's "grps".
uint32_t KindGroupMask(uint8_t kind);

// The group whose name equals the byte range ignoring case, or -1.
int32_t GroupFromName(const TByteString& text, int32_t start, int32_t count);
// The parameter of the group whose full name equals the range ignoring
// case, or -1.
int32_t ParamOfGroupFromName(int32_t group, const TByteString& text, int32_t start, int32_t count);

// What a modifier's "dst" names: a parameter, a group ("Pos."), or a
// group's fraction ("Pos.t").
struct TModTarget {
  int32_t Group = -1;
  int32_t Param = -1;  // -1 when the target is the group
  bool IsTime = false;

  bool IsValid() const noexcept { return Group >= 0; }
  bool TargetsGroup() const noexcept { return Group >= 0 && Param < 0; }
};

TModTarget ParseModTarget(const TByteString& dst);

void InitializeKxZylParams();

}  // namespace tamrel
