/*
 * Tests the frame dialogs made by the installed open, save and folder factories, using scripted
 * platform dialogs that either confirm a list of paths or cancel. The fixture builds a form
 * services window whose root control must reach each run, and the scripted dialogs record which
 * owner and control they saw. Results land in the dialog's FileName, Files or Folder fields.
 */
#include "ui/dialogs/kxFrameDialogs.h"

#include <gtest/gtest.h>

#include "core/text/kxStrings.h"
#include "tests/fakeplatform/FakeDialogs.h"
#include "tests/fakeplatform/FakePlatform.h"
#include "tests/fakeplatform/SoftwareDrawer.h"
#include "ui/forms/kxForms.h"
#include "ui/frames/kxDrawFrames.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {
namespace {

// A window of the installed services factory owns the dialogs.
struct FrameDialogsFixture : ::testing::Test {
  // The body runs before any member is destroyed, so the window goes while the scripted dialogs
  // and fake platform still exist.
  ~FrameDialogsFixture() override {
    window.Reset();
    // The factory sets the colour of new forms; later suites expect none.
    ClearDefaultFormColor();
    ReleasePendingHandlers();
  }

  TFakePlatform platform;
  TSoftwareSurfaces surfaces;
  // Members initialise in declaration order, so the fake platform and surfaces exist before the
  // services window is made, and owner and root are read from it afterwards.
  TRef<TFormServices> window = CreateFormServices(0, false);
  TFormServices* owner = window.Get();
  TFrameControl* root = window->RootControl();
  // A live TScriptedDialogs sets the dialog factories for the fixture's lifetime.
  TScriptedDialogs dialogs;

  TRef<TFrameFormOpenDialog> OpenWithLeftovers() {
    TRef<TFrameFormOpenDialog> dialog = OpenDialogFactory(owner);
    EXPECT_EQ(dialog->OwnerControl, root);
    // Stale values that a run must replace or clear.
    dialog->FileName = u"/earlier/name.mp4";
    dialog->Files->AppendString(u"/earlier/one.mp4");
    return dialog;
  }
};

TEST_F(FrameDialogsFixture, ConfirmedOpenTakesTheFirstOfTheChosenFiles) {
  ASSERT_NE(root, nullptr);
  dialogs.Confirm({u"/v/a.mp4", u"/v/b.mov", u"/v/c.mkv"});
  TRef<TFrameFormOpenDialog> dialog = OpenWithLeftovers();
  // The owner is recorded when the factory makes the dialog, before any run.
  EXPECT_EQ(dialogs.LastOwner, owner);
  EXPECT_EQ(dialog->Owner, owner);

  ASSERT_TRUE(dialog->ExecuteOpen());
  EXPECT_EQ(dialogs.LastControl, root);
  EXPECT_EQ(dialog->FileName, u"/v/a.mp4");
  ASSERT_EQ(dialog->Files->ItemCount(), 3);
  EXPECT_EQ(dialog->Files->TextAt(0), u"/v/a.mp4");
  EXPECT_EQ(dialog->Files->TextAt(2), u"/v/c.mkv");
}

TEST_F(FrameDialogsFixture, CancelledOrEmptyOpenAnswersFalseWithNothingChosen) {
  // Both a cancel and a confirmation with no paths must wipe the leftovers and answer false.
  for (bool confirmEmpty : {false, true}) {
    SCOPED_TRACE(confirmEmpty);
    if (confirmEmpty)
      dialogs.Confirm({});
    else
      dialogs.Cancel();
    TRef<TFrameFormOpenDialog> dialog = OpenWithLeftovers();
    EXPECT_FALSE(dialog->ExecuteOpen());
    EXPECT_EQ(dialog->FileName, u"");
    EXPECT_EQ(dialog->Files->ItemCount(), 0);
  }
}

TEST_F(FrameDialogsFixture, SaveAndFolderRunsPassTheirOwnRootControl) {
  dialogs.Confirm({u"/out/movie.mp4"});
  TRef<TFrameFormSaveDialog> save = SaveDialogFactory(owner);
  ASSERT_TRUE(RunFrameFormDialog(save.Get()));
  EXPECT_EQ(save->FileName, u"/out/movie.mp4");
  EXPECT_EQ(dialogs.LastControl, root);

  TRef<TFrameFormFolderDialog> folder = FolderDialogFactory(owner);
  folder->Folder = u"/start";
  dialogs.Cancel();
  EXPECT_FALSE(RunFolderDialog(folder.Get()));
  // A cancelled folder run leaves the starting folder as it was.
  EXPECT_EQ(folder->Folder, u"/start");
  // Counts the save run and the folder run.
  EXPECT_EQ(dialogs.Runs, 2);

  EXPECT_FALSE(RunFrameFormDialog(nullptr));
  EXPECT_FALSE(RunFolderDialog(nullptr));
}

TEST(FrameDialogFactoriesTest, AreUnsetUntilAPlatformInstallsThem) {
  // Without a TScriptedDialogs alive the factories are empty; one in scope sets them, and its
  // destruction clears them again.
  EXPECT_FALSE(OpenDialogFactory);
  {
    TScriptedDialogs dialogs;
    EXPECT_TRUE(OpenDialogFactory);
    EXPECT_TRUE(FolderDialogFactory);
  }
  EXPECT_FALSE(OpenDialogFactory);
  EXPECT_FALSE(SaveDialogFactory);
}

}  // namespace
}  // namespace tamrel
