/*
 * Tests the file accessor's name callbacks, its file lookup and the media error picture.
 * TNameMaker is registered as a callback: it answers a 2×2 picture named after its prefix for
 * names that start with that prefix, and null otherwise. It counts calls on entry and on exit, so
 * tests can check the order callbacks are asked in, fall-through to the next callback, and that
 * unregistering waits for a call still running. TFolderAccessor supplies a base folder, so
 * FindFile can be seen falling back to a file of the same name there.
 */
#include "text/images/kxFileAccessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/streams/kxStream.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/text/images/TestFileAccessor.h"

namespace tamrel {
namespace {

// Answers a picture for names that start with its prefix and counts calls.
class TNameMaker {
public:
  explicit TNameMaker(UString prefix) : fPrefix(std::move(prefix)) {}
  // Calls rises on entry and Finished on return, so a call that has started but not ended shows as
  // Calls > Finished; Delay keeps the call open that long.
  TRef<TImage> Make(TFileAccessor*, const UString& name) {
    ++Calls;
    if (Delay.count() > 0) std::this_thread::sleep_for(Delay);
    TRef<TImage> image =
        name.starts_with(fPrefix) ? ImageFromBitmap(NewSysBitmap(2, 2, FormatA8R8G8B8).Detach(), true, fPrefix) : nullptr;
    ++Finished;
    return image;
  }
  TImageNameCallback Callback() { return TImageNameCallback::Bind<&TNameMaker::Make>(this); }

  std::atomic<int32_t> Calls = 0;
  std::atomic<int32_t> Finished = 0;
  std::chrono::milliseconds Delay{0};

private:
  UString fPrefix;
};

TEST(FileAccessorCallbacks, AskedInRegistrationOrderUntilOneAnswers) {
  auto accessor = MakeRef<TTestFileAccessor>();
  TNameMaker first(u"A"), second(u"AB");
  TRef<TImageNameRegistration> one = accessor->RegisterImageNameCallback(first.Callback());
  TRef<TImageNameRegistration> two = accessor->RegisterImageNameCallback(second.Callback());
  TRef<TImage> image = accessor->ImageFromCallbacks(u"AB1");
  ASSERT_TRUE(image);
  // "AB1" starts with both "A" and "AB"; the callback registered first is asked first and answers,
  // so the second is never called.
  EXPECT_EQ(image->Params().Name, u"A");  // the first one wins
  EXPECT_EQ(second.Calls, 0);
  // "C" matches neither prefix, so both callbacks are asked and second.Calls becomes 1.
  EXPECT_FALSE(accessor->ImageFromCallbacks(u"C"));
  EXPECT_EQ(second.Calls, 1);

  one.Reset();  // dropping the handle unregisters
  image = accessor->ImageFromCallbacks(u"AB1");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Params().Name, u"AB");
  // first was asked for "AB1" and "C" earlier; once unregistered it is not asked again, so its
  // count stays at 2.
  EXPECT_EQ(first.Calls, 2);
}

TEST(FileAccessorCallbacks, UnregisteringWaitsForRunningCalls) {
  auto accessor = MakeRef<TTestFileAccessor>();
  auto maker = std::make_unique<TNameMaker>(u"slow");
  maker->Delay = std::chrono::milliseconds(50);
  TRef<TImageNameRegistration> handle = accessor->RegisterImageNameCallback(maker->Callback());
  std::atomic<bool> answered = false;
  std::thread caller([&] { answered = static_cast<bool>(accessor->ImageFromCallbacks(u"slow one")); });
  while (maker->Calls == 0) std::this_thread::yield();
  handle.Reset();  // returns only once the call has ended
  // Finished being 1 right after Reset shows that Reset waited out the 50 ms call.
  EXPECT_EQ(maker->Finished, 1);
  // Destroying the receiver here relies on Reset having waited and on no later call reaching it.
  maker.reset();  // the receiver may go now
  caller.join();
  EXPECT_TRUE(answered);
  // No callback is left, so the same name now gives null.
  EXPECT_FALSE(accessor->ImageFromCallbacks(u"slow one"));
}

TEST(FileAccessorCallbacks, HandleMayOutliveTheCallersReference) {
  auto accessor = MakeRef<TTestFileAccessor>();
  TNameMaker maker(u"x");
  TRef<TImageNameRegistration> handle = accessor->RegisterImageNameCallback(maker.Callback());
  TFileAccessor* raw = accessor.Get();
  // Only the registration handle holds the accessor now, so raw stays usable until handle is
  // reset.
  accessor.Reset();  // the handle keeps the accessor
  EXPECT_TRUE(raw->ImageFromCallbacks(u"x"));
  handle.Reset();
}

class TFolderAccessor : public TTestFileAccessor {
public:
  UString BaseFolder() const override { return Folder; }
  UString Folder;
};

TEST(FileAccessorFiles, FindFileTriesThePathItsExpansionAndTheProjectFolder) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tamrel-accessor-files";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "clip.txt") << "abc";
  const std::string base = folder.string();
  const UString file = UString(base.begin(), base.end()) + u"/clip.txt";

  auto accessor = MakeRef<TFolderAccessor>();
  EXPECT_EQ(accessor->FindFile(file), file);
  EXPECT_EQ(accessor->FindFile(u"/elsewhere/clip.txt"), UString());
  accessor->Folder = UString(base.begin(), base.end());
  // Once Folder is set, a path that does not exist is retried by its file name in that folder,
  // which returns the full path there.
  EXPECT_EQ(accessor->FindFile(u"/elsewhere/clip.txt"), file);  // moved project: by file name
  EXPECT_EQ(accessor->FindFile(u"/elsewhere/none.txt"), UString());

  TRef<TStream> stream = accessor->OpenFileStream(u"/elsewhere/clip.txt");
  ASSERT_TRUE(stream);
  // The stream is opened through the same lookup and holds the three bytes "abc".
  EXPECT_EQ(stream->GetSize(), 3);
  EXPECT_FALSE(accessor->OpenFileStream(u"none.txt"));
  std::filesystem::remove_all(folder);
}

TEST(MediaErrorPicture, NamesTheFileOnTwoLines) {
  TRef<TImage> image = MakeMediaErrorPicture(u"/photos/holiday/beach.jpg", false, false);
  ASSERT_TRUE(image);
  const TPoint imageSize = image->Params().Size;
  // The picture is wider than tall, even though it holds two lines.
  EXPECT_GT(imageSize.X, imageSize.Y);
  TRef<TImage> video = MakeMediaErrorPicture(u"C:\\clips\\beach.jpg", true, true);
  ASSERT_TRUE(video);
  // Two lines of about the same height, wider for the longer message.
  EXPECT_EQ(video->Params().Size.Y, imageSize.Y);
  EXPECT_GT(video->Params().Size.X, imageSize.X);
  TBitmap* bitmap = image->GetBitmap();
  std::vector<TFColorA> row(1);
  bitmap->ReadRow32(row, 0, 0, 0, 1);
  // The top-left pixel is the opaque background, with red at 100.
  EXPECT_EQ(row[0].R, 100);  // the dark background
  EXPECT_EQ(row[0].A, 255);
}

}  // namespace
}  // namespace tamrel
