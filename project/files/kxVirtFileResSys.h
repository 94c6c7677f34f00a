// The resource store: a chain of folder trees ("stores") searched from the
// first to the last, of which at most one is written. A resource has a
// store path relative to a store's root, and several store paths may share
// one real file: the sharing is recorded in link files (the item's path plus
// ".zyllnk", UTF-8 object text with a mark, keys "item1" ... "itemN" with
// '/' separators) instead of copies. A file of a read-only store added to
// the writable one is first copied into that store's "Mirror" folder.
//
// Beside a store path without a real file, a link file's "item1" names the
// item's target relative to the root; beside a shared real file it lists
// every item that links to it. A loaded TFileLinker holds the target's link
// file with the exclusive lock, so two linkers of one target never work at
// once (the second one's load raises EFileOpenError).
//
// The chain has no lock of its own: the path-macro expansion reads it under
// the macro table's lock, everything else runs on the main thread.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/streams/kxStream.h"

namespace tamrel {

class TFileStream;
class TVirtFileSystem;

inline constexpr char16_t kLinkFileExtension[] = u".zyllnk";
// A link walk longer than this is a loop in a damaged store: it ends there.
inline constexpr int32_t kMaxLinkHops = 32;

// --- Path text ---

// "%store%", "%styles%" or "%effects%" (any case) between the first two '%'
// becomes the store path: the text after the macro up to the next '%',
// without one leading '/' or '\', under "Slide Styles/" for "%styles%" and
// "Transitions/" for "%effects%". Any other path comes back unchanged.
UString MacroPathToStorePath(const UString& path);

// --- TVirtualStream ---

class TVirtualStream;
// Called before the first change of a store stream; may redirect it.
using TBeforeWriteCallback = TMethod<void(TVirtualStream* stream)>;

// A stream over one real file of a store. It starts open for reading; the
// first change runs the store's copy-on-write check and then reopens the
// file for writing, keeping the position.
class TVirtualStream : public TStream {
public:
  // Opens the existing file for reading; raises EFileOpenError.
  TVirtualStream(const UString& root, const UString& path, const UString& linkItem, TBeforeWriteCallback beforeWrite);
  // Creates the file (and its folders) for reading and writing.
  static TRef<TVirtualStream> CreateNew(const UString& root, const UString& path, TBeforeWriteCallback beforeWrite);

  const UString& Root() const noexcept { return fRoot; }
  // The real file read or written.
  const UString& Path() const noexcept { return fPath; }
  // The item path relative to Root when the stream reads a target shared
  // through a link, else empty.
  const UString& LinkItem() const noexcept { return fLinkItem; }
  bool Writing() const noexcept { return fWriting; }

  // Makes the stream read and write its own file from now on: path (under
  // no link), the content copied there from this stream, the position kept.
  void TakeOverCopy(const UString& path);

  int64_t GetPosition() override;
  void SetPosition(int64_t position) override;
  int64_t GetSize() override;
  void SetSize(int64_t size) override;
  void Clear() override;
  // Clears this stream first; a store stream source is copied from its file.
  int64_t CopyFrom(TStream* source, int64_t count) override;
  int32_t ReadData(std::span<uint8_t> buffer, int32_t offset, int32_t count) override;
  int32_t WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) override;
  void Cleanup() override;

private:
  TVirtualStream() = default;
  // Closes Inner and opens the path again (read-write when write), or
  // creates it for writing when it is no file; the position is kept.
  void Reopen(const UString& path, bool write);
  void PrepareChange();

  TRef<TFileStream> fInner;
  UString fRoot;
  UString fPath;
  UString fLinkItem;
  bool fWriting = false;
  TBeforeWriteCallback fBeforeWrite;
};

// --- TFileLinker ---

// The bookkeeping of one real file (the target) and the store items that
// share it. Made, used and freed within one operation.
class TFileLinker : public TRefObject {
public:
  // path: absolute, or relative to the root. Loads at once (raises
  // EFileOpenError when another linker holds the target).
  TFileLinker(const UString& root, const UString& path, bool readOnly);
  void Cleanup() override;

  void Load();
  void Save();
  // Adds the item (relative to the root) and saves; true when it was new.
  bool AddLink(const UString& path);
  // Drops the item's link file and entry; the last link of a mirrored
  // target takes the mirror with it. False for an index out of range.
  bool DeleteLink(int32_t index);
  void DeleteAllLinks();
  // The target leaves: with links its content moves to the first of them,
  // which the others then link to (false); without, it is deleted (true).
  // A failed copy changes nothing and answers false.
  bool ReleaseTarget();
  // The target itself (ReleaseTarget) or one of its links (DeleteLink).
  bool RemoveItem(const UString& path);

  int32_t Count();
  UString Item(int32_t index);
  UString GetTargetPath();

private:
  void EnsureLoaded();
  void ReadLinks(TStream* stream);
  void WriteItemLink(const UString& link, const UString& relativeTarget);
  void DeleteEmptyFoldersUpFrom(const UString& path);
  bool InsideRoot(const UString& path) const;

  UString fRoot;
  UString fItemPath;
  UString fTargetPath;
  std::vector<UString> fLinks;
  TRef<TFileStream> fLockStream;
  bool fReadOnly;
  bool fLoaded = false;
};

// The real file a path leads to through link files (from the root):
// the path itself when it is a file or has no link; a walk that goes on
// for kMaxLinkHops ends at the path reached. hops counts the steps.
UString WalkLinks(const UString& root, const UString& path, int32_t* hops = nullptr);

// --- TVirtFileSystem ---

class TVirtFileSystem : public TRefObject {
public:
  explicit TVirtFileSystem(const UString& root);

  void SetParent(TVirtFileSystem* parent) { fParent = parent; }
  TVirtFileSystem* Parent() const noexcept { return fParent; }
  const UString& Root() const noexcept { return fRoot; }
  bool ReadOnly = false;
  UString MirrorFolder = u"Mirror";

  // Relative paths always; absolute ones under the root.
  bool Contains(const UString& path) const;
  // A contained absolute path without the root; any other path unchanged.
  UString RelativeForm(const UString& path) const;
  UString FullPath(const UString& path) const { return fRoot + RelativeForm(path); }

  bool Exists(const UString& path, bool searchParents);
  UString ResolvePath(const UString& path);
  TRef<TVirtualStream> OpenItem(const UString& path, bool create);
  TRef<TStream> OpenStream(const UString& path);
  TRef<TStream> AddFile(const UString& source, const UString& destination);
  bool DeleteItem(const UString& path);

private:
  void BeforeWrite(TVirtualStream* stream);
  bool LinkFileExists(const UString& relative) const;
  bool LinkedItemExists(const UString& item) const;

  UString fRoot;
  TVirtFileSystem* fParent = nullptr;
};

// --- The process's chain (a nil store argument means the first store) ---

// roots R0..Rn-1 searched in that order; only roots[writable] is written.
void BuildResourceStores(const std::vector<UString>& roots, int32_t writable);
void FreeResourceStores();
TVirtFileSystem* FindStoreOfRoot(const UString& folder);
TVirtFileSystem* StoreAt(int32_t index);

UString ResolveVirtualPath(const UString& path);
UString ResolvePathIn(const UString& path, TVirtFileSystem* store);
TRef<TStream> OpenVirtualStream(const UString& path);
TRef<TStream> OpenVirtualStreamIn(const UString& path, TVirtFileSystem* store);
bool VirtualFileExists(const UString& path);
bool AddFileToVirtFileSystem(const UString& source, const UString& destination, TVirtFileSystem* store);
bool DeleteVirtualFile(const UString& path);
bool DeleteVirtualFileIn(const UString& path, TVirtFileSystem* store);
// Every file of the folder tree deleted through the store, then the folder
// when it is empty.
void DeleteVirtualFolder(const UString& folder);
// Every file of the source tree added to the destination folder.
void CopyFolderIntoStore(const UString& source, const UString& destination);

// Every file of the tree (a link file standing for its item), resolved,
// sorted and without repeats.
std::vector<UString> ListStoreFiles(const UString& folder);
// The files of ListStoreFiles copied flat into the destination, leaving out
// the effect and style documents.
void CopyStoreFolder(const UString& source, const UString& destination);
// A 28-bit hash of a file's name, size, date (its day number) and an extra value.
uint32_t HashFileIdentity(const UString& name, int64_t size, const TDateTime& date, int64_t extra);
// For a path under the root whose folder holds "source.zyl": that folder
// relative to the root followed by the file's size and date (year to
// milliseconds) as upper-case hexadecimal, with a trailing '/'; else empty.
UString ProjectCacheFolderName(const UString& path, const UString& root);

}  // namespace tamrel
