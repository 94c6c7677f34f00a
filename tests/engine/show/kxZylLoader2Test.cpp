// Opening plain shows: the file map and rotations of the project, the
// locator stack, and the colour management that each current show brings.
#include "engine/show/kxZylLoader2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/streams/kxStream.h"
#include "formats/objtext/kxIni.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/color/kxColorProfile.h"
#include "imaging/images/kxImage.h"
#include "imaging/loaders/SysGfxLoader.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "project/files/kxVirtFileResSys.h"
#include "project/source/kxZylSource.h"
#include "tests/core/TestFolder.h"
#include "tests/formats/PackedShowWriter.h"

namespace tamrel {
namespace {

// Reads the whole stream from position 0 into a string; a null stream gives "<nil>" so a failed
// open shows as a readable mismatch.
std::string Contents(TStream* stream) {
  if (!stream) return "<nil>";
  std::vector<uint8_t> bytes(static_cast<size_t>(stream->GetSize()));
  stream->SetPosition(0);
  stream->Read(bytes, static_cast<int32_t>(bytes.size()));
  return std::string(bytes.begin(), bytes.end());
}

// A leading semicolon is optional; quotes keep spaces and an equals sign inside a name, and spaces
// around the parts are dropped. An empty name, an empty path or no unquoted equals sign rejects
// the line.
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
    // The line is printed with each mismatch so the failing row of the table can be found.
    EXPECT_EQ(counts, c.counts) << ToFileSystemName(c.line);
    // Name and path are checked only for lines that count, as a rejected line promises nothing
    // about them.
    if (c.counts) {
      EXPECT_EQ(name, c.name) << ToFileSystemName(c.line);
      EXPECT_EQ(path, c.path) << ToFileSystemName(c.line);
    }
  }
}

// A line counts only when it starts with a semicolon, the name is quoted, the equals sign follows
// the closing quote directly and the code is 1, 3, 6 or 8; a code of 2, a letter, no semicolon, an
// unquoted name or spaces round the equals sign each reject it.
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
    // Opening a show changes global state: every stacked locator is closed until none is left,
    // then the output profile and the colour management switch are reset for the next test.
    while (CloseCurrentLocator()) {
    }
    SetOutputColorProfile(nullptr, false);
    ColorManagementEnabled = true;
    TestFolder::TearDown();
  }

  // A project whose executable lies in the folder "out".
  UString WriteShow(const std::string& name, const std::string& colorManagement, const std::string& extra = {}) {
    // The folder is created first; opt_exefn names show.exe inside it, which the opened show takes
    // as its base folder, and version 11.0 and minor version 7 are read back from these lines.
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
  // The file map holds an unquoted alias, a quoted name containing an equals sign and a line
  // without one; the rotation section lists codes 3, 6, 8, 1 and 5.
  const UString path = WriteShow("show.zyl", "",
                                 "[FileMap]\nalias.jpg = \"" + real + "\"\n;\"q=r.jpg\"=\"" + other +
                                     "\"\nbroken line\n[RotationState]\n;\"a.jpg\"=3\n;\"b.jpg\"=6\n;\"c.jpg\"=8\n"
                                     ";\"d.jpg\"=1\n;\"e.jpg\"=5\n");
  TRef<TZylShowLocator> locator = OpenPlainShowFile(path);
  ASSERT_TRUE(locator);
  EXPECT_EQ(locator->Version, u"11.0");
  EXPECT_EQ(locator->MinorVersion, 7);
  EXPECT_FALSE(locator->IsPacked);
  // The base folder comes from the executable's path, not from the folder of the show file.
  EXPECT_EQ(locator->Accessor()->BaseFolder(), Path("out/"));
  ASSERT_NE(locator->GetSource(), nullptr);
  // Repeated calls hand back the same source object.
  EXPECT_EQ(locator->GetSource(), locator->GetSource());

  TZylFileAccessor* accessor = locator->Accessor();
  // Mapped names match without regard to case, so ALIAS.JPG opens the file mapped as alias.jpg.
  EXPECT_EQ(Contents(accessor->OpenStream(u"ALIAS.JPG").Get()), "first");
  EXPECT_EQ(Contents(accessor->OpenStream(u"q=r.jpg").Get()), "second");
  // A path with a "|part" suffix still opens the plain file named before the bar.
  EXPECT_EQ(Contents(accessor->OpenStream(Path("direct.jpg") + u"|part").Get()), "third");
  // The line without an equals sign added no mapping, so its text opens nothing.
  EXPECT_EQ(accessor->OpenStream(u"broken line").Get(), nullptr);
  EXPECT_EQ(accessor->OpenStream(Path("missing.jpg")).Get(), nullptr);

  auto* source = dynamic_cast<TMappedFileSource*>(accessor->Source());
  ASSERT_NE(source, nullptr);
  ASSERT_TRUE(source->ImageLoadHook);
  // Code 3 turns half way and keeps 40 x 30; codes 6 and 8 turn a quarter either way and swap the
  // width to 30; code 1, the rejected code 5 and an unlisted name get no filter.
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
    // The hook matches names without regard to case, so B.JPG finds the entry stored as b.jpg, and
    // it writes the turned size back into params.
    EXPECT_EQ(source->ImageLoadHook(params), turn.filter) << ToFileSystemName(turn.name);
    EXPECT_EQ(params.Size.X, turn.swapped ? 30 : 40) << ToFileSystemName(turn.name);
  }
}

TEST_F(PlainShows, FileMapChainsEndAtTheirLastNameAndCirclesOpenNothing) {
  MakeFile("end.jpg", "end");
  auto source = MakeRef<TMappedFileSource>();
  // first.jpg leads through second.jpg to the real end.jpg; ping and pong name each other and
  // self.jpg names itself in other case, and each of these circles opens nothing.
  source->MapFile(u"first.jpg", u"second.jpg");
  source->MapFile(u"second.jpg", Path("end.jpg"));
  source->MapFile(u"ping.jpg", u"pong.jpg");
  source->MapFile(u"pong.jpg", u"PING.JPG");
  source->MapFile(u"self.jpg", u"SELF.jpg");
  EXPECT_EQ(Contents(source->OpenFile(u"first.jpg").Get()), "end");
  EXPECT_EQ(source->OpenFile(u"ping.jpg").Get(), nullptr);
  EXPECT_EQ(source->OpenFile(u"pong.jpg").Get(), nullptr);
  EXPECT_EQ(source->OpenFile(u"self.jpg").Get(), nullptr);
}

TEST_F(PlainShows, InstallTheirPathMacros) {
  TPathModifiersList before;
  // The macro table is global, so the test saves it and puts it back once it has read the show's
  // table.
  GetMacroTable(before);
  std::filesystem::create_directories(Native("pictures"));
  MakeFile("pictures/p.jpg", "macro picture");
  // The show declares two entries; the second has an empty Env name.
  TRef<TZylShowLocator> locator = OpenPlainShowFile(
      WriteShow("show.zyl", "", "[PathModifiers]\nCount=2\nEnv0=%showpics%\nPath0=" +
                                    ToFileSystemName(Path("pictures")) + "\nDef0=1\nEnv1=\nPath1=/nowhere\n"));
  ASSERT_TRUE(locator);
  // The stream is opened while the show's table is still installed, before SetMacroTable below
  // puts the old one back.
  const std::string opened = Contents(locator->Accessor()->OpenStream(u"%showpics%/p.jpg").Get());
  // The show's macros replace the table (an entry without a name gives none).
  TPathModifiersList installed;
  GetMacroTable(installed);
  SetMacroTable(before);
  EXPECT_EQ(opened, "macro picture");
  ASSERT_EQ(installed.Items.size(), 1u);
  EXPECT_EQ(installed.Items[0].Name, u"%showpics%");
}

TEST_F(PlainShows, TheirStorePathsBecomeTheResourceStoreChain) {
  // Each store holds a Transitions folder, which the %effects% lookups below resolve into.
  std::filesystem::create_directories(Native("own/Transitions"));
  std::filesystem::create_directories(Native("shared/Transitions"));
  MakeFile("shared/Transitions/fx.txt", "shared effect");
  MakeFile("own/Transitions/mine.txt", "own effect");
  const std::string own = ToFileSystemName(Path("own/")), shared = ToFileSystemName(Path("shared/"));
  TRef<TZylShowLocator> locator =
      OpenPlainShowFile(WriteShow("show.zyl", "", "[PathModifiers]\nCount=0\nstorepaths=" + own + "||" + shared + "\n"));
  ASSERT_TRUE(locator);
  ASSERT_NE(StoreAt(0), nullptr);
  ASSERT_NE(StoreAt(1), nullptr);
  EXPECT_EQ(StoreAt(2), nullptr) << "empty fields name no store";
  EXPECT_EQ(StoreAt(0)->Root(), Path("own/"));
  EXPECT_EQ(StoreAt(1)->Root(), Path("shared/"));
  // Lookups go from the show's own store to the next.
  EXPECT_EQ(Contents(OpenVirtualStream(u"%effects%/fx.txt").Get()), "shared effect");
  EXPECT_EQ(Contents(OpenVirtualStream(u"%effects%/mine.txt").Get()), "own effect");

  // Without the value the chain stays as it was.
  ASSERT_TRUE(OpenPlainShowFile(WriteShow("plain.zyl", "", "[PathModifiers]\nCount=0\n")));
  EXPECT_EQ(StoreAt(0)->Root(), Path("own/"));
  // The stores are freed here because the fixture's TearDown does not free them.
  FreeResourceStores();
}

TEST_F(PlainShows, TheMacroCountIsBoundedByTheLinesPresent) {
  // The largest count with two macros, one beyond a smaller count: the
  // lookups follow the lines, not the count.
  TPathModifiersList before;
  GetMacroTable(before);
  // Three keys: index 3, index 1, and "01", a zero-padded form the table does not take as index 1.
  const std::string lines = "Env3=%far%\nPath3=/far\nEnv1=%near%\nPath1=/near\nEnv01=%padded%\nPath01=/padded\n";
  // 2147483647 is the largest int32, yet the table holds only the lines that exist, in index
  // order, near before far.
  ASSERT_TRUE(OpenPlainShowFile(WriteShow("show.zyl", "", "[PathModifiers]\nCount=2147483647\n" + lines)));
  TPathModifiersList all;
  GetMacroTable(all);
  SetMacroTable(before);
  // With Count=2 only indices 0 and 1 are looked up: index 1 gives near, and index 3 lies beyond
  // the count.
  ASSERT_TRUE(OpenPlainShowFile(WriteShow("small.zyl", "", "[PathModifiers]\nCount=2\n" + lines)));
  TPathModifiersList small;
  GetMacroTable(small);
  SetMacroTable(before);
  // Turns a table into name and folder pairs so both are compared at once.
  const auto entries = [](const TPathModifiersList& table) {
    std::vector<std::pair<UString, UString>> names;
    for (const auto& item : table.Items) names.emplace_back(item.Name, item.Folder);
    return names;
  };
  using TEntries = std::vector<std::pair<UString, UString>>;
  EXPECT_EQ(entries(all), (TEntries{{u"%near%", u"/near"}, {u"%far%", u"/far"}}));
  EXPECT_EQ(entries(small), (TEntries{{u"%near%", u"/near"}}));
}

TEST_F(PlainShows, AShowWithoutDocumentOpensAsNothing) {
  // A missing document gives no locator from either call and leaves no locator current.
  EXPECT_FALSE(OpenPlainShowFile(Path("absent.zyl")));
  EXPECT_FALSE(OpenPlainShowLocator(Path("absent.zyl"), true));
  EXPECT_EQ(CurrentLocator(), nullptr);
  // Making nothing current reports failure.
  EXPECT_FALSE(MakeLocatorCurrent(nullptr, false));
}

TEST_F(PlainShows, EachValueOfColorManagementChoosesItsProfile) {
  MakeFile("adobe.icc", "not a profile at all");
  // An empty value turns colour management off; sRGB in any case and "?" choose sRGB; the named
  // AdobeRGB and FunkyRGB count as custom; "*" picks AdobeRGB without marking it custom; a path to
  // a missing file falls back to sRGB.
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
      {"*", true, ProfileAdobeRGB, false},
      {ToFileSystemName(Path("missing.icc")), true, ProfileSRGB, false},
  };
  for (const Case& c : cases) {
    // The profile is cleared before each open so no case sees the one before; opened without push,
    // each show replaces the current one.
    SetOutputColorProfile(nullptr, false);
    ASSERT_TRUE(OpenPlainShowLocator(WriteShow("show.zyl", c.value), false)) << c.value;
    EXPECT_EQ(ColorManagementEnabled.load(), c.enabled) << c.value;
    // Only cases with a profile check it, as the empty value sets none.
    if (c.profile) {
      EXPECT_EQ(GetOutputColorProfile(), c.profile) << c.value;
    }
    EXPECT_EQ(CustomProfileActive(), c.custom) << c.value;
  }
}

TEST_F(PlainShows, ClosingTheCurrentShowBringsBackTheStackedOne) {
  // Pushing keeps the first show on the stack under the second, and each current show sets its own
  // output profile.
  ASSERT_TRUE(OpenPlainShowLocator(WriteShow("first.zyl", "AdobeRGB"), true));
  TZylShowLocator* first = CurrentLocator();
  ASSERT_TRUE(OpenPlainShowLocator(WriteShow("second.zyl", "sRGB"), true));
  EXPECT_NE(CurrentLocator(), first);
  EXPECT_EQ(GetOutputColorProfile(), ProfileSRGB);

  // Closing the second show makes the first current again and brings back its AdobeRGB profile,
  // still marked custom.
  EXPECT_TRUE(CloseCurrentLocator());
  EXPECT_EQ(CurrentLocator(), first);
  EXPECT_EQ(GetOutputColorProfile(), ProfileAdobeRGB);
  EXPECT_TRUE(CustomProfileActive());

  // Without push the present show is released, not stacked.
  ASSERT_TRUE(OpenPlainShowLocator(WriteShow("third.zyl", ""), false));
  // The third show's empty value turns colour management off.
  EXPECT_FALSE(ColorManagementEnabled.load());
  // Opened without push, the third show replaced the first, so nothing is stacked: close returns
  // false and no locator stays current.
  EXPECT_FALSE(CloseCurrentLocator());
  EXPECT_EQ(CurrentLocator(), nullptr);
}

// A small lattice picture stored as the show stores it.
TRef<TSysBitmap> LatticePicture() {
  // A 4 x 2 RGB picture whose channels take 10 times x, 100 plus y and 200, so neighbouring pixels
  // differ.
  TRef<TSysBitmap> picture = NewSysBitmap(4, 2, FormatR8G8B8);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x)
      picture->Row24(y)[x] = {static_cast<uint8_t>(10 * x), static_cast<uint8_t>(100 + y), static_cast<uint8_t>(200)};
  return picture;
}

std::string ContainerBytes(TBitmap* picture) {
  // Saved under the name lattice in the graphics container format and returned as its raw bytes.
  TRef<TStream> stream = SaveGfxContainer(picture, u"lattice");
  return Contents(stream.Get());
}

// Method defaults to 0; one test passes 1 for an entry it names deflated.
testing_support::TPackedShowEntry Entry(const UString& name, const std::string& bytes, int32_t method = 0) {
  testing_support::TPackedShowEntry entry;
  entry.Name = name;
  entry.Bytes = bytes;
  entry.Method = method;
  return entry;
}

class PackedShows : public PlainShows {
protected:
  UString WritePacked(const std::string& name, const std::vector<testing_support::TPackedShowEntry>& entries,
                      size_t shift = 0) {
    testing_support::TPackedShow show;
    show.Entries = entries;
    // Moved behind other data after writing, which the show allows.
    if (shift) {
      // shift bytes of 'm' go in front, and only then are the distance written and AllowModify set
      // to "1".
      show.Prefix = std::string(shift, 'm');
      show.WriteDistance = true;
      show.AllowModify = "1";
    }
    MakeFile(name, show.Build());
    return Path(name);
  }
  static testing_support::TPackedShowEntry Project(const std::string& colorManagement) {
    // The project uses CRLF line ends, version 12.1 with no minorversion, and maps alias.jpg to
    // the packed entry inner.jpg.
    return Entry(u"Project.zyl", "[Main]\r\nZylVersion=12.1\r\nColorManagement=" + colorManagement +
                                     "\r\n[FileMap]\r\nalias.jpg=inner.jpg\r\n");
  }
};

TEST_F(PackedShows, OpenTheirProjectAndEntriesAlsoWhenShifted) {
  // Each check runs unshifted and with 1000 bytes in front, and both must open alike.
  for (size_t shift : {size_t{0}, size_t{1000}}) {
    const testing_support::TPackedShowEntry inner = Entry(u"inner.jpg", "deflated picture bytes", 1);
    UString error;
    TRef<TZylShowLocator> locator =
        OpenPackedShowFile(WritePacked("show.exe", {Project("sRGB"), inner}, shift), error);
    ASSERT_TRUE(locator) << shift << ToFileSystemName(error);
    EXPECT_TRUE(locator->IsPacked);
    EXPECT_EQ(locator->Version, u"12.1");
    // With no minorversion key the minor version is -1.
    EXPECT_EQ(locator->MinorVersion, -1);
    // A packed show has an empty base folder.
    EXPECT_EQ(locator->Accessor()->BaseFolder(), Path(""));
    EXPECT_EQ(Contents(locator->Accessor()->OpenStream(u"inner.jpg").Get()), "deflated picture bytes");
    // The project's file map resolves alias.jpg to the packed entry inner.jpg.
    EXPECT_EQ(Contents(locator->Accessor()->OpenStream(u"alias.jpg").Get()), "deflated picture bytes");
    EXPECT_EQ(locator->Accessor()->OpenStream(u"absent.jpg").Get(), nullptr);

    // An entry stream outlives its show.
    TRef<TStream> entry = locator->Accessor()->OpenStream(u"inner.jpg");
    // The locator is dropped while the entry stream is still held.
    locator = nullptr;
    EXPECT_EQ(Contents(entry.Get()), "deflated picture bytes");
  }
}

TEST_F(PackedShows, FailuresGiveTheirTexts) {
  UString error;
  // Each failure leaves a text in error: here a missing file, next a packed show without
  // Project.zyl.
  EXPECT_FALSE(OpenPackedShowFile(Path("missing.exe"), error));
  EXPECT_EQ(error, u"Slideshow File not Found");

  error.clear();
  EXPECT_FALSE(OpenPackedShowFile(WritePacked("noproject.exe", {Entry(u"other.jpg", "x")}), error));
  EXPECT_EQ(error, u"Executable SlideShow Open Error");

  // OpenShowLocator reports the same text for that show, also with push.
  EXPECT_FALSE(OpenShowLocator(WritePacked("noproject.exe", {Entry(u"other.jpg", "x")}), error, true));
  EXPECT_EQ(error, u"Executable SlideShow Open Error");
  MakeFile("plain.exe", std::string(4000, 'z'));
  // A file of 4000 'z' bytes holds no packed show, so it fails with some text and nothing becomes
  // current.
  EXPECT_FALSE(OpenShowLocator(Path("plain.exe"), error, true));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(CurrentLocator(), nullptr);

  // A good packed show opened with push becomes current and applies its AdobeRGB profile.
  ASSERT_TRUE(OpenShowLocator(WritePacked("good.exe", {Project("AdobeRGB")}), error, true));
  EXPECT_TRUE(CurrentLocator()->IsPacked);
  EXPECT_EQ(GetOutputColorProfile(), ProfileAdobeRGB);
}

TEST_F(PackedShows, TheHookAnswersWithTheShowsOwnLatticeWhileThePackedShowIsCurrent) {
  TRef<TSysBitmap> picture = LatticePicture();
  const std::string container = ContainerBytes(picture.Get());
  ASSERT_FALSE(container.empty());
  UString error;
  // The show uses sRGB and holds the lattice under an entry named for AdobeRGB, giving the hook a
  // lattice from AdobeRGB to sRGB.
  ASSERT_TRUE(OpenShowLocator(
      WritePacked("show.exe", {Project("sRGB"), Entry(u"ColorSpaceExe_AdobeRGB].KXGFX", container)}), error, true));

  // With that show current, AdobeRGB to sRGB gives an embedded transform built from the entry.
  TRef<TColorTransform> transform = GetColorTransformHook(ProfileAdobeRGB, ProfileSRGB);
  auto* embedded = dynamic_cast<TEmbededColorTransform*>(transform.Get());
  ASSERT_NE(embedded, nullptr);
  TRef<TSysBitmap> lattice = NewSysBitmap(4, 2, FormatR8G8B8);
  // Applying it to a fresh 4 x 2 bitmap is expected to reproduce the stored picture, channel by
  // channel.
  embedded->Apply(lattice.Get());
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      EXPECT_EQ(lattice->Row24(y)[x].B, picture->Row24(y)[x].B) << x << "," << y;
      EXPECT_EQ(lattice->Row24(y)[x].G, picture->Row24(y)[x].G) << x << "," << y;
      EXPECT_EQ(lattice->Row24(y)[x].R, picture->Row24(y)[x].R) << x << "," << y;
    }

  // No lattice for this profile: the empty transform.
  transform = GetColorTransformHook(ProfileFunkyRGB, ProfileSRGB);
  EXPECT_NE(dynamic_cast<TEmptyColorTransform*>(transform.Get()), nullptr);

  // A custom profile chosen: the previous hook (none) decides.
  ASSERT_TRUE(OpenShowLocator(
      WritePacked("adobe.exe", {Project("AdobeRGB"), Entry(u"ColorSpaceExe_AdobeRGB].KXGFX", container)}), error, true));
  EXPECT_EQ(GetColorTransformHook(ProfileAdobeRGB, ProfileSRGB).Get(), nullptr);

  // Back to the stacked packed show, and then to none.
  EXPECT_TRUE(CloseCurrentLocator());
  // Closing that show brings back the stacked packed sRGB show and with it the embedded transform.
  EXPECT_NE(dynamic_cast<TEmbededColorTransform*>(GetColorTransformHook(ProfileAdobeRGB, ProfileSRGB).Get()),
            nullptr);
  EXPECT_FALSE(CloseCurrentLocator());
  // With no show current the hook answers null.
  EXPECT_EQ(GetColorTransformHook(ProfileAdobeRGB, ProfileSRGB).Get(), nullptr);
}

// Counts the calls that reach the hook installed before the loader.
int gPreviousHookCalls = 0;
// Answers every call with the empty transform and counts it.
TRef<TColorTransform> CountingHook(TColorProfile*, TColorProfile*) {
  ++gPreviousHookCalls;
  return GetEmptyColorTransform();
}

TEST(ShowColorTransformHook, IsInstalledAtStartAndHandsOverToThePreviousHook) {
  // The loader's hook is in place from program start, and with no show current it answers null.
  ASSERT_TRUE(GetColorTransformHook);
  EXPECT_EQ(GetColorTransformHook(ProfileAdobeRGB, ProfileSRGB).Get(), nullptr);

  // Started again over another hook, the show's hook defers to it.
  FinalizeZylLoader2();
  const TGetColorTransformFunc original = GetColorTransformHook;
  GetColorTransformHook = TGetColorTransformFunc::Of<&CountingHook>();
  // Initializing wraps the counting hook instead of keeping it as the active one, as the next
  // check shows.
  InitializeZylLoader2();
  EXPECT_FALSE(GetColorTransformHook == TGetColorTransformFunc::Of<&CountingHook>());
  // With no show current the call goes to the previous hook, exactly once.
  EXPECT_TRUE(GetColorTransformHook(ProfileAdobeRGB, ProfileSRGB));
  EXPECT_EQ(gPreviousHookCalls, 1);

  FinalizeZylLoader2();
  // Finalizing puts the previous hook back unchanged.
  EXPECT_TRUE(GetColorTransformHook == TGetColorTransformFunc::Of<&CountingHook>());
  GetColorTransformHook = original;
  // The original hook and the loader are restored so later tests start as before.
  InitializeZylLoader2();
}

}  // namespace
}  // namespace tamrel
