/*
 * Keeps the JSON tree in memory, writes it out as JSON text and builds it from parsed text.
 * Scalars are TJSONValue items holding their text and a type code; arrays and objects share
 * TJSONObject, whose TJSONList keeps the owned references, the keys and each item's back link, so
 * one container can sit in only one list at a time. TJSONWriter turns a tree into text, either
 * growing a memory buffer or flushing a fixed buffer to a stream. TJSONBuilder receives the
 * parser's events and hangs each new item in the container currently being filled.
 */
#include "formats/json/kxJSON.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <span>

#include "core/streams/kxStream.h"

namespace tamrel {

// Passed to every key search in IndexOfKeyBytes, so changing it affects all look-ups at once,
// including Put's choice between replacing and appending.
bool JSONIgnoreKeyCase = false;

namespace {

// JSONGetBytes returns a reference, so a nil item needs a string that outlives the call rather
// than a temporary.
const TByteString kEmptyBytes;

// The letter written after a backslash for the bytes 0..31; a blank means
// the byte itself follows the backslash.
constexpr char kEscapeLetters[33] = "0      abtnvfr             e    ";
// The table is indexed by byte values 0..31, so it needs exactly 32 letters plus the terminating
// zero.
static_assert(sizeof(kEscapeLetters) == 33);

constexpr std::string_view kNullText = "null";
constexpr std::string_view kFalseText = "false";
constexpr std::string_view kTrueText = "true";
constexpr int32_t kJsonIndentRun = 64;
// Indentation is written from this run in chunks of up to 64 blanks, so no level needs a loop of
// single-byte writes.
constexpr uint8_t kJsonBlanks[kJsonIndentRun] = {
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

constexpr int32_t kMemoryStartCapacity = 64;
// Size of the writer's buffer in stream mode; every full buffer becomes one stream write.
constexpr int32_t kStreamBufferSize = 4096;
// The smallest capacity the item vector grows to, so small lists do not reallocate at sizes 1, 2
// and 4.
constexpr int32_t kMinListCapacity = 8;

// Bytes of 128 and above pass unescaped, so multi-byte UTF-8 sequences are written exactly as
// stored.
bool NeedsEscape(uint8_t byte) { return byte < 32 || byte == '"' || byte == '\\'; }

// Calls visit(segment) for each non-empty '.'-separated segment until it
// answers false; answers whether every visit went on.
template <class Visit>
bool ForEachSegment(const UString& path, Visit visit) {
  // "a..b" visits "a" then "b"; an empty path visits nothing and answers true; "a." visits "a",
  // and the final pass finds no more text.
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(u'.', start);
    if (end == UString::npos) end = path.size();
    if (end > start && !visit(path.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

// --- Items ---

TRef<TJSONItem> TJSONItem::Clone() const { return JSONNewNull(); }

void TJSONItem::Cleanup() {
  // Only reached while owned when a holder released the list's reference:
  // the list must forget the item without releasing it a second time.
  if (fOwner) fOwner->TakeOut(fIndex);
  TRefObject::Cleanup();
}

TJSONValue::TJSONValue(TByteString text, TJSONType type) : fType(type) { fText = std::move(text); }

// A value has no children, so copying its text and type code is already a full copy.
TRef<TJSONItem> TJSONValue::Clone() const { return MakeRef<TJSONValue>(fText, fType); }

TJSONObject::TJSONObject() : fList(MakeRef<TJSONList>(this)) {}

// An empty container answers kJSONArray, and it turns into an object once a named item is put in
// it.
TJSONType TJSONObject::GetType() const { return fList && fList->HasKeys() ? kJSONObject : kJSONArray; }

// Deep because JSONCopyItems clones every member, which recurses into nested containers.
TRef<TJSONItem> TJSONObject::Clone() const {
  TRef<TJSONObject> copy = JSONNewObject();
  JSONCopyItems(copy.Get(), this);
  return copy;
}

// Releasing the list first clears the members, whose clean-ups then find no owner; only then is
// this item taken out of its own parent.
void TJSONObject::Cleanup() {
  fList.Reset();
  TJSONItem::Cleanup();
}

// --- The list ---

void TJSONList::Cleanup() {
  // Clear resets each member's owner, so releasing the members does not lead back into this list.
  Clear();
  TRefObject::Cleanup();
}

TJSONItem* TJSONList::ItemAt(int32_t index) const {
  // Callers hand the -1 of a failed key search straight in and get nil.
  if (index < 0 || index >= Count()) return nullptr;
  return fItems[static_cast<std::size_t>(index)].Get();
}

TByteString TJSONList::KeyAt(int32_t index) const {
  // Names may stop short of the items, so an array element past the last name answers the empty
  // key.
  if (index < 0 || index >= fNames.Count()) return {};
  return fNames.Name(index);
}

UString TJSONList::KeyText(int32_t index) const { return KeyAt(index).ToText(); }

int32_t TJSONList::IndexOfKey(const UString& key) const { return IndexOfKeyBytes(TByteString::FromText(key)); }

int32_t TJSONList::IndexOfKeyBytes(const TByteString& key) const {
  // Put treats a negative answer as an absent key; the header states that an empty key also
  // answers -1, so unnamed items are always appended.
  return fNames.FindOrAdd(key, JSONIgnoreKeyCase, false);
}

void TJSONList::EnsureRoomForOne() {
  // Example: 8 items in a capacity of 8 reserve 16; an empty vector reserves 8.
  if (fItems.size() == fItems.capacity()) fItems.reserve(std::max<std::size_t>(kMinListCapacity, fItems.size() * 2));
}

void TJSONList::Renumber(int32_t from) {
  // Each item's fIndex must equal its position, because Cleanup, JSONDetach and JSONGetKeyBytes
  // locate an item through it.
  for (int32_t i = from; i < Count(); ++i) fItems[static_cast<std::size_t>(i)]->fIndex = i;
}

TJSONItem* TJSONList::TakeOut(int32_t index) {
  // Detach passes the list's reference to the caller without releasing it, so the item survives
  // its removal from the vector.
  TJSONItem* item = fItems[static_cast<std::size_t>(index)].Detach();
  fItems.erase(fItems.begin() + index);
  if (index < fNames.Count()) {
    fNames.Delete(index);
    // Names end with a real key, so the container stays an object exactly
    // while it holds one.
    while (fNames.Count() > 0 && fNames.Name(fNames.Count() - 1).IsEmpty()) fNames.Delete(fNames.Count() - 1);
  }
  // Items after the gap each moved down by one.
  Renumber(index);
  // With no owner, the item's later Cleanup does not try to take it out of this list again.
  item->fOwner = nullptr;
  item->fIndex = 0;
  return item;
}

int32_t TJSONList::Append(TRef<TJSONItem> item) { return Put(TByteString(), std::move(item)); }

bool TJSONList::InsertAt(int32_t index, TRef<TJSONItem> item) {
  // Checked against the count before a move within the list shrinks it, so index == Count stays
  // valid after the decrement below.
  if (!item || index < 0 || index > Count()) return false;
  // Moving an item further along its own list: its removal shifts the target.
  if (item->fOwner == this && item->fIndex < index) --index;
  JSONDetach(item.Get());
  EnsureRoomForOne();
  item->fOwner = this;
  item->fIndex = index;
  fItems.insert(fItems.begin() + index, std::move(item));
  // Only positions inside the names need an empty name inserted; past them the names already stop
  // short.
  if (index < fNames.Count()) fNames.Insert(index, TByteString());
  Renumber(index + 1);
  return true;
}

// A nil item means delete: the reference returned by RemoveAt is dropped here, which releases the
// old item.
int32_t TJSONList::Put(const TByteString& key, TRef<TJSONItem> item) {
  if (!item) {
    const int32_t existing = IndexOfKeyBytes(key);
    if (existing >= 0) RemoveAt(existing);
    return -1;
  }
  JSONDetach(item.Get());
  int32_t position = IndexOfKeyBytes(key);
  if (position < 0) {
    position = Count();
    EnsureRoomForOne();
    // Example: three unnamed items and Put("a") give the names "", "", "", "a", so "a" lands on
    // position 3 beside its item.
    if (!key.IsEmpty()) {
      while (fNames.Count() < position) fNames.Append(TByteString());
      fNames.Append(key);
    }
    item->fOwner = this;
    item->fIndex = position;
    fItems.push_back(std::move(item));
  } else {
    item->fOwner = this;
    item->fIndex = position;
    TRef<TJSONItem> replaced = std::exchange(fItems[static_cast<std::size_t>(position)], std::move(item));
    // The old item is released when this block ends; clearing its owner keeps its Cleanup from
    // taking position `position` out of the list.
    replaced->fOwner = nullptr;
  }
  return position;
}

int32_t TJSONList::PutKey(const UString& key, TRef<TJSONItem> item) {
  return Put(TByteString::FromText(key), std::move(item));
}

TRef<TJSONItem> TJSONList::RemoveAt(int32_t index) {
  // The returned reference is the one the list held, so a caller that drops it releases the item.
  if (index < 0 || index >= Count()) return nullptr;
  return TRef<TJSONItem>::Adopt(TakeOut(index));
}

bool TJSONList::RemoveKey(const UString& key) {
  const int32_t index = IndexOfKey(key);
  if (index < 0) return false;
  // The item is released here because RemoveAt's reference is not kept.
  RemoveAt(index);
  return true;
}

void TJSONList::Clear() {
  // The list is empty before any item goes, so clean-ups that look at it
  // see a consistent state.
  std::vector<TRef<TJSONItem>> former = std::move(fItems);
  fItems.clear();
  fNames.Clear();
  for (TRef<TJSONItem>& item : former) {
    // The former items are released when this function returns; with no owner left, their
    // clean-ups leave the list alone.
    item->fOwner = nullptr;
    item->fIndex = 0;
  }
}

// --- Making items ---

TRef<TJSONObject> JSONNewArray() { return MakeRef<TJSONObject>(); }
// Identical to JSONNewArray: the type follows from whether a key is ever put in.
TRef<TJSONObject> JSONNewObject() { return MakeRef<TJSONObject>(); }
TRef<TJSONItem> JSONNewNull() { return MakeRef<TJSONItem>(); }

TRef<TJSONValue> JSONNewString(const UString& text) {
  return MakeRef<TJSONValue>(TByteString::FromText(text), kJSONString);
}

TRef<TJSONValue> JSONNewValue(const TByteString& text, TJSONType type) { return MakeRef<TJSONValue>(text, type); }

TRef<TJSONValue> JSONNewInteger(int32_t value) { return MakeRef<TJSONValue>(TByteString::FromInt(value), kJSONInteger); }

TRef<TJSONValue> JSONNewInteger64(int64_t value) {
  return MakeRef<TJSONValue>(TByteString::FromInt64(value), kJSONInteger);
}

TRef<TJSONValue> JSONNewFloat(int32_t decimals, double value) {
  return MakeRef<TJSONValue>(TByteString::FromFloat(decimals, value), kJSONFloat);
}

TRef<TJSONValue> JSONNewBoolean(bool value) {
  // Stored as the text of 1 or 0; JSONWrite turns it back into true or false.
  return MakeRef<TJSONValue>(TByteString::FromInt(value ? 1 : 0), kJSONBoolean);
}

// --- Reading items ---

TJSONType JSONItemType(const TJSONItem* item) { return item ? item->GetType() : kJSONNull; }
TJSONList* JSONItemList(const TJSONItem* item) { return item ? item->GetList() : nullptr; }
TRef<TJSONItem> JSONClone(const TJSONItem* item) { return item ? item->Clone() : nullptr; }

bool JSONIsArray(const TJSONItem* item) {
  const TJSONType type = JSONItemType(item);
  const TJSONList* list = JSONItemList(item);
  // An empty container already answers kJSONArray, so the object branch with no items still counts
  // it as both.
  return type == kJSONArray || (type == kJSONObject && list && list->Count() == 0);
}

bool JSONIsObject(const TJSONItem* item) {
  const TJSONType type = JSONItemType(item);
  const TJSONList* list = JSONItemList(item);
  return type == kJSONObject || (type == kJSONArray && list && list->Count() == 0);
}

// Nil gives the shared empty string, so numeric getters fall back to their default.
const TByteString& JSONGetBytes(const TJSONItem* item) { return item ? item->Text() : kEmptyBytes; }
UString JSONGetString(const TJSONItem* item) { return JSONGetBytes(item).ToText(); }

int32_t JSONGetInteger(const TJSONItem* item, int32_t defaultValue) {
  return JSONGetBytes(item).ToIntDef(defaultValue);
}

double JSONGetFloat(const TJSONItem* item, double defaultValue) { return JSONGetBytes(item).ToFloatDef(defaultValue); }

bool JSONGetBoolean(const TJSONItem* item, bool defaultValue) { return JSONGetBytes(item).ToBoolDef(defaultValue); }

TByteString JSONGetKeyBytes(const TJSONItem* item) {
  // Asks the owner by the item's stored index, so an unowned item or an array element answers
  // empty.
  if (!item || !item->Owner()) return {};
  return item->Owner()->KeyAt(item->Index());
}

UString JSONGetKey(const TJSONItem* item) { return JSONGetKeyBytes(item).ToText(); }

TJSONItem* JSONItemByKeyBytes(const TJSONItem* container, const TByteString& key) {
  const TJSONList* list = JSONItemList(container);
  // A missing key gives -1, which ItemAt turns into nil.
  return list ? list->ItemAt(list->IndexOfKeyBytes(key)) : nullptr;
}

TJSONItem* JSONListItemByKey(const TJSONList* list, const UString& key) {
  return list ? list->ItemAt(list->IndexOfKey(key)) : nullptr;
}

// --- Paths ---

TJSONItem* JSONFindPath(TJSONItem* container, const UString& path) {
  // The first missing key, or a value that has no list, sets current to nil and stops the walk.
  TJSONItem* current = container;
  ForEachSegment(path, [&](const UString& segment) {
    current = JSONListItemByKey(JSONItemList(current), segment);
    return current != nullptr;
  });
  return current;
}

TJSONItem* JSONListForceKey(TJSONList* list, const UString& key) {
  if (!list) return nullptr;
  const TByteString name = TByteString::FromText(key);
  TJSONItem* existing = list->ItemAt(list->IndexOfKeyBytes(name));
  // An existing container is reused with everything it holds.
  if (existing && existing->GetList()) return existing;
  // A scalar under the key is taken out and released here, so the new container is appended at the
  // end instead of taking its position.
  JSONDetach(existing);
  TRef<TJSONObject> container = JSONNewObject();
  TJSONItem* result = container.Get();
  list->Put(name, std::move(container));
  return result;
}

TJSONItem* JSONForcePath(TJSONItem* container, const UString& path) {
  // A value built with a container's type code has no list to force into.
  if (!JSONItemList(container)) return nullptr;
  // Each step answers a container, so the next segment always has a list to force into.
  TJSONItem* current = container;
  ForEachSegment(path, [&](const UString& segment) {
    current = JSONListForceKey(current->GetList(), segment);
    return true;
  });
  return current;
}

TJSONItem* JSONSplitPath(TJSONItem* container, UString& path) {
  // Example: "a.b.c" forces "a.b" and leaves "c" in the path; "a." forces "a" and leaves an empty
  // last segment.
  const std::size_t lastDot = path.rfind(u'.');
  if (lastDot == UString::npos) return container;
  TJSONItem* parent = JSONForcePath(container, path.substr(0, lastDot));
  path.erase(0, lastDot + 1);
  return parent;
}

TJSONItem* JSONPutPath(TJSONItem* container, const UString& path, TRef<TJSONItem> item) {
  UString last = path;
  TJSONList* list = JSONItemList(JSONSplitPath(container, last));
  // On every nil return the item's reference dies with the parameter and the item is released.
  if (!list || last.empty() || !item) return nullptr;
  TJSONItem* stored = item.Get();
  list->PutKey(last, std::move(item));
  return stored;
}

// --- Copying ---

void JSONCopyItems(TJSONItem* target, const TJSONItem* source) {
  TJSONList* targetList = JSONItemList(target);
  if (!targetList) return;
  // The source may be a member of the target, which clearing releases.
  const TRef<TJSONItem> keepSource = TRef<TJSONItem>::Share(const_cast<TJSONItem*>(source));
  targetList->Clear();
  const TJSONList* sourceList = JSONItemList(source);
  if (!sourceList) return;
  // Unnamed positions give an empty key, which Put appends without a name, so positions and names
  // copy over alike.
  const bool keyed = JSONIsObject(source);
  for (int32_t i = 0; i < sourceList->Count(); ++i) {
    TRef<TJSONItem> copy = sourceList->ItemAt(i)->Clone();
    if (keyed) targetList->Put(sourceList->KeyAt(i), std::move(copy));
    else targetList->Append(std::move(copy));
  }
}

TRef<TJSONItem> JSONDetach(TJSONItem* item) {
  // Also nil for an unowned item, which then stays as it is.
  if (!item || !item->Owner()) return nullptr;
  return item->Owner()->RemoveAt(item->Index());
}

// --- Writing ---

void JSONWriterInit(TJSONWriter& writer, int32_t flags, TStream* stream, int32_t capacity) {
  // Memory mode starts with an empty buffer and grows it in WriteData; stream mode gets a fixed
  // buffer.
  writer.fBuffer.clear();
  // At least one byte, so each pass of the chunked copy in WriteData moves at least one byte.
  if (stream) writer.fBuffer.resize(static_cast<std::size_t>(std::max(capacity, 1)));
  writer.fLength = 0;
  writer.fStream = stream;
  writer.fFlags = flags;
  writer.fLevel = 0;
}

void TJSONWriter::WriteData(const uint8_t* bytes, int32_t count) {
  if (count <= 0) return;
  // Example: with 4096 bytes of buffer and 5000 to write, 4096 are copied, the full buffer is
  // flushed, then the remaining 904 follow.
  if (fStream) {
    const auto capacity = static_cast<int32_t>(fBuffer.size());
    while (count > 0) {
      if (fLength == capacity) Flush();
      const int32_t part = std::min(count, capacity - fLength);
      std::memcpy(fBuffer.data() + fLength, bytes, static_cast<std::size_t>(part));
      fLength += part;
      bytes += part;
      count -= part;
    }
    return;
  }
  // Example: the first write of 10 bytes makes 64; when 130 bytes are then needed the capacity
  // doubles to 128 and then 256.
  const int64_t needed = int64_t{fLength} + count;
  if (needed > static_cast<int64_t>(fBuffer.size())) {
    std::size_t capacity = fBuffer.empty() ? std::max<std::size_t>(kMemoryStartCapacity, count) : fBuffer.size();
    while (capacity < static_cast<std::size_t>(needed)) capacity *= 2;
    fBuffer.resize(capacity);
  }
  std::memcpy(fBuffer.data() + fLength, bytes, static_cast<std::size_t>(count));
  fLength += count;
}

void TJSONWriter::WriteIndent() {
  if (!(fFlags & kJSONIndent) || fLevel <= 0) return;
  // Example: level 40 needs 80 blanks, written as 64 then 16.
  for (int64_t rest = int64_t{fLevel} * 2; rest > 0; rest -= kJsonIndentRun)
    WriteData(kJsonBlanks, static_cast<int32_t>(std::min<int64_t>(rest, kJsonIndentRun)));
}

void TJSONWriter::Flush() {
  if (!fStream || fLength == 0) return;
  // Always from the buffer's start: Flush empties the buffer each time, so the pending bytes are
  // its first fLength.
  const int32_t written = fStream->WriteData(std::span<const uint8_t>(fBuffer.data(), fBuffer.size()), 0, fLength);
  // A partly written text must not pass for a saved one.
  if (written != fLength) throw EStreamWriteError();
  fLength = 0;
}

void TJSONWriter::Finish() {
  Flush();
  // Later calls see no stream, so Flush on them does nothing.
  fStream = nullptr;
}

TByteString TJSONWriter::TakeBytes() {
  TByteString bytes = ByteStringFromBuffer(fBuffer.data(), fLength);
  fBuffer.clear();
  fLength = 0;
  return bytes;
}

int32_t TJSONWriter::CopyTo(uint8_t* buffer, int32_t count) const {
  // A negative count copies nothing, and a count above the written length copies only what was
  // written.
  const int32_t copied = std::clamp(count, 0, fLength);
  if (copied > 0) std::memcpy(buffer, fBuffer.data(), static_cast<std::size_t>(copied));
  return copied;
}

void TJSONWriter::WriteEscaped(const TByteString& text) {
  const uint8_t* bytes = text.Data();
  const int32_t count = text.ByteCount();
  // Unescaped bytes are written in runs: for a"b this writes "a", then a backslash and the quote,
  // then "b".
  int32_t runStart = 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    if (!NeedsEscape(byte)) continue;
    WriteData(bytes + runStart, i - runStart);
    runStart = i + 1;
    WriteChar('\\');
    const char letter = byte < 32 ? kEscapeLetters[byte] : ' ';
    WriteChar(letter != ' ' ? static_cast<uint8_t>(letter) : byte);
  }
  WriteData(bytes + runStart, count - runStart);
}

void TJSONWriter::WriteKey(const TByteString& key) {
  // An empty key stays quoted, because unquoted it would leave nothing before the colon.
  if ((fFlags & kJSONUnquotedKeys) && !key.IsEmpty()) {
    WriteEscaped(key);
  } else {
    WriteChar('"');
    WriteEscaped(key);
    WriteChar('"');
  }
}

bool TJSONWriter::WriteContainer(const TJSONItem* item, TJSONType type) {
  const TJSONList* list = item->GetList();
  // The reader makes the same empty container of "{}" and "[]".
  if (!list || list->Count() == 0) {
    WriteChar('{');
    WriteChar('}');
    return true;
  }
  const bool isObject = type == kJSONObject;
  const bool indent = (fFlags & kJSONIndent) != 0;
  WriteChar(isObject ? '{' : '[');
  // Raised before the members so each is indented one level deeper; lowered before the closing
  // bracket so it lines up with its parent.
  ++fLevel;
  if (indent) WriteChar('\n');
  for (int32_t i = 0; i < list->Count(); ++i) {
    if (i > 0) {
      WriteChar(',');
      if (indent) WriteChar('\n');
    }
    WriteIndent();
    if (isObject) {
      WriteKey(list->KeyAt(i));
      WriteChar(':');
    }
    // A failed member leaves the text cut short, and the false reaches JSONWrite's caller.
    if (!JSONWrite(*this, list->ItemAt(i))) return false;
  }
  if (indent) WriteChar('\n');
  --fLevel;
  WriteIndent();
  WriteChar(isObject ? '}' : ']');
  return true;
}

bool JSONWrite(TJSONWriter& writer, const TJSONItem* item) {
  const TJSONType type = JSONItemType(item);
  auto writeText = [&](std::string_view text) {
    writer.WriteData(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
  };
  switch (type) {
    case kJSONNull:
      writeText(kNullText);
      return true;
    case kJSONBoolean:
      writeText(JSONGetBoolean(item, false) ? kTrueText : kFalseText);
      return true;
    case kJSONInteger:
    case kJSONFloat:
      writer.WriteBytes(item->Text());
      return true;
    case kJSONString:
      writer.WriteChar('"');
      writer.WriteEscaped(item->Text());
      writer.WriteChar('"');
      return true;
    case kJSONArray:
    case kJSONObject:
      return writer.WriteContainer(item, type);
  }
  // Reached only for a type code outside the cases above.
  return false;
}

bool JSONWriteToStream(TStream* stream, const TJSONItem* item, int32_t flags) {
  if (!stream) return false;
  TJSONWriter writer;
  JSONWriterInit(writer, flags, stream, kStreamBufferSize);
  const bool written = JSONWrite(writer, item);
  // Called even when the write failed, so bytes already buffered still reach the stream.
  writer.Finish();
  return written;
}

bool JSONSaveToFile(const UString& fileName, const TJSONItem* item, int32_t flags) {
  // Without an installed OpenWriteStream the stream is nil, and JSONWriteToStream answers false.
  TRef<TStream> stream = OpenWriteStream ? OpenWriteStream(fileName, true) : nullptr;
  return JSONWriteToStream(stream.Get(), item, flags);
}

TByteString JSONToBytes(const TJSONItem* item, int32_t flags) {
  if (!item) return {};
  TJSONWriter writer;
  JSONWriterInit(writer, flags, nullptr, 0);
  // A failed write yields empty bytes rather than the partial text.
  if (!JSONWrite(writer, item)) return {};
  return writer.TakeBytes();
}

std::string JSONToText(const TJSONItem* item) { return JSONToBytes(item, kJSONUnquotedKeys).ToAnsi(); }

// --- Reading JSON text ---

void TJSONBuilder::Store(const TByteString& key, TRef<TJSONItem> item) {
  // Inside a container the key decides between appending and replacing; at top level the first
  // item becomes the root and any later one is only held in fStray.
  if (fCurrentList) fCurrentList->Put(key, std::move(item));
  else if (!fRoot) fRoot = std::move(item);
  else fStray = std::move(item);
}

int32_t TJSONBuilder::BeginContainer(const TByteString& key, bool isObject) {
  TRef<TJSONObject> container = isObject ? JSONNewObject() : JSONNewArray();
  // Taken before the container is moved away; the list stays alive because the container is now
  // held by its parent, the root or fStray.
  TJSONList* list = container->GetList();
  Store(key, std::move(container));
  fCurrentList = list;
  // Answers the depth before this container opened: 0 for the root.
  return fDepth++;
}

void TJSONBuilder::EndContainer() {
  // The list's owner is its container, and that container's owner is the parent list, which is nil
  // at top level.
  if (fCurrentList) fCurrentList = fCurrentList->Owner()->Owner();
  --fDepth;
}

void TJSONBuilder::Value(const TByteString& key, const TByteString& text, TJSONType type) {
  switch (type) {
    case kJSONNull:
      Store(key, JSONNewNull());
      break;
    case kJSONBoolean:
      // The parser's text decides true only through IsOne; any other text stores false.
      Store(key, JSONNewBoolean(text.IsOne()));
      break;
    case kJSONString:
      Store(key, JSONNewValue(text, kJSONString));
      break;
    case kJSONInteger:
      // An integer that does not read as a 32-bit value is stored as 0.
      Store(key, JSONNewInteger(text.ToIntDef(0)));
      break;
    case kJSONFloat: {
      // Beyond the double range there is no text that would read back: such
      // numbers count as malformed, as integers beyond 32 bits do.
      const double value = text.ToFloatDef(0.0);
      Store(key, JSONNewFloat(8, std::isfinite(value) ? value : 0.0));
      break;
    }
    default:
      break;
  }
}

void TJSONBuilder::Reset() {
  // The current list pointer is cleared before the root is released, so it never points into a
  // freed list.
  fCurrentList = nullptr;
  fRoot.Reset();
  fStray.Reset();
  fDepth = 0;
}

TRef<TJSONItem> TJSONBuilder::TakeRoot() {
  // Reset then drops any stray top-level item.
  TRef<TJSONItem> root = std::move(fRoot);
  Reset();
  return root;
}

void TJSONBuilder::Cleanup() {
  Reset();
  TCustomJSONBuilder::Cleanup();
}

TRef<TJSONItem> JSONParse(const TByteString& text) {
  // An empty text gives nil without building anything.
  if (text.IsEmpty()) return nullptr;
  TJSONParser parser;
  JSONParserInit(parser, text);
  TRef<TJSONBuilder> builder = MakeRef<TJSONBuilder>();
  try {
    if (JSONParserRun(parser, builder.Get())) return builder->TakeRoot();
  } catch (...) {
    // A failing allocation or builder counts as text that does not parse.
  }
  // Releases whatever part of the tree was built before the failure.
  builder->Reset();
  return nullptr;
}

TRef<TJSONItem> JSONParseBytes(const TByteArray& bytes) {
  TByteString text;
  text.AssignBytes(bytes);
  return JSONParse(text);
}

TRef<TJSONItem> JSONLoadFromStream(TStream* stream) {
  if (!stream) return nullptr;
  // Example: size 100 at position 40 reads the remaining 60 bytes.
  const int64_t remaining = stream->GetSize() - stream->GetPosition();
  // A byte string holds at most 2 GiB; a longer text cannot be read whole.
  if (remaining <= 0 || remaining > INT32_MAX) return nullptr;
  TByteArray bytes(static_cast<int32_t>(remaining));
  const int32_t got = stream->Read(std::span<uint8_t>(bytes.Data(), bytes.Length()), bytes.Length());
  if (got <= 0) return nullptr;
  // A short read keeps only the bytes actually read.
  bytes.SetLength(got);
  return JSONParseBytes(bytes);
}

TRef<TJSONItem> JSONLoadFromFile(const UString& fileName) {
  // Without an installed OpenReadStream the stream is nil, which gives nil.
  TRef<TStream> stream = OpenReadStream ? OpenReadStream(fileName) : nullptr;
  return JSONLoadFromStream(stream.Get());
}

}  // namespace tamrel
