/*
 * Checks TFileUnzipper against archives made by the command-line zip from a small tree that SetUp
 * writes, each file with its own bytes and permission bits and all with one shared modification
 * time. Zip shells into the source folder to build the archive. Unzip calls the unzipper and turns
 * any exception into its message. Facts and Listing reduce the results to values that compare
 * directly, so each test is a chain of string and struct comparisons. Extraction by the system
 * unzip and hand-damaged copies of an archive cover both success and failure, including which
 * files are left on disk.
 */
#include "formats/zip/kxFileUnzipper.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "core/streams/kpFileStream.h"
#include "formats/zip/kxZipper.h"
#include "tests/core/TestFolder.h"
#include "tests/formats/ZipTestArchive.h"
#include "tests/core/StreamTestHelpers.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;

// A fixed seed gives the same bytes on every run, and the cast keeps only the low 8 bits of each
// 32-bit draw; such noise hardly compresses.
std::string RandomBytes(std::size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// Everything compared between an extracted file and its source: exact content, the full st_mode,
// and the modification time in whole seconds. st_mode includes the file-type bits, so a folder or
// link in place of a file also differs. PrintTo lets gtest show a mismatch as size, octal mode and
// time instead of raw bytes.
struct TFileFacts {
  std::string Bytes;
  mode_t Mode;
  time_t ModifiedAt;
  friend bool operator==(const TFileFacts&, const TFileFacts&) = default;
  friend void PrintTo(const TFileFacts& facts, std::ostream* out) {
    *out << facts.Bytes.size() << " bytes, mode 0" << std::oct << facts.Mode << std::dec << ", modified at "
         << facts.ModifiedAt;
  }
};

// A source tree, archived by Debian's zip and extracted by the system.
class FileUnzipper : public TestFolder {
protected:
  void SetUp() override {
    TestFolder::SetUp();
    // Even seconds in the past: the MS-DOS time keeps them exactly.
    fStamp = (std::time(nullptr) - 3600) & ~time_t{1};
    // Each Add stamps its file with fStamp, an hour back with bit 0 cleared, so that 1001 becomes
    // 1000.
    Add("top.txt", std::string(20000, 't') + "top", 0644);
    Add("photo.jpg", RandomBytes(100000, 1), 0644);  // stored (-n .jpg)
    Add("a/b/deep.txt", "deep down", 0640);           // folders without entries of their own (-D)
    Add("script.sh", "#!/bin/sh\necho hi\n", 0755);
    Add("readonly.txt", "read only", 0444);
    Add("gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5.txt", "non-ASCII name", 0600);
    Add("empty.txt", "", 0644);
  }

  // Writes one source file, then sets its mode and both its access and modification times, and
  // records its relative name so tests can check every file. The mode comes after the write so
  // that 0444 cannot block writing the content.
  void Add(const std::string& name, const std::string& bytes, mode_t mode) {
    const fs::path path = Native("src/" + name);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
    const timespec times[2] = {{fStamp, 0}, {fStamp, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    fNames.push_back(name);
  }

  // Runs zip in the source folder on every top-level name.
  std::string Zip(const std::string& options, const std::string& archive = "test.zip") {
    // The options go in unquoted so one string can carry several flags. The folder a is named
    // rather than its file, so -r is what brings in a/b/deep.txt.
    std::string command = "cd '" + Native("src").string() + "' && zip -q -r " + options + " '" +
                          Native(archive).string() + "' top.txt photo.jpg a script.sh readonly.txt 'gr\xC3\xBC\xC3\x9F" +
                          "e \xE6\x97\xA5.txt' empty.txt";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return Native(archive).string();
  }

  // Creates the target folder first, so it exists even when extraction fails. An empty result
  // means success; anything else is the exception message, which the tests compare whole.
  std::string Unzip(const std::string& archive, const std::string& into) {
    fs::create_directories(Native(into));
    try {
      MakeRef<TFileUnzipper>()->UnzipAll(FromFileSystemName(archive), Path(into));
    } catch (const std::exception& error) {
      return error.what();
    }
    return "";
  }

  TFileFacts Facts(const std::string& relative) const {
    struct stat info{};
    EXPECT_EQ(::stat(Native(relative).c_str(), &info), 0) << relative;
    return {ReadFile(relative), info.st_mode, info.st_mtime};
  }

  // Every file and folder below the given one, as relative paths, sorted so that directory
  // iteration order does not matter.
  std::vector<std::string> Listing(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(Native(folder)))
      names.push_back(fs::relative(item.path(), Native(folder)).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  time_t fStamp = 0;
  std::vector<std::string> fNames;
};

TEST_F(FileUnzipper, DebianArchivesExtractByteExactWithDatesAndModes) {
  // -D leaves out folder entries, -n .jpg stores the photo instead of deflating it, and -fz makes
  // zip write Zip64 fields; each combination must extract to the same files.
  for (const char* options : {"-D -n .jpg", "-n .jpg", "-D -fz"}) {
    const std::string archive = Zip(options);
    EXPECT_EQ(Unzip(archive, "out"), "") << options;
    for (const std::string& name : fNames) EXPECT_EQ(Facts("out/" + name), Facts("src/" + name)) << options << name;
    // This must hold even with -D, where the archive has no entry for a or a/b, so the unzipper
    // has to create parent folders itself.
    EXPECT_TRUE(fs::is_directory(Native("out/a/b"))) << options;

    // The same tree as the reference extractor gives.
    const std::string command = "unzip -o -qq '" + archive + "' -d '" + Native("ref").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(Listing("out"), Listing("ref")) << options;
    // Cleared so the next round starts from empty folders and zip builds a new archive rather than
    // updating the old one.
    fs::remove_all(Native("out"));
    fs::remove_all(Native("ref"));
    fs::remove(archive);
  }
}

TEST_F(FileUnzipper, ExistingFilesAreReplacedWhole) {
  const std::string archive = Zip("-D");
  fs::create_directories(Native("out"));
  // The old file is far longer than the new one, so a leftover tail would show if the output were
  // not truncated.
  MakeFile("out/script.sh", std::string(10000, 'o'));
  EXPECT_EQ(Unzip(archive, "out"), "");
  EXPECT_EQ(ReadFile("out/script.sh"), ReadFile("src/script.sh"));
}

TEST_F(FileUnzipper, ArchivesInStreamsStayTheCallers) {
  const std::string archive = Zip("-D");
  auto stream = MakeRef<TMemoryStream>();
  ASSERT_TRUE(LoadStreamFromFile(FromFileSystemName(archive), stream.Get()));
  // An arbitrary starting position: extraction must not depend on where the caller left the
  // stream.
  stream->SetPosition(1234);
  fs::create_directories(Native("out"));
  auto unzipper = MakeRef<TFileUnzipper>();
  unzipper->UnzipFromStream(stream.Get(), Path("out"));
  EXPECT_EQ(ReadFile("out/a/b/deep.txt"), "deep down");
  // A count of 1 means the unzipper keeps no reference to the stream once it returns.
  EXPECT_EQ(stream->RefCount(), 1);

  auto corrupt = MakeRef<TMemoryStream>();
  corrupt->WriteAnsiText("not an archive at all, not even close");
  // A stream has no file name, so the message has nothing between "file" and the period.
  EXPECT_EQ(MessageOf([&] { unzipper->UnzipFromStream(corrupt.Get(), Path("out2")); }), "Corrupt ZIP file .");
  EXPECT_EQ(corrupt->RefCount(), 1);
  // Nothing of the stream is left behind for the next extraction.
  EXPECT_EQ(MessageOf([&] { unzipper->UnzipAll(Path("missing.zip"), Path("out")); }),
            "Error Open File: " + Native("missing.zip").string());
}

TEST_F(FileUnzipper, EmptyAndDamagedArchivesRaiseAndKeepToTheFolder) {
  MakeFile("empty.zip", ziptest::BuildArchive({}));
  EXPECT_EQ(Unzip(Native("empty.zip").string(), "out"), "Corrupt ZIP file " + Native("empty.zip").string() + ".");
  // The folder that Unzip created must stay empty: no entry, partial file or scratch file is
  // written into it.
  EXPECT_TRUE(fs::is_empty(Native("out")));

  const std::string archive = Zip("-D -n .jpg");
  std::string bytes = ReadFile("test.zip");
  // Half of the archive has lost its central directory, so this fails before anything is
  // extracted.
  MakeFile("cut.zip", bytes.substr(0, bytes.size() / 2));
  EXPECT_EQ(Unzip(Native("cut.zip").string(), "cut"), "Corrupt ZIP file " + Native("cut.zip").string() + ".");

  // A flipped byte inside the stored photo.
  const std::size_t photo = bytes.find("photo.jpg") + 9 + 28 + 500;
  // XOR with 0x55 always changes the byte. The photo is stored, so the damage reaches the output
  // unchanged and only the CRC check can catch it.
  bytes[photo] = static_cast<char>(bytes[photo] ^ 0x55);
  MakeFile("flipped.zip", bytes);
  EXPECT_EQ(Unzip(Native("flipped.zip").string(), "flipped"), "Invalid CRC checksum while unzipping photo.jpg.");
  // Extraction stops at the failing entry: top.txt, archived before it, and the photo itself are
  // on disk. cut and out stay empty, and no other files appear.
  EXPECT_EQ(Listing("."), (std::vector<std::string>{
                              "cut", "cut.zip", "empty.zip", "flipped", "flipped.zip", "flipped/photo.jpg",
                              "flipped/top.txt", "out", "src", "src/a", "src/a/b", "src/a/b/deep.txt",
                              "src/empty.txt", "src/gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5.txt", "src/photo.jpg",
                              "src/readonly.txt", "src/script.sh", "src/top.txt", "test.zip"}));
}

TEST_F(FileUnzipper, OutputFilesLockedElsewhereAreNotTouched) {
  const std::string archive = Zip("-D");
  fs::create_directories(Native("out"));
  MakeFile("out/top.txt", "held");
  // Holds the file open with a deny-read-write share mode; the unzipper must fail when it opens
  // the file and leave its content as it was.
  auto holder = TFileStream::CreateOpen(Path("out/top.txt"), am_ReadWrite, dm_DenyReadWrite, om_OpenAlways);
  EXPECT_EQ(Unzip(archive, "out"), "Error DenyReadWrite mode : " + Native("out/top.txt").string());
  holder.Reset();
  EXPECT_EQ(ReadFile("out/top.txt"), "held");
}

}  // namespace
}  // namespace tamrel
