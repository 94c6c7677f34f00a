/*
 * Tests the folder-list factory hook, change notification from a folder list, and a folder's item
 * list. Small subclasses with empty or aborting members let the tests run without any platform
 * folder code. TUserFolderListHookTest copies the global UserFolderListHook when each test starts
 * and writes it back in TearDown, so a test body may overwrite the hook freely.
 */
#include "core/files/kxUserFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/events/kxEvents.h"
#include "core/containers/kxLists.h"

namespace tamrel {
namespace {

// Images belong to a later subsystem; these tests never ask for an icon.
struct TFakeFolder : TUserFolder {
  // std::abort ends the whole run at once if an icon is ever requested, so such a call cannot go
  // unnoticed.
  TRef<TImage> GetIcon(int32_t) override { std::abort(); }
};

struct TFakeFolderList : TUserFolderList {
  // Kind keeps the argument the factory received, so a test can check that it passed through
  // CreateUserFolderList unchanged.
  explicit TFakeFolderList(int32_t kind) : Kind(kind) {}
  TUserFolder* GetItem(int32_t) override { return nullptr; }
  int32_t Count() override { return 0; }
  int32_t Kind;
};

// Keeps every event id in arrival order and the sender of the latest call, so a test can check
// both what was sent and who sent it.
struct TRecordingHandler : TEventHandler {
  std::vector<int32_t> Events;
  TRefObject* LastSender = nullptr;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject*) override {
    Events.push_back(eventId);
    LastSender = sender;
  }
};

// A free function, so that it can be bound as a template argument of TUserFolderListHook::Of.
TRef<TUserFolderList> MakeFakeList(int32_t kind) { return MakeRef<TFakeFolderList>(kind); }

// Restores the hook a test replaced.
struct TUserFolderListHookTest : ::testing::Test {
  TUserFolderListHook Saved = UserFolderListHook;
  void TearDown() override { UserFolderListHook = Saved; }
};

TEST_F(TUserFolderListHookTest, WithoutAFactoryEveryKindAnswersNil) {
  // With an empty hook, CreateUserFolderList returns a null reference for each of kinds 0, 1 and
  // 2.
  UserFolderListHook = {};
  for (int32_t kind : {0, 1, 2}) EXPECT_FALSE(CreateUserFolderList(kind));
}

TEST_F(TUserFolderListHookTest, InstalledFactoryReceivesTheKind) {
  // InstallHook returns the hook it replaced; it is empty here because the default state has no
  // factory.
  const TUserFolderListHook previous = InstallHook(UserFolderListHook, TUserFolderListHook::Of<&MakeFakeList>());
  EXPECT_FALSE(previous);
  TRef<TUserFolderList> list = CreateUserFolderList(2);
  ASSERT_TRUE(list);
  EXPECT_EQ(static_cast<TFakeFolderList*>(list.Get())->Kind, 2);
  // A count of 1 shows that list is the only owner and that no extra reference remains after
  // CreateUserFolderList returns.
  EXPECT_EQ(list->RefCount(), 1);
}

TEST(TUserFolderList, NotifyChangedReachesSubscribersUntilTheyGo) {
  auto list = MakeRef<TFakeFolderList>(0);
  auto handler = MakeRef<TRecordingHandler>();
  list->Events()->Subscribe(kUserFoldersChanged, handler.Get());
  list->NotifyChanged();
  EXPECT_EQ(handler->Events, std::vector<int32_t>{kUserFoldersChanged});
  EXPECT_EQ(handler->LastSender, list.Get());

  // A released subscriber leaves the table, so a later change calls nobody.
  handler.Reset();
  // The handler's state can no longer be read, so this call only has to complete.
  list->NotifyChanged();
}

TEST(TUserFolderList, CleanupUnlinksTheSubscribers) {
  auto handler = MakeRef<TRecordingHandler>();
  {
    auto list = MakeRef<TFakeFolderList>(0);
    list->Events()->Subscribe(kUserFoldersChanged, handler.Get());
    // The subscription is checked while the list is alive; leaving the block destroys the list,
    // and the next check shows the handler has lost it.
    EXPECT_TRUE(handler->HasSubscriptions());
  }
  EXPECT_FALSE(handler->HasSubscriptions());
}

TEST(TUserFolder, SubItemsAreMadeOnDemandAndReleasedWithTheFolder) {
  auto folder = MakeRef<TFakeFolder>();
  // Items() builds the list on its first call: HasItems is false before it, and a second call
  // returns the same pointer.
  EXPECT_FALSE(folder->HasItems());
  TList* items = folder->Items();
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(folder->Items(), items);

  auto child = MakeRef<TFakeFolder>();
  // Detach hands the temporary's reference to the list, which raises the count from 1 to 2;
  // releasing the parent brings it back to 1, so the item list released its entry.
  items->Append(TRef<TUserFolder>(child).Detach());
  EXPECT_EQ(child->RefCount(), 2);
  folder.Reset();
  EXPECT_EQ(child->RefCount(), 1);
}

}  // namespace
}  // namespace tamrel
