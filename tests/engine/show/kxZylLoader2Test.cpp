// Opening plain shows: the file map and rotations of the project, the
// locator stack, and the colour management that each current show brings.
#include "engine/show/kxZylLoader2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/streams/kxStream.h"
#include "formats/objtext/kxIni.h"
#include "imaging/color/kxColorProfile.h"
#include "imaging/images/kxImage.h"
#include "project/source/kxZylSource.h"
#include "tests/core/TestFolder.h"

namespace tamrel {
namespace {

std::string Contents(TStream* stream) {
  if (!stream) return "<nil>";
  std::vector<uint8_t> bytes(static_cast<size_t>(stream->GetSize()));
  stream->SetPosition(0);
  stream->Read(bytes, static_cast<int32_t>(bytes.size()));
  return std::string(bytes.begin(), bytes.end());
}

TEST(ShowFileMapLines, NamesAndPathsAreCutAtTheFirstUnquotedEquals) {
  struct Case {
    const char16_t* line;
    bool counts;
    const char16_t* name;
    const char16_t* path;
  } const cases[] = {
      {u"a.jpg=/p/b.jpg", true, u"a.jpg", u"/p/b.jpg"},
      {u";a.jpg=/p/b.jpg", true, u"a.jpg", u"/p/b.jpg"},
      {u" \"a b.jpg\" = \"/p/c d.jpg\" ", true, u"a b.jpg", u"/p/c d.jpg"},
      {u";\"x=y.jpg\"=/p/z.jpg", true, u"x=y.jpg", u"/p/z.jpg"},
      {u"=/p/b.jpg", false, u"", u""},
      {u"a.jpg=", false, u"", u""},
      {u"\"a=b.jpg\"", false, u"", u""},
      {u"no equals", false, u"", u""},
  };
  for (const Case& c : cases) {
    UString name, path;
    const bool counts = ParseFileMapLine(c.line, name, path);
    EXPECT_EQ(counts, c.counts) << ToFileSystemName(c.line);
    if (c.counts) {
      EXPECT_EQ(name, c.name) << ToFileSystemName(c.line);
      EXPECT_EQ(path, c.path) << ToFileSystemName(c.line);
    }
  }
}

TEST(ShowRotationLines, OnlyQuotedNamesWithKnownCodesCount) {
  struct Case {
    const char16_t* line;
    bool counts;
    const char16_t* name;
    int32_t code;
  } const cases[] = {
      {u";\"a.jpg\"=1", true, u"a.jpg", 1},     {u";\"b c.jpg\"=3", true, u"b c.jpg", 3},
      {u";\"d.jpg\"=6", true, u"d.jpg", 6},     {u";\"e.jpg\"=8", true, u"e.jpg", 8},
      {u";\"f.jpg\"=2", false, u"", 0},         {u";\"g.jpg\"=x", false, u"", 0},
      {u"\"h.jpg\"=3", false, u"", 0},          {u";h.jpg=3", false, u"", 0},
      {u";\"i.jpg\" = 3", false, u"", 0},
  };
  for (const Case& c : cases) {
    UString name;
    int32_t code = 0;
    EXPECT_EQ(ParseRotationLine(c.line, name, code), c.counts) << ToFileSystemName(c.line);
    if (c.counts) {
      EXPECT_EQ(name, c.name);
      EXPECT_EQ(code, c.code);
    }
  }
}

class PlainShows : public TestFolder {
protected:
  void TearDown() override {
    while (CloseCurrentLocator()) {
    }
    SetOutputColorProfile(nullptr, false);
    ColorManagementEnabled = true;
    TestFolder::TearDown();
  }

  // A project whose executable lies in the folder "out".
  UString WriteShow(const std::string& name, const std::string& colorManagement, const std::string& extra = {}) {
    std::filesystem::create_directories(Native("out"));
    MakeFile(name, "[Main]\nZylVersion=11.0\nminorversion=7\nopt_exefn=" + ToFileSystemName(Path("out/show.exe")) +
                       "\nColorManagement=" + colorManagement + "\n" + extra);
    return Path(name);
  }
};

TEST_F(PlainShows, OpensMappedNamesAndTurnsStoredRotations) {
  MakeFile("real one.jpg", "first");
  MakeFile("x=y.jpg", "second");
  MakeFile("direct.jpg", "third");
  const std::string real = ToFileSystemName(Path("real one.jpg"));
  const std::string other = ToFileSystemName(Path("x=y.jpg"));
  const UString path = WriteShow("show.zyl", "",
                                 "[FileMap]\nalias.jpg = \"" + real + "\"\n;\"q=r.jpg\"=\"" + other +
                                     "\"\nbroken line\n[RotationState]\n;\"a.jpg\"=3\n;\"b.jpg\"=6\n;\"c.jpg\"=8\n"
                                     ";\"d.jpg\"=1\n;\"e.jpg\"=5\n");
  TRef<TZylShowLocator> locator = OpenPlainShowFile(path);
  ASSERT_TRUE(locator);
  EXPECT_EQ(locator->Version, u"11.0");
  EXPECT_EQ(locator->MinorVersion, 7);
  EXPECT_FALSE(locator->IsPacked);
  EXPECT_EQ(locator->Accessor()->BaseFolder(), Path("out/"));
  ASSERT_NE(locator->GetSource(), nullptr);
  EXPECT_EQ(locator->GetSource(), locator->GetSource());

  TZylFileAccessor* accessor = locator->Accessor();
  EXPECT_EQ(Contents(accessor->OpenStream(u"ALIAS.JPG").Get()), "first");
  EXPECT_EQ(Contents(accessor->OpenStream(u"q=r.jpg").Get()), "second");
  EXPECT_EQ(Contents(accessor->OpenStream(Path("direct.jpg") + u"|part").Get()), "third");
  EXPECT_EQ(accessor->OpenStream(u"broken line").Get(), nullptr);
  EXPECT_EQ(accessor->OpenStream(Path("missing.jpg")).Get(), nullptr);

  auto* source = dynamic_cast<TMappedFileSource*>(accessor->Source());
  ASSERT_NE(source, nullptr);
  ASSERT_TRUE(source->ImageLoadHook);
  struct Turn {
    const char16_t* name;
    TBitmapFilter filter;
    bool swapped;
  } const turns[] = {{u"a.jpg", FilterRotate180, false},  {u"B.JPG", FilterRotate90CW, true},
                     {u"c.jpg", FilterRotate90CCW, true}, {u"d.jpg", nullptr, false},
                     {u"e.jpg", nullptr, false},          {u"other.jpg", nullptr, false}};
  for (const Turn& turn : turns) {
    TImageParams params;
    params.Name = turn.name;
    params.Size = {40, 30};
    EXPECT_EQ(source->ImageLoadHook(params), turn.filter) << ToFileSystemName(turn.name);
    EXPECT_EQ(params.Size.X, turn.swapped ? 30 : 40) << ToFileSystemName(turn.name);
  }
}

TEST_F(PlainShows, AShowWithoutDocumentOpensAsNothing) {
  EXPECT_FALSE(OpenPlainShowFile(Path("absent.zyl")));
  EXPECT_FALSE(OpenPlainShowLocator(Path("absent.zyl"), true));
  EXPECT_EQ(CurrentLocator(), nullptr);
  EXPECT_FALSE(MakeLocatorCurrent(nullptr, false));
}

TEST_F(PlainShows, EachValueOfColorManagementChoosesItsProfile) {
  MakeFile("adobe.icc", "not a profile at all");
  struct Case {
    std::string value;
    bool enabled;
    TColorProfile* profile;
    bool custom;
  } const cases[] = {
      {"", false, nullptr, false},
      {"sRGB", true, ProfileSRGB, false},
      {"srgb", true, ProfileSRGB, false},
      {"?", true, ProfileSRGB, false},
      {"AdobeRGB", true, ProfileAdobeRGB, true},
      {"FunkyRGB", true, ProfileFunkyRGB, true},
      {"*", true, ProfileFunkyRGB, false},
      {ToFileSystemName(Path("missing.icc")), true, ProfileSRGB, false},
  };
  for (const Case& c : cases) {
    SetOutputColorProfile(nullptr, false);
    ASSERT_TRUE(OpenPlainShowLocator(WriteShow("show.zyl", c.value), false)) << c.value;
    EXPECT_EQ(ColorManagementEnabled.load(), c.enabled) << c.value;
    if (c.profile) EXPECT_EQ(GetOutputColorProfile(), c.profile) << c.value;
    EXPECT_EQ(CustomProfileActive(), c.custom) << c.value;
  }
}

TEST_F(PlainShows, ClosingTheCurrentShowBringsBackTheStackedOne) {
  ASSERT_TRUE(OpenPlainShowLocator(WriteShow("first.zyl", "AdobeRGB"), true));
  TZylShowLocator* first = CurrentLocator();
  ASSERT_TRUE(OpenPlainShowLocator(WriteShow("second.zyl", "sRGB"), true));
  EXPECT_NE(CurrentLocator(), first);
  EXPECT_EQ(GetOutputColorProfile(), ProfileSRGB);

  EXPECT_TRUE(CloseCurrentLocator());
  EXPECT_EQ(CurrentLocator(), first);
  EXPECT_EQ(GetOutputColorProfile(), ProfileAdobeRGB);
  EXPECT_TRUE(CustomProfileActive());

  // Without push the present show is released, not stacked.
  ASSERT_TRUE(OpenPlainShowLocator(WriteShow("third.zyl", ""), false));
  EXPECT_FALSE(ColorManagementEnabled.load());
  EXPECT_FALSE(CloseCurrentLocator());
  EXPECT_EQ(CurrentLocator(), nullptr);
}

int gPreviousHookCalls = 0;
TRef<TColorTransform> CountingHook(TColorProfile*, TColorProfile*) {
  ++gPreviousHookCalls;
  return GetEmptyColorTransform();
}

TEST(ShowColorTransformHook, IsInstalledAtStartAndHandsOverToThePreviousHook) {
  ASSERT_TRUE(GetColorTransformHook);
  EXPECT_EQ(GetColorTransformHook(ProfileAdobeRGB, ProfileSRGB).Get(), nullptr);

  // Started again over another hook, the show's hook defers to it.
  FinalizeZylLoader2();
  const TGetColorTransformFunc original = GetColorTransformHook;
  GetColorTransformHook = TGetColorTransformFunc::Of<&CountingHook>();
  InitializeZylLoader2();
  EXPECT_FALSE(GetColorTransformHook == TGetColorTransformFunc::Of<&CountingHook>());
  EXPECT_TRUE(GetColorTransformHook(ProfileAdobeRGB, ProfileSRGB));
  EXPECT_EQ(gPreviousHookCalls, 1);

  FinalizeZylLoader2();
  EXPECT_TRUE(GetColorTransformHook == TGetColorTransformFunc::Of<&CountingHook>());
  GetColorTransformHook = original;
  InitializeZylLoader2();
}

}  // namespace
}  // namespace tamrel
