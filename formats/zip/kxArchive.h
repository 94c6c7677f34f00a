// The format-independent base of an archive: an in-memory tree of items with
// their attributes and pending operations, resolution of '/'-separated paths
// in that tree, progress objects, the callback object through which an
// archive reports to its user, and the archive exceptions. Reading and
// writing a real format is left to derived classes.
//
// Ownership: a folder holds one reference to each child in Items; Folders
// lists the folder children again without references of its own. Parent
// and CurrentItem are borrowed pointers into the tree; the archive holds a
// reference to the folder it remembers.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpExceptions.h"

namespace tamrel {

class TList;
class TStream;
class TArchItem;
class TArchiveCallBack;
class TArchiveProgress;

// A set of up to 32 enumeration values, one bit each (bit = 1 shl ordinal).
template <class E>
class TSmallSet {
public:
  constexpr TSmallSet() noexcept = default;
  constexpr TSmallSet(std::initializer_list<E> members) noexcept {
    for (E member : members) Include(member);
  }
  constexpr bool Contains(E member) const noexcept { return (fBits & BitOf(member)) != 0; }
  constexpr void Include(E member) noexcept { fBits |= BitOf(member); }
  constexpr void Exclude(E member) noexcept { fBits &= ~BitOf(member); }
  constexpr TSmallSet With(E member) const noexcept { return TSmallSet(fBits | BitOf(member)); }
  constexpr uint32_t Bits() const noexcept { return fBits; }
  constexpr bool Empty() const noexcept { return fBits == 0; }
  friend constexpr bool operator==(TSmallSet a, TSmallSet b) noexcept { return a.fBits == b.fBits; }

private:
  explicit constexpr TSmallSet(uint32_t bits) noexcept : fBits(bits) {}
  static constexpr uint32_t BitOf(E member) noexcept { return 1u << static_cast<uint32_t>(member); }
  uint32_t fBits = 0;
};

enum TArchiveAttribute : uint8_t { aaEncrypted, aaVolumed, aaSolid, aaDamaged };
using TArchiveAttributes = TSmallSet<TArchiveAttribute>;

enum TArchiveSource : uint8_t { asStreams, asFiles, asDstFiles, asAny };

namespace kxArchive {

// Attributes of an archive item (not those of a file on disk).
enum TFileAttribute : uint8_t {
  faFolder,
  faReadOnly,
  faHidden,
  faSystem,
  faArchive,
  faEncrypted,
  faSplitPrev,
  faSlipNext,
  faUnsupported,
  faVirtual,  // added through AddFile, not yet in the archive
};
using TFileAttributes = TSmallSet<TFileAttribute>;

}  // namespace kxArchive

enum TArchiveOperation : uint8_t { aoNone, aoExtract, aoDelete, aoUpdate, aoListing, aoPreparing, aoCancel };
using TArchiveOperations = TSmallSet<TArchiveOperation>;

// How a path is resolved in the tree.
enum TSearchTarget : uint8_t {
  stSearch,        // find only
  stForced,        // make missing folders; the last component is always a new item
  stForcedFolder,  // make missing folders; the last component is a folder
  stUserAddItem,   // make missing folders; the last component must not exist yet
};

TAMREL_EXCEPTION(EArchiveError, TCommonException);
TAMREL_EXCEPTION(EArchiveAbort, EArchiveError);   // for formats: a cancelled operation
TAMREL_EXCEPTION(EArchiveBroken, EArchiveError);  // for formats: a damaged archive

using TOnProgressChange = TMethod<void(TArchiveProgress* progress)>;
using TOnItemError = TMethod<void(TArchiveCallBack* sender, const UString& comment)>;
using TOnPasswordError = TMethod<void(TArchiveCallBack* sender, UString& nextPassword)>;
using TOnSetFile = TMethod<void(TArchiveCallBack* sender, UString& fileName)>;
using TOnGetFile = TMethod<void(TArchiveCallBack* sender, const UString& fileName)>;
using TOnGetStream = TMethod<void(TArchiveCallBack* sender, TStream* stream)>;
using TOnSetStream = TMethod<void(TArchiveCallBack* sender, TRef<TStream>& stream)>;

// One node of the tree. A new item with a parent adds itself to the parent's
// Items, so the parent keeps it alive once its creator drops the reference
// it was born with.
class TArchItem : public TRefObject {
public:
  TArchItem(const UString& name, const UString& path, TArchItem* parent);

  virtual void AddItem(TArchItem* child);
  virtual void AddFolder(TArchItem* child);
  // Releases the direct children marked for deletion.
  virtual void PurgeDeleted();
  // The same through the whole tree below.
  virtual void PurgeDeletedTree();
  virtual int32_t ItemCount() const;
  virtual TArchItem* ItemAt(int32_t index) const;
  // Becoming a folder makes both child lists and enters the item in its
  // parent's Folders.
  virtual void SetAttributes(kxArchive::TFileAttributes attributes);
  virtual TArchItem* GetParent() const { return fParent; }
  virtual void MarkUpdate(void* data);
  virtual void MarkExtract();
  virtual void MarkDelete();
  virtual void ClearOperation(TArchiveOperation operation);

  int32_t FolderCount() const;
  TArchItem* FolderAt(int32_t index) const;
  TArchItem* FindItem(const UString& name, bool ignoreCase) const;
  TArchItem* FindFolder(const UString& name, bool ignoreCase) const;

  bool IsFolder() const { return static_cast<bool>(fItems); }
  const UString& Path() const { return fPath; }
  const UString& Name() const { return fName; }
  kxArchive::TFileAttributes Attributes() const { return fAttributes; }
  TArchiveOperations Operations() const { return fOperations; }
  // What goes with aoUpdate; the item does not own it.
  void* UpdateData() const { return fUpdateData; }

  // Free text for format implementations.
  UString Comment;

  void Cleanup() override;

protected:
  ~TArchItem() override;
  void MakeChildLists();
  // Takes the children marked for deletion out of both lists, then drops
  // them.
  void ReleaseDeletedChildren();
  // Drops every child; both lists end empty.
  void ReleaseAllChildren();

  UString fPath;
  UString fName;
  TArchItem* fParent;
  TArchiveOperations fOperations;
  void* fUpdateData = nullptr;
  TRef<TList> fItems;
  TRef<TList> fFolders;
  kxArchive::TFileAttributes fAttributes;
};

// The root of the tree. The four format operations and the work behind the
// three callback operations belong to a concrete format.
class TArchive : public TArchItem {
public:
  TArchive();

  virtual void OpenArchive() = 0;
  // Reads the format's directory into the tree.
  virtual void ReadDirectory() = 0;
  // Carries out the pending operations and purges deleted items.
  virtual void ApplyChanges() = 0;
  virtual void CloseArchive() = 0;
  // Resolves with stForced; the item becomes virtual and is marked for
  // update with the data.
  virtual TArchItem* AddFile(const UString& path, void* data);
  // These report through CallBack, which must be set.
  virtual void ExtractMarked();
  virtual void TestArchive();
  virtual void ListItems();
  // A folder root with no children, ignoring case, remembering itself.
  virtual void Reset();

  void SetAttributes(kxArchive::TFileAttributes attributes) override;

  TArchItem* FindPath(const UString& path) { return ResolvePath(path, stSearch); }
  // The item a path names, made as the target says; nil when stSearch finds
  // nothing. Raises TCommonException where stUserAddItem refuses.
  TArchItem* ResolvePath(const UString& path, TSearchTarget target);

  bool IgnoreCase = true;
  TArchItem* LastFolder() const { return fLastFolder; }
  const UString& LastFolderPath() const { return fLastFolderPath; }
  TRef<TArchiveCallBack> CallBack;

  void Cleanup() override;

protected:
  // Raises EArchiveError while no callback is set.
  void RequireCallBack() const;

private:
  bool SameName(const UString& a, const UString& b) const;
  // The folder child of that name, made when missing unless searching;
  // stUserAddItem refuses to walk into a folder marked for deletion.
  TArchItem* StepIntoFolder(TArchItem* folder, const UString& name, const UString& path, TSearchTarget target);

  // Remembers the folder that held the last resolved item; the archive
  // itself is remembered without a reference.
  void RememberFolder(TArchItem* folder);
  // The remembered folder is still part of this tree (not purged since).
  bool IsInTree(const TArchItem* item) const;

  TArchItem* fLastFolder = nullptr;
  // Keeps a remembered folder alive when a purge takes it out of the tree.
  TRef<TArchItem> fLastFolderHold;
  UString fLastFolderPath;
};

class TArchiveProgress : public TRefObject {
public:
  virtual void Start(int64_t total);
  virtual void SetPosition(int64_t position);
  // Moves to the end when not there yet.
  virtual void Finish();
  void StartOperation(TArchiveOperation operation, int64_t total);

  int64_t Position = 0;
  int64_t Total = 0;
  TArchiveOperation Operation = aoNone;
  TOnProgressChange OnChange;

private:
  void Changed();
};

// What an archive reports to its user while it works. Each event about an
// item first makes it the CurrentItem.
class TArchiveCallBack : public TRefObject {
public:
  TArchiveCallBack(TRef<TArchiveProgress> itemProgress, TRef<TArchiveProgress> totalProgress);

  virtual void SetAbort(bool value) { Abort = value; }

  // An item could not be processed.
  virtual void ItemError(TArchItem* item, const UString& comment) = 0;
  // An item's data are damaged.
  virtual void ItemDamaged(TArchItem* item, const UString& comment) = 0;
  // Something worth telling about an item that does not stop the work.
  virtual void ItemWarning(TArchItem* item, const UString& comment) = 0;
  // The password did not open the item: the next one to try, empty for none.
  virtual void ItemPassword(TArchItem* item, UString& nextPassword) = 0;
  // The archive as a whole failed (no current item).
  virtual void ArchiveError(const UString& comment) = 0;
  // The archive's own records are damaged.
  virtual void ArchiveDamaged(const UString& comment) = 0;
  // The item was written to the named file.
  virtual void FileDone(TArchItem* item, const UString& fileName) = 0;
  // The item was written into the stream.
  virtual void StreamDone(TArchItem* item, TStream* stream) = 0;
  // The named volume of a multi-part archive is missing.
  virtual void VolumeMissing(const UString& fileName) = 0;
  // The file an item goes to; empty skips it.
  virtual void ItemFileName(TArchItem* item, UString& fileName) = 0;
  // The stream an item goes to; nil skips it.
  virtual void ItemStream(TArchItem* item, TRef<TStream>& stream) = 0;

  bool Abort = false;
  TArchItem* CurrentItem = nullptr;
  TArchiveProgress* ItemProgress() const { return fItemProgress.Get(); }
  TArchiveProgress* TotalProgress() const { return fTotalProgress.Get(); }

  void Cleanup() override;

private:
  TRef<TArchiveProgress> fItemProgress;
  TRef<TArchiveProgress> fTotalProgress;
};

// Calls a handler per event; without one, events that leave the work in
// doubt abort it and text requests get an empty text.
class TDefaultCallBack : public TArchiveCallBack {
public:
  TDefaultCallBack();

  void ItemError(TArchItem* item, const UString& comment) override;
  void ItemDamaged(TArchItem* item, const UString& comment) override;
  void ItemWarning(TArchItem* item, const UString& comment) override;
  void ItemPassword(TArchItem* item, UString& nextPassword) override;
  void ArchiveError(const UString& comment) override;
  void ArchiveDamaged(const UString& comment) override;
  void FileDone(TArchItem* item, const UString& fileName) override;
  void StreamDone(TArchItem* item, TStream* stream) override;
  void VolumeMissing(const UString& fileName) override;
  void ItemFileName(TArchItem* item, UString& fileName) override;
  void ItemStream(TArchItem* item, TRef<TStream>& stream) override;

  TOnItemError OnItemError;
  TOnItemError OnItemDamaged;
  TOnItemError OnItemWarning;
  TOnPasswordError OnItemPassword;
  TOnItemError OnArchiveError;
  TOnItemError OnArchiveDamaged;
  TOnGetFile OnFileDone;
  TOnGetStream OnStreamDone;
  TOnGetFile OnVolumeMissing;
  TOnSetFile OnItemFileName;
  TOnSetStream OnItemStream;
};

}  // namespace tamrel
