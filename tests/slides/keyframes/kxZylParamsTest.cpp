/*
 * Table tests of the parameter lookups: object kinds from class names, the parameter range of each
 * group and the pair fields of parameters, and how modifier target texts are parsed into group,
 * parameter and time flag.
 */
#include "slides/keyframes/kxZylParams.h"

#include <gtest/gtest.h>

#include <string>

namespace tamrel {
namespace {

// Widens each byte of the ASCII text to one UString unit before building the byte string.
TByteString Bytes(const char* text) { return TByteString::FromText(UString(text, text + std::string(text).size())); }

// Names match in any case but must match whole, so "Bx", "Boxes" and "Rect" are unknown.
TEST(ZylParams, ObjectKindFromNameLooksAtTheWholeText) {
  const struct {
    const char* Text;
    uint8_t Kind;
  } cases[] = {
      {"box", kKindBox},          {"BUTTON", kKindButton},       {"Bx", kKindUnknown},
      {"MaskContent", kKindMaskContent}, {"maskstencil", kKindMaskStencil}, {"viewport", kKindViewport},
      {"Video", kKindVideo},      {"Frame", kKindFrame},         {"Splitter", kKindSplitter},
      {"image", kKindImage},      {"AniImage", kKindAniImage},   {"TEXT", kKindText},
      {"Boxes", kKindUnknown},    {"", kKindUnknown},            {"KeyPoint", kKindUnknown},
      {"Rectangle", kKindRectangle}, {"RECTANGLE", kKindRectangle}, {"Rect", kKindUnknown},
  };
  for (const auto& c : cases) EXPECT_EQ(ObjectKindFromName(Bytes(c.Text)), c.Kind) << c.Text;
}

// A group spans the half-open range from its first to its end parameter. The color group is empty,
// and the frame group runs to kParamCount. PosZ belongs to no pair.
TEST(ZylParams, GroupsHoldConsecutiveParametersAndPairsMapToTheirFields) {
  EXPECT_EQ(GroupFirstParam(kGroupPos), kParamPosX);
  EXPECT_EQ(GroupEndParam(kGroupPos), kParamPosZ + 1);
  EXPECT_EQ(GroupFirstParam(kGroupColor), GroupEndParam(kGroupColor));
  EXPECT_EQ(GroupFirstParam(kGroupFrame), kParamFrameS);
  EXPECT_EQ(GroupEndParam(kGroupFrame), kParamCount);
  EXPECT_EQ(ParamPairSlot(kParamPosY), kPairPosition);
  EXPECT_EQ(ParamPairField(kParamPosY), 1);
  EXPECT_EQ(ParamPairSlot(kParamCenterX), kPairCenterPos);
  EXPECT_EQ(ParamPairField(kParamCenterX), 0);
  EXPECT_EQ(ParamPairSlot(kParamPosZ), -1);
}

// "Group.t" in either case targets the group's time, and "Group." the whole group. A bare name
// resolves only where, as with Opacity and Angle, it gives a parameter; "Pos" alone does not.
// Unknown fields, extra dots or a missing group all fail with -1.
TEST(ZylParams, ParseModTarget) {
  const struct {
    const char* Dst;
    int32_t Group;
    int32_t Param;
    bool IsTime;
  } cases[] = {
      {"Pos.t", kGroupPos, -1, true},        {"Scale.T", kGroupScale, -1, true},
      {"pos.x", kGroupPos, kParamPosX, false}, {"Pos", -1, -1, false},
      {"Opacity", kGroupOpacity, kParamOpacity, false}, {"Scale.", kGroupScale, -1, false},
      {"Blur.Bokeh", kGroupBlur, kParamBlurBokeh, false}, {"Angle", kGroupAngle, kParamAngle, false},
      {"Color.", kGroupColor, -1, false},    {"Pos.Xy", -1, -1, false},
      {"Pos.S", -1, -1, false},              {"", -1, -1, false},
      {".t", -1, -1, false},                 {"Frame.X.t", -1, -1, false},
  };
  for (const auto& c : cases) {
    const TModTarget target = ParseModTarget(Bytes(c.Dst));
    EXPECT_EQ(target.Group, c.Group) << c.Dst;
    EXPECT_EQ(target.Param, c.Param) << c.Dst;
    EXPECT_EQ(target.IsTime, c.IsTime) << c.Dst;
  }
}

}  // namespace
}  // namespace tamrel
