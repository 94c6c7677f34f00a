/*
 * Checks the resource store chain. Stores are built from a list of roots searched in order, and
 * store macros map to folders inside them. ".zyllnk" link files let one stored file stand for
 * several item names through their numbered "item" entries. A file taken from a read-only store is
 * copied into a "Mirror" folder of the writable store. Deleting or writing an item moves, copies
 * or removes the real file so that every other item keeps its content. TFileLinker holds a target
 * while it works on its links, and the last tests cover the file identity hash and project cache
 * folder names.
 */
#include "project/files/kxVirtFileResSys.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/streams/kpFileStream.h"
#include "formats/objtext/kxIni.h"
#include "tests/core/TestFolder.h"
#include "tests/project/ProjectTestKit.h"

namespace tamrel {
namespace {

using ::tamrel::testing::Utf8;

// A writable store "w" searched first and a read-only store "r" behind it.
class ResourceStore : public TestFolder {
protected:
  void SetUp() override {
    TestFolder::SetUp();
    std::filesystem::create_directories(Native("w"));
    std::filesystem::create_directories(Native("r"));
    // The writable store comes first in the list, so it is searched before the read-only one.
    BuildResourceStores({Path("w"), Path("r")}, 0);
  }
  void TearDown() override {
    // Frees the stores that SetUp built, so that the next test starts with a fresh chain.
    FreeResourceStores();
    TestFolder::TearDown();
  }

  void Make(const std::string& relative, const std::string& contents) {
    // Creates the parent folders, so that nested paths such as "w/Slide Styles/a.png" can be made
    // in one call.
    std::filesystem::create_directories(Native(relative).parent_path());
    MakeFile(relative, contents);
  }
  bool Exists(const std::string& relative) const { return std::filesystem::exists(Native(relative)); }
  // "item1" of a link file, empty when it has none.
  UString LinkItem(const std::string& relative, int32_t n = 1) const {
    TRef<TIniFile> document = IniLoadFileObject(Path(relative));
    if (!document) return UString();
    // The key is "item" followed by a single character, so n must be 1 to 9 for the key to be a
    // digit.
    return IniReadString(document.Get(), u"item" + UString(1, static_cast<char16_t>(u'0' + n)), UString());
  }
  std::string ReadThrough(const UString& path) {
    TRef<TStream> stream = OpenVirtualStream(path);
    // "<nil>" marks a path that could not be opened, so that it differs from an empty file.
    if (!stream) return "<nil>";
    // Reads the whole stream in one call, sized by GetSize.
    std::string text(static_cast<std::size_t>(stream->GetSize()), '\0');
    stream->Read(std::span(reinterpret_cast<uint8_t*>(text.data()), text.size()), static_cast<int32_t>(text.size()));
    return text;
  }
};

TEST(StorePaths, StoreMacrosBecomeStorePaths) {
  const struct {
    const char16_t* Path;
    const char16_t* Expected;
  } cases[] = {
      {u"%store%/Transitions/Wipes/a.png", u"Transitions/Wipes/a.png"},
      {u"%EFFECTS%\\Wipes/a.png", u"Transitions/Wipes/a.png"},
      {u"%styles%/Theme/a.png", u"Slide Styles/Theme/a.png"},
      {u"%styles%Theme/a.png", u"Slide Styles/Theme/a.png"},  // nothing but a separator is dropped
      {u"%pics%/a.png", u"%pics%/a.png"},
      {u"/plain/a.png", u"/plain/a.png"},
  };
  // Each store macro is matched without case, together with one separator of either kind after it.
  // Macros such as %pics% are not store macros and are left as they are.
  for (const auto& c : cases) EXPECT_EQ(MacroPathToStorePath(c.Path), c.Expected) << Utf8(c.Path);
}

TEST_F(ResourceStore, ChainSearchesFromTheFirstRoot) {
  // Roots are kept with a trailing slash. Only the first root is writable, and an index past the
  // last store gives null.
  EXPECT_EQ(StoreAt(0)->Root(), Path("w") + u"/");
  EXPECT_FALSE(StoreAt(0)->ReadOnly);
  EXPECT_TRUE(StoreAt(1)->ReadOnly);
  EXPECT_EQ(StoreAt(2), nullptr);
  EXPECT_EQ(FindStoreOfRoot(Path("q")), nullptr);
  EXPECT_EQ(FindStoreOfRoot(Path("R")), StoreAt(1));  // roots compare without case

  Make("r/Slide Styles/a.png", "read-only");
  // The read-only store answers only while the writable store lacks the file.
  EXPECT_EQ(ResolveVirtualPath(u"%styles%/a.png"), Path("r/Slide Styles/a.png"));
  Make("w/Slide Styles/a.png", "writable");
  EXPECT_EQ(ResolveVirtualPath(u"%styles%\\a.png"), Path("w/Slide Styles/a.png"));
  EXPECT_EQ(ReadThrough(u"%styles%/a.png"), "writable");
  // Outside every store a path stands for itself; a missing one resolves into the writable store.
  EXPECT_EQ(ResolveVirtualPath(u"/elsewhere/b.png"), u"/elsewhere/b.png");
  // A store-relative path that no store holds resolves into the first, writable store.
  EXPECT_EQ(ResolveVirtualPath(u"Slide Styles/none.png"), Path("w/Slide Styles/none.png"));
}

TEST_F(ResourceStore, ReadOnlyFileAddedIsMirroredLinkedAndDeletedWithItsLastLink) {
  Make("r/Slide Styles/a.png", "picture");
  ASSERT_TRUE(AddFileToVirtFileSystem(u"Slide Styles/a.png", u"Slide Styles/Mine/b.png", nullptr));
  // Adding from the read-only store copies the file under "Mirror/" in the writable store, keeping
  // its store-relative path.
  EXPECT_EQ(ReadFile("w/Mirror/Slide Styles/a.png"), "picture");
  EXPECT_EQ(LinkItem("w/Slide Styles/Mine/b.png.zyllnk"), u"Mirror/Slide Styles/a.png");
  // Mirror and item link to each other, so either side can find the other when one is deleted.
  EXPECT_EQ(LinkItem("w/Mirror/Slide Styles/a.png.zyllnk"), u"Slide Styles/Mine/b.png");
  EXPECT_EQ(ReadFile("w/Mirror/Slide Styles/a.png.zyllnk").substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(ResolveVirtualPath(u"Slide Styles/Mine/b.png"), Path("w/Mirror/Slide Styles/a.png"));
  EXPECT_TRUE(VirtualFileExists(u"Slide Styles/Mine/b.png"));
  EXPECT_EQ(ReadThrough(u"Slide Styles/Mine/b.png"), "picture");

  // The mirror was only there for this one link, so deleting the link removes the mirror and both
  // link files.
  EXPECT_TRUE(DeleteVirtualFile(u"Slide Styles/Mine/b.png"));
  EXPECT_FALSE(Exists("w/Slide Styles/Mine/b.png.zyllnk"));
  EXPECT_FALSE(Exists("w/Mirror/Slide Styles/a.png"));
  EXPECT_FALSE(Exists("w/Mirror/Slide Styles/a.png.zyllnk"));
  EXPECT_FALSE(Exists("w/Slide Styles/Mine"));  // emptied folders go too
  EXPECT_EQ(ReadFile("r/Slide Styles/a.png"), "picture");
}

TEST_F(ResourceStore, DeletingASharedRealFileMovesItToTheFirstLink) {
  Make("w/x.png", "shared");
  ASSERT_TRUE(AddFileToVirtFileSystem(u"x.png", u"y.png", nullptr));
  ASSERT_TRUE(AddFileToVirtFileSystem(u"x.png", u"sub/z.png", nullptr));
  // Links are listed in the order they were added, as item1, item2 and so on.
  EXPECT_EQ(LinkItem("w/x.png.zyllnk", 1), u"y.png");
  EXPECT_EQ(LinkItem("w/x.png.zyllnk", 2), u"sub/z.png");

  EXPECT_TRUE(AddFileToVirtFileSystem(u"x.png", u"x.png", nullptr));  // onto itself: nothing lost
  EXPECT_EQ(ReadFile("w/x.png"), "shared");

  // Deleting a real file that has links moves it to the first linked item. The remaining links are
  // then rewritten to point at that new holder.
  EXPECT_TRUE(DeleteVirtualFile(u"x.png"));
  EXPECT_FALSE(Exists("w/x.png"));
  EXPECT_FALSE(Exists("w/x.png.zyllnk"));
  EXPECT_EQ(ReadFile("w/y.png"), "shared");
  EXPECT_EQ(LinkItem("w/y.png.zyllnk"), u"sub/z.png");
  EXPECT_EQ(LinkItem("w/sub/z.png.zyllnk"), u"y.png");
  EXPECT_EQ(ResolveVirtualPath(u"sub/z.png"), Path("w/y.png"));
}

TEST_F(ResourceStore, RealFileBeatsItsLinkFile) {
  Make("w/a.png", "real");
  Make("w/other.png", "other");
  // A stale link file beside a real file, which the lookup must ignore.
  Make("w/a.png.zyllnk", "item1=other.png\n");
  EXPECT_EQ(ResolveVirtualPath(u"a.png"), Path("w/a.png"));
  EXPECT_EQ(ReadThrough(u"a.png"), "real");
}

TEST_F(ResourceStore, WritingThroughALinkedItemGivesTheItemItsOwnFile) {
  Make("w/x.png", "target");
  ASSERT_TRUE(AddFileToVirtFileSystem(u"x.png", u"y.png", nullptr));
  ASSERT_TRUE(AddFileToVirtFileSystem(u"x.png", u"z.png", nullptr));
  {
    TRef<TStream> stream = OpenVirtualStream(u"y.png");
    ASSERT_TRUE(stream);
    // Writing through a linked item first gives it its own copy of the target. Writing "GE" at
    // offset 3 of "target" then gives "tar" + "GE" + "t", which is "tarGEt".
    stream->SetPosition(3);
    stream->WriteAnsiText("GE");
  }
  EXPECT_EQ(ReadFile("w/x.png"), "target");  // the shared target is never written
  EXPECT_EQ(ReadFile("w/y.png"), "tarGEt");
  EXPECT_FALSE(Exists("w/y.png.zyllnk"));
  EXPECT_EQ(LinkItem("w/x.png.zyllnk"), u"z.png");  // the other item still shares it
  EXPECT_EQ(LinkItem("w/x.png.zyllnk", 2), u"");
  EXPECT_EQ(ReadThrough(u"z.png"), "target");
}

TEST_F(ResourceStore, WritingASharedRealFileLeavesTheItemsTheirContent) {
  Make("w/x.png", "target");
  ASSERT_TRUE(AddFileToVirtFileSystem(u"x.png", u"y.png", nullptr));
  {
    TRef<TStream> stream = OpenVirtualStream(u"x.png");
    ASSERT_TRUE(stream);
    // Clearing and writing the shared real file first hands its old content to y as y's own file,
    // so both link files become unnecessary.
    stream->Clear();
    stream->WriteAnsiText("new");
  }
  EXPECT_EQ(ReadFile("w/x.png"), "new");
  EXPECT_EQ(ReadFile("w/y.png"), "target");
  EXPECT_FALSE(Exists("w/x.png.zyllnk"));
  EXPECT_FALSE(Exists("w/y.png.zyllnk"));
}

TEST_F(ResourceStore, SecondLinkerOfAHeldTargetFails) {
  Make("w/x.png", "target");
  ASSERT_TRUE(AddFileToVirtFileSystem(u"x.png", u"y.png", nullptr));
  // The linker holds x.png and counts its one link.
  auto first = MakeRef<TFileLinker>(Path("w"), u"x.png", false);
  EXPECT_EQ(first->Count(), 1);
  // A second linker fails because y.png resolves to the same held target.
  EXPECT_THROW(MakeRef<TFileLinker>(Path("w"), u"y.png", false), EFileOpenError);
  // Lookups take no lock: they neither wait for nor fail on a linker at work.
  EXPECT_TRUE(VirtualFileExists(u"y.png"));
  EXPECT_EQ(ResolveVirtualPath(u"y.png"), Path("w/x.png"));
  EXPECT_EQ(ReadThrough(u"y.png"), "target");
  // Removes every link of the held target along with the linked items' link files.
  first->DeleteAllLinks();
  EXPECT_EQ(first->Count(), 0);
  EXPECT_FALSE(Exists("w/y.png.zyllnk"));
  first.Reset();
  EXPECT_NO_THROW(MakeRef<TFileLinker>(Path("w"), u"x.png", false));
  // Once released, the target can be held again, and a linker with no links writes no link file.
  EXPECT_FALSE(Exists("w/x.png.zyllnk"));  // a linker without links leaves no link file
}

TEST_F(ResourceStore, LinkLoopEnds) {
  Make("w/a.png.zyllnk", "item1=b.png\n");
  Make("w/b.png.zyllnk", "item1=a.png\n");
  int32_t hops = 0;
  // a and b point at each other, so the walk stops after kMaxLinkHops and returns the path it has
  // reached by then, which here is a.png again.
  const UString reached = WalkLinks(Path("w") + u"/", Path("w/a.png"), &hops);
  EXPECT_EQ(hops, kMaxLinkHops);
  EXPECT_EQ(reached, Path("w/a.png"));
  EXPECT_EQ(ResolveVirtualPath(u"a.png"), Path("w/a.png"));
  // An item caught in a loop cannot be opened even though its path resolves.
  TRef<TVirtualStream> item = StoreAt(0)->OpenItem(u"a.png", false);
  EXPECT_FALSE(item);
}

TEST_F(ResourceStore, FoldersAreCopiedIntoTheStoreAndDeletedThroughIt) {
  Make("r/Transitions/Set/one.png", "1");
  Make("r/Transitions/Set/two.png", "2");
  // Copying from a read-only store fills the new folder with links to mirrors instead of plain
  // copies, as the listing below shows.
  CopyFolderIntoStore(Path("r/Transitions/Set"), Path("w/Transitions/Mine"));
  EXPECT_EQ(ReadThrough(u"%effects%/Mine/one.png"), "1");
  EXPECT_EQ(ReadThrough(u"%effects%/Mine/two.png"), "2");
  // The listing gives the resolved file behind each entry, and one.png comes first.
  const std::vector<UString> files = ListStoreFiles(Path("w/Transitions/Mine"));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], Path("w/Mirror/Transitions/Set/one.png"));

  // Deleting the folder through the store also removes the mirrors it alone used, while the
  // read-only originals stay.
  DeleteVirtualFolder(Path("w/Transitions/Mine"));
  EXPECT_FALSE(Exists("w/Transitions/Mine"));
  EXPECT_FALSE(Exists("w/Mirror/Transitions/Set/one.png"));
  EXPECT_TRUE(Exists("r/Transitions/Set/one.png"));
}

TEST(StoreHash, FileIdentityStaysWithin28Bits) {
  const TDateTime noDate{};
  const TDateTime date{2026, 12, 2, 15, 10, 30, 0, 0};
  // The hash keeps to 28 bits whatever the name, size or date, and both the size and the date
  // change it.
  EXPECT_EQ(HashFileIdentity(u"A", 0, noDate, 0) >> 28, 0u);
  EXPECT_LT(HashFileIdentity(u"a long name of a picture.png", 123456789, date, -1), 1u << 28);
  EXPECT_NE(HashFileIdentity(u"a.png", 1, date, 0), HashFileIdentity(u"a.png", 2, date, 0));
  EXPECT_NE(HashFileIdentity(u"a.png", 1, date, 0), HashFileIdentity(u"a.png", 1, noDate, 0));
}

TEST_F(ResourceStore, ProjectCacheFolderNamesTheProjectFolderAndItsSourceFile) {
  Make("w/Shows/One/source.zyl", "12345");
  Make("w/Shows/One/a.png", "a");
  const UString name = ProjectCacheFolderName(Path("w/Shows/One/a.png"), Path("w"));
  EXPECT_TRUE(name.starts_with(u"Shows/One/5")) << Utf8(name);  // the size, 5 bytes
  EXPECT_TRUE(name.ends_with(u"/"));
  // An empty name means there is no cache folder. That happens when the project folder has no
  // "source.zyl" or when the file lies outside the given root.
  EXPECT_EQ(ProjectCacheFolderName(Path("w/Shows/Two/a.png"), Path("w")), u"");  // no source.zyl
  EXPECT_EQ(ProjectCacheFolderName(Path("r/a.png"), Path("w")), u"");  // outside the root
}

}  // namespace
}  // namespace tamrel
