#include "media/ffmpeg/kpFFLoad.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/files/linuxFolders.h"
#include "core/files/kpFileUtils.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/ffmpeg/FFmpegApi.h"
#include "tests/core/TestFolder.h"
#include "tests/kits/media/LogRecorder.h"

namespace tamrel {
namespace {

const std::vector<std::string> kAllFiles = {"libavutil.so.57",  "libswscale.so.6",   "libswresample.so.4",
                                            "libavcodec.so.59", "libavformat.so.59", "libpostproc.so.56",
                                            "libavfilter.so.8", "libavdevice.so.59"};

class LoaderTest : public TestFolder {
protected:
  // Links the bundle's libraries into the test's folder, leaving some out.
  void LayLibAV(const std::set<std::string>& missing = {}) {
    const std::filesystem::path bundle = ToFileSystemName(AppFrameworksFolder() + u"/LibAV");
    for (const std::string& file : kAllFiles)
      if (!missing.contains(file)) std::filesystem::create_symlink(bundle / file, fRoot / file);
  }
  UString File(const std::string& name) const { return Path(name); }
  // The attempts made since the mark, as file names.
  std::vector<std::string> AttemptsSince(std::size_t mark) const {
    std::vector<std::string> names;
    for (std::size_t i = mark; i < fLoader->Attempts.size(); ++i)
      names.push_back(std::filesystem::path(ToFileSystemName(fLoader->Attempts[i])).filename().string());
    return names;
  }
  bool Load(TLibraries mask) { return LoadFFmpegWith(*fLoader, fRecord, Path(""), mask); }

  TRef<TFFLoader> fLoader = MakeRef<TFFLoader>();
  TFFLoadRecord fRecord;
};

TEST(LibraryFileNameTest, LinuxNamesWithTheMajor) {
  EXPECT_EQ(LibraryFileName(u"avcodec", 59), u"libavcodec.so.59");
  EXPECT_EQ(LibraryFileName(u"postproc", 56), u"libpostproc.so.56");
  EXPECT_EQ(LibraryFileName(u"", 59), u"");
}

TEST(LoaderTableTest, LibrariesInMaskOrderWithTheMajorsOfTheHeaders) {
  TRef<TFFLoader> loader = MakeRef<TFFLoader>();
  const std::pair<const char16_t*, int32_t> expected[] = {{u"avutil", 57},   {u"swscale", 6},  {u"swresample", 4},
                                                          {u"avcodec", 59},  {u"avformat", 59}, {u"avfilter", 8},
                                                          {u"avdevice", 59}};
  for (int32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(loader->Libs[i].Name, expected[i].first);
    EXPECT_EQ(loader->Libs[i].Version, expected[i].second);
    EXPECT_NE(loader->Libs[i].Fixup, nullptr);
  }
  EXPECT_EQ(loader->Libs[avFilter].Name2, u"postproc");
  EXPECT_EQ(loader->Libs[avFilter].Version2, 56);
  for (int32_t i = myUtil; i < kLibraryCount; ++i) EXPECT_TRUE(loader->Libs[i].Name.empty());
}

TEST_F(LoaderTest, FullSetLoadsInTableOrderAndBindsEveryLibrary) {
  LayLibAV();
  ASSERT_TRUE(Load(63));
  EXPECT_EQ(AttemptsSince(0), (std::vector<std::string>{"libavutil.so.57", "libswscale.so.6", "libswresample.so.4",
                                                         "libavcodec.so.59", "libavformat.so.59", "libpostproc.so.56",
                                                         "libavfilter.so.8"}));
  EXPECT_TRUE(FFmpegBound(63));
  EXPECT_EQ(ff::avutil_version() >> 16, 57u);
  EXPECT_EQ(fLoader->Libs[avDevice].Handle, nullptr);

  // A covered mask loads nothing; a wider one loads only what it adds.
  EXPECT_TRUE(Load(0));
  EXPECT_TRUE(Load(31));
  EXPECT_TRUE(AttemptsSince(7).empty());
  EXPECT_TRUE(Load(LibraryBit(avDevice)));
  EXPECT_EQ(AttemptsSince(7), std::vector<std::string>{"libavdevice.so.59"});
  EXPECT_EQ(fRecord.Mask, 127);
}

TEST_F(LoaderTest, MissingLibraryStopsTheLoadAndACoveredMaskIsNotRetried) {
  LayLibAV({"libavcodec.so.59"});
  TLogRecorder log;
  EXPECT_FALSE(Load(31));
  EXPECT_EQ(AttemptsSince(0), (std::vector<std::string>{"libavutil.so.57", "libswscale.so.6", "libswresample.so.4",
                                                         "libavcodec.so.59"}));
  EXPECT_NE(fLoader->Libs[swResample].Handle, nullptr);
  EXPECT_EQ(fLoader->Libs[avFormat].Handle, nullptr);
  EXPECT_TRUE(log.Saw("ffmpeg: Cannot load"));

  EXPECT_FALSE(Load(31));
  EXPECT_EQ(fLoader->Attempts.size(), 4u);
  // A narrower mask is tried: what it asks for is already loaded.
  EXPECT_TRUE(Load(LibraryBit(avUtil)));
  EXPECT_EQ(fLoader->Attempts.size(), 4u);
  // A wider mask is tried again; the loaded libraries are not opened again.
  EXPECT_FALSE(Load(63));
  EXPECT_EQ(AttemptsSince(4), std::vector<std::string>{"libavcodec.so.59"});
}

TEST_F(LoaderTest, MissingPostprocSparesAvfilter) {
  LayLibAV({"libpostproc.so.56"});
  EXPECT_TRUE(Load(LibraryBit(avUtil) | LibraryBit(avFilter)));
  EXPECT_EQ(AttemptsSince(0),
            (std::vector<std::string>{"libavutil.so.57", "libpostproc.so.56", "libavfilter.so.8"}));
  EXPECT_NE(fLoader->Libs[avFilter].Handle, nullptr);
}

TEST_F(LoaderTest, EmptyFolderNameLoadsNothingAndChangesNothing) {
  EXPECT_FALSE(LoadFFmpegWith(*fLoader, fRecord, u"", 63));
  EXPECT_TRUE(fLoader->Attempts.empty());
  EXPECT_TRUE(fRecord.Folder.empty());
  EXPECT_FALSE(fRecord.OK);
}

TEST_F(LoaderTest, AnotherFolderStartsAfresh) {
  EXPECT_FALSE(Load(31));  // nothing laid yet
  LayLibAV();
  const UString other = Path("") + u"/.";
  EXPECT_TRUE(LoadFFmpegWith(*fLoader, fRecord, other, 31));
  EXPECT_EQ(fRecord.Folder, other);
  EXPECT_EQ(fRecord.Mask, 31);
}

struct TRefusedLibrary {
  const char* File;
  const char* Logged;
};
void PrintTo(const TRefusedLibrary& c, std::ostream* out) { *out << c.Logged; }


class RefusedAvUtilTest : public LoaderTest, public ::testing::WithParamInterface<TRefusedLibrary> {};

TEST_P(RefusedAvUtilTest, IsClosedAndFailsTheLoad) {
  LayLibAV({"libavutil.so.57"});
  std::filesystem::copy_file(GetParam().File, fRoot / "libavutil.so.57");
  TLogRecorder log;
  EXPECT_FALSE(Load(31));
  EXPECT_EQ(AttemptsSince(0), std::vector<std::string>{"libavutil.so.57"});
  EXPECT_EQ(fLoader->Libs[avUtil].Handle, nullptr);
  EXPECT_TRUE(log.Saw(GetParam().Logged)) << GetParam().Logged;
  // The process's binding stays what the real library gave (when loaded).
  if (FFmpegBound(LibraryBit(avUtil))) {
    EXPECT_EQ(ff::avutil_version() >> 16, 57u);
  }
}

INSTANTIATE_TEST_SUITE_P(Fakes, RefusedAvUtilTest,
                         ::testing::Values(TRefusedLibrary{TAMREL_FAKE_AVUTIL_58, "has major version 58, expected 57"},
                                           TRefusedLibrary{TAMREL_FAKE_AVUTIL_57, "does not export av_malloc"}));

TEST(ProcessLoadTest, StartUpMaskThenWorkersFindItLoaded) {
  ASSERT_FALSE(LibAVFolder.empty());
  ASSERT_TRUE(LoadFFmpeg(63));
  const std::size_t attempts = ProcessFFLoader().Attempts.size();
  EXPECT_TRUE(LoadFFmpeg(0));
  EXPECT_EQ(ProcessFFLoader().Attempts.size(), attempts);
  EXPECT_TRUE(ProcessFFLoadRecord().OK);
  EXPECT_TRUE(FFmpegBound(63));
}

}  // namespace
}  // namespace tamrel
