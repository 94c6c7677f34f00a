/*
 * Tests the parsing of filter strings made of "description|patterns" pairs, and the GTK open, save
 * and folder dialogs driven through a replaceable chooser runner. The unit tests cover splitting
 * tokens, taking extensions from the first pair, matching names against extensions without regard
 * to case, and adding a default extension. The fixture installs a scripted runner that records
 * each request and answers with a set list of paths or a cancel. This lets the tests check both
 * what each dialog asks the chooser for and what it stores from the answer. The last test checks
 * the types the platform's dialog factories produce.
 */
#include "platform/dialogs/GtkFrameDialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/kxStrings.h"

namespace tamrel {
namespace {

// Each UTF-16 unit is cut down to one char, so text that is not ASCII comes out garbled; the
// result only labels SCOPED_TRACE output.
std::string Narrow(const UString& text) { return std::string(text.begin(), text.end()); }

// Extensions may hold more slots than are filled, so only the first Count entries are compared.
std::vector<UString> UsedExtensions(const TFilterItem& item) {
  return {item.Extensions.begin(), item.Extensions.begin() + item.Count};
}

TEST(FilterTokenTest, TrimsBlanksAndMovesPastTheDelimiter) {
  const UString text = u"  Video (*.mp4) |*.mp4; *.MOV |";
  // Positions are 1-based. With trimming on, the blanks around the token are dropped, and the
  // position moves to the character after the delimiter: the '|' is the 17th character, so the
  // position becomes 18.
  int32_t position = 1;
  EXPECT_EQ(NextFilterToken(text, position, u'|', true), u"Video (*.mp4)");
  EXPECT_EQ(position, 18);
  EXPECT_EQ(NextFilterToken(text, position, u'|', false), u"*.mp4; *.MOV ");
  // Past the last delimiter nothing is left, so the token is empty and the position stays at size
  // + 1, here 32.
  EXPECT_EQ(NextFilterToken(text, position, u'|', true), u"");
  EXPECT_EQ(position, static_cast<int32_t>(text.size()) + 1);
}

TEST(FilterTest, FirstPairGivesTheExtensionsOfItsPatterns) {
  struct Case {
    const char16_t* filter;
    std::vector<UString> extensions;
    const char16_t* description;
  };
  // Only the first pair is read. "*.*" gives "*", a bare "*" gives nothing, and the test expects
  // an empty pattern between ";;" to end the list, so "*.mkv" is not taken. Patterns without "*."
  // or with only a leading dot still give their extension. A filter without '|' is all
  // description, and all ten patterns of the long case are kept.
  const Case cases[] = {
      {u"Videos|*.mp4; *.MOV |Sounds|*.wav", {u"mp4", u"MOV"}, u"Videos"},
      {u"All|*.*", {u"*"}, u"All"},
      {u"Any|*", {}, u"Any"},
      {u"Two|*.mp4;;*.mkv", {u"mp4"}, u"Two"},
      {u"Bare|mp3;.ogg", {u"mp3", u"ogg"}, u"Bare"},
      {u"Nothing", {}, u"Nothing"},
      {u"", {}, u""},
      {u"Many|*.a;*.b;*.c;*.d;*.e;*.f;*.g;*.h;*.i;*.j",
       {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i", u"j"},
       u"Many"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.filter));
    const TFilterItem item = ParseFirstFilter(c.filter);
    EXPECT_EQ(UsedExtensions(item), c.extensions);
    EXPECT_EQ(item.Description, c.description);
    EXPECT_GE(item.Extensions.size(), static_cast<std::size_t>(item.Count));
  }
}

TEST(FilterTest, ExtensionsMatchWithoutRegardToCaseAndOnlyALeadingStarOpensAll) {
  struct Case {
    std::vector<UString> extensions;
    const char16_t* name;
    bool accepted;
  };
  const std::vector<UString> video = {u"mp4", u"MOV"};
  // A name must end in a dot plus the extension, so "mov" and "clipmov" fail. "*" opens everything
  // only as the first entry, and an empty list accepts any name.
  const Case cases[] = {
      {video, u"clip.mov", true},
      {video, u"CLIP.MP4", true},
      {video, u"clip.avi", false},
      {video, u"mov", false},
      {video, u"clipmov", false},
      {{u"*"}, u"anything", true},
      {{u"*", u"mp4"}, u"clip.avi", true},
      {{u"mp4", u"*"}, u"clip.avi", false},
      {{u"mp4", u"*"}, u"clip.mp4", true},
      {{}, u"anything", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.name));
    EXPECT_EQ(FilterAcceptsName(c.extensions, c.name), c.accepted);
  }
}

TEST(FilterTest, DefaultExtensionOnlyForNamesWithoutOne) {
  // The extension is added only when the last path part has no dot. A dot in a folder name does
  // not count, a leading dot in the default is not doubled, and an empty default leaves the name
  // as it is.
  EXPECT_EQ(WithDefaultExtension(u"/music/song", u"mp3"), u"/music/song.mp3");
  EXPECT_EQ(WithDefaultExtension(u"/music/song", u".mp3"), u"/music/song.mp3");
  EXPECT_EQ(WithDefaultExtension(u"/music/song.ogg", u"mp3"), u"/music/song.ogg");
  EXPECT_EQ(WithDefaultExtension(u"/my.music/song", u"mp3"), u"/my.music/song.mp3");
  EXPECT_EQ(WithDefaultExtension(u"/music/song", u""), u"/music/song");
}

// The dialogs against a scripted chooser: what they ask for, and what they
// make of the answer.
class ScriptedChooserTest : public ::testing::Test {
protected:
  // FileChooserRunner is global and bound to this fixture; TearDown empties it so later tests
  // never call into a destroyed fixture.
  void SetUp() override { FileChooserRunner = TFileChooserRunner::Bind<&ScriptedChooserTest::Run>(this); }
  void TearDown() override { FileChooserRunner = {}; }

  // Records every request, cancelled ones too. On cancel, chosen is left as it was and false is
  // returned.
  bool Run(const TFileChooserRequest& request, std::vector<UString>& chosen) {
    Requests.push_back(request);
    if (!Confirm) return false;
    chosen = Answer;
    return true;
  }

  std::vector<TFileChooserRequest> Requests;
  bool Confirm = true;
  std::vector<UString> Answer;
};

TEST_F(ScriptedChooserTest, OpenOffersTheFirstPairAndAppendsTheChosenFiles) {
  auto dialog = MakeRef<TGtkOpenDialog>(nullptr, nullptr);
  dialog->Filter = u"Videos|*.mp4; *.MOV |Sounds|*.wav";
  dialog->Options = kOpenAllowMultiSelect;
  dialog->InitialDir = u"/home/me/Videos";
  // An entry already in the list shows that Execute appends the chosen files to Files rather than
  // replacing them.
  dialog->Files->AppendString(u"/earlier.mp4");
  Answer = {u"/v/a.mp4", u"/v/b.MOV"};

  ASSERT_TRUE(dialog->Execute(nullptr));
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].Action, TChooserAction::Open);
  EXPECT_TRUE(Requests[0].Multiple);
  EXPECT_EQ(Requests[0].Folder, u"/home/me/Videos");
  EXPECT_EQ(Requests[0].Extensions, (std::vector<UString>{u"mp4", u"MOV"}));
  ASSERT_EQ(dialog->Files->ItemCount(), 3);
  EXPECT_EQ(dialog->Files->TextAt(0), u"/earlier.mp4");
  EXPECT_EQ(dialog->Files->TextAt(2), u"/v/b.MOV");

  // Unlike Execute, ExecuteOpen leaves only the chosen files in Files, and FileName becomes the
  // first of them.
  ASSERT_TRUE(dialog->ExecuteOpen());
  EXPECT_EQ(dialog->FileName, u"/v/a.mp4");
  EXPECT_EQ(dialog->Files->ItemCount(), 2);
}

TEST_F(ScriptedChooserTest, EveryFilePatternRestrictsNoOpenButIsPassedToSave) {
  auto open = MakeRef<TGtkOpenDialog>(nullptr, nullptr);
  open->Filter = u"All files|*.*";
  auto save = MakeRef<TGtkSaveDialog>(nullptr, nullptr);
  save->Filter = u"All files|*.*";
  Answer = {u"/x"};
  ASSERT_TRUE(open->Execute(nullptr));
  ASSERT_TRUE(save->Execute(nullptr));
  // For opening, a "*" extension restricts nothing, so none is passed on; saving passes the "*"
  // along as it is.
  EXPECT_TRUE(Requests[0].Extensions.empty());
  EXPECT_EQ(Requests[1].Extensions, (std::vector<UString>{u"*"}));
}

TEST_F(ScriptedChooserTest, SaveShowsTheProposedPathAndReturnsTheNameAsTyped) {
  auto dialog = MakeRef<TGtkSaveDialog>(nullptr, nullptr);
  dialog->FileName = u"/home/me/Music/track.mp3";
  dialog->DefaultExt = u"mp3";
  dialog->Filter = u"MP3|*.mp3";
  struct Case {
    const char16_t* chosen;
    const char16_t* result;
  };
  // Names come back as typed. Percent signs and non-ASCII letters are not decoded, and ".mp3" is
  // added only where the name has no extension.
  const Case cases[] = {
      {u"/home/me/Music/new song", u"/home/me/Music/new song.mp3"},
      {u"/tmp/100% r\u00e9sum\u00e9%41.mp3", u"/tmp/100% r\u00e9sum\u00e9%41.mp3"},
      {u"/tmp/\u0436\u0443\u0440\u043d\u0430\u043b %20", u"/tmp/\u0436\u0443\u0440\u043d\u0430\u043b %20.mp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.chosen));
    // Reset in each round, because a successful save overwrites FileName.
    dialog->FileName = u"/home/me/Music/track.mp3";
    Answer = {c.chosen};
    ASSERT_TRUE(RunFrameFormDialog(dialog.Get()));
    EXPECT_EQ(dialog->FileName, c.result);
  }
  EXPECT_EQ(Requests[0].Action, TChooserAction::Save);
  // The proposed path is split into the folder and the name offered to the chooser.
  EXPECT_EQ(Requests[0].Folder, u"/home/me/Music");
  EXPECT_EQ(Requests[0].Name, u"track.mp3");
  EXPECT_EQ(Requests[0].Extensions, (std::vector<UString>{u"mp3"}));
}

TEST_F(ScriptedChooserTest, SaveWithoutAFolderShowsTheInitialFolder) {
  auto dialog = MakeRef<TGtkSaveDialog>(nullptr, nullptr);
  dialog->FileName = u"clip.mp4";
  dialog->InitialDir = u"/home/me/Videos";
  Confirm = false;
  EXPECT_FALSE(dialog->Execute(nullptr));
  // FileName has no folder part, so the chooser is shown InitialDir instead.
  EXPECT_EQ(Requests[0].Folder, u"/home/me/Videos");
  EXPECT_EQ(Requests[0].Name, u"clip.mp4");
}

TEST_F(ScriptedChooserTest, CancelChangesNothing) {
  Confirm = false;
  auto open = MakeRef<TGtkOpenDialog>(nullptr, nullptr);
  open->Files->AppendString(u"/kept.mp4");
  open->FileName = u"/kept.mp4";
  auto save = MakeRef<TGtkSaveDialog>(nullptr, nullptr);
  save->FileName = u"/out/kept";
  save->DefaultExt = u"mp4";
  auto folder = MakeRef<TGtkFolderDialog>(nullptr, nullptr);
  folder->Folder = u"/kept";

  EXPECT_FALSE(open->Execute(nullptr));
  EXPECT_FALSE(save->Execute(nullptr));
  EXPECT_FALSE(RunFolderDialog(folder.Get()));
  EXPECT_EQ(open->Files->ItemCount(), 1);
  EXPECT_EQ(open->FileName, u"/kept.mp4");
  EXPECT_EQ(save->FileName, u"/out/kept");
  EXPECT_EQ(folder->Folder, u"/kept");
  // Requests are recorded in the order open, save, folder; the folder dialog starts in its current
  // Folder.
  EXPECT_EQ(Requests[2].Action, TChooserAction::Folder);
  EXPECT_EQ(Requests[2].Folder, u"/kept");
}

TEST_F(ScriptedChooserTest, FolderTakesTheChosenFolder) {
  auto folder = MakeRef<TGtkFolderDialog>(nullptr, nullptr);
  Answer = {u"/chosen/place"};
  ASSERT_TRUE(folder->Execute(nullptr));
  EXPECT_EQ(folder->Folder, u"/chosen/place");
}

// Each factory's result is checked by dynamic_cast against the GTK dialog type.
TEST(GtkDialogFactoriesTest, PlatformInstallsTheGtkDialogs) {
  TRef<TFrameFormOpenDialog> open = OpenDialogFactory(nullptr);
  TRef<TFrameFormSaveDialog> save = SaveDialogFactory(nullptr);
  TRef<TFrameFormFolderDialog> folder = FolderDialogFactory(nullptr);
  EXPECT_NE(dynamic_cast<TGtkOpenDialog*>(open.Get()), nullptr);
  EXPECT_NE(dynamic_cast<TGtkSaveDialog*>(save.Get()), nullptr);
  EXPECT_NE(dynamic_cast<TGtkFolderDialog*>(folder.Get()), nullptr);
}

}  // namespace
}  // namespace tamrel
