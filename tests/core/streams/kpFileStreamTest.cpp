/*
 * Exercises TFileStream on files in the TestFolder fixture's folder. Path gives names for stream
 * calls, and Native gives paths for std::filesystem checks. The tests cover access, share and
 * create codes, error messages that name the file, and the lock taken for dm_DenyReadWrite, both
 * in one process and from a forked child. They also cover positions and sizes, a closed stream and
 * the whole-file helpers.
 */
#include "core/streams/kpFileStream.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/core/TestFolder.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<uint8_t>;
using FileStreamTest = TestFolder;

// Returns the message of an EFileError thrown by action, or a marker text when nothing is thrown;
// any other exception escapes to the test.
std::string FileErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EFileError& e) {
    return e.what();
  }
  return "(no EFileError)";
}

std::string Bytes(TStream& stream) {
  // Sized from GetSize, then filled from position 0 with a 1-based start of 1, so the stream is
  // left after what it read.
  std::string text(static_cast<size_t>(stream.GetSize()), '\0');
  stream.SetPosition(0);
  stream.ReadAnsiChars(text, 1, static_cast<int32_t>(text.size()));
  return text;
}

// --- Opening ------------------------------------------------------------------------------

TEST_F(FileStreamTest, MissingFileRaisesWithItsName) {
  const UString name = Path("caf\xC3\xA9.bin");
  auto stream = MakeRef<TFileStream>();
  // A failed Open raises an EFileError whose text is the open prefix plus the file-system form of
  // the name.
  EXPECT_EQ(FileErrorOf([&] { stream->Open(name, am_Read, dm_DenyWrite, om_OpenExisting); }),
            "Error Open File: " + ToFileSystemName(name));
  EXPECT_FALSE(stream->IsOpen());
  EXPECT_EQ(stream->FileName(), u"");
  EXPECT_THROW(TFileStream::CreateOpen(name, am_ReadWrite, dm_DenyWrite, om_OpenExisting), EFileOpenError);
  EXPECT_FALSE(fs::exists(Native("caf\xC3\xA9.bin")));
}

TEST_F(FileStreamTest, CreateCodes) {
  MakeFile("existing", "keep");
  // Open always keeps the contents, create always empties, create new refuses an existing file.
  EXPECT_EQ(Bytes(*TFileStream::CreateOpen(Path("existing"), am_ReadWrite, dm_DenyWrite, om_OpenAlways)), "keep");
  EXPECT_THROW(TFileStream::CreateOpen(Path("existing"), am_ReadWrite, dm_DenyWrite, om_CreateNew), EFileOpenError);
  EXPECT_EQ(ReadFile("existing"), "keep");
  EXPECT_EQ(TFileStream::CreateOpen(Path("existing"), am_Write, dm_DenyWrite, om_CreateAlways)->GetSize(), 0);
  EXPECT_TRUE(TFileStream::CreateOpen(Path("fresh"), am_Write, dm_DenyNone, om_CreateNew)->IsOpen());
  EXPECT_TRUE(TFileStream::CreateReadWrite(Path("other"))->IsOpen());
  EXPECT_TRUE(fs::exists(Native("fresh")));
  EXPECT_TRUE(fs::exists(Native("other")));
}

TEST_F(FileStreamTest, WriteAccessAlsoReads) {
  MakeFile("f", "abc");
  auto stream = TFileStream::CreateOpen(Path("f"), am_Write, dm_DenyWrite, om_OpenExisting);
  // Reading the first byte moves the position to 1, so the following write replaces the second
  // byte, giving aXc.
  EXPECT_EQ(stream->ReadUInt8(), 'a');
  stream->WriteUInt8('X');
  EXPECT_EQ(ReadFile("f"), "aXc");
}

TEST_F(FileStreamTest, FailedTransfersNameTheFile) {
  fs::create_directory(Native("folder"));
  MakeFile("f", "abc");
  // Opening a folder for reading succeeds; only the read that follows fails.
  auto folder = TFileStream::CreateOpen(Path("folder"), am_Read, dm_DenyNone, om_OpenExisting);
  uint8_t buffer[4];
  EXPECT_EQ(FileErrorOf([&] { folder->ReadData(buffer, 0, 4); }), "Error Read File: " + Native("folder").string());
  auto readOnly = TFileStream::CreateOpen(Path("f"), am_Read, dm_DenyWrite, om_OpenExisting);
  // A stream opened with am_Read refuses writes with a message naming the file, and the position
  // stays where it was.
  EXPECT_EQ(FileErrorOf([&] { readOnly->WriteUInt8(1); }), "Error Write File: " + Native("f").string());
  EXPECT_EQ(readOnly->GetPosition(), 0);
  EXPECT_THROW(readOnly->SetSize(10), EFileWriteError);
  EXPECT_EQ(ReadFile("f"), "abc");
}

TEST_F(FileStreamTest, OpenFileForReadingAnswersNilForWhatItCannotRead) {
  fs::create_directory(Native("folder"));
  MakeFile("f", "abc");
  // Unlike CreateOpen, these helpers return an empty reference instead of raising.
  EXPECT_FALSE(OpenFileForReading(Path("folder")));
  EXPECT_FALSE(OpenFileForReading(Path("missing")));
  auto stream = OpenFileForReading(Path("f"));
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->GetPosition(), 0);
  EXPECT_EQ(Bytes(*stream), "abc");
  // A path whose parent folders are missing cannot be opened for writing.
  EXPECT_FALSE(OpenFileForWriting(Path("no/such/folder/f"), true));
  // false keeps the existing three bytes, while true on the last line empties the file.
  auto writer = OpenFileForWriting(Path("f"), false);
  ASSERT_TRUE(writer);
  EXPECT_EQ(writer->GetSize(), 3);
  EXPECT_EQ(OpenFileForWriting(Path("f"), true)->GetSize(), 0);
}

// --- Exclusive lock -----------------------------------------------------------------------------

TEST_F(FileStreamTest, ExclusiveLockIsFeltBySecondOpenInThisProcess) {
  const UString name = Path("task.run");
  auto holder = TFileStream::CreateOpen(name, am_ReadWrite, dm_DenyReadWrite, om_CreateAlways);
  holder->WriteAnsiText("held");
  EXPECT_TRUE(holder->IsLocked());

  auto second = MakeRef<TFileStream>();
  // A second dm_DenyReadWrite open of the same file in this process is refused with its own
  // message, even though it comes from another stream object.
  EXPECT_EQ(FileErrorOf([&] { second->Open(name, am_ReadWrite, dm_DenyReadWrite, om_CreateAlways); }),
            "Error DenyReadWrite mode : " + ToFileSystemName(name));
  EXPECT_FALSE(second->IsOpen());
  // The refused opener must not have emptied the holder's file.
  EXPECT_EQ(ReadFile("task.run"), "held");
  // The lock is advisory: other share codes are not hindered.
  EXPECT_TRUE(TFileStream::CreateOpen(name, am_Read, dm_DenyWrite, om_OpenExisting)->IsOpen());

  holder->Close();
  EXPECT_FALSE(holder->IsLocked());
  // Read-only access with dm_DenyReadWrite still takes the lock, which is possible only because
  // Close gave the holder's lock back.
  auto third = TFileStream::CreateOpen(name, am_Read, dm_DenyReadWrite, om_OpenExisting);
  EXPECT_TRUE(third->IsLocked());
  // Dropping the last reference frees the lock too.
  third.Reset();
  EXPECT_TRUE(TFileStream::CreateOpen(name, am_ReadWrite, dm_DenyReadWrite, om_OpenExisting)->IsLocked());
}

TEST_F(FileStreamTest, ReopeningReleasesTheLockOfTheFirstFile) {
  auto stream = TFileStream::CreateOpen(Path("a"), am_ReadWrite, dm_DenyReadWrite, om_CreateAlways);
  // Open on a stream that is already open closes the first file before taking the second, so a is
  // free while b stays held.
  stream->Open(Path("b"), am_ReadWrite, dm_DenyReadWrite, om_CreateAlways);
  EXPECT_EQ(stream->FileName(), Path("b"));
  EXPECT_TRUE(TFileStream::CreateOpen(Path("a"), am_ReadWrite, dm_DenyReadWrite, om_OpenExisting)->IsLocked());
  EXPECT_THROW(TFileStream::CreateOpen(Path("b"), am_ReadWrite, dm_DenyReadWrite, om_OpenExisting), EFileOpenError);
}

// Runs a child process that opens the file under the exclusive lock and
// reports: 0 locked, 1 refused with the expected message, 2 anything else.
int LockFromChildProcess(const UString& name) {
  const pid_t child = ::fork();
  // The child ends through _exit, which skips the exit handlers and stdio buffers it inherited
  // from the test process.
  if (child == 0) {
    // Stays 2 when the constructor throws anything other than EFileOpenError, or opens without the
    // lock.
    int code = 2;
    try {
      TFileStream stream(name, am_ReadWrite, dm_DenyReadWrite, om_OpenAlways);
      code = stream.IsLocked() ? 0 : 2;
    } catch (const EFileOpenError& e) {
      // Refusal counts only when the message matches the in-process message exactly.
      code = std::string(e.what()) == "Error DenyReadWrite mode : " + ToFileSystemName(name) ? 1 : 2;
    } catch (...) {
    }
    ::_exit(code);
  }
  int status = 0;
  // -1 marks a failed fork, a failed wait or a child that did not exit normally, so it never
  // matches an expected code.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(FileStreamTest, ExclusiveLockIsFeltByAnotherProcess) {
  const UString name = Path("LockedFile.plf");
  {
    // holder keeps the lock only until the closing brace, so the child is refused here and locks
    // the file afterwards.
    auto holder = TFileStream::CreateOpen(name, am_ReadWrite, dm_DenyReadWrite, om_CreateAlways);
    EXPECT_EQ(LockFromChildProcess(name), 1);
  }
  EXPECT_EQ(LockFromChildProcess(name), 0);
}

// --- Positions, sizes and transfers ---------------------------------------------------------------

TEST_F(FileStreamTest, PositionsAndSizes) {
  auto stream = TFileStream::CreateReadWrite(Path("f"));
  stream->WriteAnsiText("0123456789");
  // SetPosition(-1) lands at the end, here 10.
  stream->SetPosition(-1);
  EXPECT_EQ(stream->GetPosition(), 10);

  stream->SetPosition(4);
  // Growing keeps the position and fills the new bytes with zeros.
  stream->SetSize(16);
  EXPECT_EQ(stream->GetPosition(), 4);
  EXPECT_EQ(ReadFile("f"), std::string("0123456789") + std::string(6, '\0'));
  // Shrinking below the position pulls the position back to the new end.
  stream->SetSize(3);
  EXPECT_EQ(stream->GetPosition(), 3);
  EXPECT_EQ(ReadFile("f"), "012");

  // A write beyond the end leaves a gap that reads as zero bytes.
  stream->SetPosition(5);
  EXPECT_EQ(stream->GetPosition(), 5);
  stream->WriteUInt8('z');
  EXPECT_EQ(ReadFile("f"), std::string("012\0\0z", 6));

  // Growing past one block of zeros.
  stream->SetSize(100000);
  EXPECT_EQ(fs::file_size(Native("f")), 100000u);
  stream->Clear();
  EXPECT_EQ(stream->GetSize(), 0);
  EXPECT_EQ(stream->GetPosition(), 0);
}

TEST_F(FileStreamTest, TypedTransfersAndEndOfFile) {
  auto stream = TFileStream::CreateReadWrite(Path("f"));
  stream->WriteUInt32(0x01020304);
  stream->WriteDouble(2.5);
  stream->WriteUInt16(0xBEEF);
  EXPECT_EQ(stream->GetSize(), 14);
  stream->SetPosition(0);
  // The same four bytes that WriteUInt32 stored, read big-endian, come out reversed.
  EXPECT_EQ(stream->ReadUInt32BE(), 0x04030201u);
  EXPECT_EQ(stream->ReadDouble(), 2.5);
  // Only 2 bytes remain at position 12; the read raises yet consumes them, leaving position 14,
  // and a plain ReadData there returns 0 instead of raising.
  EXPECT_THROW(stream->ReadUInt32(), EStreamReadError);
  EXPECT_EQ(stream->GetPosition(), 14);
  uint8_t buffer[8];
  EXPECT_EQ(stream->ReadData(buffer, 0, 8), 0);
}

TEST_F(FileStreamTest, ClosedStreamAnswersZero) {
  // A default-constructed stream has no file: sizes and transfers give 0, and SetPosition, SetSize
  // and Close leave it so without raising.
  auto stream = MakeRef<TFileStream>();
  uint8_t buffer[4] = {};
  EXPECT_EQ(stream->GetSize(), 0);
  EXPECT_EQ(stream->GetPosition(), 0);
  EXPECT_EQ(stream->ReadData(buffer, 0, 4), 0);
  EXPECT_EQ(stream->WriteData(std::span<const uint8_t>(buffer), 0, 4), 0);
  stream->SetPosition(3);
  stream->SetSize(3);
  EXPECT_EQ(stream->GetPosition(), 0);
  stream->Close();
}

// --- Whole files -----------------------------------------------------------------------------------

TEST_F(FileStreamTest, SaveAndLoadWholeStreams) {
  auto memory = MakeRef<TMemoryStream>();
  TBytes bytes(100000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 251);
  memory->Write(bytes, static_cast<int32_t>(bytes.size()));
  memory->SetPosition(777);
  // The target starts twice as long, so a save that only overwrote would leave trailing bytes.
  MakeFile("out", std::string(200000, 'o'));
  EXPECT_TRUE(SaveStreamToFile(memory.Get(), Path("out")));
  // Saving copies the whole stream yet leaves its position at 777.
  EXPECT_EQ(memory->GetPosition(), 777);
  EXPECT_EQ(ReadFile("out"), std::string(bytes.begin(), bytes.end()));

  auto loaded = MakeRef<TStringStream>("previous");
  // Loading replaces the previous contents instead of appending.
  EXPECT_TRUE(LoadStreamFromFile(Path("out"), loaded.Get()));
  EXPECT_EQ(loaded->DataString(), ReadFile("out"));
  // A missing source file or missing folder gives false, not an exception.
  EXPECT_FALSE(LoadStreamFromFile(Path("missing"), loaded.Get()));
  EXPECT_FALSE(SaveStreamToFile(memory.Get(), Path("no/such/folder/out")));
}

TEST_F(FileStreamTest, NamedFileHooksOpenRealFiles) {
  // The second save replaces the file, shrinking it to one byte, and LoadFileBytes fills bytes
  // with exactly that.
  EXPECT_TRUE(SaveFileBytes(Path("hooked.bin"), TBytes{1, 2, 3}));
  EXPECT_EQ(ReadFile("hooked.bin"), "\x01\x02\x03");
  EXPECT_TRUE(SaveFileBytes(Path("hooked.bin"), TBytes{9}));
  TBytes bytes;
  EXPECT_TRUE(LoadFileBytes(Path("hooked.bin"), bytes));
  EXPECT_EQ(bytes, TBytes{9});
  EXPECT_FALSE(LoadFileBytes(Path("missing.bin"), bytes));
  EXPECT_FALSE(OpenReadStream(Path("missing.bin")));
  // false opens without truncating, so the one-byte file keeps its size.
  auto appended = OpenWriteStream(Path("hooked.bin"), false);
  ASSERT_TRUE(appended);
  EXPECT_EQ(appended->GetSize(), 1);
}

TEST(FileStreamHelpers, ReleaseAndClear) {
  TRef<TStream> stream = MakeRef<TMemoryStream>();
  // Releases the held stream, nulls the reference and answers true; a null reference answers
  // false.
  EXPECT_TRUE(ReleaseAndClear(stream));
  EXPECT_FALSE(stream);
  EXPECT_FALSE(ReleaseAndClear(stream));
}

}  // namespace
}  // namespace tamrel
