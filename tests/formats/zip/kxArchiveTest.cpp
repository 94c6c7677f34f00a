/*
 * Tests the in-memory item tree that TArchive keeps, using TTestArchive, whose format hooks do
 * nothing, so only the shared tree code runs. ResolvePath walks a slash-separated path from the
 * root or from a remembered folder, and creates folders or items depending on its search type;
 * FindPath and FindFolder only look up. Items carry attribute and operation sets; delete and
 * extract marks on a folder reach its subtree, and PurgeDeleted and PurgeDeletedTree remove
 * deleted items. The fixture compares LiveObjectCount before and after to prove nothing leaks. The
 * file also covers TArchiveProgress reporting and the defaults and handler dispatch of
 * TDefaultCallBack.
 */
#include "formats/zip/kxArchive.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/streams/kxStream.h"

namespace tamrel {
namespace {

using kxArchive::faFolder;
using kxArchive::faReadOnly;
using kxArchive::faVirtual;
using kxArchive::TFileAttributes;

// The four overrides do nothing, so no file is ever read or written and the tests see only the
// tree logic.
struct TTestArchive : TArchive {
  void OpenArchive() override {}
  void ReadDirectory() override {}
  void ApplyChanges() override {}
  void CloseArchive() override {}
};

// Returns the message of a TCommonException, or "(no exception)" when action returns normally;
// other exception types propagate.
std::string CommonErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const TCommonException& e) {
    return e.what();
  }
  return "(no exception)";
}

struct ArchiveTree : ::testing::Test {
  TRef<TTestArchive> archive = MakeRef<TTestArchive>();
  // Declared after archive, so it is initialized after the archive exists; "liveBefore - 3" later
  // therefore means the archive and its two lists are gone.
  int32_t liveBefore = LiveObjectCount();
};

TEST(ArchiveSets, BitsFollowTheOrdinals) {
  // Bits sets one bit per member at its ordinal: faFolder is bit 0 and faVirtual bit 9; aoExtract
  // and aoUpdate give bits 1 and 3, 0b1010.
  EXPECT_EQ(TFileAttributes{faFolder}.Bits(), 1u);
  EXPECT_EQ(TFileAttributes{faVirtual}.Bits(), 1u << 9);
  EXPECT_EQ((TArchiveOperations{aoExtract, aoUpdate}.Bits()), 0b1010u);
}

TEST_F(ArchiveTree, ForcedPathMakesFoldersAndANewItemEachTime) {
  // stForced creates the missing folders a and b, then a new item c.txt inside b.
  TArchItem* item = archive->ResolvePath(u"a/b/c.txt", stForced);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Name(), u"c.txt");
  EXPECT_EQ(item->Path(), u"a/b/c.txt");
  EXPECT_FALSE(item->IsFolder());

  // Only a is in the root's folder list; b sits in a's list.
  ASSERT_EQ(archive->FolderCount(), 1);
  TArchItem* a = archive->FolderAt(0);
  EXPECT_EQ(a->Path(), u"a");
  EXPECT_TRUE(a->Attributes().Contains(faFolder));
  ASSERT_EQ(a->FolderCount(), 1);
  TArchItem* b = a->FolderAt(0);
  EXPECT_EQ(b->Path(), u"a/b");
  EXPECT_EQ(b->GetParent(), a);
  EXPECT_EQ(item->GetParent(), b);
  // The last folder walked, b, is remembered along with its path.
  EXPECT_EQ(archive->LastFolder(), b);
  EXPECT_EQ(archive->LastFolderPath(), u"a/b");

  EXPECT_EQ(archive->FindPath(u"a/b/c.txt"), item);
  // Forcing the same path again makes a second item with the same name instead of returning the
  // first.
  TArchItem* second = archive->ResolvePath(u"a/b/c.txt", stForced);
  EXPECT_NE(second, item);
  EXPECT_EQ(b->ItemCount(), 2);
  EXPECT_EQ(a->ItemCount(), 1);  // the walk reused the folders
}

TEST_F(ArchiveTree, SearchFollowsTheCaseSetting) {
  TArchItem* item = archive->ResolvePath(u"a/b/c.txt", stForced);
  // IgnoreCase starts on, so an upper-case path finds the item.
  EXPECT_EQ(archive->FindPath(u"A/B/C.TXT"), item);
  archive->IgnoreCase = false;
  // With case significant, a difference in any component, folder or file, misses.
  EXPECT_EQ(archive->FindPath(u"A/B/C.TXT"), nullptr);
  EXPECT_EQ(archive->FindPath(u"a/b/C.txt"), nullptr);
  EXPECT_EQ(archive->FindPath(u"a/x/c.txt"), nullptr);
  EXPECT_EQ(archive->FolderAt(0)->FolderCount(), 1);  // searching makes nothing
}

TEST_F(ArchiveTree, TopLevelNamesStartFromTheRememberedTopFolder) {
  TArchItem* top = archive->ResolvePath(u"top.txt", stForced);
  // A top-level path leaves the archive itself as the remembered folder.
  EXPECT_EQ(archive->LastFolder(), archive.Get());
  EXPECT_EQ(archive->FindPath(u"top.txt"), top);
  archive->ResolvePath(u"d/inner.txt", stForced);
  // The remembered folder is now 'd'; a top-level name walks from the root.
  EXPECT_EQ(archive->FindPath(u"top.txt"), top);
  // A bare name is looked up from the root, not from the remembered folder d, so inner.txt is not
  // found.
  EXPECT_EQ(archive->FindPath(u"inner.txt"), nullptr);
}

TEST_F(ArchiveTree, ForcedFolderFindsOrMakesTheLastComponentAsAFolder) {
  // stForcedFolder makes both x and y folders.
  TArchItem* folder = archive->ResolvePath(u"x/y", stForcedFolder);
  ASSERT_NE(folder, nullptr);
  EXPECT_TRUE(folder->IsFolder());
  EXPECT_EQ(folder->Path(), u"x/y");
  // A second call differing only in case returns the same folder and adds no duplicate.
  EXPECT_EQ(archive->ResolvePath(u"X/Y", stForcedFolder), folder);
  EXPECT_EQ(archive->FolderAt(0)->FolderCount(), 1);
}

TEST_F(ArchiveTree, UserAddRefusesExistingItemsAndDeletedFolders) {
  TArchItem* item = archive->ResolvePath(u"d/e/f.txt", stUserAddItem);
  ASSERT_NE(item, nullptr);
  // Adding a path that already exists raises with the quoted path in the message.
  EXPECT_EQ(CommonErrorOf([&] { archive->ResolvePath(u"d/e/f.txt", stUserAddItem); }),
            "\"d/e/f.txt\" is already exsits, delete it first");

  // Marking folder e for deletion makes later user adds into it fail.
  archive->FindPath(u"d/e/f.txt")->GetParent()->MarkDelete();
  EXPECT_EQ(CommonErrorOf([&] { archive->ResolvePath(u"d/e/g.txt", stUserAddItem); }),
            "cannot add the item to \"d/e\" folder  being deleted");
  // Other targets walk into the folder all the same.
  EXPECT_NE(archive->ResolvePath(u"d/e/g.txt", stForced), nullptr);
}

TEST_F(ArchiveTree, BecomingAFolderEntersTheParentsFoldersOnce) {
  TArchItem* item = archive->ResolvePath(u"plain", stForced);
  EXPECT_EQ(archive->FolderCount(), 0);
  // The first call makes the item a folder and enters it in the root's folders; the second keeps
  // the folder bit and must not enter it again, so the count stays 1.
  item->SetAttributes(TFileAttributes{faFolder, faReadOnly});
  item->SetAttributes(TFileAttributes{faFolder});
  EXPECT_EQ(archive->FolderCount(), 1);
  // The flag chooses case-insensitive matching: true finds "plain" under "PLAIN", false does not.
  EXPECT_EQ(archive->FindFolder(u"PLAIN", true), item);
  EXPECT_EQ(archive->FindFolder(u"PLAIN", false), nullptr);
  // The root's own attributes are fixed.
  archive->SetAttributes(TFileAttributes{faReadOnly});
  // SetAttributes on the root is ignored, leaving only faFolder.
  EXPECT_EQ(archive->Attributes(), TFileAttributes{faFolder});
}

TEST_F(ArchiveTree, MarksReachTheWholeSubtree) {
  TArchItem* file = archive->ResolvePath(u"m/n/file", stForced);
  TArchItem* m = archive->FindFolder(u"m", true);
  file->MarkUpdate(nullptr);
  // Deleting m marks file as well and drops the update mark set just before.
  m->MarkDelete();
  EXPECT_TRUE(file->Operations().Contains(aoDelete));
  EXPECT_FALSE(file->Operations().Contains(aoUpdate));

  // Extract likewise reaches file, and clearing delete on m clears it on file too.
  m->MarkExtract();
  m->ClearOperation(aoDelete);
  EXPECT_EQ(file->Operations(), TArchiveOperations{aoExtract});
  m->MarkUpdate(nullptr);
  m->ClearOperation(aoUpdate);  // only the item itself
  m->ClearOperation(aoExtract);
  EXPECT_TRUE(file->Operations().Empty());
  EXPECT_TRUE(m->Operations().Empty());

  // MarkUpdate stores the given pointer; marking update again after delete replaces the delete
  // mark.
  file->MarkUpdate(&liveBefore);
  file->MarkDelete();
  file->MarkUpdate(&liveBefore);
  EXPECT_EQ(file->Operations(), TArchiveOperations{aoUpdate});
  EXPECT_EQ(file->UpdateData(), &liveBefore);
}

TEST_F(ArchiveTree, PurgingReleasesDeletedItems) {
  archive->ResolvePath(u"keep/old.txt", stForced);
  archive->ResolvePath(u"keep/new.txt", stForced);
  archive->ResolvePath(u"gone/sub/x.txt", stForced);
  // Share adds a reference so the test can check items after the archive lets go; a RefCount of 1
  // then means only the test holds them.
  TRef<TArchItem> gone = TRef<TArchItem>::Share(archive->FindFolder(u"gone", true));
  TRef<TArchItem> old = TRef<TArchItem>::Share(archive->FindPath(u"keep/old.txt"));
  gone->MarkDelete();
  old->MarkDelete();

  // A flat purge leaves the deleted item inside a kept folder.
  archive->PurgeDeleted();
  // PurgeDeleted removes only the root's own deleted entries: gone leaves, keep stays with old.txt
  // still inside it.
  EXPECT_EQ(archive->ItemCount(), 1);
  EXPECT_EQ(archive->FolderCount(), 1);
  // A purged folder is detached from its parent.
  EXPECT_EQ(gone->GetParent(), nullptr);
  EXPECT_EQ(gone->RefCount(), 1);
  EXPECT_EQ(archive->FindPath(u"keep/old.txt"), old.Get());

  // PurgeDeletedTree also descends into kept folders and removes old.txt from keep.
  archive->PurgeDeletedTree();
  TArchItem* keep = archive->FindFolder(u"keep", true);
  ASSERT_EQ(keep->ItemCount(), 1);
  EXPECT_EQ(keep->ItemAt(0)->Name(), u"new.txt");
  EXPECT_EQ(old->RefCount(), 1);
}

TEST_F(ArchiveTree, DeletedFoldersLeaveTheTreeWithEverythingBelow) {
  archive->ResolvePath(u"a/b/c/d.txt", stForced);
  archive->FindPath(u"a/b")->MarkDelete();
  const int32_t live = LiveObjectCount();
  archive->PurgeDeletedTree();
  EXPECT_EQ(LiveObjectCount(), live - 7);  // the folders b and c with their two lists each, and d.txt
  EXPECT_EQ(archive->FindPath(u"a/b/c/d.txt"), nullptr);
  EXPECT_EQ(archive->FindFolder(u"a", true)->FolderCount(), 0);
}

// A format may make folders whose paths end with '/', as directory entries
// of archives do; the folder remembered from such a path must not outlive
// its purge.
TEST_F(ArchiveTree, PurgedRememberedFolderIsNotWalkedInto) {
  {
    // The folder's path keeps a trailing slash; the archive is its parent and holds it after the
    // local reference ends with the block.
    TRef<TArchItem> made = MakeRef<TArchItem>(u"dir", u"dir/", archive.Get());
    // Setting faFolder enters the item in the root's folder list.
    made->SetAttributes(TFileAttributes{faFolder});
  }
  TArchItem* first = archive->ResolvePath(u"dir/one.txt", stForced);
  // The remembered path is the folder's own path, trailing slash included.
  EXPECT_EQ(archive->LastFolderPath(), u"dir/");
  EXPECT_EQ(archive->ResolvePath(u"dir/one.txt", stSearch), first);

  archive->FindFolder(u"dir", true)->MarkDelete();
  archive->PurgeDeleted();
  // After the purge, dir must not be reused as the remembered folder; a fresh folder named dir is
  // made instead.
  TArchItem* second = archive->ResolvePath(u"dir/two.txt", stForced);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(archive->FolderCount(), 1);
  EXPECT_EQ(second->GetParent(), archive->FolderAt(0));
  EXPECT_EQ(archive->FindPath(u"dir/two.txt"), second);
  EXPECT_EQ(archive->FindPath(u"dir/one.txt"), nullptr);

  // Nothing stays behind once the archive goes.
  archive.Reset();
  // The archive, its two lists and every item of the tree are released, leaving three fewer
  // objects than liveBefore.
  EXPECT_EQ(LiveObjectCount(), liveBefore - 3);
}

TEST_F(ArchiveTree, AddFileMarksAVirtualItemForUpdate) {
  int data = 0;
  // AddFile creates the path, sets faVirtual and marks the item for update with the given pointer.
  TArchItem* item = archive->AddFile(u"new/file.bin", &data);
  EXPECT_EQ(item->Path(), u"new/file.bin");
  EXPECT_TRUE(item->Attributes().Contains(faVirtual));
  EXPECT_EQ(item->Operations(), TArchiveOperations{aoUpdate});
  EXPECT_EQ(item->UpdateData(), &data);
}

TEST_F(ArchiveTree, CallbackOperationsNeedACallback) {
  const std::vector<std::function<void()>> operations = {
      [&] { archive->ExtractMarked(); }, [&] { archive->TestArchive(); }, [&] { archive->ListItems(); }};
  for (const auto& operation : operations) {
    // With no CallBack, each operation raises EArchiveError with the same message.
    EXPECT_THROW(operation(), EArchiveError);
    EXPECT_EQ(CommonErrorOf(operation), "CallBack must be assigned to perform the operation");
  }
  // Once any callback is assigned, the same three operations run without raising.
  archive->CallBack = MakeRef<TDefaultCallBack>();
  for (const auto& operation : operations) EXPECT_NO_THROW(operation());
}

TEST_F(ArchiveTree, ResetAndReleaseFreeTheWholeTree) {
  archive->ResolvePath(u"a/b/c.txt", stForced);
  archive->IgnoreCase = false;
  // Reset empties the tree, restores IgnoreCase to true and makes the archive its own remembered
  // folder, releasing every item.
  archive->Reset();
  EXPECT_EQ(archive->ItemCount(), 0);
  EXPECT_EQ(archive->FolderCount(), 0);
  EXPECT_TRUE(archive->IgnoreCase);
  EXPECT_EQ(archive->LastFolder(), archive.Get());
  EXPECT_EQ(LiveObjectCount(), liveBefore);

  archive->ResolvePath(u"a/b/c.txt", stForced);
  archive.Reset();
  EXPECT_EQ(LiveObjectCount(), liveBefore - 3);  // the archive and its two lists
}

// --- Progress and callbacks ------------------------------------------------------------

struct TProgressLog {
  std::vector<std::string> Lines;
  // Each change is logged as Operation:Position/Total.
  void Changed(TArchiveProgress* progress) {
    Lines.push_back(std::to_string(progress->Operation) + ":" + std::to_string(progress->Position) + "/" +
                    std::to_string(progress->Total));
  }
};

TEST(ArchiveProgress, ReportsEveryChangeAndFinishesOnce) {
  TProgressLog log;
  auto progress = MakeRef<TArchiveProgress>();
  progress->OnChange = TOnProgressChange::Bind<&TProgressLog::Changed>(&log);
  // Before StartOperation, operation and total are both 0, logged as "0:5/0".
  progress->SetPosition(5);
  // StartOperation sets the total, resets the position to 0 and reports.
  progress->StartOperation(aoExtract, 100);
  progress->SetPosition(40);
  // Finish moves the position to the total and reports once; the second Finish reports nothing.
  progress->Finish();
  progress->Finish();
  EXPECT_EQ(log.Lines, (std::vector<std::string>{"0:5/0", "1:0/100", "1:40/100", "1:100/100"}));
}

// Records, for every handler call, the event and the item current at that moment.
struct TEventLog {
  std::vector<std::string> Lines;
  void Record(TArchiveCallBack* sender, const std::string& event, const std::u16string& argument) {
    // CurrentItem is read at call time, which shows whether the callback set it before calling the
    // handler.
    const TArchItem* item = sender->CurrentItem;
    Lines.push_back(event + "(" + (item ? std::string(item->Name().begin(), item->Name().end()) : "-") + "," +
                    std::string(argument.begin(), argument.end()) + ")");
  }
  void Error(TArchiveCallBack* sender, const UString& comment) { Record(sender, "error", comment); }
  void ArchiveError(TArchiveCallBack* sender, const UString& comment) { Record(sender, "archive", comment); }
  void Damaged(TArchiveCallBack* sender, const UString& comment) { Record(sender, "damaged", comment); }
  void FileName(TArchiveCallBack* sender, UString& name) {
    Record(sender, "name", name);
    // The name is rewritten through the reference, so the caller receives the new value.
    name = u"/out/" + sender->CurrentItem->Name();
  }
  void Password(TArchiveCallBack* sender, UString& password) {
    Record(sender, "password", password);
    password = u"next";
  }
};

TEST(DefaultCallBack, EachHandlerSeesItsItemAndDefaultsApplyWithoutOne) {
  auto archive = MakeRef<TTestArchive>();
  TArchItem* first = archive->ResolvePath(u"one", stForced);
  TArchItem* second = archive->ResolvePath(u"two", stForced);
  auto callback = MakeRef<TDefaultCallBack>();
  // A default callback comes with both progress objects already made.
  ASSERT_NE(callback->ItemProgress(), nullptr);
  ASSERT_NE(callback->TotalProgress(), nullptr);

  // Without handlers: the events that leave the work in doubt abort.
  struct TCase {
    const char* Name;
    std::function<void()> Fire;
    bool Aborts;
  };
  UString text = u"filled";
  TRef<TStream> stream;
  const std::vector<TCase> cases = {
      {"ItemError", [&] { callback->ItemError(first, u"c"); }, true},
      {"ItemDamaged", [&] { callback->ItemDamaged(first, u"c"); }, true},
      {"ItemWarning", [&] { callback->ItemWarning(first, u"c"); }, false},
      {"ArchiveError", [&] { callback->ArchiveError(u"c"); }, true},
      {"ArchiveDamaged", [&] { callback->ArchiveDamaged(u"c"); }, true},
      {"FileDone", [&] { callback->FileDone(first, u"f"); }, false},
      {"StreamDone", [&] { callback->StreamDone(first, nullptr); }, false},
      {"VolumeMissing", [&] { callback->VolumeMissing(u"v"); }, true},
      {"ItemStream", [&] { callback->ItemStream(first, stream); }, false},
  };
  // Abort is cleared before each case, so each result reflects that event alone.
  for (const TCase& c : cases) {
    callback->SetAbort(false);
    c.Fire();
    EXPECT_EQ(callback->Abort, c.Aborts) << c.Name;
  }
  // Without handlers, ItemPassword and ItemFileName clear the string and do not abort, and
  // ItemStream leaves stream null.
  callback->SetAbort(false);
  callback->ItemPassword(first, text);
  EXPECT_EQ(text, u"");
  text = u"filled";
  callback->ItemFileName(first, text);
  EXPECT_EQ(text, u"");
  EXPECT_FALSE(callback->Abort);
  EXPECT_FALSE(stream);

  // With handlers: the item is current before each handler runs; the
  // archive-wide error clears it, the other archive-wide events leave it.
  TEventLog log;
  callback->OnItemError = TOnItemError::Bind<&TEventLog::Error>(&log);
  callback->OnArchiveError = TOnItemError::Bind<&TEventLog::ArchiveError>(&log);
  callback->OnArchiveDamaged = TOnItemError::Bind<&TEventLog::Damaged>(&log);
  callback->OnItemFileName = TOnSetFile::Bind<&TEventLog::FileName>(&log);
  callback->OnItemPassword = TOnPasswordError::Bind<&TEventLog::Password>(&log);

  callback->SetAbort(false);
  callback->ItemError(first, u"bad");
  text = u"old";
  callback->ItemPassword(second, text);
  EXPECT_EQ(text, u"next");
  // The item from the previous call, second, is still current, giving "damaged(two,dir)".
  callback->ArchiveDamaged(u"dir");
  text = u"";
  callback->ItemFileName(first, text);
  EXPECT_EQ(text, u"/out/one");
  // ArchiveError clears the current item, so the following ArchiveDamaged logs "-".
  callback->ArchiveError(u"io");
  callback->ArchiveDamaged(u"dir");
  EXPECT_EQ(log.Lines, (std::vector<std::string>{"error(one,bad)", "password(two,old)", "damaged(two,dir)",
                                                 "name(one,)", "archive(-,io)", "damaged(-,dir)"}));
  // With handlers bound, none of these calls aborts.
  EXPECT_FALSE(callback->Abort);
}

}  // namespace
}  // namespace tamrel
