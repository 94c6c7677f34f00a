/*
 * Tests the ZIP support: CRC-32, MS-DOS time stamps, file attribute conversions and entry folder
 * and link tests, then TUnZipper reading archives. The archives come from the BuildArchive helper
 * or from the system's zip command. The UnZipper fixture writes an archive into a TestFolder,
 * extracts it into "out" and turns any exception into its message, so each case compares a single
 * string. Other cases bind hooks that record, supply or release streams, and use Tree() to show
 * that nothing was written outside the places expected.
 */
#include "core/text/kxStringUtils.h"
#include "formats/zip/kxZipper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "core/time/kxDateTimeUtils.h"
#include "core/streams/kpFileStream.h"
#include "formats/zip/kpZLib.h"
#include "tests/core/TestFolder.h"
#include "tests/formats/ZipTestArchive.h"
#include "tests/core/StreamTestHelpers.h"

namespace tamrel {
namespace {

using namespace ziptest;
namespace fs = std::filesystem;

// --- Conversions ---------------------------------------------------------------------

TEST(ZipConversions, CrcOfTheApplicationNote) {
  // "123456789" is the standard CRC-32 check input, and 0xCBF43926 is its well-known result.
  const std::string text = "123456789";
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  EXPECT_EQ(ZipCRC32(bytes), 0xCBF43926u);
  // UpdateZipCRC32 neither sets the starting value nor inverts the result: the caller seeds it
  // with 0xFFFFFFFF and inverts it at the end. Splitting the input 4 + 5 must give the same value
  // as the one-shot call.
  const uint32_t running = UpdateZipCRC32(UpdateZipCRC32(0xFFFFFFFF, bytes.first(4)), bytes.subspan(4));
  EXPECT_EQ(~running, 0xCBF43926u);
  // An empty span gives 0, the inverted form of the untouched 0xFFFFFFFF seed.
  EXPECT_EQ(ZipCRC32({}), 0u);
}

TEST(ZipConversions, MsDosTimeStamps) {
  struct TCase {
    uint16_t Date, Time;
    int Year, Month, Day, Hour, Minute, Second;
  };
  // Date packs (year - 1980) << 9, month << 5 and day; time packs hour << 11, minute << 5 and
  // seconds / 2. So 44 gives 2024 and a seconds field of 29 gives 58 s. The largest year, 127,
  // gives 2107.
  for (const TCase& c : {TCase{(44 << 9) | (2 << 5) | 29, (23 << 11) | (59 << 5) | 29, 2024, 2, 29, 23, 59, 58},
                         TCase{0, 0, 1980, 1, 1, 0, 0, 0},  // month and day 0 read as 1
                         TCase{(127 << 9) | (12 << 5) | 31, 0, 2107, 12, 31, 0, 0, 0}}) {
    const TDateTime record = DaysToDateTime(ZipDateTimeToDateTime(c.Date, c.Time));
    EXPECT_EQ(record.Year, c.Year);
    EXPECT_EQ(record.Month, c.Month);
    EXPECT_EQ(record.Day, c.Day);
    EXPECT_EQ(record.Hour, c.Hour);
    EXPECT_EQ(record.Minute, c.Minute);
    EXPECT_EQ(record.Second, c.Second);
  }
  // Each packed value is out of range once decoded. The last one is a seconds field of 30, which
  // is 60 s, one past the limit.
  for (const auto& [date, time] : std::vector<std::pair<uint16_t, uint16_t>>{
           {(44 << 9) | (13 << 5) | 1, 0},                 // month 13
           {(43 << 9) | (2 << 5) | 29, 0},                 // 2023-02-29
           {(44 << 9) | (1 << 5) | 1, 24 << 11},           // hour 24
           {(44 << 9) | (1 << 5) | 1, 60 << 5},            // minute 60
           {(44 << 9) | (1 << 5) | 1, 30}})                // second 60
    EXPECT_THROW(ZipDateTimeToDateTime(date, time), EConvertError) << date << " " << time;

  uint16_t date = 0, time = 0;
  // An in-range stamp survives the round trip bit for bit.
  DateTimeToZipDateTime(ZipDateTimeToDateTime((44 << 9) | (6 << 5) | 15, (12 << 11) | (30 << 5) | 5), date, time);
  EXPECT_EQ(date, (44 << 9) | (6 << 5) | 15);
  EXPECT_EQ(time, (12 << 11) | (30 << 5) | 5);
  // A time before 1980 clamps to the earliest stamp: 0x0021 is year field 0, month 1, day 1, so
  // 1980-01-01, with time 0.
  DateTimeToZipDateTime(DateTimeToDays(TDateComponents{1979, 12, 0, 31}, TTimeComponents{23, 0, 0, 0}), date, time);
  EXPECT_EQ(date, 0x0021);
  EXPECT_EQ(time, 0);
  // A time after 2107 clamps to the latest stamp, 2107-12-31 23:59:58.
  DateTimeToZipDateTime(DateTimeToDays(TDateComponents{2108, 1, 0, 1}, TTimeComponents{1, 0, 0, 0}), date, time);
  EXPECT_EQ(date, (127 << 9) | (12 << 5) | 31);
  EXPECT_EQ(time, (23 << 11) | (59 << 5) | 29);
}

TEST(ZipConversions, FileAttributesBothWays) {
  // FAT bit 0x20 alone becomes a regular file 0744. Read-only (0x01) drops owner write to 0544,
  // 0x10 gives a folder, and 0x400 gives a symbolic link; the permission bits stay 744 throughout.
  EXPECT_EQ(ZipFATAttributesToUnixMode(0x20), 0100744u);
  EXPECT_EQ(ZipFATAttributesToUnixMode(0x21), 0100544u);
  EXPECT_EQ(ZipFATAttributesToUnixMode(0x10), 040744u);
  EXPECT_EQ(ZipFATAttributesToUnixMode(0x410), 0120744u);

  EXPECT_EQ(ZipUnixModeToFATAttributes("a.txt", 0100644), 0x20u);
  // A leading dot adds hidden (0x02), and a mode without write adds read-only (0x01), so 0x20 |
  // 0x02 | 0x01 = 0x23.
  EXPECT_EQ(ZipUnixModeToFATAttributes(".hidden", 0100444), 0x23u);
  // ".." is not taken as hidden despite its dot: only folder and archive bits, 0x30.
  EXPECT_EQ(ZipUnixModeToFATAttributes("..", 040755), 0x30u);
  EXPECT_EQ(ZipUnixModeToFATAttributes("link", 0120777), 0x420u);
  // A mode that is neither file, folder nor link (here a FIFO) is marked as system, 0x04, on top
  // of 0x20.
  EXPECT_EQ(ZipUnixModeToFATAttributes("fifo", 010644), 0x24u);
}

TEST(ZipEntries, FolderAndLinkTestsFollowTheHost) {
  struct TCase {
    uint8_t Host;
    uint32_t Attributes;
    const char* Name;
    bool Folder, Link;
  };
  // For host 3, a non-zero Unix mode decides, so a regular-file mode with a trailing slash is no
  // folder; with mode 0 the trailing slash decides. Host 0 goes by the FAT bits. For hosts 19 and
  // 10 these cases find only the trailing slash counting: mode and attribute bits make neither a
  // folder nor a link.
  for (const TCase& c : {TCase{3, 0, "a/", true, false}, TCase{3, 0, "a", false, false},
                         TCase{3, 040755, "a", true, false}, TCase{3, 0100644, "a/", false, false},
                         TCase{3, 0120777, "a", false, true}, TCase{0, 0x10, "a", true, false},
                         TCase{0, 0x20, "a/", false, false}, TCase{0, 0x420, "a", false, true},
                         TCase{19, 0120777, "a", false, false}, TCase{19, 040755, "a/", true, false},
                         TCase{10, 0x10, "a", false, false}}) {
    TZipFileEntry entry;
    entry.OS = c.Host;
    entry.Attributes = c.Attributes;
    entry.DiskFileName = c.Name;
    EXPECT_EQ(entry.IsDirectory(), c.Folder) << int(c.Host) << " " << c.Attributes << " " << c.Name;
    EXPECT_EQ(entry.IsLink(), c.Link) << int(c.Host) << " " << c.Attributes << " " << c.Name;
  }
  TZipFileEntry named;
  named.DiskFileName = "disk.txt";
  // Until SetArchiveFileName is called, ArchiveFileName falls back to DiskFileName.
  EXPECT_EQ(named.ArchiveFileName(), "disk.txt");
  named.SetArchiveFileName("inside.txt");
  EXPECT_EQ(named.ArchiveFileName(), "inside.txt");
  // A fresh entry defaults to the Unix host and the default compression level.
  EXPECT_EQ(named.OS, kZipHostUnix);
  EXPECT_EQ(named.CompressionLevel, zcDefault);
}

// --- Reading archives -----------------------------------------------------------------------

class UnZipper : public TestFolder {
protected:
  // Native maps a name relative to the test folder onto a host path, so the archive and "out" are
  // both inside it.
  std::string ArchivePath(const std::string& name = "test.zip") const { return Native(name).string(); }
  std::string OutputPath() const { return Native("out").string(); }

  void WriteArchive(const std::string& bytes, const std::string& name = "test.zip") const { MakeFile(name, bytes); }
  // A file in a sub-folder made first.
  void MakeSourceFile(const std::string& relative, const std::string& contents) const {
    fs::create_directories(Native(relative).parent_path());
    MakeFile(relative, contents);
  }

  // Extracts the archive into "out" (created first) and answers the failure
  // message, or "" on success.
  std::string Extract(const std::string& bytes) {
    WriteArchive(bytes);
    fs::create_directories(Native("out"));
    // The output folder is set again on every call, so a reader can run several extractions in one
    // test.
    return ExtractFile(ArchivePath());
  }
  std::string ExtractFile(const std::string& archive) {
    fReader.SetOutputPath(OutputPath());
    try {
      fReader.ExtractAll(archive);
    } catch (const std::exception& error) {
      return error.what();
    }
    return "";
  }
  std::string Corrupt() const { return "Corrupt ZIP file " + ArchivePath() + "."; }
  // Everything in the test folder, relative, so that a stray file shows.
  std::vector<std::string> Tree() const {
    std::vector<std::string> names;
    // Paths are kept relative to fRoot and sorted, so a comparison with a fixed list is
    // independent of iteration order.
    for (const auto& item : fs::recursive_directory_iterator(fRoot))
      names.push_back(fs::relative(item.path(), fRoot).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TUnZipper fReader;
};

TEST_F(UnZipper, ListsEntriesOfADebianArchiveWithAComment) {
  // The text is six "alpha" words with five spaces, 35 bytes, repetitive enough that the
  // compressed size must come out smaller.
  MakeSourceFile("src/a.txt", "alpha alpha alpha alpha alpha alpha");
  MakeSourceFile("src/b.bin", std::string("\x01\x02\x03", 3));
  // The 0640 mode is expected back below as 0100640: for a Unix host, Attributes holds the whole
  // st_mode.
  fs::permissions(Native("src/b.bin"), fs::perms(0640));
  const std::string command = "cd '" + Native("src").string() + "' && echo 'the comment' | zip -q -z '" +
                              ArchivePath() + "' a.txt b.bin";
  // The test needs a zip command on the path; a non-zero status fails here before the reader runs.
  ASSERT_EQ(std::system(command.c_str()), 0);
  fReader.SetFileName(ArchivePath());
  // ListEntries reads only the central directory and fills Entries() in archive order; nothing is
  // extracted.
  fReader.ListEntries();
  ASSERT_EQ(fReader.Entries().size(), 2u);
  const TFullZipFileEntry& a = fReader.Entries()[0];
  EXPECT_EQ(a.ArchiveFileName(), "a.txt");
  EXPECT_EQ(a.Size, 35);
  EXPECT_LT(a.CompressedSize, 35);
  EXPECT_EQ(a.OS, kZipHostUnix);
  EXPECT_EQ(fReader.Entries()[1].Attributes, 0100640u);
  // The expected value is the CRC-32 of the three bytes of b.bin.
  EXPECT_EQ(fReader.Entries()[1].CRC32, 0x55BC801Du);
  EXPECT_EQ(fReader.FileComment(), "the comment");
}

TEST_F(UnZipper, ShortOrEndlessFilesAreCorrupt) {
  const std::string valid = BuildArchive({{.Name = "a", .Data = "x"}});
  std::string trailing = BuildArchive({{.Name = "a", .Data = "x"}}, "comment");
  trailing += "junk";
  // In order: shorter than the 22-byte end record, no end record signature anywhere, an archive
  // with no entries, bytes after the comment so the comment length no longer reaches the file end,
  // and a valid archive cut by three bytes. Each gives the same corrupt-file message.
  for (const std::string& bytes :
       {std::string(21, 'P'), std::string(500, 'x'), BuildArchive({}), trailing, valid.substr(0, valid.size() - 3)}) {
    EXPECT_EQ(Extract(bytes), Corrupt()) << bytes.size();
  }
  // The same archive without the junk extracts, and its comment is read back.
  EXPECT_EQ(Extract(BuildArchive({{.Name = "a", .Data = "x"}}, "comment")), "");
  EXPECT_EQ(fReader.FileComment(), "comment");
  EXPECT_EQ(ReadFile("out/a"), "x");
}

TEST_F(UnZipper, DirectoryCountsAndPositionsAreChecked) {
  std::string split = BuildArchive({{.Name = "a", .Data = "x"}});
  // Zeroing the byte at kEndEntriesOnDisk from the end (the archive has no comment) is reported as
  // a directory spread over several disks, not as plain corruption.
  split[split.size() - kEndEntriesOnDisk] = 0;
  EXPECT_EQ(Extract(split), "A central directory split over multiple disks is unsupported.");

  // A local header offset that points at no local header.
  std::string moved = BuildArchive({{.Name = "a", .Data = "x"}, {.Name = "b", .Data = "y"}});
  const std::size_t directory = moved.find("PK\x01\x02");
  // Offset 42 of a central directory header is the local header offset; 3 points into the first
  // local header's signature rather than at a header.
  Patch32(moved, directory + 42, 3);
  EXPECT_EQ(Extract(moved), Corrupt());
  std::string badDirectory = BuildArchive({{.Name = "a", .Data = "x"}});
  // Without a comment the end record is the last 22 bytes, and its central directory offset sits
  // at 16 within it, that is size - 6.
  Patch32(badDirectory, badDirectory.size() - 6, 1);  // directory offset
  EXPECT_EQ(Extract(badDirectory), Corrupt());
}

// A Zip64 archive of Debian's zip: locator, Zip64 end record and Zip64
// blocks that hold only the sizes the headers mark.
class UnZipper64 : public UnZipper {
protected:
  void SetUp() override {
    UnZipper::SetUp();
    // 200000 bytes plus "end", so the big file's tail is checked after extraction too.
    fBig = std::string(200000, 'z') + "end";
    MakeSourceFile("src/small.txt", "small");
    MakeSourceFile("src/big.txt", fBig);
    // zip's -fz forces the Zip64 records even though the files are small enough not to need them.
    const std::string command =
        "cd '" + Native("src").string() + "' && zip -q -fz '" + ArchivePath("z64.zip") + "' small.txt big.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream file(ArchivePath("z64.zip"), std::ios::binary);
    fArchive.assign(std::istreambuf_iterator<char>(file), {});
    // rfind takes the last locator signature, the one just before the classic end record.
    fLocator = fArchive.rfind("PK\x06\x07");
    ASSERT_NE(fLocator, std::string::npos);
  }

  std::string fBig;
  std::string fArchive;
  std::size_t fLocator = 0;
};

TEST_F(UnZipper64, ExtractsThroughTheZip64Records) {
  EXPECT_EQ(Extract(fArchive), "");
  EXPECT_EQ(ReadFile("out/small.txt"), "small");
  EXPECT_EQ(ReadFile("out/big.txt"), fBig);
  // The size read through the Zip64 records matches the 200003-byte source.
  EXPECT_EQ(fReader.Entries()[1].Size, static_cast<int64_t>(fBig.size()));
}

TEST_F(UnZipper64, LocatorsMustLeadToAZip64EndRecord) {
  std::string elsewhere = fArchive;
  // The Zip64 end record offset is 8 bytes into the locator. 0 points at the first local header
  // instead of the record.
  Patch64(elsewhere, fLocator + 8, 0);
  EXPECT_EQ(Extract(elsewhere), Corrupt());
  std::string beyond = fArchive;
  // 1 << 30 lies past the end of the archive.
  Patch64(beyond, fLocator + 8, 1u << 30);
  EXPECT_EQ(Extract(beyond), Corrupt());
  std::string negative = fArchive;
  // A value above the int64_t maximum is refused by the position check before any seek, with its
  // own message.
  Patch64(negative, fLocator + 8, 0xFFFFFFFFFFFFFFF0ull);
  EXPECT_EQ(Extract(negative),
            "Position/offset 18446744073709551600 is larger than maximum supported 9223372036854775807.");

  std::string tooMany = fArchive;
  const std::size_t record = fArchive.rfind("PK\x06\x06");
  // Fields 24 and 32 of the Zip64 end record are the entry counts for this disk and in total.
  // Setting both to 2^31 keeps them consistent and one past the int32 maximum.
  Patch64(tooMany, record + 24, 0x80000000ull);
  Patch64(tooMany, record + 32, 0x80000000ull);
  EXPECT_EQ(Extract(tooMany), "Encountered 2147483648 file entries; maximum supported is 2147483647.");
}

TEST_F(UnZipper, ExtractsUnderTheLocalNameInDirectoryOrder) {
  std::vector<std::string> started;
  struct TRecorder {
    std::vector<std::string>* Names;
    void OnStart(const std::string& name) { Names->push_back(name); }
  } recorder{&started};
  // OnStartFile receives the full output path of each file before it is written.
  fReader.OnStartFile = TOnStartFileEvent::Bind<&TRecorder::OnStart>(&recorder);
  EXPECT_EQ(Extract(BuildArchive({{.Name = "z.txt", .Data = "last"},
                                  {.Name = "central.txt", .Data = "local", .LocalName = "local.txt"},
                                  {.Name = "deep/er/file.txt", .Data = "deep", .Method = 8}})),
            "");
  // Files start in central directory order, not sorted, and "deep/er" is created on demand.
  EXPECT_EQ(started, (std::vector<std::string>{OutputPath() + "/z.txt", OutputPath() + "/local.txt",
                                                OutputPath() + "/deep/er/file.txt"}));
  // The name in the local header wins: "local.txt" is written and the directory's "central.txt" is
  // not.
  EXPECT_EQ(ReadFile("out/local.txt"), "local");
  EXPECT_FALSE(fs::exists(Native("out/central.txt")));
  EXPECT_EQ(ReadFile("out/deep/er/file.txt"), "deep");
}

TEST_F(UnZipper, DataDescriptorsAndEntryChecks) {
  const std::string content(5000, 'q');
  // Flag 8 moves the CRC and sizes into a data descriptor after the data, and both stored and
  // deflated entries must still extract.
  EXPECT_EQ(Extract(BuildArchive({{.Name = "stored", .Data = content, .Flags = 8},
                                  {.Name = "deflated", .Data = content, .Method = 8, .Flags = 8}})),
            "");
  EXPECT_EQ(ReadFile("out/stored"), content);
  EXPECT_EQ(ReadFile("out/deflated"), content);

  struct TCase {
    TEntry Entry;
    std::string Message;
  };
  // Each entry fails alone in its own archive. A wrong CRC is caught for stored and deflated data
  // alike, and bits 1 and 0x20 of the flags are refused by name. Day 30 of February 2024 fails in
  // the date conversion when the entry is processed.
  const std::vector<TCase> cases = {
      {{.Name = "s.txt", .Data = "abc", .Crc = 1}, "Invalid CRC checksum while unzipping s.txt."},
      {{.Name = "d.txt", .Data = content, .Method = 8, .Crc = 1}, "Invalid CRC checksum while unzipping d.txt."},
      {{.Name = "m.txt", .Data = "abc", .Method = 12}, "Unsupported compression format 12"},
      {{.Name = "e.txt", .Data = "abc", .Flags = 1}, "Cannot unzip item \"e.txt\" : encryption is not supported."},
      {{.Name = "p.txt", .Data = "abc", .Flags = 0x20}, "Cannot unzip item \"p.txt\" : Patch sets are not supported."},
      {{.Name = "t.txt", .Data = "abc", .Date = (44 << 9) | (2 << 5) | 30}, "Invalid argument to date encode"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Extract(BuildArchive({c.Entry})), c.Message) << c.Entry.Name;
}

// Releasing the output is the last step of a failed entry too: the release
// hook and the end-of-file hook both hear of it.
TEST_F(UnZipper, AFailedEntryStillReleasesItsOutput) {
  struct THooks {
    int Releases = 0;
    int Ends = 0;
    // Create hands out a memory stream, so the failing entry writes nothing to disk.
    void Create(TRef<TStream>& stream, TFullZipFileEntry&) { stream = MakeRef<TStringStream>(); }
    void Release(TRef<TStream>&, TFullZipFileEntry&) { ++Releases; }
    void EndFile(double) { ++Ends; }
  } hooks;
  fReader.OnCreateOutputStream = TOnCustomStreamEvent::Bind<&THooks::Create>(&hooks);
  fReader.OnReleaseOutputStream = TOnCustomStreamEvent::Bind<&THooks::Release>(&hooks);
  fReader.OnEndFile = TOnEndOfFileEvent::Bind<&THooks::EndFile>(&hooks);
  EXPECT_EQ(Extract(BuildArchive({{.Name = "s.txt", .Data = "abc", .Crc = 1}})),
            "Invalid CRC checksum while unzipping s.txt.");
  // The CRC failure happens after the data was copied, yet the release hook and the end-of-file
  // hook each still run once.
  EXPECT_EQ(hooks.Releases, 1);
  EXPECT_EQ(hooks.Ends, 1);
}

TEST_F(UnZipper, AnEmptyArchiveNameIsTheFileStreamsOpenError) {
  // ExtractAll hands the empty name straight to the file stream, so the error type is the stream's
  // open error rather than a ZIP error.
  EXPECT_THROW(fReader.ExtractAll(""), EFileOpenError);
  // Listing asks for a name before it opens anything.
  fReader.SetFileName("");
  EXPECT_THROW(fReader.ListEntries(), EZipError);
}

TEST_F(UnZipper, DamagedDeflateDataFailsInZlib) {
  std::string archive = BuildArchive({{.Name = "d", .Data = std::string(3000, 'd'), .Method = 8}});
  // Offset 31 is the 30-byte local header plus the 1-byte name "d". Overwriting that byte makes
  // zlib reject the data, and its error passes through unchanged.
  archive[31] = static_cast<char>(0xFF);  // the first byte of the deflate data
  WriteArchive(archive);
  fReader.SetOutputPath(OutputPath());
  EXPECT_THROW(fReader.ExtractAll(ArchivePath()), EZDecompressionError);
}

TEST_F(UnZipper, StoredDataThatRunsPastTheArchiveEndIsAShortRead) {
  // The size the copy goes by: the local one, or with a data descriptor the
  // directory's; either one larger than what the archive still holds.
  struct TCase {
    uint16_t Flags;
    // With the data descriptor flag set, the copy size comes from the central directory.
    std::size_t SizeField;  // from the archive's end, or from its start when small
    bool FromEnd;
  };
  // From the archive's end: the 22-byte end record, the 46-byte central header and the 1-byte name
  // "s" are 69 bytes. Going back 49 bytes lands on offset 20 of the central header, its compressed
  // size.
  constexpr std::size_t kDirectoryCompressedSize = 22 + 46 + 1 - 20;
  // For flag 0 the copy size comes from the local header, where the compressed size is at offset
  // 18 from the start.
  for (const TCase& c : {TCase{0, 18, false}, TCase{8, kDirectoryCompressedSize, true}}) {
    std::string archive = BuildArchive({{.Name = "s", .Data = "stored bytes", .Flags = c.Flags}});
    // 0x7FFFFFF0 is far beyond the archive's length, so the copy of stored data runs out of input
    // and raises a stream read error, not the corrupt-file message.
    Patch32(archive, c.FromEnd ? archive.size() - c.SizeField : c.SizeField, 0x7FFFFFF0);
    WriteArchive(archive);
    fReader.SetOutputPath(OutputPath());
    EXPECT_THROW(fReader.ExtractAll(ArchivePath()), EStreamReadError) << c.Flags;
  }
}

TEST_F(UnZipper, OnlyListedNamesAreExtracted) {
  WriteArchive(BuildArchive({{.Name = "a", .Data = "1"}, {.Name = "b", .Data = "2"}, {.Name = "c", .Data = "3"}}));
  fReader.SetOutputPath(OutputPath());
  // The list's order does not matter, and a name the archive lacks is skipped without an error.
  fReader.ExtractListed(ArchivePath(), {"c", "a", "missing"});
  EXPECT_EQ(ReadFile("out/a"), "1");
  EXPECT_EQ(ReadFile("out/c"), "3");
  EXPECT_FALSE(fs::exists(Native("out/b")));
}

TEST_F(UnZipper, StreamHooksReceiveEveryEntryAndNothingReachesTheDisk) {
  const std::string content(100000, 'r');
  // The entry "../outside" would be refused on disk, but here it only reaches a memory stream from
  // the hook.
  WriteArchive(BuildArchive({{.Name = "folder/", .Mode = kUnixFolderMode},
                             {.Name = "folder/file", .Data = content, .Method = 8},
                             {.Name = "../outside", .Data = "escape"}}));
  struct THooks {
    std::map<std::string, TRef<TStringStream>> Outputs;
    std::vector<double> Ratios;
    std::vector<std::pair<int64_t, int64_t>> Progress;
    int InputReleases = 0;
    void Create(TRef<TStream>& stream, TFullZipFileEntry& entry) {
      auto memory = MakeRef<TStringStream>();
      // Streams are keyed by archive name, so the checks below can pick each entry's output.
      Outputs[entry.ArchiveFileName()] = memory;
      stream = memory;
    }
    void Release(TRef<TStream>& stream, TFullZipFileEntry&) { EXPECT_TRUE(stream); }
    void EndFile(double ratio) { Ratios.push_back(ratio); }
    void OnProgress(int64_t position, int64_t total) { Progress.emplace_back(position, total); }
    void ReleaseInput(TRef<TStream>& stream) {
      EXPECT_TRUE(stream);
      ++InputReleases;
    }
  } hooks;
  fReader.OnCreateOutputStream = TOnCustomStreamEvent::Bind<&THooks::Create>(&hooks);
  fReader.OnReleaseOutputStream = TOnCustomStreamEvent::Bind<&THooks::Release>(&hooks);
  fReader.OnEndFile = TOnEndOfFileEvent::Bind<&THooks::EndFile>(&hooks);
  fReader.OnProgress = TZipProgressEvent::Bind<&THooks::OnProgress>(&hooks);
  fReader.OnReleaseInputStream = TCustomInputStreamEvent::Bind<&THooks::ReleaseInput>(&hooks);
  // PercentStep sets how often progress is reported during extraction.
  fReader.PercentStep = 25;
  fReader.SetOutputPath(OutputPath());
  // ExtractAll is called directly and "out" is never created, so the Tree check below shows that
  // the hooks kept every entry off the disk.
  fReader.ExtractAll(ArchivePath());

  ASSERT_EQ(hooks.Outputs.size(), 3u);
  // The folder entry also gets an output stream, which stays empty.
  EXPECT_EQ(hooks.Outputs["folder/"]->GetSize(), 0);
  EXPECT_EQ(hooks.Outputs["folder/file"]->DataString(), content);
  EXPECT_EQ(hooks.Outputs["../outside"]->DataString(), "escape");
  EXPECT_EQ(hooks.Ratios.size(), 3u);
  // The ratio is a percentage saved: 100000 identical bytes deflate to well over 99%, while the
  // stored entry saves 0.
  EXPECT_GT(hooks.Ratios[1], 99.0);
  EXPECT_EQ(hooks.Ratios[2], 0.0);
  // Progress goes by the decompressor's input: the whole archive stream.
  const auto archiveSize = static_cast<int64_t>(fs::file_size(ArchivePath()));
  ASSERT_GE(hooks.Progress.size(), 2u);
  // Progress starts at position 0 and ends at the full archive size, and both pairs carry the
  // archive size as the total.
  EXPECT_EQ(hooks.Progress.front(), std::make_pair(int64_t{0}, archiveSize));
  EXPECT_EQ(hooks.Progress.back(), std::make_pair(archiveSize, archiveSize));
  // The input stream is released once for the whole archive, not once per entry.
  EXPECT_EQ(hooks.InputReleases, 1);
  EXPECT_EQ(Tree(), (std::vector<std::string>{"test.zip"}));
}

TEST_F(UnZipper, SettingsAreLockedWhileUnzipping) {
  WriteArchive(BuildArchive({{.Name = "a", .Data = "1"}}));
  struct TMeddler {
    TUnZipper* Reader;
    std::vector<std::string> Messages;
    void OnStart(const std::string&) {
      // Each change is attempted from inside OnStartFile, while the reader is busy. MessageOf
      // collects the thrown messages so that the extraction itself keeps going.
      for (const auto& change : std::vector<std::function<void()>>{[&] { Reader->SetFileName("x"); },
                                                                   [&] { Reader->SetOutputPath("x"); },
                                                                   [&] { Reader->SetBufferSize(1 << 20); }})
        Messages.push_back(MessageOf(change));
    }
  } meddler{&fReader, {}};
  fReader.OnStartFile = TOnStartFileEvent::Bind<&TMeddler::OnStart>(&meddler);
  fReader.SetOutputPath(OutputPath());
  fReader.ExtractAll(ArchivePath());
  // SetFileName and SetOutputPath report the same "output file name" message.
  EXPECT_EQ(meddler.Messages,
            (std::vector<std::string>{"Changing output file name is not allowed while (un)zipping.",
                                      "Changing output file name is not allowed while (un)zipping.",
                                      "Changing buffer size is not allowed while (un)zipping."}));
  // 100 is not accepted, so BufferSize() stays at the default; 65536 is taken as given.
  fReader.SetBufferSize(100);
  EXPECT_EQ(fReader.BufferSize(), TUnZipper::kDefaultBufferSize);
  fReader.SetBufferSize(65536);
  EXPECT_EQ(fReader.BufferSize(), 65536u);

  TUnZipper unnamed;
  // A reader with no file name gets a named message from ListEntries.
  EXPECT_EQ(MessageOf([&] { unnamed.ListEntries(); }), "No archive filename for examine operation.");
}

// --- Staying inside the output folder ------------------------------------------------

TEST_F(UnZipper, NamesThatLeaveTheOutputFolderAreRefused) {
  struct TCase {
    TEntry Entry;
    const char* Reason;
  };
  const std::string absolute = Native("absolute.txt").string();
  // Each name would land outside "out": climbing with "..", ending in "..", an absolute path, or a
  // bad local name behind a harmless central one. Links are refused whether they come from a Unix
  // mode or from FAT bit 0x400.
  const std::vector<TCase> cases = {
      {{.Name = "../evil.txt", .Data = "x"}, "the name leads outside the output folder."},
      {{.Name = "a/../../evil.txt", .Data = "x"}, "the name leads outside the output folder."},
      {{.Name = "a/..", .Data = "x"}, "the name leads outside the output folder."},
      {{.Name = "ok.txt", .Data = "x", .LocalName = "../evil.txt"}, "the name leads outside the output folder."},
      {{.Name = absolute, .Data = "x"}, "the name leads outside the output folder."},
      // The file system ends a name at its first zero byte: this is "..".
      {{.Name = std::string("..\0/", 4), .Mode = 040700}, "the name leads outside the output folder."},
      {{.Name = std::string("a/..\0x/b.txt", 12), .Data = "x"}, "the name leads outside the output folder."},
      {{.Name = "link", .Data = "/etc", .Mode = kUnixLinkMode}, "symbolic links are not supported."},
      {{.Name = "fatlink", .Data = "..", .Host = kZipHostFAT, .FatAttributes = 0x420},
       "symbolic links are not supported."},
  };
  for (const TCase& c : cases) {
    // The reader checks the local name when there is one, so the expected message uses it too.
    const std::string name = c.Entry.LocalName.value_or(c.Entry.Name);
    // The message, like the name, ends at a zero byte.
    const std::string message = "Cannot unzip item \"" + name + "\" : " + c.Reason;
    // Comparing against c_str() cuts the expected text at the zero byte, as the reader's message
    // is cut.
    EXPECT_EQ(Extract(BuildArchive({c.Entry})), message.c_str()) << name;
    // After every refusal the test folder holds only "out" and the archive, so no partial file or
    // folder was made anywhere.
    EXPECT_EQ(Tree(), (std::vector<std::string>{"out", "test.zip"})) << name;
  }
}

TEST_F(UnZipper, FilesLeftToTheReaderByAStreamHookStayInside) {
  // The hook gives no stream: the reader makes the file under the entry's
  // name alone, and a name that leaves is refused as on disk.
  struct THook {
    // Leaving the stream empty makes the reader fall back to creating the file itself.
    void Create(TRef<TStream>&, TFullZipFileEntry&) {}
  } hook;
  fReader.OnCreateOutputStream = TOnCustomStreamEvent::Bind<&THook::Create>(&hook);
  const std::string absolute = Native("evil.txt").string();
  // That fallback applies the same escape check as a normal extraction, so an absolute name is
  // refused.
  EXPECT_EQ(Extract(BuildArchive({{.Name = absolute, .Data = "x"}})),
            "Cannot unzip item \"" + absolute + "\" : the name leads outside the output folder.");
  EXPECT_FALSE(fs::exists(absolute));
}

TEST_F(UnZipper, LinksAlreadyInTheOutputFolderAreNotFollowed) {
  fs::create_directories(Native("out"));
  fs::create_directories(Native("elsewhere"));
  // "door" links to a folder outside "out", and "file.txt" links to a file there that does not
  // exist yet.
  fs::create_directory_symlink(Native("elsewhere"), Native("out/door"));
  fs::create_symlink(Native("elsewhere/target.txt"), Native("out/file.txt"));
  // Writing through either link, directly or down a further sub-folder, is refused, and
  // "elsewhere" stays empty.
  for (const char* name : {"door/x.txt", "door/deeper/x.txt", "file.txt"}) {
    WriteArchive(BuildArchive({{.Name = name, .Data = "x"}}));
    EXPECT_EQ(ExtractFile(ArchivePath()),
              std::string("Cannot unzip item \"") + name + "\" : the name leads through a symbolic link.");
    EXPECT_TRUE(fs::is_empty(Native("elsewhere"))) << name;
  }
}

TEST_F(UnZipper, ExistingFilesAreReplacedWhole) {
  // The old content is longer than the new one, so any tail left from it would show in the read
  // below.
  MakeFile("out/a.txt", "a much longer old content");
  EXPECT_EQ(Extract(BuildArchive({{.Name = "a.txt", .Data = "new"}})), "");
  EXPECT_EQ(ReadFile("out/a.txt"), "new");
}

TEST_F(UnZipper, DatesAndModesFollowTheHost) {
  // These entries carry no Date, so each file's time stamp is the one BuildArchive uses by
  // default.
  EXPECT_EQ(Extract(BuildArchive({{.Name = "unix.sh", .Data = "#!", .Mode = 0100750},
                                  {.Name = "fat.txt", .Data = "f", .Host = kZipHostFAT, .FatAttributes = 0x21},
                                  {.Name = "plain.txt", .Data = "p", .Host = kZipHostFAT},
                                  {.Name = "sub/", .Mode = kUnixFolderMode}})),
            "");
  const auto modeOf = [&](const char* name) {
    struct stat info;
    EXPECT_EQ(::stat(Native(name).c_str(), &info), 0) << name;
    return info.st_mode;
  };
  // A Unix host's mode is applied as stored, 0750. The FAT read-only entry gets the 0544 mode from
  // the attribute conversion.
  EXPECT_EQ(modeOf("out/unix.sh"), 0100750u);
  EXPECT_EQ(modeOf("out/fat.txt"), 0100544u);
  EXPECT_TRUE(S_ISDIR(modeOf("out/sub")));
  struct stat info;
  ASSERT_EQ(::stat(Native("out/unix.sh").c_str(), &info), 0);
  // The stamp is checked in local time, the way st_mtime is read below; the hour is left out of
  // the comparison.
  const TDateTime expected{2024, 6, 0, 15, 12, 30, 10, 0};
  struct tm local;
  localtime_r(&info.st_mtime, &local);
  EXPECT_EQ(local.tm_year + 1900, expected.Year);
  EXPECT_EQ(local.tm_mon + 1, expected.Month);
  EXPECT_EQ(local.tm_mday, expected.Day);
  EXPECT_EQ(local.tm_min, expected.Minute);
  EXPECT_EQ(local.tm_sec, expected.Second);
}

}  // namespace
}  // namespace tamrel
