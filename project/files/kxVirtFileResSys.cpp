/*
 * Finds, opens, adds and deletes resources across a chain of store folders, where each store falls
 * back to its parent. An item is either a real file or a link file whose "item1" points to a
 * target, and TFileLinker keeps each target's list of linking items in the target's own link file,
 * locked while it is loaded. TVirtFileSystem opens items as TVirtualStream objects, which read the
 * real or linked file and call BeforeWrite before the first change, so that a shared file is split
 * off first. The free functions expand path macros, use the process-wide chain that
 * BuildResourceStores must fill first, and walk folder trees to delete, copy or list them.
 */
#include "project/files/kxVirtFileResSys.h"

#include <algorithm>
#include <cstdio>

#include "core/containers/kxLists.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kpFileUtilsEx.h"
#include "core/files/kxFileCopyUtils.h"
#include "core/files/kxFileUtils.h"
#include "core/streams/kpFileStream.h"
#include "core/text/kxCaseFolding.h"
#include "core/time/kxDateTimeUtils.h"
#include "formats/objtext/kxIni.h"

namespace tamrel {

namespace {

// Prefix of the numbered entries in a link file: "item1", "item2" and so on.
constexpr char16_t kItemKey[] = u"item";

// The argument is taken by value, so the caller's string keeps its backslashes.
UString Slashed(UString path) {
  BackslashesToSlashes(path);
  return path;
}

// '/' separators and one trailing '/'.
UString RootForm(const UString& root) {
  UString result = Slashed(root);
  // An empty root becomes "/". "C:\Store" becomes "C:/Store/", and "C:/Store/" stays as it is, so
  // calling this again adds no second slash.
  if (result.empty() || result.back() != u'/') result += u'/';
  return result;
}

// A prefix longer than the text is false without comparing. Store roots end in '/', so "/s2/x"
// does not match the root "/s/".
bool StartsWithFolded(const UString& text, const UString& prefix) {
  return text.size() >= prefix.size() && SameTextIgnoreCase(std::u16string_view(text).substr(0, prefix.size()), prefix);
}

// The link file sits beside its item, so "a/b.png" gives "a/b.png.zyllnk".
UString LinkFileOf(const UString& path) { return path + kLinkFileExtension; }

bool IsLinkFileName(const UString& name) { return HasExtension(name, kLinkFileExtension); }

// std::size counts the array's terminating zero, hence the minus one. The name must end with the
// extension (IsLinkFileName); otherwise real characters are cut.
UString WithoutLinkExtension(const UString& name) {
  return name.substr(0, name.size() - (std::size(kLinkFileExtension) - 1));
}

// The "item1" of a link file, '/' separators; empty when unreadable.
UString FirstLinkItem(const UString& linkFile) {
  TRef<TIniFile> document = IniLoadFileObject(linkFile);
  if (!document) return UString();
  // A missing "item1" yields the empty default, which every caller reads as "no link".
  return Slashed(IniReadString(document.Get(), UString(kItemKey) + u"1", UString()));
}

bool CopyRealFile(const UString& source, const UString& destination) {
  // The destination's folders are created first. Only a result of fcr_Ok counts as success.
  CreateFolderPath(ExtractFolderPart(destination, false));
  return CopyFileWithCopier(source, destination, false, false, true) == fcr_Ok;
}

// The chain, first store first; each store's parent is the next.
std::vector<TRef<TVirtFileSystem>>& Stores() {
  // Owns every store. The parents are raw pointers between these entries, so the stores live until
  // FreeResourceStores clears the vector.
  static std::vector<TRef<TVirtFileSystem>> stores;
  return stores;
}

// Stays null when the chain is empty; every caller checks for that.
TVirtFileSystem* StoreOrFirst(TVirtFileSystem* store) { return store ? store : StoreAt(0); }

}  // namespace

UString MacroPathToStorePath(const UString& path) {
  const std::size_t first = path.find(u'%');
  // A path with fewer than two '%' comes back unchanged.
  if (first == UString::npos) return path;
  const std::size_t second = path.find(u'%', first + 1);
  if (second == UString::npos) return path;
  const std::u16string_view macro = std::u16string_view(path).substr(first, second - first + 1);
  const char16_t* folder = nullptr;
  if (SameTextIgnoreCase(macro, u"%store%"))
    folder = u"";
  else if (SameTextIgnoreCase(macro, u"%styles%"))
    folder = u"Slide Styles/";
  else if (SameTextIgnoreCase(macro, u"%effects%"))
    folder = u"Transitions/";
  else
    return path;
  // Text before the first '%' and after a third '%' is dropped. For example, "%styles%/Blue/a.png"
  // has its macro at 0..7, the rest "/Blue/a.png" loses its '/', and the result is "Slide
  // Styles/Blue/a.png".
  const std::size_t next = path.find(u'%', second + 1);
  UString rest = path.substr(second + 1, next == UString::npos ? UString::npos : next - second - 1);
  // Only one leading separator is removed, so "%store%//x" keeps "/x".
  if (!rest.empty() && (rest.front() == u'/' || rest.front() == u'\\')) rest.erase(0, 1);
  return folder + rest;
}

UString WalkLinks(const UString& root, const UString& path, int32_t* hops) {
  UString current = path;
  int32_t count = 0;
  // The loop stops at a real file, a missing link file, an empty "item1", or kMaxLinkHops. count
  // grows before the link-file check, so a missing path without a link gives hops 1, and a real
  // file gives hops 0.
  while (!PathIsFile(current) && count < kMaxLinkHops) {
    ++count;
    const UString linkFile = LinkFileOf(current);
    if (!PathIsFile(linkFile)) break;
    const UString next = FirstLinkItem(linkFile);
    if (next.empty()) break;
    // Each hop's "item1" is relative to the root. For example, "R/a.png" is missing and
    // "R/a.png.zyllnk" holds "b.png", so current becomes "R/b.png" with hops 1.
    current = root + next;
  }
  if (hops) *hops = count;
  return current;
}

// --- TVirtualStream ---

TVirtualStream::TVirtualStream(const UString& root, const UString& path, const UString& linkItem,
                               TBeforeWriteCallback beforeWrite)
    : fInner(TFileStream::CreateOpen(path, am_Read, dm_DenyNone, om_OpenExisting)),
      fRoot(root),
      fPath(path),
      fLinkItem(linkItem),
      fBeforeWrite(beforeWrite) {}

TRef<TVirtualStream> TVirtualStream::CreateNew(const UString& root, const UString& path,
                                               TBeforeWriteCallback beforeWrite) {
  // Uses the private default constructor, so fInner is null and Reopen starts at position 0.
  TRef<TVirtualStream> stream = TRef<TVirtualStream>::Adopt(new TVirtualStream());
  stream->fRoot = root;
  stream->fPath = path;
  stream->fBeforeWrite = beforeWrite;
  // Creates the file (and its folders) when it is missing, and otherwise opens it read-write.
  // Either way fWriting is true, so a new stream never runs the before-write callback.
  stream->Reopen(path, true);
  return stream;
}

void TVirtualStream::Reopen(const UString& path, bool write) {
  // The position is read before the handle closes, so the new handle continues at the same byte.
  const int64_t position = fInner ? fInner->GetPosition() : 0;
  fInner.Reset();
  if (PathIsFile(path)) {
    fInner = TFileStream::CreateOpen(path, write ? am_ReadWrite : am_Read, dm_DenyNone, om_OpenExisting);
    fWriting = write;
  } else {
    CreateFolderPath(ExtractFolderPart(path, false));
    fInner = TFileStream::CreateOpen(path, am_ReadWrite, dm_DenyNone, om_CreateAlways);
    fWriting = true;
  }
  fInner->SetPosition(position);
}

void TVirtualStream::TakeOverCopy(const UString& path) {
  // The content is copied from offset 0 into a truncated file, and then the old position is
  // restored.
  TRef<TFileStream> copy = TFileStream::CreateReadWrite(path);
  if (fInner) {
    const int64_t position = fInner->GetPosition();
    fInner->SetPosition(0);
    copy->SetSize(0);
    copy->CopyFrom(fInner.Get(), fInner->GetSize());
    copy->SetPosition(position);
  }
  fInner = copy;
  fPath = path;
  // The stream no longer reads through a link. With fWriting set, PrepareChange will not call the
  // callback again.
  fLinkItem.clear();
  fWriting = true;
}

void TVirtualStream::PrepareChange() {
  if (fWriting) return;
  // The callback runs before any reopen, so a shared file is never opened for writing before it is
  // split off. When the callback called TakeOverCopy, fWriting is already set and the reopen below
  // is skipped.
  if (fBeforeWrite) fBeforeWrite(this);
  if (!fWriting) Reopen(fPath, true);
}

int64_t TVirtualStream::GetPosition() { return fInner ? fInner->GetPosition() : 0; }

void TVirtualStream::SetPosition(int64_t position) {
  if (fInner) fInner->SetPosition(position);
}

int64_t TVirtualStream::GetSize() { return fInner ? fInner->GetSize() : 0; }

void TVirtualStream::SetSize(int64_t size) {
  // Without an inner stream nothing happens, and the callback does not run either.
  if (!fInner) return;
  PrepareChange();
  fInner->SetSize(size);
}

void TVirtualStream::Clear() {
  // The write preparation runs before the null check, so the callback runs even without an inner
  // stream.
  PrepareChange();
  if (!fInner) return;
  fInner->SetSize(0);
  fInner->SetPosition(0);
}

int64_t TVirtualStream::CopyFrom(TStream* source, int64_t count) {
  // Clearing first makes the copy replace the content instead of overwriting it in place.
  Clear();
  // A store stream is unwrapped, so the copy reads its file stream directly, from that stream's
  // position.
  if (auto* store = dynamic_cast<TVirtualStream*>(source)) source = store->fInner.Get();
  if (!source || !fInner) return 0;
  return fInner->CopyFrom(source, count);
}

int32_t TVirtualStream::ReadData(std::span<uint8_t> buffer, int32_t offset, int32_t count) {
  // Reads never trigger the copy-on-write check.
  return fInner ? fInner->ReadData(buffer, offset, count) : 0;
}

int32_t TVirtualStream::WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) {
  // Every write first makes sure the file is writable and no longer shared.
  PrepareChange();
  return fInner ? fInner->WriteData(buffer, offset, count) : 0;
}

void TVirtualStream::Cleanup() {
  // The file handle is released before the base cleanup.
  fInner.Reset();
  TStream::Cleanup();
}

// --- TFileLinker ---

TFileLinker::TFileLinker(const UString& root, const UString& path, bool readOnly)
    : fRoot(RootForm(root)), fReadOnly(readOnly) {
  const UString item = Slashed(path);
  // Only a relative item is joined to the root.
  fItemPath = IsAbsolutePath(item) ? item : fRoot + item;
  // A real file is its own target. Otherwise Load walks the links to find the target.
  if (PathIsFile(fItemPath)) fTargetPath = fItemPath;
  Load();
}

void TFileLinker::Cleanup() {
  fLockStream.Reset();
  // The lock is dropped first so that the link file can be deleted. A writable, loaded linker left
  // without links removes the target's empty list.
  if (fLoaded && !fReadOnly && fLinks.empty() && !fTargetPath.empty()) DeletePath(LinkFileOf(fTargetPath));
  TRefObject::Cleanup();
}

bool TFileLinker::InsideRoot(const UString& path) const { return StartsWithFolded(path, fRoot); }

void TFileLinker::Load() {
  // Drops any earlier lock so that a reload can reopen the link file.
  fLockStream.Reset();
  if (fTargetPath.empty()) {
    int32_t hops = 0;
    fTargetPath = WalkLinks(fRoot, fItemPath, &hops);
    // An item reached through another item is relinked to the target itself.
    if (hops > 1 && InsideRoot(fItemPath)) {
      // An item outside the root is not recorded, and an item already listed is not added twice.
      const UString relative = fItemPath.substr(fRoot.size());
      if (std::find(fLinks.begin(), fLinks.end(), relative) == fLinks.end()) fLinks.push_back(relative);
    }
  }
  const UString linkFile = LinkFileOf(fTargetPath);
  if (PathIsFile(linkFile)) {
    // Deny-read-write makes this handle an exclusive lock for the linker's lifetime. A read-only
    // linker opens it only for reading.
    fLockStream = TFileStream::CreateOpen(linkFile, fReadOnly ? am_Read : am_ReadWrite, dm_DenyReadWrite,
                                          om_OpenExisting);
    ReadLinks(fLockStream.Get());
  } else if (!fReadOnly) {
    CreateFolderPath(ExtractFolderPart(linkFile, false));
    fLockStream = TFileStream::CreateOpen(linkFile, am_ReadWrite, dm_DenyReadWrite, om_OpenAlways);
  }
  // Set even when no link file was opened, so EnsureLoaded never loads twice.
  fLoaded = true;
}

void TFileLinker::ReadLinks(TStream* stream) {
  auto document = MakeRef<TIniFile>();
  if (!IniLoadFromStream(document.Get(), stream)) return;
  // Entries are read as item1, item2 and so on until the first missing number, so a gap ends the
  // list. Empty and repeated entries are skipped.
  for (int32_t n = 1;; ++n) {
    const TIniItem* item = IniFindItemNumbered(document.Get(), kItemKey, n);
    if (!item) break;
    const UString link = Slashed(IniGetString(item));
    if (!link.empty() && std::find(fLinks.begin(), fLinks.end(), link) == fLinks.end()) fLinks.push_back(link);
  }
}

void TFileLinker::EnsureLoaded() {
  if (!fLoaded) Load();
}

void TFileLinker::WriteItemLink(const UString& link, const UString& relativeTarget) {
  auto document = MakeRef<TIniFile>();
  // A fresh document is used, so whatever the item's link file held before is overwritten.
  IniWriteString(document.Get(), UString(kItemKey) + u"1", relativeTarget);
  const UString linkFile = LinkFileOf(fRoot + link);
  CreateFolderPath(ExtractFolderPart(linkFile, false));
  IniSaveToFile(document.Get(), linkFile);
}

void TFileLinker::Save() {
  if (fReadOnly) return;
  EnsureLoaded();
  // The lock is released and then reopened below, because the link file may be deleted or
  // rewritten.
  fLockStream.Reset();
  const UString linkFile = LinkFileOf(fTargetPath);
  if (fLinks.empty()) {
    DeletePath(linkFile);
    return;
  }
  CreateFolderPath(ExtractFolderPart(linkFile, false));
  fLockStream = TFileStream::CreateOpen(linkFile, am_ReadWrite, dm_DenyReadWrite, om_OpenAlways);
  auto document = MakeRef<TIniFile>();
  // Entries are renumbered 1..N in list order.
  for (std::size_t i = 0; i < fLinks.size(); ++i)
    IniSetString(IniAddItemNumbered(document.Get(), kItemKey, static_cast<int32_t>(i + 1)), fLinks[i]);
  // The file is truncated first, so no stale higher-numbered items survive.
  fLockStream->SetSize(0);
  fLockStream->SetPosition(0);
  IniSaveToStream(document.Get(), fLockStream.Get(), true);
  // The items' own link files are rewritten only for a target inside the root, because "item1" is
  // relative to the root.
  if (InsideRoot(fTargetPath)) {
    const UString relativeTarget = fTargetPath.substr(fRoot.size());
    for (const UString& link : fLinks) WriteItemLink(link, relativeTarget);
  }
}

bool TFileLinker::AddLink(const UString& path) {
  EnsureLoaded();
  const UString link = Slashed(path);
  // The comparison is exact and case-sensitive after slashing. A repeat returns false without
  // saving.
  if (std::find(fLinks.begin(), fLinks.end(), link) != fLinks.end()) return false;
  fLinks.push_back(link);
  Save();
  return true;
}

void TFileLinker::DeleteEmptyFoldersUpFrom(const UString& path) {
  UString folder = ExtractFolderPart(path, false);
  // The walk climbs while the folder is inside the root but is not the root itself; folder + '/'
  // equal to the root gives equal sizes. It stops at the first folder that does not delete. With
  // root "R/" and path "R/a/b/x", it tries "R/a/b", then "R/a", and stops at "R".
  while (InsideRoot(folder + u'/') && folder.size() + 1 > fRoot.size() && DeleteEmptyFolder(folder))
    folder = ExtractFolderPart(folder, false);
}

bool TFileLinker::DeleteLink(int32_t index) {
  EnsureLoaded();
  if (index < 0 || index >= Count()) return false;
  const UString linkFile = LinkFileOf(fRoot + fLinks[static_cast<std::size_t>(index)]);
  if (PathIsFile(linkFile)) {
    DeletePath(linkFile);
    DeleteEmptyFoldersUpFrom(linkFile);
  }
  fLinks.erase(fLinks.begin() + index);
  // The remaining links are saved, which also rewrites their link files.
  if (!fLinks.empty()) {
    Save();
    return true;
  }
  // The last link is gone, so the lock is dropped and the target's list is deleted.
  fLockStream.Reset();
  DeletePath(LinkFileOf(fTargetPath));
  // A mirrored copy exists only for its links.
  const UString mirror = fRoot + u"Mirror/";
  // With fLinks empty, ReleaseTarget deletes the mirrored file and returns true.
  if (StartsWithFolded(fTargetPath, mirror)) ReleaseTarget();
  return true;
}

void TFileLinker::DeleteAllLinks() {
  EnsureLoaded();
  // Goes from last to first, so that erasing an entry does not shift the indexes still to visit.
  for (int32_t i = Count() - 1; i >= 0; --i) DeleteLink(i);
}

bool TFileLinker::ReleaseTarget() {
  EnsureLoaded();
  fLockStream.Reset();
  const UString oldTarget = fTargetPath;
  bool released = true;
  if (!fLinks.empty()) {
    const UString heir = fRoot + fLinks.front();
    // When the copy fails, the links stay as they were and the answer is false.
    if (!CopyRealFile(oldTarget, heir)) return false;
    fLinks.erase(fLinks.begin());
    fTargetPath = heir;
    // Save writes the heir's list, which replaces the heir's old link file or deletes it when no
    // links remain, and repoints the other links' link files at the heir.
    Save();
    released = false;
  }
  // The old file and its list are deleted in every successful case, and then any folders left
  // empty are pruned.
  DeletePath(oldTarget);
  DeletePath(LinkFileOf(oldTarget));
  DeleteEmptyFoldersUpFrom(oldTarget);
  return released;
}

bool TFileLinker::RemoveItem(const UString& path) {
  EnsureLoaded();
  const UString link = Slashed(path);
  // The target is matched by exact full path, so a different case or separator falls through to
  // the link list.
  if (fRoot + link == fTargetPath) return ReleaseTarget();
  auto found = std::find(fLinks.begin(), fLinks.end(), link);
  if (found == fLinks.end()) return false;
  return DeleteLink(static_cast<int32_t>(found - fLinks.begin()));
}

int32_t TFileLinker::Count() {
  EnsureLoaded();
  return static_cast<int32_t>(fLinks.size());
}

UString TFileLinker::Item(int32_t index) {
  EnsureLoaded();
  // Out-of-range indexes give an empty string.
  return index >= 0 && index < Count() ? fLinks[static_cast<std::size_t>(index)] : UString();
}

UString TFileLinker::GetTargetPath() {
  EnsureLoaded();
  return fTargetPath;
}

// --- TVirtFileSystem ---

TVirtFileSystem::TVirtFileSystem(const UString& root) : fRoot(RootForm(root)) {}

bool TVirtFileSystem::Contains(const UString& path) const {
  // Only a leading '/' marks a path as absolute. An empty or relative path belongs to every store.
  return path.empty() || path.front() != u'/' || StartsWithFolded(path, fRoot);
}

UString TVirtFileSystem::RelativeForm(const UString& path) const {
  if (!path.empty() && path.front() == u'/' && StartsWithFolded(path, fRoot)) return path.substr(fRoot.size());
  return path;
}

bool TVirtFileSystem::LinkFileExists(const UString& relative) const {
  return PathIsFile(LinkFileOf(fRoot + relative));
}

// What a linker over the item would find (links, or a target that is a
// file), read without taking the target's lock: lookups run on the loader
// threads and must neither wait for nor fail on a linker at work.
bool TVirtFileSystem::LinkedItemExists(const UString& item) const {
  int32_t hops = 0;
  const UString target = WalkLinks(fRoot, item, &hops);
  // hops above 1 means the first hop succeeded and led to another item without a file. For
  // example, a.zyllnk with "item1" "b", where b is no file, gives hops 2.
  if (PathIsFile(target) || hops > 1) return true;
  return !FirstLinkItem(LinkFileOf(target)).empty();
}

bool TVirtFileSystem::Exists(const UString& path, bool searchParents) {
  // A path outside this store reaches the parent only when parents are searched.
  if (!Contains(path)) return searchParents && fParent && fParent->Exists(path, true);
  const UString relative = RelativeForm(path);
  if (PathIsFile(fRoot + relative)) return true;
  if (LinkFileExists(relative) && LinkedItemExists(fRoot + relative)) return true;
  const bool isRelative = path.empty() || path.front() != u'/';
  // Parents are asked only for relative paths. An absolute path under this root stays here.
  return searchParents && isRelative && fParent && fParent->Exists(relative, true);
}

UString TVirtFileSystem::ResolvePath(const UString& path) {
  if (!Contains(path)) return fParent ? fParent->ResolvePath(path) : path;
  const UString relative = RelativeForm(path);
  const UString full = fRoot + relative;
  if (PathIsFile(full)) return full;
  // The walk result may be a missing file when the link is broken.
  if (LinkFileExists(relative)) return WalkLinks(fRoot, full);
  if (!path.empty() && path.front() == u'/') return path;
  // A read-only store always defers to its parent. A writable one defers only when the parent has
  // the item; otherwise the item resolves to this store's path, where it would be created.
  if (fParent && (ReadOnly || fParent->Exists(relative, true))) return fParent->ResolvePath(relative);
  return full;
}

TRef<TVirtualStream> TVirtFileSystem::OpenItem(const UString& path, bool create) {
  // Each stream calls this store's BeforeWrite before its first change.
  const TBeforeWriteCallback check = TBeforeWriteCallback::Bind<&TVirtFileSystem::BeforeWrite>(this);
  const UString relative = RelativeForm(path);
  const UString full = fRoot + relative;
  try {
    if (PathIsFile(full)) return MakeRef<TVirtualStream>(fRoot, full, UString(), check);
    if (LinkFileExists(relative)) {
      const UString target = WalkLinks(fRoot, full);
      if (!PathIsFile(target)) return nullptr;  // a broken or looping link
      // The relative item path is recorded, so the first write splits this item off the shared
      // target.
      return MakeRef<TVirtualStream>(fRoot, target, relative, check);
    }
    if (create) return TVirtualStream::CreateNew(fRoot, full, check);
  } catch (const EFileError&) {
    return nullptr;
  }
  return nullptr;
}

TRef<TStream> TVirtFileSystem::OpenStream(const UString& path) {
  if (!Contains(path)) return fParent ? fParent->OpenStream(path) : nullptr;
  // An absolute path under this root is opened only here, and is created when the store is
  // writable.
  if (!path.empty() && path.front() == u'/') return OpenItem(path, !ReadOnly);
  if (TRef<TStream> stream = OpenItem(path, false)) return stream;
  if (fParent)
    if (TRef<TStream> stream = fParent->OpenStream(path)) return stream;
  // A relative item missing everywhere is created in the first writable store reached.
  return ReadOnly ? nullptr : TRef<TStream>(OpenItem(path, true));
}

void TVirtFileSystem::BeforeWrite(TVirtualStream* stream) {
  if (!stream->LinkItem().empty()) {
    // The stream reads a target shared through a link: the item leaves the
    // target's links and gets a file of its own; the target stays as it is.
    const UString item = stream->LinkItem();
    {
      // The linker lives in its own block, so its lock on the target's list is released before the
      // copy.
      auto linker = MakeRef<TFileLinker>(fRoot, stream->Path(), false);
      linker->RemoveItem(item);
    }
    // The item gets its own file with the shared content, and the target keeps its file.
    stream->TakeOverCopy(fRoot + item);
    return;
  }
  if (!PathIsFile(LinkFileOf(stream->Path()))) return;
  auto linker = MakeRef<TFileLinker>(fRoot, stream->Path(), false);
  if (linker->Count() == 0) return;
  // Others share this file: they keep its content (the first of them takes
  // it over), and the stream goes on in a new file of its own.
  UString own = stream->Path();
  // RemoveItem on the target runs ReleaseTarget: the first link inherits a copy, and the old file
  // and its list are deleted.
  if (StartsWithFolded(own, fRoot)) linker->RemoveItem(own.substr(fRoot.size()));
  // Releases the lock before the stream recreates its file from its open handle.
  linker.Reset();
  stream->TakeOverCopy(own);
}

TRef<TStream> TVirtFileSystem::AddFile(const UString& source, const UString& destination) {
  // Read-only stores and foreign destinations pass the request up the chain.
  if (ReadOnly || !Contains(destination)) return fParent ? fParent->AddFile(source, destination) : nullptr;
  TVirtFileSystem* holder = this;
  while (holder && !holder->Exists(source, false)) holder = holder->fParent;
  const UString destinationItem = RelativeForm(destination);
  if (holder) {
    UString linkTarget = holder->RelativeForm(source);
    // Adding an item onto itself would delete it before linking it.
    if (holder == this && linkTarget == destinationItem) return OpenStream(destinationItem);
    if (holder != this) {
      TRef<TVirtualStream> original = holder->OpenItem(source, false);
      if (!original) return nullptr;
      // A source from another store is copied into this store's Mirror folder, so the link target
      // lives here. For example, "Slide Styles/a.png" becomes "Mirror/Slide Styles/a.png".
      linkTarget = MirrorFolder + u'/' + linkTarget;
      TRef<TVirtualStream> mirror = OpenItem(linkTarget, true);
      if (!mirror) return nullptr;
      mirror->CopyFrom(original.Get(), original->GetSize());
    }
    // An existing destination is removed first, so the link replaces it.
    if (Exists(destinationItem, false)) DeleteItem(destinationItem);
    bool added;
    {
      // The linker is freed before OpenStream, so its lock does not block the read.
      auto linker = MakeRef<TFileLinker>(fRoot, linkTarget, false);
      added = linker->AddLink(destinationItem);
    }
    return added ? OpenStream(destinationItem) : nullptr;
  }
  // A source found in no store must be a real file, and it is copied as a plain, unshared item.
  if (!PathIsFile(source)) return nullptr;
  if (!CopyRealFile(source, fRoot + destinationItem)) return nullptr;
  return OpenItem(destinationItem, false);
}

bool TVirtFileSystem::DeleteItem(const UString& path) {
  if (ReadOnly || !Contains(path)) return fParent && fParent->DeleteItem(path);
  const UString relative = RelativeForm(path);
  const UString full = fRoot + relative;
  bool deleted = false;
  // For a link item, the linker reaches the shared target and drops this item's entry. For a
  // shared target, ReleaseTarget hands the content to the first link and returns false, but the
  // file is gone, so !PathIsFile still counts it as deleted.
  if (PathIsFile(full) || LinkFileExists(relative)) {
    auto linker = MakeRef<TFileLinker>(fRoot, relative, false);
    if (linker->Count() > 0) deleted = linker->RemoveItem(relative) || !PathIsFile(full);
  }
  // A file that is still there (unshared, or after a failed release) is deleted directly.
  if (PathIsFile(full)) {
    DeletePath(full);
    deleted = true;
  }
  const bool isRelative = path.empty() || path.front() != u'/';
  // The parent call is evaluated first, so relative items are removed from parent stores even when
  // this store already deleted them. Read-only parents forward the call further up.
  if (isRelative && fParent) deleted = fParent->DeleteItem(relative) || deleted;
  return deleted;
}

// --- The chain ---

void BuildResourceStores(const std::vector<UString>& roots, int32_t writable) {
  FreeResourceStores();
  auto& stores = Stores();
  std::vector<TRef<TVirtFileSystem>> built(roots.size());
  TVirtFileSystem* next = nullptr;
  // Stores are built from last to first, so each one's parent already exists and the last has
  // none. For example, roots {A,B,C} with writable 1 gives C read-only, B writable and A
  // read-only. An index out of range leaves every store read-only.
  for (std::size_t i = roots.size(); i-- > 0;) {
    built[i] = MakeRef<TVirtFileSystem>(roots[i]);
    built[i]->SetParent(next);
    built[i]->ReadOnly = static_cast<int32_t>(i) != writable;
    next = built[i].Get();
  }
  stores = std::move(built);
}

// After this call StoreAt and FindStoreOfRoot return null.
void FreeResourceStores() { Stores().clear(); }

TVirtFileSystem* FindStoreOfRoot(const UString& folder) {
  // The folder is normalised, so "X", "X/" and "X\" all match, and the comparison ignores case.
  const UString root = RootForm(folder);
  for (const auto& store : Stores())
    if (SameTextIgnoreCase(store->Root(), root)) return store.Get();
  return nullptr;
}

TVirtFileSystem* StoreAt(int32_t index) {
  const auto& stores = Stores();
  return index >= 0 && static_cast<std::size_t>(index) < stores.size() ? stores[static_cast<std::size_t>(index)].Get()
                                                                        : nullptr;
}

UString ResolveVirtualPath(const UString& path) { return ResolvePathIn(path, nullptr); }

UString ResolvePathIn(const UString& path, TVirtFileSystem* store) {
  const UString slashed = Slashed(path);
  store = StoreOrFirst(store);
  // With no store, the slashed path comes back without macro expansion.
  return store ? store->ResolvePath(MacroPathToStorePath(slashed)) : slashed;
}

TRef<TStream> OpenVirtualStream(const UString& path) { return OpenVirtualStreamIn(path, nullptr); }

TRef<TStream> OpenVirtualStreamIn(const UString& path, TVirtFileSystem* store) {
  store = StoreOrFirst(store);
  return store ? store->OpenStream(MacroPathToStorePath(Slashed(path))) : nullptr;
}

bool VirtualFileExists(const UString& path) {
  const UString slashed = Slashed(path);
  TVirtFileSystem* store = StoreAt(0);
  // Falls back to the slashed path as a plain file, without macro expansion.
  if (store && store->Exists(MacroPathToStorePath(slashed), true)) return true;
  return PathIsFile(slashed);
}

bool AddFileToVirtFileSystem(const UString& source, const UString& destination, TVirtFileSystem* store) {
  store = StoreOrFirst(store);
  if (!store) return false;
  return static_cast<bool>(
      store->AddFile(MacroPathToStorePath(Slashed(source)), MacroPathToStorePath(Slashed(destination))));
}

bool DeleteVirtualFile(const UString& path) { return DeleteVirtualFileIn(path, nullptr); }

bool DeleteVirtualFileIn(const UString& path, TVirtFileSystem* store) {
  store = StoreOrFirst(store);
  // The path is not macro-expanded here.
  return store && store->DeleteItem(Slashed(path));
}

void DeleteVirtualFolder(const UString& folder) {
  const UString base = WithoutTrailingSlash(Slashed(folder));
  ForEachFolderEntry(base, [&](const UString& name, bool isFolder) {
    const UString path = base + u'/' + name;
    if (isFolder) {
      DeleteVirtualFolder(path);
    } else if (IsLinkFileName(name)) {
      const UString item = WithoutLinkExtension(path);
      // A link file whose item also exists as a real file is skipped, because that item is visited
      // under its own name.
      if (!PathIsFile(item)) DeleteVirtualFile(item);  // a real item is handled as itself
    } else {
      DeleteVirtualFile(path);
    }
  });
  // The folder is removed only when nothing is left in it.
  DeleteEmptyFolder(base);
}

void CopyFolderIntoStore(const UString& source, const UString& destination) {
  const UString from = WithoutTrailingSlash(Slashed(source));
  const UString to = WithoutTrailingSlash(Slashed(destination));
  CreateFolderPath(to);
  ForEachFolderEntry(from, [&](const UString& name, bool isFolder) {
    const UString path = from + u'/' + name;
    if (isFolder) {
      CopyFolderIntoStore(path, to + u'/' + name);
      return;
    }
    UString file = path;
    if (IsLinkFileName(name)) {
      const UString item = WithoutLinkExtension(path);
      if (PathIsFile(item)) return;  // the real item is copied as itself
      // A link without a real item is resolved to its target and added under the target's name,
      // not the link's.
      file = ResolveVirtualPath(item);
    }
    // AddFile links sources found in a store instead of copying them.
    AddFileToVirtFileSystem(file, to + u'/' + ExtractNamePart(file), nullptr);
  });
}

namespace {

void CollectStoreFiles(const UString& folder, std::vector<UString>& files) {
  ForEachFolderEntry(folder, [&](const UString& name, bool isFolder) {
    const UString path = folder + u'/' + name;
    if (isFolder)
      CollectStoreFiles(path, files);
    else
      files.push_back(ResolveVirtualPath(IsLinkFileName(name) ? WithoutLinkExtension(path) : path));
  });
}

}  // namespace

std::vector<UString> ListStoreFiles(const UString& folder) {
  std::vector<UString> files;
  CollectStoreFiles(WithoutTrailingSlash(Slashed(folder)), files);
  // The sort is by code units, so unique drops only exact repeats.
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

void CopyStoreFolder(const UString& source, const UString& destination) {
  const UString to = WithoutTrailingSlash(Slashed(destination));
  CreateFolderPath(to);
  for (const UString& file : ListStoreFiles(source)) {
    const UString extension = ExtractExtension(file);
    // The extension match is exact and case-sensitive. The subfolder structure is flattened into
    // the destination.
    if (extension == u".zylf" || extension == u".zylstyle" || extension == u".zyltheme" || extension == u".effsrc")
      continue;
    CopyRealFile(file, to + u'/' + ExtractNamePart(file));
  }
}

uint32_t HashFileIdentity(const UString& name, int64_t size, const TDateTime& date, int64_t extra) {
  uint64_t h = 0;
  const auto take = [&h](uint32_t piece) {
    h = h * 16 + piece;
    // Each piece is shifted in four bits. Once h reaches 2^28, the bits above bit 28 are folded
    // back and h is masked to 28 bits. For example, "AB" gives 65, then 65*16+66 = 1106.
    if (h >= (uint64_t{1} << 28)) h = (h ^ ((h >> 28) * 16)) & ((uint64_t{1} << 28) - 1);
  };
  for (char16_t unit : name) take(unit);
  // Size and day number are fed as 16-bit pieces from low to high, and a zero value adds none.
  // extra always adds four pieces.
  for (auto rest = static_cast<uint64_t>(size); rest > 0; rest >>= 16) take(static_cast<uint32_t>(rest & 0xFFFF));
  for (auto rest = static_cast<uint64_t>(static_cast<int64_t>(DayNumberOfDate(date))); rest > 0; rest >>= 16)
    take(static_cast<uint32_t>(rest & 0xFFFF));
  for (int i = 0; i < 4; ++i) take(static_cast<uint32_t>((static_cast<uint64_t>(extra) >> (16 * i)) & 0xFFFF));
  return static_cast<uint32_t>(h);
}

UString ProjectCacheFolderName(const UString& path, const UString& root) {
  const UString slashed = Slashed(path);
  const UString base = RootForm(root);
  // The path must start with the root, ignoring case.
  if (!StartsWithFolded(slashed, base)) return UString();
  const UString folder = ExtractFolderPart(slashed, true);
  TFileParams info;
  if (!GetFileInfo(folder + u"source.zyl", info)) return UString();
  std::string numbers;
  const auto hex = [&numbers](uint64_t value) {
    char text[24];
    // Upper-case hex without padding or separators; 24 chars hold the 16 digits. For example, a
    // size of 418 adds "1A2" and a month of 3 adds "3".
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
    numbers += text;
  };
  const TDateTime& date = info.LastWriteTime;
  hex(static_cast<uint64_t>(info.Size));
  for (uint16_t part : {date.Year, date.Month, date.Day, date.Hour, date.Minute, date.Second, date.Millisecond})
    hex(part);
  // std::min keeps substr in range even when the folder is shorter than the root.
  return folder.substr(std::min(base.size(), folder.size())) + UString(numbers.begin(), numbers.end()) + u'/';
}

}  // namespace tamrel
