// The system's list of UTF-16 strings, each with an attached pointer: file
// lists, font and language lists, command-line arguments, the lines of
// texts. It can be kept sorted, compares by code unit or case-insensitively
// through the platform's string comparison, and converts itself to and from
// UTF-8 text with CR LF breaks. Other code reaches it through IStrings.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/text/kxByteString.h"
#include "core/containers/kxSort.h"

namespace tamrel {

class TList;

// One string of a list and the pointer attached to it, which the item does
// not own.
class TStringItem : public TRefObject {
public:
  const UString& Text() const noexcept { return fText; }
  void* Object() const noexcept { return fObject; }

  virtual void SetText(const UString& text) { fText = text; }
  virtual void SetObject(void* object) { fObject = object; }
  // Copies Text and Object.
  virtual void CopyFrom(const TStringItem* item);

private:
  UString fText;
  void* fObject = nullptr;
};

// A list of strings as other units see it. References are those of the
// implementing object (StringsObject).
class IStrings {
public:
  // The interface carries no identifier of its own.
  static constexpr TGUID IID = {};

  virtual TRefObject* StringsObject() = 0;
  virtual int32_t ItemCount() = 0;
  virtual void Resize(int32_t n) = 0;
  // Frees every string.
  virtual void ReleaseItems() = 0;
  virtual int32_t AppendString(const UString& text) = 0;
  virtual bool InsertString(int32_t index, const UString& text) = 0;
  virtual void DeleteAt(int32_t index) = 0;
  // Takes the strings of another list: a TStringList replaces its content,
  // a TStrings appends.
  virtual void AssignStrings(IStrings* source) = 0;
  virtual UString TextAt(int32_t index) = 0;
  virtual void SetTextAt(int32_t index, const UString& text) = 0;

protected:
  ~IStrings() = default;
};

// Reading outside the list gives nil or empty text and never raises. A slot
// may stay nil (after Resize or growth) until ItemAt first reads it. The list
// owns its items, not the attached pointers.
class TStringList : public TSorter, public IStrings {
public:
  TStringList();

  bool Sorted() const noexcept { return fSorted; }
  bool IgnoreCase() const noexcept { return fIgnoreCase; }
  // Switching sorting on sorts the list.
  void SetSorted(bool sorted);
  // A sorted list is sorted again in the new order.
  void SetIgnoreCase(bool ignoreCase);

  // --- The sort primitives (the sorter's slots) ---

  virtual int32_t CompareItems(int32_t i, int32_t j);
  // An empty key equals a nil slot and sorts before every present item;
  // any other key sorts after a nil slot.
  virtual int32_t CompareKeyWithItem(const UString& key, int32_t j);
  virtual void SwapItems(int32_t i, int32_t j);
  void SortAll() override;
  // Clipped to the list.
  void SortRange(int32_t first, int32_t last) override;
  using TSorter::Search;
  using TSorter::SearchRange;

  // --- Strings and items ---

  // Creates the items of the list; descendants keep richer items.
  virtual TStringItem* NewItem();
  // Equality and order of two texts in the list's mode: code units, or the
  // platform's case-insensitive comparison.
  virtual bool SameTexts(const UString& a, const UString& b);
  virtual int32_t CompareTexts(const UString& a, const UString& b);
  // Frees the items from n up; new slots are nil.
  void Resize(int32_t n) override;
  // The item of slot i, made on first read; nil outside the list.
  virtual TStringItem* ItemAt(int32_t i);
  UString TextAt(int32_t i) override;
  // Ignored outside the list; a sorted list is sorted again.
  void SetTextAt(int32_t i, const UString& text) override;
  void* ObjectAt(int32_t i);
  void SetObjectAt(int32_t i, void* object);
  // Frees every item; attached pointers are left alone.
  void ReleaseItems() override;
  // When asked, first drops one reference of every attached pointer (taken
  // as a TRefObject, as in TList), then ReleaseItems.
  virtual void ReleaseItemsAndObjects(bool releaseObjects);
  // Texts and attached pointers of another list, slot for slot.
  virtual void CopyFrom(TStringList* list);
  virtual void CopyFromInterface(IStrings* strings);
  virtual void AppendFrom(TStringList* list);
  virtual void AppendFromInterface(IStrings* strings);
  int32_t AppendString(const UString& text) override;
  // A sorted list inserts at the search position (after or before equal
  // strings); an unsorted one appends. The index, or -1 when the list is full.
  virtual int32_t AppendWithObject(const UString& text, void* object);
  // False outside 0..Count; a sorted list is sorted again.
  bool InsertString(int32_t i, const UString& text) override;
  void DeleteAt(int32_t i) override;
  // Removes slot i and returns its attached pointer, which is not released.
  virtual void* TakeAt(int32_t i);
  // Unsorted: the first equal text; sorted: Search. -1 when absent.
  virtual int32_t PositionOf(const UString& text);
  // Binary search: true with an equal string's index, else false with the
  // insertion index.
  virtual bool Search(const UString& text, int32_t& index);
  virtual bool SearchRange(const UString& text, int32_t first, int32_t last, int32_t& index);

  // The texts joined by CR LF, without a break after the last.
  TByteString ToUtf8Text();
  // One string per line; lines end at CR, LF, CR LF or LF CR.
  void SetFromUtf8Text(const TByteString& text);

  // --- IStrings ---

  TRefObject* StringsObject() override { return this; }
  int32_t ItemCount() override;
  void AssignStrings(IStrings* source) override { CopyFromInterface(source); }
  int32_t QueryInterface(const TGUID& iid, void** out) override;

  void Cleanup() override;

protected:
  // The sorter's slots, served by the string list's own primitives.
  int32_t ElementCount() final { return ItemCount(); }
  int32_t CompareElements(int32_t i, int32_t j) final { return CompareItems(i, j); }
  int32_t CompareKeyWithElement(void* key, int32_t j) final {
    return CompareKeyWithItem(*static_cast<const UString*>(key), j);
  }
  void SwapElements(int32_t i, int32_t j) final { SwapItems(i, j); }

private:
  // The item in slot i without making one.
  TStringItem* SlotItem(int32_t i) const;
  void SortIfSorted();

  TRef<TList> fItems;
  bool fIgnoreCase = false;
  bool fSorted = false;
};

// A reference-counted holder of one string list offered as IStrings; taking
// the strings of another list through it appends them.
class TStrings : public TRefObject, public IStrings {
public:
  TStrings();

  TStringList* List() const noexcept { return fList.Get(); }

  TRefObject* StringsObject() override { return this; }
  int32_t ItemCount() override;
  void Resize(int32_t n) override;
  void ReleaseItems() override;
  int32_t AppendString(const UString& text) override;
  bool InsertString(int32_t index, const UString& text) override;
  void DeleteAt(int32_t index) override;
  void AssignStrings(IStrings* source) override;
  UString TextAt(int32_t index) override;
  void SetTextAt(int32_t index, const UString& text) override;
  int32_t QueryInterface(const TGUID& iid, void** out) override;

  void Cleanup() override;

private:
  TRef<TStringList> fList;
};

}  // namespace tamrel
