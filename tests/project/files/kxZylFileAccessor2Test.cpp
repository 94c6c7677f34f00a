/*
 * Checks two things. The first is macro expansion: a macro names one or more folders, and
 * expansion picks the first folder that holds the file, or else the default one. It also checks
 * the process-wide macro table. The second is TZylFileAccessor. Accessors over one file source
 * share one image handle per name, matched without case, so a picture is decoded once even with
 * concurrent askers. A picture that cannot be loaded becomes a placeholder naming the file. Name
 * callbacks registered on the source serve every accessor over it, while stream hooks and the base
 * folder belong to one accessor.
 */
#include "project/files/kxZylFileAccessor2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "core/screen/kxScreen.h"
#include "core/streams/kpFileStream.h"
#include "core/text/macStringUtils.h"
#include "formats/services/ProjectServices.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/bmp/kxBitmapSaver.h"
#include "imaging/images/SysImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "project/files/kxVirtFileResSys.h"
#include "tests/core/TestFolder.h"
#include "tests/project/ProjectTestKit.h"

namespace tamrel {
namespace {

using kxZylFileAccessor2::TZylImage;

using ::tamrel::testing::Utf8;

// A BMP picture of one colour written by the imaging library's writer.
void WriteBmp(const UString& path, int32_t width, int32_t height, TColor color) {
  TRef<TSysBitmap> bitmap = NewSysBitmap(width, height, FormatA8R8G8B8);
  bitmap->FillRect(bitmap->Bounds(), color);
  // CreateAlways replaces any existing file, which a later test uses to overwrite a broken
  // picture.
  TRef<TFileStream> file = TFileStream::CreateOpen(path, am_ReadWrite, dm_DenyNone, om_CreateAlways);
  ASSERT_TRUE(SaveBitmapAsBmp(bitmap.Get(), file.Get()));
}

// "width x height" of a picture.
std::string SizeOf(const TRef<TImage>& image) {
  if (!image) return "<nil>";
  return std::to_string(image->Params().Size.X) + "x" + std::to_string(image->Params().Size.Y);
}

// The picture the accessor shows for a file it cannot have.
TRef<TImage> Placeholder(const UString& name, bool loadError) {
  return MakeMediaErrorPicture(name, loadError, false, ScreenInstance()->BackingScale());
}

TImageHandle* HandleOf(const TRef<TImage>& image) {
  // Gives null for a null image or for an image that is not a TZylImage.
  auto* picture = dynamic_cast<TZylImage*>(image.Get());
  return picture ? picture->Handle() : nullptr;
}

// --- Expansion ---

class MacroExpansion : public TestFolder {
protected:
  void SetUp() override {
    TestFolder::SetUp();
    std::filesystem::create_directories(Native("first"));
    std::filesystem::create_directories(Native("second"));
    std::filesystem::create_directories(Native("store"));
    // Both entries get the same lower-cased name. The second one is marked as the default, and
    // "first" is looked in before it.
    AddMacro(fTable, u"%PICS%", Path("first") + u"/", false);
    AddMacro(fTable, u"%pics%", Path("second"), true);
    BuildResourceStores({Path("store")}, 0);
  }
  void TearDown() override {
    FreeResourceStores();
    TestFolder::TearDown();
  }
  UString Expand(const UString& path) const { return ExpandMacroTable(fTable, path); }

  TPathModifiersList fTable;
};

TEST_F(MacroExpansion, EntriesAreNormalised) {
  TPathModifiersList table;
  // AddMacro returns the new entry's index. Its name is lower-cased, backslashes become slashes
  // and the trailing slash is dropped, as the checks below show.
  EXPECT_EQ(AddMacro(table, u"%Name%", u"/a\\b/", true), 0);
  EXPECT_TRUE(InsertMacro(table, 0, u"%X%", u"rel/../up", false));
  // Index 3 is past the end of a table with two entries, so the insert is refused.
  EXPECT_FALSE(InsertMacro(table, 3, u"%Y%", u"/y", false));
  ASSERT_EQ(table.Count(), 2);
  EXPECT_EQ(table.Items[1].Name, u"%name%");
  EXPECT_EQ(table.Items[1].Folder, u"/a/b");
  EXPECT_TRUE(IsAbsolutePath(table.Items[0].Folder));  // taken against the application folder
  ClearMacroTable(table);
  EXPECT_EQ(table.Count(), 0);
}

TEST_F(MacroExpansion, FirstFolderHoldingTheFileWinsElseTheLastDefault) {
  MakeFile("second/a.png");
  // Neither folder has the file at first, or only the default has it; either way the default
  // folder is used.
  EXPECT_EQ(Expand(u"%pics%/a.png"), Path("second") + u"/a.png");  // only the default has it
  EXPECT_EQ(Expand(u"%PICS%/none.png"), Path("second") + u"/none.png");  // nobody has it: the default
  MakeFile("first/a.png");
  EXPECT_EQ(Expand(u"%Pics%/a.png"), Path("first") + u"/a.png");
  // The part after the '|' is kept in the result but is not part of the file that is looked up.
  EXPECT_EQ(Expand(u"%pics%/a.png|frame2"), Path("first") + u"/a.png|frame2");  // the file is looked up without the suffix
  EXPECT_EQ(Expand(u"%other%/a.png"), u"%other%/a.png");  // a macro without entry stays
  // Expansion continues past an unknown macro and still expands the ones after it.
  EXPECT_EQ(Expand(u"%other%/%pics%/b"), u"%other%/" + Path("second") + u"/b");
  EXPECT_EQ(Expand(u"100% plain"), u"100% plain");
}

TEST_F(MacroExpansion, StoreMacrosResolveThroughTheResourceStore) {
  const UString styles = Path("store") + u"/Slide Styles/Theme/a.png";
  const struct {
    const char16_t* Path;
    UString Expected;
  } cases[] = {
      {u"%styles%/Theme/a.png", styles},
      {u"%STYLES%/Theme/a.png", styles},
      {u"%styles%\\Theme\\a.png", styles},
      {u"%styles%Theme/a.png", styles},  // keeps its "T"
      {u"%styles%/Theme/a.png|part", styles + u"|part"},
      {u"%effects%/Wipe/b.png", Path("store") + u"/Transitions/Wipe/b.png"},
      {u"%store%/Transitions/Wipe/b.png", Path("store") + u"/Transitions/Wipe/b.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(Expand(c.Path), c.Expected) << Utf8(c.Path);
}

TEST_F(MacroExpansion, ProcessTableServesExpandPathMacros) {
  TPathModifiersList saved;
  // Copies the table set up at start-up, so it can be put back at the end and other tests see it
  // unchanged.
  GetMacroTable(saved);
  ASSERT_EQ(saved.Count(), 4);  // the defaults of the start-up
  EXPECT_EQ(saved.Items[0].Name, u"%styles%");
  EXPECT_FALSE(saved.Items[0].IsDefault);
  EXPECT_TRUE(saved.Items[1].Folder.ends_with(u"/Tamrel/Styles"));
  EXPECT_EQ(FindDefaultMacro(u"%effects%"), 3);

  // Replaces the process-wide table with this fixture's entries, which ExpandPathMacros and
  // ResourceFileExists then use.
  SetMacroTable(fTable);
  MakeFile("second/a.png");
  EXPECT_EQ(ExpandPathMacros(u"%pics%/a.png"), Path("second") + u"/a.png");
  EXPECT_TRUE(ResourceFileExists(u"%pics%/a.png"));
  EXPECT_FALSE(ResourceFileExists(u"%pics%/b.png"));
  // Gives the index of the default entry in the current table, which is the second entry of
  // fTable.
  EXPECT_EQ(FindDefaultMacro(u"%pics%"), 1);
  EXPECT_EQ(FindDefaultMacro(u"%PICS%"), -1);  // names are compared exactly
  SetMacroTable(saved);
}

// --- Accessors and the image cache ---

// Decodes ".cnt" files (BMP data) and counts its decodes; slow enough that
// concurrent askers meet.
struct TCountingLoader {
  static inline std::atomic<int32_t> Decodes = 0;
  static inline std::mutex NamesLock;
  static inline std::vector<UString> Names;

  // Hands the stream to the BMP loader under the name "x.bmp", so that the data is decoded as BMP
  // whatever the file is called.
  static TRef<TBitmapStore> Load(TStream* stream, const UString& name, bool takeOwnership, const TLoadFilter&) {
    ++Decodes;
    {
      std::lock_guard lock(NamesLock);
      Names.push_back(name);
    }
    // The pause keeps the first decode running while the other threads ask for the same picture.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    TRef<TImage> image = LoadImageFromBorrowedStream(stream, u"x.bmp");
    // A declined stream stays the caller's, who releases it.
    if (!image) return nullptr;
    // On success the loader takes over the stream as promised, so it drops the reference it was
    // given.
    if (takeOwnership) TRefObject::DropReference(stream);
    return TRef<TBitmapStore>::Share(image->Store());
  }
};

class ZylFileAccessor : public TestFolder {
protected:
  void SetUp() override {
    TestFolder::SetUp();
    fLoaderCount = static_cast<int32_t>(ImageLoaders().size());
    // The loader is registered for the plain extension and for the one with the suffix. Because a
    // suffix is part of the extension, both must be registered.
    RegisterImageLoader(&TCountingLoader::Load, {u".cnt", u".cnt|frame3"});  // a suffix is part of the extension
    // The counters are static, so each test resets them.
    TCountingLoader::Decodes = 0;
    TCountingLoader::Names.clear();
    fSource = MakeRef<TRealFileSource>();
    // The accessor gets a raw pointer to the source, which is why TearDown releases the accessor
    // first.
    fAccessor = MakeRef<TZylFileAccessor>(fSource.Get());
  }
  void TearDown() override {
    fAccessor.Reset();
    fSource.Reset();
    // Removes the counting loader, so later tests see only the loaders that existed before SetUp.
    TruncateImageLoaders(fLoaderCount);
    TestFolder::TearDown();
  }

  int32_t fLoaderCount = 0;
  TRef<TFileSource> fSource;
  TRef<TZylFileAccessor> fAccessor;
};

TEST_F(ZylFileAccessor, AccessorsOverOneSourceShareOneHandlePerName) {
  WriteBmp(Path("a.bmp"), 4, 3, 0xFF102030);
  // The count is taken before the first request, so the checks below measure only the handles made
  // here.
  const int32_t live = LiveImageHandles();
  TRef<TImage> first = fAccessor->GetImage(Path("a.bmp"));
  ASSERT_TRUE(first);
  EXPECT_EQ(SizeOf(first), "4x3");
  TRef<TZylFileAccessor> clone = fAccessor->Clone();
  TRef<TImage> second = clone->GetImage(LocaleUpperCase(Path("a.bmp")));
  EXPECT_EQ(HandleOf(second), HandleOf(first));  // names compare without case
  EXPECT_EQ(second->Store(), first->Store());
  TRef<TImage> copy = first->Clone();
  EXPECT_EQ(HandleOf(copy), HandleOf(first));

  TRef<TZylFileAccessor> other = NewDefaultAccessor();
  TRef<TImage> third = other->GetImage(Path("a.bmp"));
  ASSERT_TRUE(third);
  EXPECT_NE(HandleOf(third), HandleOf(first));  // another source never shares
  EXPECT_NE(third->Store(), first->Store());
  // One handle for the shared name over fSource and one for the other accessor's source.
  EXPECT_EQ(LiveImageHandles(), live + 2);

  first.Reset();
  second.Reset();
  copy.Reset();
  third.Reset();
  // Handles live only while a picture uses them, so releasing all four pictures brings the count
  // back.
  EXPECT_EQ(LiveImageHandles(), live);
}

TEST_F(ZylFileAccessor, ConcurrentAskersDecodeANewPictureOnce) {
  WriteBmp(Path("p.cnt"), 8, 8, 0xFF00FF00);
  std::vector<TRef<TImage>> images(8);
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, so no lock is needed on the vector.
  for (std::size_t i = 0; i < images.size(); ++i)
    threads.emplace_back([&, i] { images[i] = fAccessor->GetImage(Path("p.cnt")); });
  for (auto& thread : threads) thread.join();
  // One decode, although eight threads asked at once.
  EXPECT_EQ(TCountingLoader::Decodes, 1);
  for (const auto& image : images) {
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Store(), images[0]->Store());
  }
}

TEST_F(ZylFileAccessor, PipeSuffixReachesTheDecoderWhole) {
  WriteBmp(Path("p.cnt"), 2, 2, 0xFF0000FF);
  TRef<TImage> image = fAccessor->GetImage(Path("p.cnt") + u"|frame3");
  ASSERT_TRUE(image);
  EXPECT_EQ(SizeOf(image), "2x2");
  ASSERT_EQ(TCountingLoader::Names.size(), 1u);
  // The whole name, suffix included, is passed to the decoder.
  EXPECT_EQ(TCountingLoader::Names[0], Path("p.cnt") + u"|frame3");
}

TEST_F(ZylFileAccessor, PicturesThatCannotBeHadBecomeThePlaceholder) {
  const UString missing = Path("gone/missing.png");
  TRef<TImage> notFound = fAccessor->GetImage(missing);
  ASSERT_TRUE(notFound);
  TRef<TImage> expected = Placeholder(u"missing.png", false);
  ASSERT_TRUE(expected);
  EXPECT_EQ(SizeOf(notFound), SizeOf(expected));
  // The placeholder's size depends on the file name it shows, so a different name gives a
  // different size.
  EXPECT_NE(SizeOf(notFound), SizeOf(Placeholder(u"a much longer file name.png", false)));  // it names the file

  MakeFile("broken.cnt", "these bytes are no picture");
  TRef<TImage> broken = fAccessor->GetImage(Path("broken.cnt"));
  ASSERT_TRUE(broken);
  TRef<TImage> loadError = Placeholder(u"broken.cnt", true);
  EXPECT_EQ(SizeOf(broken), SizeOf(loadError));
  // The load-error placeholder differs in size from the not-found one for the same name.
  EXPECT_NE(SizeOf(loadError), SizeOf(Placeholder(u"broken.cnt", false)));

  // Decided once per handle: a picture that appears later is not retried.
  WriteBmp(Path("broken.cnt"), 2, 2, 0xFF000000);
  // The handle is still alive because broken holds it, so the cached placeholder is returned and
  // the new file is never decoded.
  EXPECT_EQ(fAccessor->GetImage(Path("broken.cnt"))->Store(), broken->Store());
  EXPECT_EQ(TCountingLoader::Decodes, 1);
}

TEST_F(ZylFileAccessor, CallbacksOfTheSourceServeEveryAccessorOverIt) {
  int32_t calls = 0;
  struct TMaker {
    int32_t* Calls;
    TRef<TImage> Make(TFileAccessor*, const UString& name) {
      ++*Calls;
      // Returning null declines the name, and the accessor then falls back to its usual lookup.
      if (!name.starts_with(u"Virtual: ")) return nullptr;
      TRef<TSysBitmap> bitmap = NewSysBitmap(5, 5, FormatA8R8G8B8);
      return ImageFromBitmap(bitmap.Detach(), true, name);
    }
  } maker{&calls};
  TRef<TImageNameRegistration> handle =
      fAccessor->RegisterImageNameCallback(TImageNameCallback::Bind<&TMaker::Make>(&maker));
  // The clone shares the source, so the callback registered on fAccessor also serves the clone.
  TRef<TZylFileAccessor> clone = fAccessor->Clone();
  TRef<TImage> image = clone->GetImage(u"Virtual: one");
  ASSERT_TRUE(image);
  EXPECT_EQ(SizeOf(image), "5x5");
  EXPECT_EQ(fAccessor->GetImage(u"Virtual: one")->Store(), image->Store());
  // The second request is served from the shared handle, so the callback runs only once.
  EXPECT_EQ(calls, 1);
  // Releasing the registration object unregisters the callback, and maker must outlive it until
  // then.
  handle.Reset();
  EXPECT_NE(SizeOf(clone->GetImage(u"Virtual: two")), "5x5");  // the placeholder now
}

TEST_F(ZylFileAccessor, StreamHookComesBeforeTheFallbackOpener) {
  MakeFile("data.bin", "file bytes");
  struct THooks {
    std::vector<UString> Calls;
    // Called after a file is opened, it may replace the opened stream. Here it substitutes six
    // bytes of text.
    void Hook(const UString& name, TRef<TStream>& stream) {
      Calls.push_back(u"hook " + ExtractNamePart(name));
      auto replaced = MakeRef<TMemoryStream>();
      replaced->WriteAnsiText("hooked");
      replaced->SetPosition(0);
      stream = replaced;
    }
    TRef<TStream> Fallback(const UString& name) {
      Calls.push_back(u"fallback " + ExtractNamePart(name));
      return MakeRef<TMemoryStream>();
    }
  } hooks;
  fAccessor->StreamHook = TStreamHook::Bind<&THooks::Hook>(&hooks);
  fAccessor->FallbackOpen = TFallbackOpen::Bind<&THooks::Fallback>(&hooks);
  // The existing file goes through the hook, while the missing one goes only to the fallback
  // opener, as the recorded calls show.
  TRef<TStream> opened = fAccessor->OpenStream(Path("data.bin"));
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->GetSize(), 6);
  EXPECT_TRUE(fAccessor->OpenStream(Path("none.bin")));
  EXPECT_EQ(hooks.Calls, (std::vector<UString>{u"hook data.bin", u"fallback none.bin"}));
  // A clone gets neither the hook nor the fallback opener, so a missing file cannot be opened
  // through it.
  EXPECT_FALSE(fAccessor->Clone()->OpenStream(Path("none.bin")));  // hooks are not cloned
}

TEST_F(ZylFileAccessor, FilesAreFoundThroughTheBaseFolder) {
  MakeFile("clip.mp4", "video");
  // With no base folder, a path that no longer exists is not found.
  EXPECT_EQ(fAccessor->FindFile(u"/moved/away/clip.mp4"), UString());
  fAccessor->SetBaseFolder(Path(""));
  // With a base folder set, the file is found there by its name alone.
  EXPECT_EQ(fAccessor->FindFile(u"/moved/away/clip.mp4"), Path("clip.mp4"));
  EXPECT_EQ(NewDefaultAccessor()->BaseFolder(), DefaultAccessor()->BaseFolder());
  TRef<TStream> stream = fAccessor->OpenFileStream(u"/moved/away/clip.mp4");
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->GetSize(), 5);
  EXPECT_FALSE(fAccessor->OpenFileStream(u"/moved/away/other.mp4"));
  // A name with a suffix opens the file before the '|'.
  TRef<TStream> part = fAccessor->OpenStream(Path("clip.mp4") + u"|2");
  ASSERT_TRUE(part);
  // The size is that of the whole file, 5 bytes, not of any part named by the suffix.
  EXPECT_EQ(part->GetSize(), 5);
}

}  // namespace
}  // namespace tamrel
