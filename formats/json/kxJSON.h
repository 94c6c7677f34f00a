// The JSON tree: scalar values kept as UTF-8 text with a type code,
// containers that serve as arrays and objects alike, access by '.'-separated
// key paths, deep copies, and the writer that turns a tree into JSON text.
//
// Ownership: a container's list holds one reference to each of its items;
// an item knows its owner list and its position there. Operations that hand
// an item to a list take a TRef (the reference the list keeps); operations
// that take an item out return one. Putting an item that already sits in a
// list into another first takes it out of the old one.
//
// The nil tolerance of the free functions (nil items give empty results, -1
// or nil) lets callers chain look-ups without checks; TJSONList's own
// operations expect a list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/text/kxByteString.h"
#include "core/containers/kxMaps.h"
#include "formats/json/kxJSONParser.h"

namespace tamrel {

class TStream;
class TJSONList;

// The type code of an item (declared ahead in formats/kxJSONParser.h). An empty container is always an array: whether a
// container is an object follows from the keys it holds.
enum TJSONType : uint8_t {
  kJSONNull = 0,
  kJSONBoolean = 1,
  kJSONString = 2,
  kJSONInteger = 3,
  kJSONFloat = 4,
  kJSONArray = 5,
  kJSONObject = 6,
};

// Key look-ups compare exactly unless this is set; the system never sets it.
extern bool JSONIgnoreKeyCase;

// The base of every item, and the null value itself.
class TJSONItem : public TRefObject {
public:
  virtual TJSONList* GetList() const { return nullptr; }
  virtual TJSONType GetType() const { return kJSONNull; }
  // A new item equal to this one; containers are copied deeply.
  virtual TRef<TJSONItem> Clone() const;
  // Takes the item out of its owner list.
  void Cleanup() override;

  TJSONList* Owner() const noexcept { return fOwner; }
  int32_t Index() const noexcept { return fIndex; }
  const TByteString& Text() const noexcept { return fText; }

protected:
  friend class TJSONList;
  TJSONList* fOwner = nullptr;  // not a reference: the list holds the item
  int32_t fIndex = 0;
  TByteString fText;
};

// Booleans ("1"/"0"), strings (their UTF-8 bytes), integers and floats
// (decimal text).
class TJSONValue : public TJSONItem {
public:
  TJSONValue(TByteString text, TJSONType type);
  TJSONType GetType() const override { return fType; }
  TRef<TJSONItem> Clone() const override;

private:
  TJSONType fType;
};

// An array or an object.
class TJSONObject : public TJSONItem {
public:
  TJSONObject();
  TJSONList* GetList() const override { return fList.Get(); }
  TJSONType GetType() const override;
  TRef<TJSONItem> Clone() const override;
  void Cleanup() override;

private:
  TRef<TJSONList> fList;
};

// The items of a container and, for objects, their names: a name's position
// always equals its item's position, and positions without a name hold the
// empty name. Names may stop short of the items but never end with an empty
// one, so a list has names exactly while it holds a key.
class TJSONList : public TRefObject {
public:
  explicit TJSONList(TJSONObject* owner) : fOwner(owner) {}
  void Cleanup() override;

  TJSONObject* Owner() const noexcept { return fOwner; }
  int32_t Count() const noexcept { return static_cast<int32_t>(fItems.size()); }
  // Whether at least one position carries a name (the container is an object).
  bool HasKeys() const noexcept { return fNames.Count() > 0; }
  // Nil outside 0..Count-1.
  TJSONItem* ItemAt(int32_t index) const;
  // The name at a position; empty outside the names.
  TByteString KeyAt(int32_t index) const;
  UString KeyText(int32_t index) const;
  // -1 when absent or for an empty key.
  int32_t IndexOfKey(const UString& key) const;
  int32_t IndexOfKeyBytes(const TByteString& key) const;

  // Adds at the end; the new index (-1 for a nil item).
  int32_t Append(TRef<TJSONItem> item);
  // Index 0..Count; the later items move up. False beyond the count.
  bool InsertAt(int32_t index, TRef<TJSONItem> item);
  // Stores the item under the key: a new or empty key appends, an existing
  // key's item is released and replaced in place. A nil item removes and
  // releases the key's item. The item's index, -1 for a nil item.
  int32_t Put(const TByteString& key, TRef<TJSONItem> item);
  int32_t PutKey(const UString& key, TRef<TJSONItem> item);
  // Takes the item out (not released) with its name; nil outside the items.
  TRef<TJSONItem> RemoveAt(int32_t index);
  // Removes and releases the key's item; true when there was one.
  bool RemoveKey(const UString& key);
  // Empties the list, then releases the former items.
  void Clear();

private:
  friend class TJSONItem;
  // Takes the item at a valid index out and hands over the list's reference.
  TJSONItem* TakeOut(int32_t index);
  void Renumber(int32_t from);
  void EnsureRoomForOne();

  TJSONObject* fOwner;
  std::vector<TRef<TJSONItem>> fItems;
  mutable TIDList fNames;  // searching brings its lazy index up to date
};

// --- Making items (each new, owned by the caller) ---

TRef<TJSONObject> JSONNewArray();
TRef<TJSONObject> JSONNewObject();
TRef<TJSONItem> JSONNewNull();
TRef<TJSONValue> JSONNewString(const UString& text);
TRef<TJSONValue> JSONNewValue(const TByteString& text, TJSONType type);
TRef<TJSONValue> JSONNewInteger(int32_t value);
TRef<TJSONValue> JSONNewInteger64(int64_t value);
// The value at that many decimals, trailing zeros and a bare point removed.
TRef<TJSONValue> JSONNewFloat(int32_t decimals, double value);
TRef<TJSONValue> JSONNewBoolean(bool value);

// --- Reading items (nil gives the empty answer) ---

TJSONType JSONItemType(const TJSONItem* item);
TJSONList* JSONItemList(const TJSONItem* item);
TRef<TJSONItem> JSONClone(const TJSONItem* item);
// An empty container is both an array and an object.
bool JSONIsArray(const TJSONItem* item);
bool JSONIsObject(const TJSONItem* item);
const TByteString& JSONGetBytes(const TJSONItem* item);
UString JSONGetString(const TJSONItem* item);
int32_t JSONGetInteger(const TJSONItem* item, int32_t defaultValue);
double JSONGetFloat(const TJSONItem* item, double defaultValue);
bool JSONGetBoolean(const TJSONItem* item, bool defaultValue);
// The item's key in its owner; empty for array elements and unowned items.
UString JSONGetKey(const TJSONItem* item);
TByteString JSONGetKeyBytes(const TJSONItem* item);
TJSONItem* JSONItemByKeyBytes(const TJSONItem* container, const TByteString& key);
TJSONItem* JSONListItemByKey(const TJSONList* list, const UString& key);

// --- Paths: segments separated by '.', empty segments skipped ---

// Nil as soon as a segment is missing or leads through a non-container; an
// empty path gives the container itself.
TJSONItem* JSONFindPath(TJSONItem* container, const UString& path);
// Makes the containers of every segment, replacing values in the way; nil
// unless the start is a container.
TJSONItem* JSONForcePath(TJSONItem* container, const UString& path);
// The container under the key, made (and put at the end) unless one is there.
TJSONItem* JSONListForceKey(TJSONList* list, const UString& key);
// With a '.' in the path, forces the part before the last '.' and leaves the
// last segment in the path; otherwise the container itself.
TJSONItem* JSONSplitPath(TJSONItem* container, UString& path);
// Puts the item under the path's last segment and answers it; nil (the item
// released) when no container results or the last segment is empty.
TJSONItem* JSONPutPath(TJSONItem* container, const UString& path, TRef<TJSONItem> item);

// --- Copying ---

// Replaces the target's items with clones of the source's.
void JSONCopyItems(TJSONItem* target, const TJSONItem* source);
// Takes the item out of its owner; the returned reference is the list's.
TRef<TJSONItem> JSONDetach(TJSONItem* item);

// --- Writing ---

// Writer flags.
inline constexpr int32_t kJSONIndent = 1;        // members on their own lines, two blanks a level
inline constexpr int32_t kJSONUnquotedKeys = 2;  // object keys without quotes

// Collects the text in memory, or in a buffer that is handed to a stream
// whenever it is full.
class TJSONWriter {
public:
  void WriteData(const uint8_t* bytes, int32_t count);
  void WriteChar(uint8_t byte) { WriteData(&byte, 1); }
  void WriteBytes(const TByteString& bytes) { WriteData(bytes.Data(), bytes.ByteCount()); }
  // Two blanks per level when indenting.
  void WriteIndent();
  // Hands the buffered bytes to the stream (raises EStreamWriteError when
  // the stream takes fewer).
  void Flush();
  // Flushes and forgets the stream.
  void Finish();
  // The bytes written into memory; the writer is left empty.
  TByteString TakeBytes();
  // Copies at most the written length; answers the bytes copied.
  int32_t CopyTo(uint8_t* buffer, int32_t count) const;
  int32_t Length() const noexcept { return fLength; }

private:
  friend void JSONWriterInit(TJSONWriter& writer, int32_t flags, TStream* stream, int32_t capacity);
  friend bool JSONWrite(TJSONWriter& writer, const TJSONItem* item);
  void WriteEscaped(const TByteString& text);
  void WriteKey(const TByteString& key);
  bool WriteContainer(const TJSONItem* item, TJSONType type);

  std::vector<uint8_t> fBuffer;
  int32_t fLength = 0;
  TStream* fStream = nullptr;  // borrowed for one write
  int32_t fFlags = 0;
  int32_t fLevel = 0;
};

void JSONWriterInit(TJSONWriter& writer, int32_t flags, TStream* stream, int32_t capacity);
// False for an item (or a member) whose type is not a known code.
bool JSONWrite(TJSONWriter& writer, const TJSONItem* item);
bool JSONWriteToStream(TStream* stream, const TJSONItem* item, int32_t flags);
// Through OpenWriteStream, emptying the file first; false when it cannot open.
bool JSONSaveToFile(const UString& fileName, const TJSONItem* item, int32_t flags);
// Empty for nil or a failed write.
TByteString JSONToBytes(const TJSONItem* item, int32_t flags);
// Compact with unquoted keys, as UTF-8 in an 8-bit string; the form in which
// small settings are kept inside other documents.
std::string JSONToText(const TJSONItem* item);

// --- Reading JSON text ---

// Builds the tree of the parsed text. The first item made is the root; a
// repeated key keeps the last value at the first one's position; integers
// that do not fit 32 bits read as 0 and floats keep at most 8 decimals.
class TJSONBuilder : public TCustomJSONBuilder {
public:
  int32_t BeginContainer(const TByteString& key, bool isObject) override;
  void EndContainer() override;
  void Value(const TByteString& key, const TByteString& text, TJSONType type) override;
  void Cleanup() override;

  // Releases what was built.
  void Reset();
  // Hands the root to the caller; the builder keeps nothing.
  TRef<TJSONItem> TakeRoot();

private:
  void Store(const TByteString& key, TRef<TJSONItem> item);

  TJSONList* fCurrentList = nullptr;  // of the container being filled
  TRef<TJSONItem> fRoot;
  // A top-level container after the root belongs to no one; it is held here
  // while its events arrive so that they never reach a freed list.
  TRef<TJSONItem> fStray;
  int32_t fDepth = 0;
};

// The root of the parsed text, or nil for an empty text, a syntax error or an
// exception while parsing (nothing built is kept then).
TRef<TJSONItem> JSONParse(const TByteString& text);
TRef<TJSONItem> JSONParseBytes(const TByteArray& bytes);
// The bytes from the stream's position to its end.
TRef<TJSONItem> JSONLoadFromStream(TStream* stream);
// Through OpenReadStream.
TRef<TJSONItem> JSONLoadFromFile(const UString& fileName);

}  // namespace tamrel
