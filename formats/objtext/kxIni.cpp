/*
 * Holds an INI-style document in memory as a tree of key/value lines, sections and "object
 * name:class" ... "end" blocks, parses it from text, and writes it back out. Each list records
 * every item's owner and index, the number of keyed lines, the end of its leading key block and a
 * lazily built case-insensitive hash index. Place and Unplace are the only steps that change
 * these; Attached, which they call, keeps a document's section index and a list's object-block
 * index in list order. Parsing, writing, cloning and releasing use explicit stacks, so no nesting
 * depth recurses. Backslash escapes turn a whole document into one line-free value and back.
 */
#include "formats/objtext/kxIni.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <typeinfo>

#include "core/streams/kpFileStream.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kxFileReplacement.h"
#include "core/text/kxByteStringLists.h"
#include "core/streams/kxStream.h"
#include "core/text/kxUTF8.h"
#include "formats/objtext/kxIniParser2.h"
#include "formats/objtext/kxText.h"

namespace tamrel {

namespace {

// Most object blocks hold a handful of lines: a small first array keeps a
// load's memory (and the pages it touches) down; longer lists grow as usual.
constexpr int32_t kFirstItemCapacity = 4;
// The bucket count is always a power of two, at least this, so a hash is reduced with a mask
// instead of a division.
constexpr int32_t kMinBuckets = 16;
// Columns added per level of object nesting; IniWriteItems also subtracts it to recover a block's
// own indent for its "end" line.
constexpr int32_t kObjectIndent = 2;
// Room for the decimal text of any int32.
constexpr int32_t kDigitRoom = 12;
constexpr int32_t kFloatDecimals = 16;

// The filter of a path's last segment: it accepts items of any class, so a path can also end at a
// section or an object block.
bool AnyItem(const TIniItem*) { return true; }
bool KeyedLine(const TIniItem* item) { return item->HasKey(); }

// The second argument of WriteBytes is the index of the last byte, not a count, which is why the
// length is reduced by one: "end" passes 2.
void WriteAscii(TTextSaver* saver, const char* text) {
  saver->WriteBytes(reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(std::strlen(text)) - 1, 0,
                    kWholeRange);
}

}  // namespace

// The decimal digits of a number in a small buffer. Named outside the
// anonymous namespace: the index's lookups capture one.
struct TDigits {
  uint8_t Bytes[kDigitRoom];
  int32_t Count;
  explicit TDigits(int32_t number) : Count(IntToByteText(number, Bytes, kDigitRoom - 1, 0, kDigitRoom)) {}
};

// The hash index of a list's keyed lines: every lookup by key goes through it.
struct TIniIndex {
  using TItemFilterRef = kxIniDetail::TItemFilter;

  // The hash folds case, so keys that differ only in case share a bucket; every lookup must hash
  // its key the same way to reach that bucket.
  static uint32_t KeyHash(const TIniItem* item) { return item->fKey.HashIgnoreCase(); }

  // Walks the key's bucket from the highest index down and returns the
  // first item that passes the filter and matches.
  template <class TMatch>
  static TIniItem* Find(const TIniList* list, uint32_t hash, TMatch&& match, TItemFilterRef filter) {
    // A list with no keyed lines never builds an index, and a null list simply finds nothing.
    if (!list || list->fKeyedCount == 0) return nullptr;
    list->EnsureBuckets();
    const uint32_t mask = static_cast<uint32_t>(list->fBuckets.size() - 1);
    // Chains are kept in descending item index, so when a key occurs twice the later line wins:
    // with "A=1" at 0 and "a=2" at 1, a lookup of "A" answers the second.
    for (TIniItem* item = list->fBuckets[hash & mask]; item; item = item->fNextInBucket)
      if (filter(item) && match(item)) return item;
    return nullptr;
  }

  static TIniItem* FindText(const TIniList* list, const UString& text, int32_t start, int32_t count,
                            TItemFilterRef filter) {
    // Text ranges are 1-based on input while range.Index is 0-based, hence the + 1 when the range
    // is passed on. An empty range finds nothing, so an empty key is never found.
    const TClippedRange range = ClipTextRange(static_cast<int32_t>(text.size()), start, count);
    if (range.Count == 0) return nullptr;
    return Find(
        list, HashTextIgnoreCase(text, range.Index + 1, range.Count),
        [&](const TIniItem* item) { return item->fKey.CompareTextIgnoreCase(text, range.Index + 1, range.Count) == 0; },
        filter);
  }

  static TIniItem* FindBytes(const TIniList* list, const TByteString& bytes, int32_t start, int32_t count,
                             TItemFilterRef filter) {
    // Byte ranges are 0-based throughout, so range.Index is passed on unchanged.
    const TClippedRange range = ClipByteRange(bytes.ByteCount(), start, count);
    if (range.Count == 0) return nullptr;
    return Find(
        list, bytes.HashIgnoreCase(range.Index, range.Count),
        [&](const TIniItem* item) { return item->fKey.CompareIgnoreCase(bytes, range.Index, range.Count) == 0; },
        filter);
  }

  // The prefix compared ignoring case, the digits exactly; the hash of the
  // prefix continued over the digits is the hash of the whole key.
  static TIniItem* FindNumbered(const TIniList* list, const UString& prefix, int32_t number, TItemFilterRef filter) {
    const TDigits digits(number);
    const uint32_t hash = ByteRangeHash(digits.Bytes, digits.Count, HashTextIgnoreCase(prefix));
    return Find(
        list, hash,
        [&](const TIniItem* item) {
          const TByteString& key = item->fKey;
          // For prefix "Item" and number 12, the last two bytes must be "12" exactly and the first
          // four must equal "Item" ignoring case. "item12" matches, but "Item012" fails because
          // "Item0" is compared with the prefix. The value is negative when the key is shorter
          // than the digits.
          const int32_t prefixLength = key.ByteCount() - digits.Count;
          return prefixLength >= 0 &&
                 std::memcmp(key.Data() + prefixLength, digits.Bytes, static_cast<size_t>(digits.Count)) == 0 &&
                 key.CompareRangeTextIgnoreCase(0, prefixLength, prefix) == 0;
        },
        filter);
  }
};

// Making lines and sections, placing new items and renaming them: the
// changes that keep a list's index, keyed count and key-block end right.
struct TIniEdits {
  // The line is detached; the caller holds its only reference.
  static TRef<TIniItem> NewLine(const TByteString& key, const TByteString& value) {
    TRef<TIniItem> item = MakeRef<TIniItem>();
    item->fKey = key;
    item->fValue = value;
    return item;
  }

  // Inserts a new keyed line at the key-block end.
  static TIniItem* AddKeyedLine(TIniList* list, const TByteString& key) {
    TRef<TIniItem> item = NewLine(key, TByteString());
    // Insert adds the list's own reference to the detached line, so the list keeps it alive after
    // the local reference is released and the raw pointer returned here remains valid.
    list->Insert(list->fKeyBlockEnd, item.Get());
    return item.Get();
  }

  static TIniSection* NewSection(TIniFile* document, const TByteString& name, bool blankLine) {
    // Add appends the section at the document's end; Attached then enters it into the document's
    // section index.
    TRef<TIniSection> section = MakeRef<TIniSection>(blankLine);
    section->fKey = name;
    document->Add(section.Get());
    return section.Get();
  }

  // Appends without the checks of Insert: the item is new and detached, and
  // the list takes over the reference it was born with.
  static void AppendNew(TIniList* list, TIniItem* item) { list->Place(list->Count(), item); }

  // A line read from text, placed in the load's arena.
  static void AppendNewLine(TIniList* list, TBlockArena& arena, TByteString key, TByteString value) {
    // Lines read during a load are allocated in the arena instead of one heap allocation each.
    TIniItem* item = new (arena) TIniItem();
    item->fKey = std::move(key);
    item->fValue = std::move(value);
    AppendNew(list, item);
  }

  // An object block read from text, placed in the load's arena, as is the
  // index of its list's objects when it is the first.
  static TIniObject* AppendNewObject(TIniList* list, TBlockArena& arena, TByteString name, TByteString className) {
    // The object index is created only when the list receives its first object block; Adopt takes
    // the reference the index was born with.
    if (!list->fChildObjects) list->fChildObjects = TRef<TObjectList>::Adopt(new (arena) TObjectList());
    TIniObject* object = new (arena) TIniObject();
    object->fKey = std::move(name);
    object->fValue = std::move(className);
    AppendNew(list, object);
    return object;
  }

  static void SetKeyBytes(TIniItem* item, const TByteString& key) {
    const TByteString& old = item->fKey;
    // An equal key ignoring case hashes to the same bucket and keeps the keyed count unchanged, so
    // the bytes can be replaced in place.
    if (!old.IsEmpty() && old.CompareIgnoreCase(key) == 0) {
      item->fKey = key;  // same fold, same bucket
      return;
    }
    // Going from no key to no key changes nothing that the list tracks.
    if (old.IsEmpty() && key.IsEmpty()) return;
    TIniList* owner = item->fOwner;
    if (!owner) {
      item->fKey = key;
      return;
    }
    // Re-filed at the same index: the hash index, the keyed count and the
    // key-block end follow.
    const int32_t index = item->fIndex;
    // Unplace must run while the item still carries its old key: it unlinks the item from the
    // bucket that key hashes to. Place files it again under the new key; both also call Attached,
    // so sections and object blocks leave and rejoin their indexes.
    owner->Unplace(index);
    item->fKey = key;
    owner->Place(index, item);
  }
};

namespace {

// Exactly that class, not a descendant that may have rules of its own.
template <class T>
bool IsPlain(const TIniItem* item) {
  // typeid compares the dynamic type exactly, so a descendant class never passes.
  return typeid(*item) == typeid(T);
}

}  // namespace

// Deep copies of lists.
struct TIniCloning {
  // Only the item's own key and value are copied; its items are copied separately.
  static void CopyKeyAndValue(TIniItem* target, const TIniItem* source) {
    target->fKey = source->fKey;
    target->fValue = source->fValue;
  }

  // Whether the item's Clone is the list clone of this unit.
  static bool ClonesAsList(const TIniItem* item) {
    // Descendants of these classes may copy differently, so they go through their own Clone
    // instead of the generic list copy.
    return IsPlain<TIniList>(item) || IsPlain<TIniSection>(item) || IsPlain<TIniObject>(item) ||
           IsPlain<TIniFile>(item);
  }

  // Appends a copy of every item of the source to the target, lists
  // level by level on an explicit stack (see IniWriteItems), and gives each
  // copied list the key-block end of its source.
  static void CloneItemsInto(const TIniList* source, TIniList* target) {
    struct TFrame {
      const TIniList* Source;
      TIniList* Target;
      size_t Next;
    };
    std::vector<TFrame> frames{{source, target, 0}};
    while (!frames.empty()) {
      TFrame& frame = frames.back();
      // A finished list receives its source's key-block end, overriding whatever the appends made
      // of it.
      if (frame.Next >= frame.Source->fItems.size()) {
        frame.Target->fKeyBlockEnd = frame.Source->fKeyBlockEnd;
        frames.pop_back();
        continue;
      }
      const TIniItem* item = frame.Source->fItems[frame.Next++];
      TIniList* into = frame.Target;
      if (!ClonesAsList(item)) {
        // Clone's reference is detached and taken over by Place, which adds none of its own.
        into->Place(into->Count(), item->Clone().Detach());
        continue;
      }
      const TIniList* list = static_cast<const TIniList*>(item);
      // NewEmpty keeps the class of the copied list, so a section copies as a section and an
      // object block as an object block.
      TIniList* copy = list->NewEmpty().Detach();
      CopyKeyAndValue(copy, list);
      into->Place(into->Count(), copy);
      // The copy is placed before its frame is pushed, so it is already attached when its own
      // items arrive. The frame reference taken above is not used after push_back, which may move
      // the vector.
      frames.push_back({list, copy, 0});
    }
  }
};

namespace {

// Drops the references of detached items in order. Releasing a list
// clears it, which would release its items from inside this call: those
// are put on the stack here instead, to be released next (depth first,
// the order the memory was taken in), so that no nesting depth exhausts
// the call stack.
void ReleaseInOrder(std::vector<TIniItem*>& items) {
  // Points to the stack of the outermost call on this thread; releases that happen while that call
  // runs add to it instead of starting a new loop.
  thread_local std::vector<TIniItem*>* pending = nullptr;
  if (pending) {
    // Reversed so that the first item sits at the back and is released next, before the siblings
    // that are still waiting.
    pending->insert(pending->end(), items.rbegin(), items.rend());
    return;
  }
  std::vector<TIniItem*> stack(items.rbegin(), items.rend());
  pending = &stack;
  // Clears the pointer even when a release throws, so a later call on this thread starts its own
  // loop.
  struct TReset {
    ~TReset() { pending = nullptr; }
  } reset;
  while (!stack.empty()) {
    TIniItem* item = stack.back();
    stack.pop_back();
    // This may end in a list's Clear, which calls back in and adds that list's items to this
    // stack.
    TRefObject::DropReference(item);
  }
}

bool NameHoldsColon(const TByteString& name) {
  return std::memchr(name.Data(), ':', static_cast<std::size_t>(name.ByteCount())) != nullptr;
}

// Writes "object" alone when name and class are both empty, "object name" when only the class is
// empty, and "object name:class" otherwise; a name "a:b" with no class is written as "object
// a:b:".
void WriteObjectHeader(const TIniObject* object, TTextSaver* saver, int32_t indent) {
  saver->WriteIndent(indent);
  WriteAscii(saver, "object");
  if (!object->Key().IsEmpty() || !object->Value().IsEmpty()) {
    WriteAscii(saver, " ");
    saver->WriteByteString(object->Key());
    // The reader splits at the last ':', so a name that holds one needs
    // the separator even before an empty class.
    if (!object->Value().IsEmpty() || NameHoldsColon(object->Key())) {
      WriteAscii(saver, ":");
      saver->WriteByteString(object->Value());
    }
  }
  saver->NewLine();
}

void WriteObjectFooter(TTextSaver* saver, int32_t indent) {
  saver->WriteIndent(indent);
  WriteAscii(saver, "end");
  saver->NewLine();
}

}  // namespace

namespace kxIniDetail {

// Non-template wrappers that give kxIniDetail callers access to the index lookups.
TIniItem* FindKey(const TIniList* list, const UString& text, int32_t start, int32_t count, TItemFilter filter) {
  return TIniIndex::FindText(list, text, start, count, filter);
}

TIniItem* FindNumbered(const TIniList* list, const UString& prefix, int32_t number, TItemFilter filter) {
  return TIniIndex::FindNumbered(list, prefix, number, filter);
}

}  // namespace kxIniDetail

// --- TIniItem ---

void TIniItem::Cleanup() {
  // Only reached when no list holds a reference any more; leave quietly.
  if (fOwner) fOwner->Unplace(fIndex);
  // The item removes itself from its owner's bookkeeping before the base cleanup runs.
  TTextWriter::Cleanup();
}

// A plain line copies only its key and value; the list classes override this to copy deeply.
TRef<TIniItem> TIniItem::Clone() const { return TIniEdits::NewLine(fKey, fValue); }

// Writes "key=value", a bare value when there is no key, and an empty line with no indent when
// both are empty.
void TIniItem::WriteLineText(TTextSaver* saver, int32_t indent) const {
  if (!fKey.IsEmpty() || !fValue.IsEmpty()) {
    saver->WriteIndent(indent);
    if (!fKey.IsEmpty()) {
      saver->WriteByteString(fKey);
      WriteAscii(saver, "=");
    }
    saver->WriteByteString(fValue);
  }
  saver->NewLine();
}

void TIniItem::WriteIndented(TTextSaver* saver, int32_t indent) { WriteLineText(saver, indent); }

// --- TIniList ---

TIniItem* TIniList::ItemAt(int32_t index) const noexcept {
  // An index out of range answers nullptr instead of failing.
  return index >= 0 && index < Count() ? fItems[static_cast<size_t>(index)] : nullptr;
}

void TIniList::EnsureBuckets() const {
  // The acquire load pairs with the release store below, so a thread that sees the flag set also
  // sees the finished buckets; the one static mutex serialises building across all lists.
  if (fBucketsBuilt.load(std::memory_order_acquire)) return;
  static std::mutex buildLock;
  std::lock_guard<std::mutex> guard(buildLock);
  if (fBucketsBuilt.load(std::memory_order_relaxed)) return;
  BuildBuckets();
  fBucketsBuilt.store(true, std::memory_order_release);
}

// Only the flag and the buckets are reset; the next lookup rebuilds the index from the items.
void TIniList::DropBuckets() {
  fBucketsBuilt.store(false, std::memory_order_relaxed);
  fBuckets.clear();
}

void TIniList::BuildBuckets() const {
  // The size is doubled until it is at least the number of keyed lines: 40 keyed lines give 64
  // buckets, and 5 give 16.
  int32_t size = kMinBuckets;
  while (size < fKeyedCount) size *= 2;
  fBuckets.assign(static_cast<size_t>(size), nullptr);
  const uint32_t mask = static_cast<uint32_t>(size - 1);
  // Items are pushed onto chain heads in list order, so each chain ends up with the highest index
  // first, the order Find relies on.
  for (TIniItem* item : fItems) {
    if (item->fKey.IsEmpty()) continue;
    TIniItem*& head = fBuckets[TIniIndex::KeyHash(item) & mask];
    item->fNextInBucket = head;
    head = item;
  }
}

// Place renumbers the items that follow before it calls this, so the index comparisons see the new
// positions and the descending order is preserved.
void TIniList::LinkIntoBucket(TIniItem* item) {
  const uint32_t mask = static_cast<uint32_t>(fBuckets.size() - 1);
  TIniItem** link = &fBuckets[TIniIndex::KeyHash(item) & mask];
  while (*link && (*link)->fIndex > item->fIndex) link = &(*link)->fNextInBucket;
  item->fNextInBucket = *link;
  *link = item;
}

// An item missing from its bucket leaves the chain unchanged.
void TIniList::UnlinkFromBucket(TIniItem* item) {
  const uint32_t mask = static_cast<uint32_t>(fBuckets.size() - 1);
  for (TIniItem** link = &fBuckets[TIniIndex::KeyHash(item) & mask]; *link; link = &(*link)->fNextInBucket) {
    if (*link == item) {
      *link = item->fNextInBucket;
      break;
    }
  }
  item->fNextInBucket = nullptr;
}

// Preconditions: at lies in 0..Count() and the item is detached. The list takes over a reference
// the caller already holds.
void TIniList::Place(int32_t at, TIniItem* item) {
  // A list's first array holds only a few slots; after that the vector grows as usual.
  if (fItems.capacity() == 0) fItems.reserve(kFirstItemCapacity);
  fItems.insert(fItems.begin() + at, item);
  // Every item from the insertion point on is renumbered, so fIndex always equals the item's
  // position.
  for (int32_t i = at; i < Count(); ++i) fItems[static_cast<size_t>(i)]->fIndex = i;
  item->fOwner = this;
  if (!item->fKey.IsEmpty()) {
    // A built index is kept while it has more buckets than keyed lines; otherwise it is dropped.
    // With 16 buckets, a 16th keyed line still links, and the 17th drops the index so the next
    // lookup rebuilds it with 32.
    if (fBucketsBuilt.load(std::memory_order_relaxed)) {
      // A full index is dropped and rebuilt larger by the next lookup.
      if (static_cast<int32_t>(fBuckets.size()) > fKeyedCount) LinkIntoBucket(item);
      else DropBuckets();
    }
    ++fKeyedCount;
  }
  // Called once owner and index are set, so sections and object blocks can read their position
  // when they enter their indexes.
  item->Attached(true);
  // An insertion inside the key block extends it by one. An insertion at or after its end extends
  // it through the new item only when that item has a key: with [k, k, v] and end 2, a keyed line
  // placed at 3 makes the end 4.
  if (at < fKeyBlockEnd) ++fKeyBlockEnd;
  else if (item->HasKey()) fKeyBlockEnd = at + 1;
}

// Returns the item still holding the reference the list had; the caller becomes responsible for
// it.
TIniItem* TIniList::Unplace(int32_t index) {
  TIniItem* item = fItems[static_cast<size_t>(index)];
  // Attached(false) runs first, while owner and index still show where the item was.
  item->Attached(false);
  if (!item->fKey.IsEmpty()) {
    if (fBucketsBuilt.load(std::memory_order_relaxed)) UnlinkFromBucket(item);
    --fKeyedCount;
  }
  fItems.erase(fItems.begin() + index);
  for (int32_t i = index; i < Count(); ++i) fItems[static_cast<size_t>(i)]->fIndex = i;
  item->fOwner = nullptr;
  item->fIndex = 0;
  item->fNextInBucket = nullptr;
  if (index < fKeyBlockEnd) --fKeyBlockEnd;
  return item;
}

bool TIniList::Insert(int32_t at, TIniItem* item) {
  // IsInside refuses moving a list into itself or into any list nested inside it.
  if (!item || at < 0 || at > Count() || item->IsInside(this)) return false;
  if (TIniList* owner = item->fOwner) {
    if (owner == this) {
      const int32_t old = item->fIndex;
      // Moving an item to its own position, or to the slot just after it, leaves the order as it
      // is.
      if (old == at || old + 1 == at) return true;
      // Moving item 1 of five to position 4: once it is removed only four remain, so it is placed
      // at 3, just before the former item 4.
      if (old + 1 < at) --at;  // the removal shifts the tail down
    }
    owner->Unplace(item->fIndex);  // the owner's reference moves here
  } else {
    TRefObject::AddReference(item);
  }
  Place(at, item);
  return true;
}

// Answers the new index, or -1 when Insert refused the item.
int32_t TIniList::Add(TIniItem* item) {
  const int32_t at = Count();
  return Insert(at, item) ? at : -1;
}

// Adopt takes over the list's reference without adding one; an index out of range answers null.
TRef<TIniItem> TIniList::Remove(int32_t index) {
  if (index < 0 || index >= Count()) return nullptr;
  return TRef<TIniItem>::Adopt(Unplace(index));
}

// True when target is this list or lies below it, found by walking target's owners upward. The
// list's own owner can never be inside it, which answers the common case of a move within the same
// parent at once.
bool TIniList::IsInside(const TIniList* target) const {
  if (target == Owner()) return false;
  for (const TIniList* list = target; list; list = list->Owner())
    if (list == this) return true;
  return false;
}

// Descendants override this so that copies keep their class.
TRef<TIniList> TIniList::NewEmpty() const { return MakeRef<TIniList>(); }

TRef<TIniItem> TIniList::Clone() const {
  TRef<TIniList> copy = NewEmpty();
  TIniCloning::CopyKeyAndValue(copy.Get(), this);
  TIniCloning::CloneItemsInto(this, copy.Get());
  return copy;
}

void TIniList::Clear() {
  // Bookkeeping is reset and the items are detached by hand, without Unplace, so Attached(false)
  // is not called for them. They are released only afterwards, when their cleanup finds no owner
  // left to update.
  fChildObjects.Reset();
  fKeyBlockEnd = 0;
  fKeyedCount = 0;
  DropBuckets();
  std::vector<TIniItem*> former;
  former.swap(fItems);
  for (TIniItem* item : former) {
    item->fOwner = nullptr;
    item->fIndex = 0;
    item->fNextInBucket = nullptr;
  }
  ReleaseInOrder(former);
}

namespace {

// Reads a writer's text back into a list: leading value-only lines are
// skipped; a first key line is read with what follows, a first header
// gives its content; an "end" ends the reading.
void ReadBackIntoList(TIniList* list, const TByteString& text) {
  TIniParserParams params;
  params.Reset(text);
  while (params.Position < params.End) {
    const int32_t lineStart = params.Position;
    const TIniLineKind kind = IniNextLine(params);
    if (kind == ilk_Value) continue;
    if (kind == ilk_End) return;
    // A key line is rewound so that IniParse reads it again. After a section or object header the
    // position stays past it, so only what follows is read; the first "end" with no block open
    // then stops IniParse.
    if (kind == ilk_Key) params.Position = lineStart;
    IniParse(list, params, nullptr);
    return;
  }
}

// Any writer is turned into bytes by letting it write to a byte saver.
TByteString TextOf(TTextWriter* writer) {
  TRef<TBytesTextSaver> saver = MakeRef<TBytesTextSaver>();
  writer->WriteTo(saver.Get());
  return saver->TakeResult();
}

}  // namespace

void TIniList::Assign(TTextWriter* source) {
  // The source may live inside this list: keep it alive through the Clear.
  const TRef<TTextWriter> keep = TRef<TTextWriter>::Share(source);
  Clear();
  if (!source) return;
  // When the source is a list, its items are cloned; this list's own key and value stay as they
  // are.
  if (const TIniList* list = dynamic_cast<const TIniList*>(source)) {
    for (const TIniItem* item : list->fItems) Place(Count(), item->Clone().Detach());
    return;
  }
  // Any other writer is round-tripped through its text.
  ReadBackIntoList(this, TextOf(source));
}

void TIniList::Cleanup() {
  // The items are released before the base cleanup detaches this list from its own owner.
  Clear();
  TIniItem::Cleanup();
}

void TIniList::EnsureChildObjects() {
  if (!fChildObjects) fChildObjects = MakeRef<TObjectList>();
}

// --- TIniSection ---

TIniSection::TIniSection(bool blankLine) {
  // The blank line uses the reference new gave it, which AppendNew hands to the section.
  if (blankLine) TIniEdits::AppendNew(this, new TIniItem());
}

void TIniSection::WriteIndented(TTextSaver* saver, int32_t indent) {
  // The header always starts in the first column whatever the indent; only the section's lines are
  // indented.
  WriteAscii(saver, "[");
  saver->WriteByteString(Key());
  WriteAscii(saver, "]");
  saver->NewLine();
  IniWriteItems(this, saver, indent);
}

void TIniSection::Attached(bool attached) {
  // Sections live only in documents; elsewhere they are not indexed.
  TIniFile* document = dynamic_cast<TIniFile*>(Owner());
  if (!document || !document->Sections()) return;
  if (attached) document->Sections()->Enter(this);
  else document->Sections()->Leave(this);
}

// A copied section does not get the constructor's blank line, since the items copied from the
// source already include whatever lines it had.
TRef<TIniList> TIniSection::NewEmpty() const { return MakeRef<TIniSection>(false); }

// --- TIniObject ---

TIniObject::TIniObject(TIniList* parent, const UString& name, const UString& className) {
  // The object is still detached here, so setting its key does not touch any index.
  IniSetKey(this, name);
  SetValue(TByteString::FromText(className));
  if (!parent) return;
  const TObjectList* objects = parent->ChildObjects();
  const int32_t at = objects && objects->Count() > 0 ? objects->EntryAt(objects->Count() - 1)->Index() + 1
                                                     : parent->KeyBlockEnd();
  // Insert adds the parent's reference, which keeps the object alive once the creator's reference
  // is gone.
  parent->Insert(at, this);
}

void TIniObject::WriteIndented(TTextSaver* saver, int32_t indent) {
  WriteObjectHeader(this, saver, indent);
  IniWriteItems(this, saver, indent + kObjectIndent);
  WriteObjectFooter(saver, indent);
}

// The owner's object index is created when the first block arrives; a block that leaves only
// updates an index that already exists.
void TIniObject::Attached(bool attached) {
  TIniList* owner = Owner();
  if (!owner) return;
  if (attached) {
    owner->EnsureChildObjects();
    owner->ChildObjects()->Enter(this);
  } else if (owner->ChildObjects()) {
    owner->ChildObjects()->Leave(this);
  }
}

TRef<TIniList> TIniObject::NewEmpty() const { return MakeRef<TIniObject>(); }

// --- TIniFile ---

TIniFile::TIniFile() : TIniSection(false), fSections(MakeRef<TSectionList>()) {}

// A document writes no header, only its items.
void TIniFile::WriteIndented(TTextSaver* saver, int32_t indent) { IniWriteItems(this, saver, indent); }

TRef<TIniList> TIniFile::NewEmpty() const { return MakeRef<TIniFile>(); }

void TIniFile::Clear() {
  // Clearing does not announce the departures, so the index goes first.
  if (fSections) fSections->fEntries.clear();
  TIniSection::Clear();
}

void TIniFile::Assign(TTextWriter* source) {
  // Lists and null go through the list Assign, which clones items; any other writer is parsed as a
  // whole document, so its headers become sections.
  if (dynamic_cast<TIniList*>(source) || !source) {
    TIniSection::Assign(source);
    return;
  }
  const TRef<TTextWriter> keep = TRef<TTextWriter>::Share(source);
  Clear();
  TIniParserParams params;
  params.Reset(TextOf(source));
  IniParse(this, params, this);
}

void TIniFile::Cleanup() {
  // The section index is released only after the items, so sections leaving during cleanup still
  // find it.
  TIniSection::Cleanup();
  fSections.Reset();
}

// --- TObjectList ---

TIniList* TObjectList::EntryAt(int32_t index) const noexcept {
  // An index out of range answers nullptr.
  return index >= 0 && index < Count() ? fEntries[static_cast<size_t>(index)] : nullptr;
}

void TObjectList::Enter(TIniList* list) {
  // Entries stay in item order; scanning from the end makes appends in order, as during a load,
  // cost one comparison.
  int32_t at = Count();
  while (at > 0 && fEntries[static_cast<size_t>(at - 1)]->Index() > list->Index()) --at;
  fEntries.insert(fEntries.begin() + at, list);
  for (int32_t i = at; i < Count(); ++i) fEntries[static_cast<size_t>(i)]->fListPosition = i;
}

void TObjectList::Leave(TIniList* list) {
  // fListPosition is tried first; when it is stale the entry is searched for, and a list that is
  // not entered is ignored.
  int32_t at = list->fListPosition;
  if (EntryAt(at) != list) {
    const auto found = std::find(fEntries.begin(), fEntries.end(), list);
    if (found == fEntries.end()) return;
    at = static_cast<int32_t>(found - fEntries.begin());
  }
  fEntries.erase(fEntries.begin() + at);
  for (int32_t i = at; i < Count(); ++i) fEntries[static_cast<size_t>(i)]->fListPosition = i;
  list->fListPosition = 0;
}

// --- List editing ---

bool IniDetachItem(TIniItem* item) {
  if (!item || !item->Owner()) return false;
  // The local reference drops the list's reference on return, so an item that nobody else holds is
  // released; a caller that keeps using the item must hold its own reference.
  TRef<TIniItem> removed = item->Owner()->Remove(item->Index());
  return removed.Get() != nullptr;
}

void IniSetKey(TIniItem* item, const UString& key) { IniSetKeyBytes(item, TByteString::FromText(key)); }

void IniSetKeyBytes(TIniItem* item, const TByteString& key) {
  if (item) TIniEdits::SetKeyBytes(item, key);
}

// A null item answers an empty text.
UString IniGetKey(const TIniItem* item) { return item ? LenientText(item->Key(), 0, item->Key().ByteCount()) : UString(); }

void IniCopyItems(TIniList* target, const TIniList* source) {
  // The count is taken once: a list copied into itself (or into one of its
  // blocks) grows while it is copied and must not copy its copies.
  const int32_t count = source->Count();
  // AppendNew places each clone without Insert's checks and without adjusting the key-block end of
  // the source.
  for (int32_t i = 0; i < count; ++i) TIniEdits::AppendNew(target, source->ItemAt(i)->Clone().Detach());
}

void IniWriteItems(const TIniList* list, TTextSaver* saver, int32_t indent) {
  // Object blocks are written here, level by level on an explicit stack,
  // instead of through their WriteIndented: a hostile file may nest
  // millions deep. Other items (and descendants with writing rules of their
  // own) write themselves.
  struct TFrame {
    const TIniList* List;
    int32_t Next;
    int32_t Indent;
  };
  // The first frame writes no header or footer: the caller, such as an object's WriteIndented,
  // writes those for the outermost list.
  std::vector<TFrame> frames{{list, 0, indent}};
  while (!frames.empty()) {
    TFrame& frame = frames.back();
    if (frame.Next >= frame.List->Count()) {
      // A frame's items are indented one step deeper than its block, so one step back is where the
      // block's "end" belongs.
      const int32_t blockIndent = frame.Indent - kObjectIndent;
      frames.pop_back();
      if (!frames.empty()) WriteObjectFooter(saver, blockIndent);
      continue;
    }
    TIniItem* item = frame.List->ItemAt(frame.Next++);
    const int32_t itemIndent = frame.Indent;
    // Only exact TIniObject items are expanded here; descendants, sections and lines use their own
    // WriteIndented.
    if (IsPlain<TIniObject>(item)) {
      WriteObjectHeader(static_cast<TIniObject*>(item), saver, itemIndent);
      frames.push_back({static_cast<TIniObject*>(item), 0, itemIndent + kObjectIndent});
    } else {
      item->WriteIndented(saver, itemIndent);
    }
  }
}

// --- Lookups ---

TIniItem* IniFindItem(const TIniList* list, const UString& key) {
  // The whole key, from position 1; only items that pass KeyedLine are considered.
  return TIniIndex::FindText(list, key, 1, kWholeRange, &KeyedLine);
}

TIniItem* IniFindItemBytes(const TIniList* list, const TByteString& key, int32_t start, int32_t count) {
  return TIniIndex::FindBytes(list, key, start, count, &KeyedLine);
}

TIniItem* IniFindItemNumbered(const TIniList* list, const UString& prefix, int32_t number) {
  return TIniIndex::FindNumbered(list, prefix, number, &KeyedLine);
}

TIniList* IniFindSection(TIniFile* document, const UString& name) {
  // An empty name stands for the document itself, which holds the lines before any header.
  if (name.empty()) return document;
  return IniFindKeyOfClass<TIniSection>(document, name);
}

TIniList* IniFindSectionBytes(TIniFile* document, const TByteString& name, int32_t start, int32_t count) {
  // An empty byte range likewise answers the document.
  if (ClipByteRange(name.ByteCount(), start, count).Count == 0) return document;
  return static_cast<TIniSection*>(
      TIniIndex::FindBytes(document, name, start, count, &kxIniDetail::IsA<TIniSection>));
}

TIniSection* IniFindSectionNumbered(const TIniFile* document, const UString& prefix, int32_t number) {
  return IniFindNumberedOfClass<TIniSection>(document, prefix, number);
}

TIniObject* IniFindObject(const TIniList* list, const UString& name) {
  return IniFindKeyOfClass<TIniObject>(list, name);
}

TIniObject* IniFindObjectOfClass(const TIniList* list, const UString& name, const UString& className) {
  if (name.empty()) return nullptr;
  // Name and class must both match, ignoring case; an empty name finds nothing.
  return static_cast<TIniObject*>(TIniIndex::Find(
      list, HashTextIgnoreCase(name),
      [&](const TIniItem* item) {
        return item->Key().CompareTextIgnoreCase(name) == 0 && item->Value().CompareTextIgnoreCase(className) == 0;
      },
      &kxIniDetail::IsA<TIniObject>));
}

TIniObject* IniFindObjectByClass(const TIniList* list, const UString& className) {
  // Walks the object blocks in list order and answers the first whose class matches, ignoring
  // case.
  for (TIniObject* object = IniFirstObject(list); object; object = IniNextObject(object))
    if (object->Value().CompareTextIgnoreCase(className) == 0) return object;
  return nullptr;
}

bool IniIsOfClass(const TIniList* list, const UString& className) {
  return list && list->Value().CompareTextIgnoreCase(className) == 0;
}

TIniObject* IniFirstObject(const TIniList* list) {
  return list ? IniObjectListItem(list->ChildObjects(), 0) : nullptr;
}

// The next block is found through the owner's object index at the following list position.
TIniObject* IniNextObject(const TIniObject* object) {
  if (!object || !object->Owner()) return nullptr;
  return IniObjectListItem(object->Owner()->ChildObjects(), object->ListPosition() + 1);
}

int32_t IniObjectListCount(const TObjectList* objects) { return objects ? objects->Count() : 0; }

TIniObject* IniObjectListItem(const TObjectList* objects, int32_t index) {
  return objects ? static_cast<TIniObject*>(objects->EntryAt(index)) : nullptr;
}

int32_t IniSectionListCount(const TSectionList* sections) { return sections ? sections->Count() : 0; }

TIniSection* IniSectionListItem(const TSectionList* sections, int32_t index) {
  return sections ? static_cast<TIniSection*>(sections->EntryAt(index)) : nullptr;
}

// --- Find or add ---

TIniItem* IniAddItem(TIniList* list, const UString& key) {
  if (!list) return nullptr;
  // An empty key is never found, so each call with an empty key adds another line.
  if (TIniItem* found = IniFindItem(list, key)) return found;
  return TIniEdits::AddKeyedLine(list, TByteString::FromText(key));
}

TIniItem* IniAddItemNumbered(TIniList* list, const UString& prefix, int32_t number) {
  if (!list) return nullptr;
  if (TIniItem* found = IniFindItemNumbered(list, prefix, number)) return found;
  // The number's decimal digits are appended to the prefix: prefix "Item" and number 3 give
  // "Item3".
  const TDigits digits(number);
  return TIniEdits::AddKeyedLine(
      list, ConcatByteStrings(TByteString::FromText(prefix), ByteStringFromBuffer(digits.Bytes, digits.Count)));
}

TIniItem* IniFindOrAddItemBytes(TIniList* list, const TByteString& key, int32_t start, int32_t count) {
  if (!list) return nullptr;
  if (TIniItem* found = IniFindItemBytes(list, key, start, count)) return found;
  return TIniEdits::AddKeyedLine(list, TByteString::CopyRange(key, start, count));
}

TIniList* IniAddSection(TIniFile* document, const UString& name) {
  if (!document) return nullptr;
  // An empty name answers the document itself. A new section is appended with one blank line as
  // its first item.
  if (TIniList* found = IniFindSection(document, name)) return found;
  return TIniEdits::NewSection(document, TByteString::FromText(name), true);
}

TIniList* IniAddSectionNumbered(TIniFile* document, const UString& prefix, int32_t number) {
  if (!document) return nullptr;
  if (TIniSection* found = IniFindSectionNumbered(document, prefix, number)) return found;
  const TDigits digits(number);
  return TIniEdits::NewSection(
      document, ConcatByteStrings(TByteString::FromText(prefix), ByteStringFromBuffer(digits.Bytes, digits.Count)),
      true);
}

namespace {

// One step of a path walk below the last separator: a section of a
// top-level document, else an object block. Nil when it is missing and may
// not be made.
TIniList* WalkSegment(TIniList* current, const UString& path, int32_t start, int32_t count, bool create) {
  TIniFile* document = dynamic_cast<TIniFile*>(current);
  // Sections are used only in a document that has no owner; a nested document is searched like any
  // list, for object blocks.
  if (document && !document->Owner()) {
    // An empty segment at document level, as in ":key", stays at the document only when creating.
    if (count == 0) return create ? document : nullptr;
    if (TIniSection* section = IniFindRangeOfClass<TIniSection>(document, path, start, count)) return section;
    return create ? IniAddSection(document, path.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count)))
                  : nullptr;
  }
  // An empty segment below the document level steps into the first object block.
  TIniObject* object = count == 0 ? IniFirstObject(current) : IniFindRangeOfClass<TIniObject>(current, path, start, count);
  if (object || !create) return object;
  const TRef<TIniObject> made =
      MakeRef<TIniObject>(current, path.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count)), UString());
  return made.Get();
}

}  // namespace

// With "Video:Codec:Rate" in a document, "Video" is a section, "Codec" an object block inside it,
// and "Rate" any item of that block.
TIniItem* IniFindPath(TIniList* list, const UString& path, char16_t separator, bool create) {
  // A null list or an empty path answers the list itself.
  if (!list || path.empty()) return list;
  TIniList* current = list;
  size_t segmentStart = 0;
  for (size_t separatorAt = path.find(separator); separatorAt != UString::npos;
       separatorAt = path.find(separator, segmentStart)) {
    current = WalkSegment(current, path, static_cast<int32_t>(segmentStart + 1),
                          static_cast<int32_t>(separatorAt - segmentStart), create);
    if (!current) return nullptr;
    segmentStart = separatorAt + 1;
  }
  const int32_t start = static_cast<int32_t>(segmentStart + 1);
  const int32_t count = static_cast<int32_t>(path.size() - segmentStart);
  // A path ending in the separator answers the last list it walked to.
  if (count == 0) return current;
  if (TIniItem* item = TIniIndex::FindText(current, path, start, count, &AnyItem)) return item;
  // When creating, a missing last segment becomes a keyed line at the key-block end.
  return create ? IniFindOrAddItemBytes(current, TByteString::FromText(path, start, count)) : nullptr;
}

TIniItem* IniFindOrAddPath(TIniList* list, const UString& path) { return IniFindPath(list, path, u':', true); }

// --- Values ---

UString IniGetString(const TIniItem* item) { return item ? LenientText(item->Value(), 0, item->Value().ByteCount()) : UString(); }

void IniSetString(TIniItem* item, const UString& text) {
  if (item) item->SetValue(TByteString::FromText(text));
}

TByteString IniGetRawValue(const TIniItem* item) { return item ? item->Value() : TByteString(); }

// A value that does not convert gives the default, the same as a missing item.
int32_t IniGetInteger(const TIniItem* item, int32_t defaultValue) {
  return item ? item->Value().ToIntDef(defaultValue) : defaultValue;
}

void IniSetInteger(TIniItem* item, int32_t value) {
  if (item) item->SetValue(TByteString::FromInt(value));
}

int64_t IniGetInt64(const TIniItem* item, int64_t defaultValue) {
  return item ? item->Value().ToInt64Def(defaultValue) : defaultValue;
}

void IniSetInt64(TIniItem* item, int64_t value) {
  if (item) item->SetValue(TByteString::FromInt64(value));
}

double IniGetFloat(const TIniItem* item, double defaultValue) {
  return item ? item->Value().ToFloatDef(defaultValue) : defaultValue;
}

void IniSetFloat(TIniItem* item, double value) {
  if (item) item->SetValue(TByteString::FromFloat(kFloatDecimals, value));
}

bool IniGetBool(const TIniItem* item, bool defaultValue) {
  return item ? item->Value().ToBoolDef(defaultValue) : defaultValue;
}

void IniSetBool(TIniItem* item, bool value) {
  // Written as 1 or 0.
  if (item) item->SetValue(TByteString::FromInt(value ? 1 : 0));
}

void IniSplitValue(const TIniItem* item, TCommaList& list, uint8_t separator) {
  // A null item clears the list, so it never keeps items from an earlier split.
  if (item) list.Split(item->Value(), separator);
  else list.Clear();
}

bool IniValueEquals(const TIniItem* item, const UString& text, bool caseSensitive) {
  if (!item) return false;
  return (caseSensitive ? item->Value().CompareText(text) : item->Value().CompareTextIgnoreCase(text)) == 0;
}

int32_t IniValueIndex(const TIniItem* item, std::span<const UString> texts, bool ignoreCase, int32_t defaultValue) {
  if (!item) return defaultValue;
  // Answers the first matching index: texts {"off", "on"} with value "ON", ignoring case, give 1.
  for (size_t i = 0; i < texts.size(); ++i)
    if (IniValueEquals(item, texts[i], !ignoreCase)) return static_cast<int32_t>(i);
  return defaultValue;
}

// --- Shortcuts ---

UString IniReadString(const TIniList* list, const UString& key, const UString& defaultValue) {
  // Only a missing key gives the default; a key with an empty value gives the empty text.
  const TIniItem* item = IniFindItem(list, key);
  return item ? IniGetString(item) : defaultValue;
}

bool IniReadBool(const TIniList* list, const UString& key, bool defaultValue) {
  return IniGetBool(IniFindItem(list, key), defaultValue);
}

void IniWriteString(TIniList* list, const UString& key, const UString& text) {
  IniSetString(IniAddItem(list, key), text);
}

namespace {

const TIniItem* SectionItem(TIniFile* document, const UString& section, const UString& key) {
  // An empty section name reads from the document's lines before any header; a missing section
  // gives a null list, which finds nothing.
  return document ? IniFindItem(IniFindSection(document, section), key) : nullptr;
}

TIniItem* AddSectionItem(TIniFile* document, const UString& section, const UString& key) {
  // Creates the section and the key when they are missing.
  return document ? IniAddItem(IniAddSection(document, section), key) : nullptr;
}

}  // namespace

UString IniReadSectionString(TIniFile* document, const UString& section, const UString& key,
                             const UString& defaultValue) {
  const TIniItem* item = SectionItem(document, section, key);
  return item ? IniGetString(item) : defaultValue;
}

int32_t IniReadSectionInteger(TIniFile* document, const UString& section, const UString& key, int32_t defaultValue) {
  return IniGetInteger(SectionItem(document, section, key), defaultValue);
}

int32_t IniReadSectionCount(TIniFile* document, const UString& section, const UString& key, int32_t defaultValue) {
  const int32_t sections = document ? IniSectionListCount(document->Sections()) : 0;
  // The value is clamped to 0 through the number of sections: 9 with four sections gives 4, and -2
  // gives 0.
  return std::clamp(IniReadSectionInteger(document, section, key, defaultValue), 0, sections);
}

double IniReadSectionFloat(TIniFile* document, const UString& section, const UString& key, double defaultValue) {
  return IniGetFloat(SectionItem(document, section, key), defaultValue);
}

bool IniReadSectionBool(TIniFile* document, const UString& section, const UString& key, bool defaultValue) {
  return IniGetBool(SectionItem(document, section, key), defaultValue);
}

void IniWriteSectionString(TIniFile* document, const UString& section, const UString& key, const UString& value) {
  IniSetString(AddSectionItem(document, section, key), value);
}

void IniWriteSectionInteger(TIniFile* document, const UString& section, const UString& key, int32_t value) {
  IniSetInteger(AddSectionItem(document, section, key), value);
}

void IniWriteSectionFloat(TIniFile* document, const UString& section, const UString& key, double value) {
  IniSetFloat(AddSectionItem(document, section, key), value);
}

void IniWriteSectionBool(TIniFile* document, const UString& section, const UString& key, bool value) {
  IniSetBool(AddSectionItem(document, section, key), value);
}

void IniSplitSectionValue(TIniFile* document, const UString& section, const UString& key, TCommaList& list,
                          uint8_t separator) {
  IniSplitValue(SectionItem(document, section, key), list, separator);
}

// --- Parsing ---

void IniParse(TIniList* list, TIniParserParams& params, TIniFile* document) {
  // The open object blocks, innermost last. An explicit stack instead of
  // recursion: a hostile file may nest blocks millions deep.
  std::vector<TIniList*> blocks;
  // The lines of a document, their keys and values are small and many: they
  // share pieces of storage instead of taking one allocation each.
  TBlockArena arena;
  // Starts as the target list; at document level each header switches it to that section.
  TIniList* level = list;  // the list at the outermost level (a section of the document)
  while (params.Position < params.End) {
    const TIniLineKind kind = IniNextLine(params);
    // Lines go to the innermost open block, or else to the current level.
    TIniList* current = blocks.empty() ? level : blocks.back();
    // Section headers and "end" lines keep their meaning only when a document is parsed and no
    // block is open.
    const bool documentLevel = document && blocks.empty();
    switch (kind) {
      case ilk_Value:
        // A line without a key keeps its text as the value.
        TIniEdits::AppendNewLine(current, arena, TByteString(), params.TokenBBytes(arena));
        break;
      case ilk_Key:
        TIniEdits::AppendNewLine(current, arena, params.TokenABytes(arena), params.TokenBBytes(arena));
        break;
      case ilk_Section:
        if (documentLevel) {
          // A repeated header continues the earlier section.
          TIniList* section = params.ALength > 0 ? IniFindSectionBytes(document, params.Text, params.AStart,
                                                                       params.ALength)
                                                 : nullptr;
          // A header with an empty name is never looked up, so each "[]" makes a new section. A
          // new section from a header gets no blank line, because the text supplies its own lines.
          level = section ? section : TIniEdits::NewSection(document, params.TokenABytes(), false);
        } else {
          // The header ends this level unread: its lines join the enclosing list.
          if (blocks.empty()) return;
          blocks.pop_back();
        }
        break;
      case ilk_Object:
        // The block is appended to the current list and becomes the list that the following lines
        // go to.
        blocks.push_back(
            TIniEdits::AppendNewObject(current, arena, params.TokenABytes(arena), params.TokenBBytes(arena)));
        break;
      case ilk_End:
        if (documentLevel) {
          // A stray "end" at document level is kept as a value line, so writing the document out
          // again reproduces it.
          TIniEdits::AppendNewLine(current, arena, TByteString(), TByteString::FromText(u"end"));
        } else {
          // When a list without a document is parsed, an "end" with no block open stops the parse;
          // ReadBackIntoList relies on this.
          if (blocks.empty()) return;
          blocks.pop_back();
        }
        break;
    }
  }
}

// --- Loading ---

namespace {

void ParseDocumentText(TIniFile* document, const TByteString& text, int32_t start = 0, int32_t count = kWholeRange) {
  TIniParserParams params;
  params.Reset(text, start, count);
  IniParse(document, params, document);
}

void ParseListText(TIniList* list, const TByteString& text, int32_t start = 0, int32_t count = kWholeRange) {
  TIniParserParams params;
  params.Reset(text, start, count);
  IniParse(list, params, nullptr);
}

}  // namespace

bool IniLoadFromStream(TIniFile* document, TStream* stream) {
  if (!document) return false;
  // The document is cleared first, so a failed load leaves it empty.
  document->Clear();
  TByteString text;
  // Only a failed text load counts as an error; every other result is parsed.
  if (IniTextLoad(text, stream) == tlr_Failed) return false;
  ParseDocumentText(document, text);
  return true;
}

bool IniLoadFromFile(TIniFile* document, const UString& fileName) {
  if (!document) return false;
  // An unset open hook counts as a file that cannot be opened; the document is still cleared.
  const TRef<TStream> stream = OpenReadStream ? OpenReadStream(fileName) : TRef<TStream>();
  if (!stream) {
    document->Clear();
    return false;
  }
  return IniLoadFromStream(document, stream.Get());
}

bool TIniFile::LoadFromFile(const UString& fileName) { return IniLoadFromFile(this, fileName); }

TRef<TIniFile> IniLoadFileObject(const UString& fileName) {
  TRef<TIniFile> document = MakeRef<TIniFile>();
  // A file that cannot be loaded gives null instead of an empty document.
  if (!document->LoadFromFile(fileName)) return nullptr;
  return document;
}

bool IniLoadFromValue(TIniFile* document, const TByteString& value) {
  if (!document) return false;
  document->Clear();
  // Unescaping never lengthens the text.
  const int32_t length = value.ByteCount();
  TByteArray buffer(length);
  const int32_t written = UnescapeBytes(value, buffer.Data(), length, 0, length);
  // A malformed escape leaves the document cleared and answers false.
  if (written < 0) return false;
  buffer.SetLength(written);
  TByteString text;
  text.AssignBytes(std::move(buffer));
  ParseDocumentText(document, text);
  return true;
}

bool IniLoadFromStreamRaw(TIniList* list, TStream* stream, int32_t mostBytes) {
  if (!list) return false;
  list->Clear();
  if (!stream) return false;
  try {
    // Reads at most mostBytes from the current position, clamped to the bytes left and to int32. A
    // stream already past its end gives 0 bytes and an empty list.
    const int64_t available = stream->GetSize() - stream->GetPosition();
    const int32_t wanted = static_cast<int32_t>(std::clamp<int64_t>(std::min<int64_t>(mostBytes, available), 0, INT32_MAX));
    TByteArray bytes(wanted);
    // A short read answers false and leaves the list cleared.
    if (wanted > 0 && stream->Read(std::span<uint8_t>(bytes.Data(), static_cast<size_t>(wanted)), wanted) != wanted)
      return false;
    TByteString text;
    text.AssignBytes(std::move(bytes));
    ParseListText(list, text);
    return true;
  } catch (...) {
    list->Clear();
    return false;
  }
}

bool IniLoadFromBytes(TIniList* list, const TByteString& bytes, int32_t start, int32_t count) {
  if (!list) return false;
  list->Clear();
  // An empty range leaves the list cleared and answers false.
  if (ClipByteRange(bytes.ByteCount(), start, count).Count == 0) return false;
  ParseListText(list, bytes, start, count);
  return true;
}

bool LoadTextBytes(TStream* stream, bool ownsStream, TByteString& text) {
  // When the stream is owned, the adopted reference releases it on every return path.
  const TRef<TStream> owned = ownsStream ? TRef<TStream>::Adopt(stream) : TRef<TStream>();
  if (IniTextLoad(text, stream) != tlr_Failed) return true;
  text.Clear();
  return false;
}

bool LoadTextFileBytes(const UString& fileName, TByteString& text) {
  TRef<TStream> stream = OpenReadStream ? OpenReadStream(fileName) : TRef<TStream>();
  if (!stream) {
    text.Clear();
    return false;
  }
  // Detach hands the reference to LoadTextBytes, which releases it.
  return LoadTextBytes(stream.Detach(), true, text);
}

// --- Saving ---

bool IniSaveToStream(TIniItem* writer, TStream* stream, bool byteOrderMark) {
  if (!writer || !stream) return false;
  try {
    const TRef<TStreamTextSaver> saver = MakeRef<TStreamTextSaver>(stream, false);
    if (byteOrderMark) saver->WriteBOM();
    // Writing starts at indent 0 with the writer's own header, if it has one.
    writer->WriteIndented(saver.Get(), 0);
    saver->Finish();
    return true;
  } catch (...) {
    return false;
  }
}

bool IniSaveToFile(TIniItem* writer, const UString& fileName) {
  if (!writer || fileName.empty()) return false;
  // Files are always written with a byte-order mark.
  return ReplaceFileContents(fileName, [writer](TStream* stream) { return IniSaveToStream(writer, stream, true); });
}

bool IniSaveToTextStream(TStream* stream, const TIniList* list) {
  // Writes only the list's items, without a header for the list itself and without a byte-order
  // mark.
  if (!stream || !list) return false;
  try {
    const TRef<TStreamTextSaver> saver = MakeRef<TStreamTextSaver>(stream, false);
    IniWriteItems(list, saver.Get(), 0);
    saver->Finish();
    return true;
  } catch (...) {
    return false;
  }
}

bool IniWriteItemsToSaver(TTextSaver* saver, const TIniList* list) {
  if (!saver || !list) return false;
  try {
    IniWriteItems(list, saver, 0);
    return true;
  } catch (...) {
    return false;
  }
}

bool IniDocumentToValue(TIniFile* document, TByteString& value) {
  value.Clear();
  if (!document) return false;
  try {
    // The value saver doubles backslashes and writes each line break as the two bytes "\n", so the
    // whole document fits in one value; IniLoadFromValue reverses this.
    const TRef<TValueTextSaver> saver = MakeRef<TValueTextSaver>();
    document->WriteIndented(saver.Get(), 0);
    value = saver->TakeResult();
    return true;
  } catch (...) {
    return false;
  }
}

// --- Escapes ---

namespace {

constexpr uint8_t kBackslash = '\\';
constexpr uint8_t kEscapedBackslash[] = {'\\', '\\'};
constexpr uint8_t kEscapedBreak[] = {'\\', 'n'};

bool IsBreakUnit(char16_t unit) { return unit == u'\r' || unit == u'\n'; }

}  // namespace

// "a\b" becomes "a\\b", and CR LF, LF CR, a lone CR and a lone LF each become "\n", while LF LF
// gives two escapes. Other control characters are dropped, and plain runs are copied in one call
// each.
void IniEscapeText(TByteString& bytes, const UString& text) {
  TByteStringBuilder builder;
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t runStart = 0;  // 0-based start of the plain run not yet copied
  auto copyRun = [&](int32_t end) {
    if (end > runStart) builder.InsertText(-1, text, runStart + 1, end - runStart);
  };
  for (int32_t i = 0; i < length; ++i) {
    const char16_t unit = text[static_cast<size_t>(i)];
    if (unit >= 32 && unit != u'\\') continue;
    copyRun(i);
    runStart = i + 1;
    if (unit == u'\\') {
      builder.InsertBuffer(-1, kEscapedBackslash, 1, 0, 2);
    } else if (IsBreakUnit(unit)) {
      // A pair of two different break characters is one break.
      if (i + 1 < length && IsBreakUnit(text[static_cast<size_t>(i + 1)]) && text[static_cast<size_t>(i + 1)] != unit) {
        // The second break character of the pair is consumed with the first.
        ++i;
        runStart = i + 1;
      }
      builder.InsertBuffer(-1, kEscapedBreak, 1, 0, 2);
    }
    // Any other control character is dropped.
  }
  copyRun(length);
  bytes = builder.TakeResult();
}

// Answers the number of bytes written, or -1 for a trailing lone backslash, an unknown escape or a
// full buffer. "\n" becomes CR LF, two bytes from two, so the output is never longer than the
// input.
int32_t UnescapeBytes(const TByteString& bytes, uint8_t* buffer, int32_t bufferLength, int32_t start, int32_t count) {
  const TClippedRange range = ClipByteRange(bytes.ByteCount(), start, count);
  const int32_t end = range.Index + range.Count;
  int32_t written = 0;
  auto put = [&](uint8_t byte) {
    if (written >= bufferLength) return false;
    buffer[written++] = byte;
    return true;
  };
  for (int32_t i = range.Index; i < end; ++i) {
    const uint8_t byte = bytes.ByteAt(i);
    bool stored;
    if (byte != kBackslash) {
      stored = put(byte);
    } else {
      if (++i >= end) return -1;
      const uint8_t escaped = bytes.ByteAt(i);
      if (escaped == kBackslash) stored = put(kBackslash);
      else if (escaped == 'n') stored = put('\r') && put('\n');
      else return -1;
    }
    if (!stored) return -1;
  }
  return written;
}

void UnescapeByteString(TByteString& result, const TByteString& bytes, int32_t start, int32_t count) {
  const int32_t length = ClipByteRange(bytes.ByteCount(), start, count).Count;
  TByteArray buffer(length);
  const int32_t written = UnescapeBytes(bytes, buffer.Data(), length, start, count);
  // On an error the result is empty instead of partly decoded.
  buffer.SetLength(std::max(written, 0));
  result.AssignBytes(std::move(buffer));
}

bool IniUnescapeText(UString& text, const TByteString& bytes) {
  text.clear();
  const int32_t length = bytes.ByteCount();
  TByteArray buffer(length);
  const int32_t written = UnescapeBytes(bytes, buffer.Data(), length, 0, length);
  if (written < 0) return false;
  // UTF8BytesToText takes the index of the last byte, hence written - 1.
  UTF8BytesToText(text, buffer.Data(), written - 1, 0, written);
  return true;
}

// --- TValueTextSaver ---

void TValueTextSaver::WriteText(const UString& text, int32_t start, int32_t count) {
  // Runs without a backslash are passed on whole; each backslash is written as two.
  const TClippedRange range = ClipTextRange(static_cast<int32_t>(text.size()), start, count);
  int32_t runStart = range.Index;
  const int32_t end = range.Index + range.Count;
  for (int32_t i = range.Index; i < end; ++i) {
    if (text[static_cast<size_t>(i)] != u'\\') continue;
    TBytesTextSaver::WriteText(text, runStart + 1, i - runStart);
    TBytesTextSaver::WriteBytes(kEscapedBackslash, 1, 0, 2);
    runStart = i + 1;
  }
  TBytesTextSaver::WriteText(text, runStart + 1, end - runStart);
}

// A line break becomes the two bytes "\n" instead of a real break, so the value stays on one line.
void TValueTextSaver::NewLine() { TBytesTextSaver::WriteBytes(kEscapedBreak, 1, 0, 2); }

void TValueTextSaver::WriteBytes(const uint8_t* bytes, int32_t high, int32_t start, int32_t count) {
  // high is the index of the last byte, so the buffer holds high + 1 bytes.
  const TClippedRange range = ClipByteRange(high + 1, start, count);
  int32_t runStart = range.Index;
  const int32_t end = range.Index + range.Count;
  for (int32_t i = range.Index; i < end; ++i) {
    if (bytes[i] != kBackslash) continue;
    TBytesTextSaver::WriteBytes(bytes, high, runStart, i - runStart);
    TBytesTextSaver::WriteBytes(kEscapedBackslash, 1, 0, 2);
    runStart = i + 1;
  }
  TBytesTextSaver::WriteBytes(bytes, high, runStart, end - runStart);
}

}  // namespace tamrel
