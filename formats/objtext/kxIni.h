// The object-text document: settings, projects, presets, task data and
// caches. A document (TIniFile) holds the lines before its first section
// header and then its sections; a section, and every nested object block,
// holds lines and further blocks. Every line is an item with a key and a
// value, either of which may be empty, so comments and blank lines survive a
// load and a save in their places.
//
// Keys are found case-insensitively (simple case folding) through a hash
// index per list; of equal keys the last one wins. Texts are kept as UTF-8
// byte strings and converted only at the interface.
//
// Ownership: a list holds one reference to each of its items. Inserting a
// detached item adds the list's own reference (the caller keeps its own);
// moving an item between lists moves the list's reference. Remove hands the
// list's reference to the caller; IniDetachItem drops it. Lookups return
// items without adding a reference. Operations named "accept nil" below do
// nothing and answer nil, false, the default or empty text for a nil list
// or item.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "core/text/kxByteString.h"
#include "formats/objtext/kxIniInterfaces.h"

namespace tamrel {

class TIniList;
class TIniFile;
class TStream;
class TIniObject;
class TIniSection;
class TObjectList;
class TSectionList;
struct TCommaList;

// One line of a document.
class TIniItem : public TTextWriter {
public:
  TIniList* Owner() const noexcept { return fOwner; }
  // The position in the owner; 0 without an owner.
  int32_t Index() const noexcept { return fIndex; }
  const TByteString& Key() const noexcept { return fKey; }
  const TByteString& Value() const noexcept { return fValue; }
  // The value may change freely; the key only through IniSetKeyBytes, which
  // keeps the hash index in order.
  void SetValue(const TByteString& value) { fValue = value; }

  void WriteTo(TTextSaver* saver) override { WriteIndented(saver, 0); }
  virtual void WriteIndented(TTextSaver* saver, int32_t indent);
  // True when this is a list that holds the target (or is it), so that it
  // may not be placed there.
  virtual bool IsInside(const TIniList* /*target*/) const { return false; }
  // Placed into (true) or taken out of (false) its owner.
  virtual void Attached(bool /*attached*/) {}
  virtual TRef<TIniItem> Clone() const;
  // A keyed line, as opposed to comments, blank lines and lists.
  virtual bool HasKey() const { return !fKey.IsEmpty(); }

  void Cleanup() override;

protected:
  // Writes "key=value" (indented) or the bare value, then a line break.
  void WriteLineText(TTextSaver* saver, int32_t indent) const;

private:
  friend class TIniList;
  friend struct TIniIndex;
  friend struct TIniEdits;
  friend struct TIniCloning;

  TIniList* fOwner = nullptr;
  int32_t fIndex = 0;
  TIniItem* fNextInBucket = nullptr;
  TByteString fKey;
  TByteString fValue;
};

// An item that owns an ordered list of items.
class TIniList : public TIniItem {
public:
  int32_t Count() const noexcept { return static_cast<int32_t>(fItems.size()); }
  // Nil outside 0..Count-1.
  TIniItem* ItemAt(int32_t index) const noexcept;
  int32_t KeyedCount() const noexcept { return fKeyedCount; }
  // Where new keyed lines go: just after the last keyed line placed at or
  // beyond it.
  int32_t KeyBlockEnd() const noexcept { return fKeyBlockEnd; }
  // The object blocks among the items, in item order; nil before the first.
  TObjectList* ChildObjects() const noexcept { return fChildObjects.Get(); }
  // This list's place in its owner's object or section index.
  int32_t ListPosition() const noexcept { return fListPosition; }

  // False (nothing changed) for nil, an index outside 0..Count or a list
  // that holds this one. An item of another owner is moved here.
  bool Insert(int32_t index, TIniItem* item);
  // The index, or -1 when refused.
  int32_t Add(TIniItem* item);
  // Takes the item out and hands the list's reference over; nil outside.
  TRef<TIniItem> Remove(int32_t index);

  bool IsInside(const TIniList* target) const override;
  TRef<TIniItem> Clone() const override;
  bool HasKey() const override { return false; }
  virtual TRef<TIniList> NewEmpty() const;
  // Detaches and releases every item.
  virtual void Clear();
  // Clear, then copies the items of a list source, or reads any other
  // writer back from its text. Keeps this list's own key and value.
  virtual void Assign(TTextWriter* source);

  void Cleanup() override;

private:
  friend class TIniItem;
  friend class TIniObject;
  friend class TIniSection;
  friend class TObjectList;
  friend struct TIniIndex;
  friend struct TIniEdits;
  friend struct TIniCloning;

  // The unreferenced halves of Insert and Remove.
  void Place(int32_t at, TIniItem* item);
  TIniItem* Unplace(int32_t index);
  void LinkIntoBucket(TIniItem* item);
  void UnlinkFromBucket(TIniItem* item);
  // Lookups build the key index on demand. Several threads may read one
  // document at once (a show's slide loader and its music player do), so
  // the first lookups build it once under a lock and publish it; changes
  // still need the list to themselves.
  void EnsureBuckets() const;
  void BuildBuckets() const;
  void DropBuckets();
  void EnsureChildObjects();

  std::vector<TIniItem*> fItems;
  // Built by the first lookup after a change outgrew it.
  mutable std::vector<TIniItem*> fBuckets;
  mutable std::atomic<bool> fBucketsBuilt{false};
  int32_t fKeyedCount = 0;
  int32_t fKeyBlockEnd = 0;
  TRef<TObjectList> fChildObjects;
  int32_t fListPosition = 0;
};

// A section: a "[name]" header line and its items. Only ever placed into a
// document.
class TIniSection : public TIniList {
public:
  // With the flag the section starts with one blank line, so that a section
  // made through the interface is saved followed by a blank line; its keys
  // go before it.
  explicit TIniSection(bool blankLine = false);

  void WriteIndented(TTextSaver* saver, int32_t indent) override;
  void Attached(bool attached) override;
  TRef<TIniList> NewEmpty() const override;
};

// A nested block: "object name:class", its items indented, and "end".
class TIniObject : public TIniList {
public:
  // With a parent, the object is placed just after the parent's last
  // object block, or at its key-block end when it has none; the parent adds
  // its own reference, the creator keeps the one the object is born with.
  TIniObject(TIniList* parent = nullptr, const UString& name = UString(), const UString& className = UString());

  void WriteIndented(TTextSaver* saver, int32_t indent) override;
  void Attached(bool attached) override;
  TRef<TIniList> NewEmpty() const override;
};

// A whole document: its own items are the lines before the first header,
// followed by its sections.
class TIniFile : public TIniSection {
public:
  TIniFile();

  TSectionList* Sections() const noexcept { return fSections.Get(); }
  // IniLoadFromFile.
  bool LoadFromFile(const UString& fileName);

  void WriteIndented(TTextSaver* saver, int32_t indent) override;
  TRef<TIniList> NewEmpty() const override;
  void Clear() override;
  // List sources as for any list; other writers are read back at document
  // level, so their section headers make sections.
  void Assign(TTextWriter* source) override;

  void Cleanup() override;

private:
  TRef<TSectionList> fSections;
};

// An ordered index of lists, without references: the object blocks of a
// list, or the sections of a document.
class TObjectList : public TRefObject {
public:
  int32_t Count() const noexcept { return static_cast<int32_t>(fEntries.size()); }
  // Nil outside 0..Count-1.
  TIniList* EntryAt(int32_t index) const noexcept;

private:
  friend class TIniList;
  friend class TIniObject;
  friend class TIniSection;
  friend class TIniFile;

  // Enters the list at its place by item index.
  void Enter(TIniList* list);
  void Leave(TIniList* list);

  std::vector<TIniList*> fEntries;
};

class TSectionList : public TObjectList {};

// --- List editing ---

// Accepts nil. Removes the item from its owner and drops the owner's
// reference; true when it was removed.
bool IniDetachItem(TIniItem* item);
// Renames an item; a change other than letter case re-files it in its
// owner at the same index.
void IniSetKey(TIniItem* item, const UString& key);
void IniSetKeyBytes(TIniItem* item, const TByteString& key);
UString IniGetKey(const TIniItem* item);
// Appends a clone of every item of the source.
void IniCopyItems(TIniList* target, const TIniList* source);
// Writes every item of the list at the indent.
void IniWriteItems(const TIniList* list, TTextSaver* saver, int32_t indent);

// --- Lookups (accept nil; case-insensitive; the last of equal keys wins) ---

TIniItem* IniFindItem(const TIniList* list, const UString& key);
TIniItem* IniFindItemBytes(const TIniList* list, const TByteString& key, int32_t start = 0,
                           int32_t count = kWholeRange);
// The key prefix followed by the decimal number ("Slide", 3: "Slide3").
TIniItem* IniFindItemNumbered(const TIniList* list, const UString& prefix, int32_t number);
// An empty name stands for the document itself (the lines before the
// first header).
TIniList* IniFindSection(TIniFile* document, const UString& name);
TIniList* IniFindSectionBytes(TIniFile* document, const TByteString& name, int32_t start = 0,
                              int32_t count = kWholeRange);
TIniSection* IniFindSectionNumbered(const TIniFile* document, const UString& prefix, int32_t number);
TIniObject* IniFindObject(const TIniList* list, const UString& name);
// The last object of that name whose class is the given one (ignoring case).
TIniObject* IniFindObjectOfClass(const TIniList* list, const UString& name, const UString& className);
// The first object block, in item order, of that class.
TIniObject* IniFindObjectByClass(const TIniList* list, const UString& className);
// Whether the list (an object block) is of the class, ignoring case; false
// for nil.
bool IniIsOfClass(const TIniList* list, const UString& className);

// The general forms: the last item with the key that is a T (or a
// descendant), lists included.
template <class T>
T* IniFindKeyOfClass(const TIniList* list, const UString& key);
template <class T>
T* IniFindRangeOfClass(const TIniList* list, const UString& text, int32_t start, int32_t count);
template <class T>
T* IniFindNumberedOfClass(const TIniList* list, const UString& prefix, int32_t number);

// Walks the object blocks of a list in text order without touching its lines.
TIniObject* IniFirstObject(const TIniList* list);
TIniObject* IniNextObject(const TIniObject* object);
int32_t IniObjectListCount(const TObjectList* objects);
TIniObject* IniObjectListItem(const TObjectList* objects, int32_t index);
int32_t IniSectionListCount(const TSectionList* sections);
TIniSection* IniSectionListItem(const TSectionList* sections, int32_t index);

// --- Find or add (new keyed lines go to the key-block end) ---

TIniItem* IniAddItem(TIniList* list, const UString& key);
TIniItem* IniAddItemNumbered(TIniList* list, const UString& prefix, int32_t number);
TIniItem* IniFindOrAddItemBytes(TIniList* list, const TByteString& key, int32_t start = 0,
                                int32_t count = kWholeRange);
// A new section is made with its blank line and appended. An empty name
// gives the document.
TIniList* IniAddSection(TIniFile* document, const UString& name);
TIniList* IniAddSectionNumbered(TIniFile* document, const UString& prefix, int32_t number);
// Walks the path cut at the separator: on a document the first segment
// names a section, then objects, and the last segment an item of any kind
// (empty: the list reached); an empty object segment is the first block.
// With create, missing steps are made and an empty section segment stands
// for the document (":Main:key"); without, it finds nothing.
TIniItem* IniFindPath(TIniList* list, const UString& path, char16_t separator, bool create);
TIniItem* IniFindOrAddPath(TIniList* list, const UString& path);

// --- Values (accept nil) ---

UString IniGetString(const TIniItem* item);
void IniSetString(TIniItem* item, const UString& text);
TByteString IniGetRawValue(const TIniItem* item);
int32_t IniGetInteger(const TIniItem* item, int32_t defaultValue);
void IniSetInteger(TIniItem* item, int32_t value);
int64_t IniGetInt64(const TIniItem* item, int64_t defaultValue);
void IniSetInt64(TIniItem* item, int64_t value);
double IniGetFloat(const TIniItem* item, double defaultValue);
// At most 16 decimals, trailing zeros and a bare point removed.
void IniSetFloat(TIniItem* item, double value);
// "1" or "0"; any other value reads as the default.
bool IniGetBool(const TIniItem* item, bool defaultValue);
void IniSetBool(TIniItem* item, bool value);
// The value split at the separator; a nil item empties the list.
void IniSplitValue(const TIniItem* item, TCommaList& list, uint8_t separator);
// The flag true compares case-sensitively.
bool IniValueEquals(const TIniItem* item, const UString& text, bool caseSensitive);
// The index of the first equal text; here the flag true ignores case.
int32_t IniValueIndex(const TIniItem* item, std::span<const UString> texts, bool ignoreCase, int32_t defaultValue);

// --- Shortcuts ---

UString IniReadString(const TIniList* list, const UString& key, const UString& defaultValue);
bool IniReadBool(const TIniList* list, const UString& key, bool defaultValue);
void IniWriteString(TIniList* list, const UString& key, const UString& text);
UString IniReadSectionString(TIniFile* document, const UString& section, const UString& key,
                             const UString& defaultValue);
int32_t IniReadSectionInteger(TIniFile* document, const UString& section, const UString& key, int32_t defaultValue);
// A stored count of things that each have a section of their own (slides,
// dialogs): cut to 0 .. the sections the document has, so that a damaged
// number never sizes a loop or a list beyond what the document holds.
int32_t IniReadSectionCount(TIniFile* document, const UString& section, const UString& key, int32_t defaultValue);
double IniReadSectionFloat(TIniFile* document, const UString& section, const UString& key, double defaultValue);
bool IniReadSectionBool(TIniFile* document, const UString& section, const UString& key, bool defaultValue);
void IniWriteSectionString(TIniFile* document, const UString& section, const UString& key, const UString& value);
void IniWriteSectionInteger(TIniFile* document, const UString& section, const UString& key, int32_t value);
void IniWriteSectionFloat(TIniFile* document, const UString& section, const UString& key, double value);
void IniWriteSectionBool(TIniFile* document, const UString& section, const UString& key, bool value);
void IniSplitSectionValue(TIniFile* document, const UString& section, const UString& key, TCommaList& list,
                          uint8_t separator);

// --- Text form ---

struct TIniParserParams;

// Reads lines from the state into the list until the text ends; with a
// document, at document level (headers make sections). Below document level
// an "end" or a header ends the reading.
void IniParse(TIniList* list, TIniParserParams& params, TIniFile* document);

// Loading: each clears the target first; a false result leaves it empty.
// Malformed text is never an error: odd lines are kept as value-only lines.

// The whole stream (UTF-8 with or without its mark, or UTF-16 LE with its
// mark) at document level.
bool IniLoadFromStream(TIniFile* document, TStream* stream);
// Through the OpenReadStream hook.
bool IniLoadFromFile(TIniFile* document, const UString& fileName);
// A new document loaded from the file, or nil.
TRef<TIniFile> IniLoadFileObject(const UString& fileName);
// The one-line escaped form of IniDocumentToValue; false for a bad escape.
bool IniLoadFromValue(TIniFile* document, const TByteString& value);
// Up to mostBytes from the stream's position, as they are, into the list
// (not at document level); false when fewer arrive.
bool IniLoadFromStreamRaw(TIniList* list, TStream* stream, int32_t mostBytes);
// A byte range into the list (not at document level); false when empty.
bool IniLoadFromBytes(TIniList* list, const TByteString& bytes, int32_t start = 0, int32_t count = kWholeRange);
// The text loader alone; the byte string is empty on failure. With
// ownsStream the caller's reference is dropped.
bool LoadTextBytes(TStream* stream, bool ownsStream, TByteString& text);
bool LoadTextFileBytes(const UString& fileName, TByteString& text);

// Saving: false for a nil stream or writer, and when anything fails on the
// way (short writes included).

// The writer by its own rule (a document, a section, an object or a line),
// after a UTF-8 mark when asked.
bool IniSaveToStream(TIniItem* writer, TStream* stream, bool byteOrderMark);
// The whole file replaced by the text with the mark (TFileReplacement): a
// failed save reports false and, unless the file had to be written in place,
// leaves the old file as it was.
bool IniSaveToFile(TIniItem* writer, const UString& fileName);
// The list's items only, without a mark or the list's own header.
bool IniSaveToTextStream(TStream* stream, const TIniList* list);
bool IniWriteItemsToSaver(TTextSaver* saver, const TIniList* list);
// The document as one line: backslashes doubled, line breaks as "\n".
bool IniDocumentToValue(TIniFile* document, TByteString& value);

// --- Escapes for single values ---

// Backslash doubled; every line break (CR LF, LF CR, CR or LF) becomes
// backslash 'n'; other characters below 32 are dropped.
void IniEscapeText(TByteString& bytes, const UString& text);
// The inverse (backslash 'n' gives CR LF); any other escape, or a backslash
// at the end, makes the whole value invalid: empty text and false.
bool IniUnescapeText(UString& text, const TByteString& bytes);
// The unescaped bytes of the range into the buffer and their number, or -1
// for an invalid escape (or a buffer too short; the range's length always
// suffices).
int32_t UnescapeBytes(const TByteString& bytes, uint8_t* buffer, int32_t bufferLength, int32_t start, int32_t count);
// Empty on an invalid escape.
void UnescapeByteString(TByteString& result, const TByteString& bytes, int32_t start = 0, int32_t count = kWholeRange);

// Writes keys and values escaped so that a whole document fits in one value.
class TValueTextSaver : public TBytesTextSaver {
public:
  void WriteText(const UString& text, int32_t start = 1, int32_t count = kWholeRange) override;
  void NewLine() override;
  void WriteBytes(const uint8_t* bytes, int32_t high, int32_t start, int32_t count) override;
};

// --- Lookup internals behind the templates ---

namespace kxIniDetail {
using TItemFilter = bool (*)(const TIniItem* item);
template <class T>
bool IsA(const TIniItem* item) {
  return dynamic_cast<const T*>(item) != nullptr;
}
TIniItem* FindKey(const TIniList* list, const UString& text, int32_t start, int32_t count, TItemFilter filter);
TIniItem* FindNumbered(const TIniList* list, const UString& prefix, int32_t number, TItemFilter filter);
}  // namespace kxIniDetail

template <class T>
T* IniFindKeyOfClass(const TIniList* list, const UString& key) {
  return static_cast<T*>(kxIniDetail::FindKey(list, key, 1, kWholeRange, &kxIniDetail::IsA<T>));
}
template <class T>
T* IniFindRangeOfClass(const TIniList* list, const UString& text, int32_t start, int32_t count) {
  return static_cast<T*>(kxIniDetail::FindKey(list, text, start, count, &kxIniDetail::IsA<T>));
}
template <class T>
T* IniFindNumberedOfClass(const TIniList* list, const UString& prefix, int32_t number) {
  return static_cast<T*>(kxIniDetail::FindNumbered(list, prefix, number, &kxIniDetail::IsA<T>));
}

}  // namespace tamrel
