// Lists of the user's folders (favourite places, devices and the like) that
// a platform may offer to the folder buttons of the file browser, and the
// factory hook that makes such a list for a kind. Nothing here installs a
// factory: without one every kind answers nil and the buttons show no user
// folders.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"

namespace tamrel {

class TEvents;
class TImage;
class TList;
class TUserFolder;

// Dispatched on a list's event table when its folders change; subscribers
// rebuild what they show from it.
inline constexpr int32_t kUserFoldersChanged = 1;

class TUserFolderList : public TRefObject {
public:
  TUserFolderList();

  // The folder at an index, borrowed from the list.
  virtual TUserFolder* GetItem(int32_t index) = 0;
  virtual int32_t Count() = 0;

  // Subscribers find the list as the table's sender.
  TEvents* Events() const noexcept { return fEvents.Get(); }
  void NotifyChanged();

  void Cleanup() override;

private:
  TRef<TEvents> fEvents;
};

class TUserFolder : public TRefObject {
public:
  // A new reference to the folder's icon at the pixel size.
  virtual TRef<TImage> GetIcon(int32_t pixelSize) = 0;

  // The sub-items, made on first request; they are released with the folder.
  TList* Items();
  bool HasItems() const noexcept { return static_cast<bool>(fItems); }

  void Cleanup() override;

  UString Path;
  UString DisplayName;

private:
  TRef<TList> fItems;
};

// Makes the list of one kind of user folders, or nil when the platform has
// none of that kind.
using TUserFolderListHook = TMethod<TRef<TUserFolderList>(int32_t kind)>;
extern TUserFolderListHook UserFolderListHook;

// The list of a kind through the hook; nil while no hook is installed.
TRef<TUserFolderList> CreateUserFolderList(int32_t kind);

}  // namespace tamrel
