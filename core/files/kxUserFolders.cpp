/*
 * Keeps a user folder list's event table until Cleanup, makes a folder's sub-item list on first
 * request and releases it with the folder, and makes lists through the hook, nil while none is
 * installed.
 */
#include "core/files/kxUserFolders.h"

#include "core/events/kxEvents.h"
#include "core/containers/kxLists.h"

namespace tamrel {

TUserFolderListHook UserFolderListHook;

TUserFolderList::TUserFolderList() : fEvents(MakeRef<TEvents>(this, 16)) {}

void TUserFolderList::NotifyChanged() {
  if (fEvents) fEvents->Dispatch(kUserFoldersChanged, nullptr);
}

void TUserFolderList::Cleanup() {
  fEvents.Reset();
  TRefObject::Cleanup();
}

TList* TUserFolder::Items() {
  if (!fItems) fItems = MakeRef<TList>();
  return fItems.Get();
}

void TUserFolder::Cleanup() {
  if (fItems) ReleaseListDetached(fItems);
  fItems.Reset();
  TRefObject::Cleanup();
}

TRef<TUserFolderList> CreateUserFolderList(int32_t kind) {
  return UserFolderListHook ? UserFolderListHook(kind) : nullptr;
}

}  // namespace tamrel
