// Recovery copies under a temporary version folder with a hand-moved clock:
// the seven-minute rule, the program option, a shorter copy rewriting the
// file in place, deletion at release, a missing folder, and a second
// process (this test binary started again) that must not take the copy a
// live object holds.
#include "project/undo/AutoRecoveryProject.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/streams/kpFileStream.h"
#include "core/text/kxStrings.h"
#include "core/time/kxClock.h"
#include "formats/local/kxLanguageTexts.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "project/files/kxVirtFileResSys.h"
#include "project/program/ProgramTypes.h"
#include "tests/core/TestFolder.h"
#include "tests/kits/process/TestInChild.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;

// Name of the environment variable through which the parent test hands its root folder to the
// child process; the child's assertion fails when it is not set.
constexpr char kChildRootVariable[] = "TAMREL_RECOVERY_CHILD_ROOT";

// The time the replaced clock reports. Each test moves it by hand to cross or miss the write
// interval, and SetUp puts it back to 5000 so no test inherits another's time.
int64_t gNow = 0;
// A plain function, so it can be bound with TMillisecondClock::Of; every clock read in the code
// under test then returns gNow.
int64_t FakeClock() { return gNow; }

// The program's folders under a root; the version folder exists, so no
// first start (and no settings import) runs.
TZylProgramFolders FoldersUnder(const fs::path& root) {
  // create_directories does nothing for folders that already exist, so the child process can call
  // this on the parent's root and still see the parent's recovery folder.
  for (const char* folder : {"res", "data/Versions/12.0", "cache", "docs", "app"}) fs::create_directories(root / folder);
  auto path = [&root](const char* relative) { return FromFileSystemName((root / relative).string()); };
  // Aggregate initialisation takes the five paths in TZylProgramFolders' member order, which is
  // not the order the folders are made above; swapping two would point a program folder at the
  // wrong directory.
  return {path("res"), path("app"), path("data"), path("cache"), path("docs")};
}

// Undoes the global state a test leaves behind: program types, resource stores, both language
// documents and the current language. Both the fixture and the child test call it, so the next
// test starts from nothing.
void ReleaseProgram() {
  FinalizeProgramTypes();
  FreeResourceStores();
  SetCurrentLanguageDocument(nullptr);
  SetFallbackLanguageDocument(nullptr);
  SetCurrentLanguage(UString());
}

class AutoRecoveryTest : public TestFolder {
protected:
  // The program folders are set before the recovery folder is made under them, and the clock is
  // saved before it is replaced so TearDown can put it back.
  void SetUp() override {
    TestFolder::SetUp();
    SetZylProgramFolders(FoldersUnder(fRoot));
    fs::create_directories(Native(kRecovered));
    fSavedClock = MillisecondClock;
    MillisecondClock = TMillisecondClock::Of<&FakeClock>();
    gNow = 5000;
  }
  // Reverses SetUp: the real clock comes back first, then the program state is released before the
  // test folder goes.
  void TearDown() override {
    MillisecondClock = fSavedClock;
    ReleaseProgram();
    TestFolder::TearDown();
  }

  // Builds [Main] with a Title and one section per slide, Slide1 to SlideN, each with a Text key.
  // For example, Project(2) gives [Main], [Slide1] and [Slide2], so more slides give a longer
  // copy.
  static TRef<TIniFile> Project(int32_t slides) {
    TRef<TIniFile> document = MakeRef<TIniFile>();
    IniWriteSectionString(document.Get(), u"Main", u"Title", u"Show");
    for (int32_t i = 1; i <= slides; ++i)
      IniWriteSectionString(document.Get(), u"Slide" + TByteString::FromInt(i).ToText(), u"Text", u"some text");
    return document;
  }
  // The copy as it must stand in the file: the document, the marker
  // section, a byte-order mark.
  static std::string ExpectedCopy(TIniFile* document, const UString& original) {
    // Works on a copy, so the caller's document keeps no RecoveryData section and can be written
    // again.
    const TRef<TIniFile> copy = MakeRef<TIniFile>();
    copy->Assign(document);
    // The comparison is byte for byte, so these two keys must come in the same order and with the
    // same values as the recovery object writes them.
    IniWriteSectionString(copy.Get(), u"RecoveryData", u"IsRecoveredProject", u"1");
    IniWriteSectionString(copy.Get(), u"RecoveryData", u"OriginalFN", original);
    const TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
    EXPECT_TRUE(IniSaveToStream(copy.Get(), stream.Get(), true));
    return std::string(reinterpret_cast<const char*>(stream->Memory()), static_cast<size_t>(stream->GetSize()));
  }
  // Reads in binary so line endings and the byte-order mark compare unchanged; a file that cannot
  // be opened reads as an empty string.
  std::string FileText(const UString& fileName) const {
    std::ifstream file(ToFileSystemName(fileName), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  // Relative to the test root: inside the version folder that FoldersUnder makes, where the
  // recovery object is expected to put its copies.
  static constexpr char kRecovered[] = "data/Versions/12.0/RecoveredProjects";
  TMillisecondClock fSavedClock;
};

TEST_F(AutoRecoveryTest, NamesItsFileInTheRecoveredProjectsFolder) {
  const TRef<TZylRecoveryProject> recovery = MakeRef<TZylRecoveryProject>();
  EXPECT_EQ(recovery->Folder(), Path(kRecovered));
  EXPECT_EQ(ExtractFolderPart(recovery->FileName(), false), Path(kRecovered));
  // The bare name is expected to be 38 characters, plus the 4 of ".zyl".
  EXPECT_EQ(ExtractNamePart(recovery->FileName()).size(), 38u + 4u);
  EXPECT_TRUE(HasExtension(recovery->FileName(), u".zyl"));
  EXPECT_FALSE(fs::exists(ToFileSystemName(recovery->FileName()))) << "nothing is made before a write";
}

TEST_F(AutoRecoveryTest, CopiesMoreThanSevenMinutesApartUnlessForced) {
  // The reference file becomes the OriginalFN value inside the copy.
  ZylProgram()->ReferenceFile = u"/shows/Holiday.zyl";
  const TRef<TZylRecoveryProject> recovery = MakeRef<TZylRecoveryProject>();
  const TRef<TIniFile> document = Project(2);
  const std::string file = ToFileSystemName(recovery->FileName());

  recovery->Write(document.Get(), false);  // the first request starts the interval
  // The first request came at 5000, so this one comes at 425000, exactly 420000 ms later.
  gNow += 420000;
  recovery->Write(document.Get(), false);
  EXPECT_FALSE(fs::exists(file)) << "exactly 420000 ms is not more";
  // At 425001 the gap is 420001 ms, more than the interval, so the copy is written.
  gNow += 1;
  recovery->Write(document.Get(), false);
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(FileText(recovery->FileName()), ExpectedCopy(document.Get(), u"/shows/Holiday.zyl"));

  // The next copy counts from this write; forcing skips the wait.
  IniWriteSectionString(document.Get(), u"Main", u"Title", u"Changed");
  // Counted from the write at 425001, this request at 845001 is again exactly 420000 ms later, so
  // nothing is written and "Changed" stays out of the file.
  gNow += 420000;
  recovery->Write(document.Get(), false);
  EXPECT_EQ(FileText(recovery->FileName()).find("Changed"), std::string::npos);
  recovery->Write(document.Get(), true);
  EXPECT_EQ(FileText(recovery->FileName()), ExpectedCopy(document.Get(), u"/shows/Holiday.zyl"));
  EXPECT_EQ(FileText(recovery->FileName()).substr(0, 3), "\xEF\xBB\xBF");
}

TEST_F(AutoRecoveryTest, ForcedWritesAtOnceAndTheOptionOffWritesNothing) {
  const TRef<TIniFile> document = Project(1);
  {
    // The first object is released at the end of this scope, and a release deletes its file. The
    // checks below therefore see only what the second object does.
    const TRef<TZylRecoveryProject> recovery = MakeRef<TZylRecoveryProject>();
    recovery->Write(document.Get(), true);
    EXPECT_TRUE(fs::exists(ToFileSystemName(recovery->FileName())));
  }
  // Setting the program option to "0" turns recovery off. From then on neither a forced write nor
  // a timed one makes a file, and the folder lists nothing.
  ZylProgram()->WriteString(u":Main:sav_autorecovery:1", u"0");
  const TRef<TZylRecoveryProject> recovery = MakeRef<TZylRecoveryProject>();
  recovery->Write(document.Get(), true);
  // Ten intervals later, far past the wait, the timed write still makes nothing.
  gNow += 10 * 420000;
  recovery->Write(document.Get(), false);
  recovery->Write(document.Get(), true);
  EXPECT_FALSE(fs::exists(ToFileSystemName(recovery->FileName())));
  EXPECT_EQ(recovery->ListRecoveryFiles()->ItemCount(), 0);
}

TEST_F(AutoRecoveryTest, AShorterCopyLeavesExactlyItsOwnLength) {
  const TRef<TZylRecoveryProject> recovery = MakeRef<TZylRecoveryProject>();
  const TRef<TIniFile> large = Project(50);
  const TRef<TIniFile> small = Project(1);
  recovery->Write(large.Get(), true);
  const uintmax_t largeSize = fs::file_size(ToFileSystemName(recovery->FileName()));
  // The second copy is written over the first; the exact size check shows that no tail of the
  // 50-slide copy is left.
  recovery->Write(small.Get(), true);
  // No reference file is set in this test, so the expected OriginalFN is empty.
  const std::string expected = ExpectedCopy(small.Get(), UString());
  // This guards the test itself: if the small copy were not shorter, the size check could not show
  // any truncation.
  EXPECT_LT(expected.size(), largeSize);
  EXPECT_EQ(fs::file_size(ToFileSystemName(recovery->FileName())), expected.size());
  EXPECT_EQ(FileText(recovery->FileName()), expected);
}

TEST_F(AutoRecoveryTest, ReleasingDeletesTheFileAndALeftFileIsFound) {
  UString fileName;
  {
    const TRef<TZylRecoveryProject> recovery = MakeRef<TZylRecoveryProject>();
    recovery->Write(Project(1).Get(), true);
    fileName = recovery->FileName();
    ASSERT_TRUE(fs::exists(ToFileSystemName(fileName)));
    // The live file is held: even this process's finder does not take it.
    EXPECT_EQ(recovery->FindRecoverable(), UString());
    // While the live object holds its file, opening it for recovery gives null.
    EXPECT_EQ(TZylRecoveryProject::TryOpenExisting(fileName), nullptr);
  }
  // Leaving the scope released the object, and the release deleted the file.
  EXPECT_FALSE(fs::exists(ToFileSystemName(fileName)));

  // A copy left by a run that ended abnormally.
  MakeFile(std::string(kRecovered) + "/{left}.zyl", "[Main]\n");
  // This object has not written yet, so the only file in the folder is the one left behind.
  const TRef<TZylRecoveryProject> recovery = MakeRef<TZylRecoveryProject>();
  EXPECT_EQ(recovery->FindRecoverable(), Path(std::string(kRecovered) + "/{left}.zyl"));
  const TRef<TStringList> files = recovery->ListRecoveryFiles();
  ASSERT_EQ(files->ItemCount(), 1);
  EXPECT_EQ(files->TextAt(0), Path(std::string(kRecovered) + "/{left}.zyl"));
  const TRef<TFileStream> opened = TZylRecoveryProject::TryOpenExisting(files->TextAt(0));
  ASSERT_NE(opened, nullptr);
  // The stream that TryOpenExisting returns holds a lock on the file; a path that does not exist
  // gives null.
  EXPECT_TRUE(opened->IsLocked());
  EXPECT_EQ(TZylRecoveryProject::TryOpenExisting(Path("missing.zyl")), nullptr);
}

TEST_F(AutoRecoveryTest, AMissingFolderListsAndFindsNothing) {
  // Removes the folder that SetUp made.
  fs::remove_all(Native(kRecovered));
  const TRef<TZylRecoveryProject> recovery = MakeRef<TZylRecoveryProject>();
  EXPECT_EQ(recovery->ListRecoveryFiles()->ItemCount(), 0);
  EXPECT_EQ(recovery->FindRecoverable(), UString());
  // The forced write does not throw here.
  recovery->Write(Project(1).Get(), true);  // swallowed: the folder is not made
  EXPECT_FALSE(fs::exists(Native(kRecovered)));
  recovery->Write(Project(1).Get(), true);
  EXPECT_FALSE(fs::exists(Native(kRecovered)));
}

// Run by the test below in a second process: answers in "child.txt" what
// its finder takes from the folder.
TEST(AutoRecoveryChild, DISABLED_FindRecoverable) {
  // The root comes from the parent through the environment; without it the child cannot find the
  // folder.
  const char* root = std::getenv(kChildRootVariable);
  ASSERT_NE(root, nullptr);
  // The same root as the parent, so this process looks at the parent's recovery folder.
  SetZylProgramFolders(FoldersUnder(root));
  const TRef<TZylRecoveryProject> recovery = MakeRef<TZylRecoveryProject>();
  const UString found = recovery->FindRecoverable();
  // An empty result leaves just "found:", which is what the parent compares against when nothing
  // was taken.
  std::ofstream(fs::path(root) / "child.txt") << "found:" << ToFileSystemName(found);
  ReleaseProgram();
}

// Runs the disabled test by its full name in a second process, with the root in the environment
// variable. The caller requires the returned status to be 0.
int RunChild(const fs::path& root) {
  return RunTestInChild("AutoRecoveryChild.DISABLED_FindRecoverable", kChildRootVariable, root.string());
}

TEST_F(AutoRecoveryTest, AnotherProcessDoesNotTakeALiveCopy) {
  const TRef<TZylRecoveryProject> recovery = MakeRef<TZylRecoveryProject>();
  recovery->Write(Project(3).Get(), true);
  ASSERT_TRUE(fs::exists(ToFileSystemName(recovery->FileName())));
  // The child sees the live copy written above but must not take it, because this process still
  // holds it.
  ASSERT_EQ(RunChild(fRoot), 0);
  EXPECT_EQ(ReadFile("child.txt"), "found:");

  // A copy left behind beside the live one is the one it takes.
  MakeFile(std::string(kRecovered) + "/{left}.zyl", "[Main]\n");
  ASSERT_EQ(RunChild(fRoot), 0);
  // The child wrote the path in file-system form, so the expected value is the native path string
  // of the left copy.
  EXPECT_EQ(ReadFile("child.txt"), "found:" + Native(std::string(kRecovered) + "/{left}.zyl").string());
}

}  // namespace
}  // namespace tamrel
