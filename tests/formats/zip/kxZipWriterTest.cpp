/*
 * Tests the archive writer TZipper end to end. Entries from disk files, caller streams and bare
 * folder names are written to a file or a stream. The result is then checked by the system unzip,
 * through its test mode, extraction and verbose listing, and read back with TUnZipper. The fixture
 * wraps these checks and owns a TZipper; each test fills its Entries, sets options or event
 * handlers, calls a Write method and inspects the result. Subclasses that override MakeCompressor
 * swap in the Shrink coder, or a plain copier that keeps tens of thousands of entries fast.
 */
#include "formats/zip/kxZipWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/streams/kpFileStream.h"
#include "tests/core/TestFolder.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;

// Text that deflates well; bytes of a small generator that do not.
std::string Compressible(std::size_t size) {
  // Repeats one phrase followed by the current length modulo 97, so the text is highly repetitive
  // without being strictly periodic. resize trims the last phrase to the exact size.
  std::string text;
  while (text.size() < size) text += "the quick brown fox jumps over the lazy dog " + std::to_string(text.size() % 97);
  text.resize(size);
  return text;
}

std::string Incompressible(std::size_t size, uint32_t seed = 12345) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    // A linear congruential step. Only the top 8 bits of each state are used, since the low bits
    // of such a generator repeat with short periods. The fixed seed makes the bytes the same on
    // every run.
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<char>(seed >> 24);
  }
  return bytes;
}

// Words of a small vocabulary in a changing order: enough distinct strings
// to fill the Shrink code table several times.
std::string WordSoup(std::size_t size) {
  static const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta",
                                       "iota", "kappa", "lambda", "mu", "nu", "xi", "omicron", "pi"};
  std::string text;
  uint32_t seed = 7;
  while (text.size() < size) {
    seed = seed * 1103515245u + 12345u;
    // Different bit ranges of one state choose the word (16 choices), the separator (5 choices)
    // and a number below 1000.
    text += kWords[(seed >> 16) % 16];
    text += static_cast<char>(" ,.;\n"[(seed >> 8) % 5]);
    text += std::to_string((seed >> 4) % 1000);
  }
  text.resize(size);
  return text;
}

// Returns the message of an EZipError, or a marker text when the action throws nothing; other
// exceptions pass through and fail the test.
std::string ZipErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EZipError& e) {
    return e.what();
  }
  return "(no EZipError)";
}

class ZipWriter : public TestFolder {
protected:
  std::string NativeName(const std::string& relative) const { return Native(relative).string(); }
  int Shell(const std::string& command) const { return std::system(command.c_str()); }
  // unzip's own test of every entry.
  int TestArchive(const std::string& relative) const {
    // Only unzip's exit status counts; its output is discarded.
    return Shell("unzip -tqq '" + NativeName(relative) + "' > /dev/null 2>&1");
  }
  int ExtractArchive(const std::string& relative, const std::string& folder) const {
    return Shell("unzip -qq -o '" + NativeName(relative) + "' -d '" + NativeName(folder) + "' > /dev/null 2>&1");
  }
  // The verbose listing, errors included, which names each entry's compression method; it is read
  // through a pipe until the output ends.
  std::string Listing(const std::string& relative) const {
    const std::string command = "unzip -v '" + NativeName(relative) + "' 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char chunk[4096];
      while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, got);
      ::pclose(pipe);
    }
    return output;
  }
  // Reads the central directory into entry records without extracting anything; the archive
  // comment comes back through the optional pointer.
  TFullZipFileEntries ReadEntries(const std::string& relative, std::string* comment = nullptr) const {
    TUnZipper reader;
    reader.SetFileName(NativeName(relative));
    reader.ListEntries();
    if (comment) *comment = reader.FileComment();
    return reader.Entries();
  }
  // Top-level names only, sorted; an empty relative path lists the test folder itself.
  std::vector<std::string> Names(const std::string& folder = "") const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Native(folder))) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  TZipper fZipper;
};

TEST_F(ZipWriter, ArchivePassesUnzipAndExtractsEqual) {
  const std::string text = Compressible(100000);
  const std::string noise = Incompressible(3000);
  MakeFile("text.txt", text);
  MakeFile("noise.bin", noise);
  MakeFile("empty", "");
  auto stream = MakeRef<TStringStream>("streamed data, streamed data, streamed data");
  stream->SetPosition(5);  // the whole stream is archived wherever it stands

  // The first argument is the file on disk, and the second is the name stored in the archive.
  fZipper.Entries().AddFileEntry(NativeName("text.txt"), "docs/text.txt");
  fZipper.Entries().AddFileEntry(NativeName("noise.bin"), "noise.bin");
  fZipper.Entries().AddFileEntry(NativeName("empty"), "empty");
  fZipper.Entries().AddFileEntry(stream.Get(), "from/stream.txt");
  // A name that ends in a slash adds a folder entry with no data.
  fZipper.Entries().AddFileEntry("folder/");
  fZipper.FileComment = "made here";
  fZipper.WriteAll(NativeName("out.zip"));

  EXPECT_EQ(TestArchive("out.zip"), 0);
  ASSERT_EQ(ExtractArchive("out.zip", "x"), 0);
  EXPECT_EQ(ReadFile("x/docs/text.txt"), text);
  EXPECT_EQ(ReadFile("x/noise.bin"), noise);
  EXPECT_EQ(ReadFile("x/empty"), "");
  EXPECT_EQ(ReadFile("x/from/stream.txt"), "streamed data, streamed data, streamed data");
  EXPECT_TRUE(fs::is_directory(Native("x/folder")));

  std::string comment;
  const TFullZipFileEntries entries = ReadEntries("out.zip", &comment);
  EXPECT_EQ(comment, "made here");
  // Entries come back in the order they were added, so indices 0 to 4 follow the AddFileEntry
  // calls.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_LT(entries[0].CompressedSize, 100000);  // deflated
  EXPECT_EQ(entries[1].CompressedSize, 3000);    // stored: deflating would not make it smaller
  EXPECT_EQ(entries[2].CompressedSize, 0);
  // Empty data gives no compressed bytes and no flag bits.
  EXPECT_EQ(entries[2].Flags, 0);
  // A streamed entry without attributes is a regular file of mode 0744 from a host 19.
  EXPECT_EQ(entries[3].OS, 19);
  // 0100744 is a Unix mode: 0100000 marks a regular file, and 0744 gives the permissions
  // rwxr--r--.
  EXPECT_EQ(entries[3].Attributes, 0100744u);
  // The CRC covers the whole stream, including the five bytes before the position where it stood.
  EXPECT_EQ(entries[3].CRC32, ZipCRC32(std::span<const uint8_t>(stream->Memory(), static_cast<std::size_t>(stream->GetSize()))));
  // The caller's entries stay as they were given.
  EXPECT_EQ(fZipper.Entries().Count(), 5);
}

TEST_F(ZipWriter, DiskEntriesTakeSizeDateAndMode) {
  MakeFile("tool", "#!/bin/sh\necho hi\n");
  // Mode 0750 and a date 40 days back must both reach the archive.
  fs::permissions(Native("tool"), fs::perms(0750));
  fs::last_write_time(Native("tool"), fs::file_time_type::clock::now() - std::chrono::hours(24 * 40));
  fs::create_symlink(Native("tool"), Native("link"));
  fZipper.Entries().AddFileEntry(NativeName("tool"), "tool");
  fZipper.Entries().AddFileEntry(NativeName("link"), "link");
  fZipper.WriteAll(NativeName("out.zip"));

  const TFullZipFileEntries entries = ReadEntries("out.zip");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Attributes, 0100750u);
  // 18 is the length of the script text: 9 + 1 + 7 + 1 bytes for its two lines and their line
  // ends.
  EXPECT_EQ(entries[0].Size, 18);
  // A link is archived as the file it leads to, data and mode alike.
  EXPECT_EQ(entries[1].Attributes, 0100750u);
  EXPECT_FALSE(entries[1].IsLink());

  ASSERT_EQ(ExtractArchive("out.zip", "x"), 0);
  EXPECT_EQ(ReadFile("x/link"), "#!/bin/sh\necho hi\n");
  EXPECT_FALSE(fs::is_symlink(Native("x/link")));
  // MS-DOS times keep even seconds.
  const auto shift = fs::last_write_time(Native("tool")) - fs::last_write_time(Native("x/tool"));
  EXPECT_LT(std::chrono::abs(shift), std::chrono::seconds(2));
}

TEST_F(ZipWriter, LevelsAndNameFlags) {
  const std::string text = Compressible(20000);
  auto stream = MakeRef<TStringStream>(text);
  // One entry per level, all reading the same stream, then a fifth entry with a non-ASCII name;
  // each entry archives the stream whole from its start.
  const TZCompressionLevel levels[] = {zcNone, zcFastest, zcDefault, zcMax};
  for (const TZCompressionLevel level : levels)
    fZipper.Entries().AddFileEntry(stream.Get(), "level" + std::to_string(level)).CompressionLevel = level;
  // Set after four entries were added, yet all five carry bit 11 (0x800), so the setting applies
  // at write time to every entry.
  fZipper.UTF8Names = true;
  fZipper.Entries().AddFileEntry(stream.Get(), "caf\xC3\xA9.txt");
  fZipper.WriteAll(NativeName("out.zip"));

  EXPECT_EQ(TestArchive("out.zip"), 0);
  const TFullZipFileEntries entries = ReadEntries("out.zip");
  ASSERT_EQ(entries.size(), 5u);
  // Level none is stored and carries no level bits; the others deflate.
  EXPECT_EQ(entries[0].CompressedSize, 20000);
  // Bits 1 and 2 carry the deflate option: 0x804 has bit 2 (fast), 0x802 has bit 1 (maximum), and
  // the default level sets neither.
  EXPECT_EQ(entries[0].Flags, 0x800);
  EXPECT_EQ(entries[1].Flags, 0x804);
  EXPECT_EQ(entries[2].Flags, 0x800);
  EXPECT_EQ(entries[3].Flags, 0x802);
  for (int i = 1; i < 4; ++i) EXPECT_LT(entries[i].CompressedSize, 20000) << i;
  ASSERT_EQ(ExtractArchive("out.zip", "x"), 0);
  EXPECT_EQ(ReadFile("x/caf\xC3\xA9.txt"), text);
}

TEST_F(ZipWriter, LargeInputsGoThroughATemporaryFileBesideTheArchive) {
  // Large enough for the writer to pack through a temporary file, as the opens recorded by the
  // hook show.
  const std::string big = Compressible(300000);
  MakeFile("big.txt", big);
  std::vector<std::pair<std::string, uint16_t>> opened;
  struct THook {
    std::vector<std::pair<std::string, uint16_t>>* Opened;
    TRef<TStream> Open(const std::string& name, uint16_t mode) {
      Opened->emplace_back(name, mode);
      return nullptr;  // let the writer open it
    }
  } hook{&opened};
  // Records every file the writer opens, with its open mode, in the order opened.
  fZipper.OnOpenFile = TZipOpenFileEvent::Bind<&THook::Open>(&hook);
  // Reports come at most every 20 ms, so how many there are depends on the
  // machine; each names the entry and the fraction never falls back.
  struct TProgress {
    std::vector<double> Fractions;
    std::string Name;
    void Report(const std::string& name, double fraction) {
      Name = name;
      Fractions.push_back(fraction);
    }
  } progress;
  fZipper.OnProgress = TZipProgressEventEx::Bind<&TProgress::Report>(&progress);
  fZipper.Entries().AddFileEntry(NativeName("big.txt"), "big.txt");
  fZipper.WriteAll(NativeName("out.zip"));
  // Sorted order means the fraction never decreases from one report to the next.
  EXPECT_TRUE(std::is_sorted(progress.Fractions.begin(), progress.Fractions.end()));
  for (const double fraction : progress.Fractions) EXPECT_TRUE(fraction >= 0.0 && fraction <= 1.0) << fraction;
  // On a fast machine no report may come at all, so the name is checked only when there was one.
  if (!progress.Fractions.empty()) {
    EXPECT_EQ(progress.Name, NativeName("big.txt"));
  }

  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], std::make_pair(NativeName("big.txt"), kZipOpenRead));
  // The temporary file takes the archive's name with .tmp in place of .zip, and Names shows it is
  // gone once the archive is complete.
  EXPECT_EQ(opened[1], std::make_pair(NativeName("out.tmp"), kZipOpenCreate));
  EXPECT_EQ(Names(), (std::vector<std::string>{"big.txt", "out.zip"}));
  ASSERT_EQ(ExtractArchive("out.zip", "x"), 0);
  EXPECT_EQ(ReadFile("x/big.txt"), big);

  // An archive named like its temporary file gets ".tmp" appended instead.
  opened.clear();
  // The same entries are written again, so opened[0] is big.txt once more and opened[1] is the
  // temporary file.
  fZipper.WriteAll(NativeName("same.tmp"));
  EXPECT_EQ(opened[1].first, NativeName("same.tmp.tmp"));
  EXPECT_EQ(TestArchive("same.tmp"), 0);
}

TEST_F(ZipWriter, ListedFilesExistForOneRunOnly) {
  MakeFile("a.txt", "a");
  MakeFile("b.txt", "b");
  fZipper.Entries().AddFileEntry(NativeName("a.txt"), "a.txt");
  // Files listed here are added for this run only: the archive gets two entries while Entries
  // keeps one.
  fZipper.WriteListed(NativeName("out.zip"), {NativeName("b.txt")});
  EXPECT_EQ(fZipper.Entries().Count(), 1);
  EXPECT_EQ(ReadEntries("out.zip").size(), 2u);

  // A missing file fails before the first byte and leaves the entries as given.
  auto memory = MakeRef<TMemoryStream>();
  // Files() is another way to list files for one run; a missing file is detected before anything
  // is written.
  fZipper.Files() = {NativeName("b.txt"), NativeName("missing.txt")};
  EXPECT_EQ(ZipErrorOf([&] { fZipper.WriteToStream(memory.Get()); }),
            "File \"" + NativeName("missing.txt") + "\" does not exist.");
  EXPECT_EQ(memory->GetSize(), 0);
  EXPECT_EQ(fZipper.Entries().Count(), 1);
}

TEST_F(ZipWriter, MissingNamesAreRefused) {
  auto memory = MakeRef<TMemoryStream>();
  auto data = MakeRef<TStringStream>("x");
  // A streamed entry with an empty archive name, reported as entry 0.
  fZipper.Entries().AddFileEntry(data.Get(), "");
  EXPECT_EQ(ZipErrorOf([&] { fZipper.WriteToStream(memory.Get()); }), "Missing archive filename in streamed entry 0.");
  fZipper.Clear();
  fZipper.Entries().AddFileEntry(data.Get(), "ok");
  // Add() makes an entry with no name at all, at index 1, after a valid one; the whole run is
  // still refused.
  fZipper.Entries().Add();
  EXPECT_EQ(ZipErrorOf([&] { fZipper.WriteToStream(memory.Get()); }), "Missing filename in entry 1.");
  EXPECT_EQ(memory->GetSize(), 0);

  // A name beyond the 16-bit length field would break every later record.
  fZipper.Clear();
  fZipper.Entries().AddFileEntry(data.Get(), std::string(65535, 'n'));
  // 65535 bytes is the largest length the field can hold and passes; 65536 is refused for entry 1,
  // again before any output.
  fZipper.Entries().AddFileEntry(data.Get(), std::string(65536, 'n'));
  EXPECT_EQ(ZipErrorOf([&] { fZipper.WriteToStream(memory.Get()); }),
            "Archive filename of entry 1 is longer than 65535 bytes.");
  EXPECT_EQ(memory->GetSize(), 0);

  // Nothing to write writes nothing.
  fZipper.Clear();
  // With no entries, not even an end record is written.
  fZipper.WriteToStream(memory.Get());
  EXPECT_EQ(memory->GetSize(), 0);
}

TEST_F(ZipWriter, SettingsAreLockedWhileWriting) {
  auto data = MakeRef<TStringStream>("x");
  fZipper.Entries().AddFileEntry(data.Get(), "x");
  struct TMeddler {
    TZipper* Zipper;
    // Runs from within WriteToStream, where changing the buffer size is refused with an EZipError.
    void Start(const std::string&) { Zipper->SetBufferSize(65536); }
  } meddler{&fZipper};
  fZipper.OnStartFile = TOnStartFileEvent::Bind<&TMeddler::Start>(&meddler);
  auto memory = MakeRef<TMemoryStream>();
  EXPECT_EQ(ZipErrorOf([&] { fZipper.WriteToStream(memory.Get()); }),
            "Changing buffer size is not allowed while (un)zipping.");
  // The failed run let go of its lock.
  fZipper.SetBufferSize(65536);
  fZipper.SetBufferSize(100);  // below the least size: ignored
  EXPECT_EQ(fZipper.BufferSize(), 65536u);
  fZipper.SetFileName("named.zip");
  EXPECT_EQ(fZipper.FileName(), "named.zip");
  // 36 GUID characters plus 2 braces make 38.
  EXPECT_EQ(TZipper().FileName().size(), 38u);  // a GUID in braces
}

TEST_F(ZipWriter, EndOfFileReportsTheRatio) {
  std::vector<double> ratios;
  struct TRecorder {
    std::vector<double>* Ratios;
    void End(double ratio) { Ratios->push_back(ratio); }
  } recorder{&ratios};
  fZipper.OnEndFile = TOnEndOfFileEvent::Bind<&TRecorder::End>(&recorder);
  auto text = MakeRef<TStringStream>(Compressible(10000));
  auto noise = MakeRef<TStringStream>(Incompressible(1000));
  auto empty = MakeRef<TStringStream>();
  fZipper.Entries().AddFileEntry(text.Get(), "t");
  fZipper.Entries().AddFileEntry(noise.Get(), "n");
  fZipper.Entries().AddFileEntry(empty.Get(), "e");
  auto memory = MakeRef<TMemoryStream>();
  fZipper.WriteToStream(memory.Get());
  // One report per entry, in entry order; the ratio is a percentage.
  ASSERT_EQ(ratios.size(), 3u);
  EXPECT_GT(ratios[0], 90.0);
  // The noise is stored and the empty data has nothing to compress, so both report 0.
  EXPECT_EQ(ratios[1], 0.0);
  EXPECT_EQ(ratios[2], 0.0);
}

TEST(ZipDeflater, ReportsAtEachPercentStepAndKeepsTheCrc) {
  const std::string text = Compressible(1000);
  auto input = MakeRef<TStringStream>(text);
  auto output = MakeRef<TMemoryStream>();
  // A 100-byte buffer over 1000 bytes of input, so progress can change only in steps of 100.
  TDeflater deflater(input.Get(), output.Get(), 100, false, zcDefault);
  std::vector<std::pair<int64_t, int64_t>> calls;
  struct TRecorder {
    std::vector<std::pair<int64_t, int64_t>>* Calls;
    void Progress(int64_t done, int64_t total) { Calls->emplace_back(done, total); }
  } recorder{&calls};
  deflater.OnProgress = TZipProgressEvent::Bind<&TRecorder::Progress>(&recorder);
  deflater.PercentStep = 25;
  deflater.Execute();
  // The first report is at 0. A step of 25 % of 1000 is 250, first passed after the third buffer
  // (300); then come 500, then 800 for 750, then 1000, and one last report at the end.
  EXPECT_EQ(calls, (std::vector<std::pair<int64_t, int64_t>>{
                       {0, 1000}, {300, 1000}, {500, 1000}, {800, 1000}, {1000, 1000}, {1000, 1000}}));
  EXPECT_EQ(deflater.Crc32(), ZipCRC32(std::span<const uint8_t>(input->Memory(), 1000)));
  EXPECT_LT(output->GetSize(), 1000);
}

// A writer that shrinks instead of deflating.
class TShrinkingZipper : public TZipper {
protected:
  std::unique_ptr<TCompressor> MakeCompressor(TZipFileEntry&, TStream* input, TStream* output) override {
    // Every entry goes through TShrinker, with the writer's buffer size and name setting.
    return std::make_unique<TShrinker>(input, output, BufferSize(), UTF8Names);
  }
};

TEST(ZipShrinker, ReportsAtEachPercentStepWithinOneBuffer) {
  // One buffer holds the whole input; the coder's pieces of 255 bytes still
  // bring a report at every step of 200 bytes passed.
  const std::string text = WordSoup(2000);
  auto input = MakeRef<TStringStream>(text);
  auto output = MakeRef<TMemoryStream>();
  TShrinker shrinker(input.Get(), output.Get(), TZipper::kDefaultBufferSize, false);
  std::vector<int64_t> reported;
  struct TRecorder {
    std::vector<int64_t>* Reported;
    void Progress(int64_t done, int64_t total) {
      EXPECT_EQ(total, 2000);
      Reported->push_back(done);
    }
  } recorder{&reported};
  shrinker.OnProgress = TZipProgressEvent::Bind<&TRecorder::Progress>(&recorder);
  shrinker.PercentStep = 10;
  shrinker.Execute();
  // Each 255-byte piece passes at least one multiple of 200 (255 passes 200, 510 passes 400, and
  // so on), so every piece reports; the last report is the full 2000.
  EXPECT_EQ(reported, (std::vector<int64_t>{255, 510, 765, 1020, 1275, 1530, 1785, 2000}));
  EXPECT_EQ(shrinker.Crc32(), ZipCRC32(std::span<const uint8_t>(input->Memory(), 2000)));
}

TEST_F(ZipWriter, ShrunkEntriesPassUnzip) {
  // The soup fills the code table and clears it partially many times.
  const std::string soup = WordSoup(400000);
  const std::string text = Compressible(5000);
  const std::string single = "a";
  TShrinkingZipper zipper;
  auto soupStream = MakeRef<TStringStream>(soup);
  auto textStream = MakeRef<TStringStream>(text);
  // One long run of a single byte.
  auto runStream = MakeRef<TStringStream>(std::string(70000, 'r'));
  zipper.Entries().AddFileEntry(soupStream.Get(), "soup.txt");
  zipper.Entries().AddFileEntry(textStream.Get(), "text.txt");
  zipper.Entries().AddFileEntry(runStream.Get(), "run.txt");
  zipper.WriteAll(NativeName("shrunk.zip"));

  const std::string listing = Listing("shrunk.zip");
  std::size_t shrunk = 0;
  // Counts method names in unzip's verbose listing: all three entries must be stored as Shrunk.
  for (std::size_t at = listing.find("Shrunk"); at != std::string::npos; at = listing.find("Shrunk", at + 1)) ++shrunk;
  EXPECT_EQ(shrunk, 3u) << listing;
  EXPECT_EQ(TestArchive("shrunk.zip"), 0);
  ASSERT_EQ(ExtractArchive("shrunk.zip", "x"), 0);
  EXPECT_EQ(ReadFile("x/soup.txt"), soup);
  EXPECT_EQ(ReadFile("x/text.txt"), text);
  EXPECT_EQ(ReadFile("x/run.txt"), std::string(70000, 'r'));
}

// Writes the data of every entry as it is: keeps the test of many entries fast.
class TStoringZipper : public TZipper {
  class TStorer : public TCompressor {
  public:
    using TCompressor::TCompressor;
    void Execute() override {
      // The whole input is read into memory at once, written out unchanged, and its CRC kept for
      // the headers.
      std::vector<uint8_t> bytes(static_cast<std::size_t>(fInput->GetSize()));
      fInput->Read(bytes, static_cast<int32_t>(bytes.size()));
      fOutput->Write(bytes, static_cast<int32_t>(bytes.size()));
      fCrc32 = ZipCRC32(bytes);
    }
    // Method 0 means stored, version 10 means version 1.0 is needed to extract, and no flag bits
    // are set.
    uint16_t ZipID() const override { return 0; }
    uint16_t ZipVersionReqd() const override { return 10; }
    uint16_t ZipBitFlag() const override { return 0; }
  };

protected:
  std::unique_ptr<TCompressor> MakeCompressor(TZipFileEntry&, TStream* input, TStream* output) override {
    return std::make_unique<TStorer>(input, output, BufferSize(), false);
  }
};

TEST_F(ZipWriter, ManyEntriesGetZip64Records) {
  auto data = MakeRef<TStringStream>("d");
  // 65535 already needs Zip64 records, because 0xFFFF in the 16-bit count field is itself the
  // marker that sends readers to them.
  for (const int32_t count : {65535, 65536}) {
    TStoringZipper zipper;
    for (int32_t i = 0; i < count; ++i) zipper.Entries().AddFileEntry(data.Get(), std::to_string(i));
    const std::string name = "many" + std::to_string(count) + ".zip";
    zipper.WriteAll(NativeName(name));

    std::ifstream file(Native(name), std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(file), {});
    // With no archive comment, the end record is the last 22 bytes. The 20-byte Zip64 locator
    // comes just before it, and the 56-byte Zip64 end record before that. Byte 10 of the end
    // record starts the total entry count, read little-endian below.
    const std::size_t end = bytes.size() - 22;
    ASSERT_EQ(bytes.compare(end, 4, "PK\x05\x06"), 0);
    EXPECT_EQ(bytes.compare(end - 20, 4, "PK\x06\x07"), 0);
    EXPECT_EQ(bytes.compare(end - 20 - 56, 4, "PK\x06\x06"), 0);
    // The end record shows the count while it fits, 0xFFFF above.
    EXPECT_EQ(static_cast<uint8_t>(bytes[end + 10]) | static_cast<uint8_t>(bytes[end + 11]) << 8, 0xFFFF);
    const TFullZipFileEntries entries = ReadEntries(name);
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(count));
    // Names are the decimal indices, so the last name shows that every entry was read.
    EXPECT_EQ(entries.back().ArchiveFileName(), std::to_string(count - 1));
    EXPECT_EQ(TestArchive(name), 0) << count;
  }
}

// An archive that starts beyond 4 GiB in a sparse file: every offset needs
// its Zip64 form.
TEST_F(ZipWriter, OffsetsBeyondFourGiBUseZip64Blocks) {
  // 0x100000100 is 4 GiB plus 256 bytes, beyond what a 32-bit offset field can hold.
  constexpr int64_t kStart = 0x100000100LL;
  auto file = TFileStream::CreateOpen(Path("far.zip"), am_ReadWrite, dm_DenyWrite, om_CreateAlways);
  // Nothing is written before kStart, so the first local header lands at that offset.
  file->SetPosition(kStart);
  auto a = MakeRef<TStringStream>(Compressible(5000));
  auto b = MakeRef<TStringStream>("second");
  fZipper.Entries().AddFileEntry(a.Get(), "a.txt");
  fZipper.Entries().AddFileEntry(b.Get(), "b.txt");
  fZipper.WriteToStream(file.Get());
  // Releasing the stream closes the file, so the reader sees all of it.
  file.Reset();

  const TFullZipFileEntries entries = ReadEntries("far.zip");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].HeaderOffset, static_cast<uint64_t>(kStart));
  EXPECT_GT(entries[1].HeaderOffset, static_cast<uint64_t>(kStart));
  EXPECT_EQ(entries[1].Size, 6);
  TUnZipper reader;
  reader.SetFileName(NativeName("far.zip"));
  reader.SetOutputPath(NativeName("x"));
  // Extraction must follow the Zip64 offsets to both local headers.
  reader.ExtractAll();
  EXPECT_EQ(ReadFile("x/b.txt"), "second");
  EXPECT_EQ(ReadFile("x/a.txt"), Compressible(5000));
}

}  // namespace
}  // namespace tamrel
