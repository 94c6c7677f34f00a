// The abstract sort and search engine: a quick sort and a binary search over
// four primitives a descendant supplies (element count, comparison of two
// elements, comparison of a key with an element, exchange). The pointer
// lists and the string list sort through it, so they all order alike. Below
// it, the introspective and shaker sorts over a pair of callbacks.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"

namespace tamrel {

class TSorter : public TRefObject {
public:
  virtual int32_t ElementCount() = 0;
  // Negative when element i sorts before element j, 0 when equal, positive after.
  virtual int32_t CompareElements(int32_t i, int32_t j) = 0;
  // The same order for a key against element j.
  virtual int32_t CompareKeyWithElement(void* key, int32_t j) = 0;
  virtual void SwapElements(int32_t i, int32_t j) = 0;

  // Sorts every element; nothing below two elements.
  virtual void SortAll();
  // Sorts first..last, which the caller keeps inside the elements; nothing
  // when first >= last.
  virtual void SortRange(int32_t first, int32_t last);
  // SearchRange over all elements.
  virtual bool Search(void* key, int32_t& index);
  // True with the index of an element equal to the key; otherwise false with
  // the index at which the key would keep the order. With several equal
  // elements the one the bisection meets first is reported.
  virtual bool SearchRange(void* key, int32_t first, int32_t last, int32_t& index);

protected:
  // Not stable: equal elements may change their order.
  void QuickSortRange(int32_t left, int32_t right);
  bool BinarySearchRange(void* key, int32_t first, int32_t last, int32_t& index);
};

// A three-way order, the result type of the callback forms below.
enum TSortOrder : uint8_t { soLess = 0, soEqual = 1, soGreater = 2 };

constexpr TSortOrder SignToOrder(int32_t sign) noexcept {
  return sign < 0 ? soLess : sign == 0 ? soEqual : soGreater;
}

// Something sortable by position: Compare gives the order of element i
// against element j, Exchange swaps them.
class ISortable {
public:
  virtual TSortOrder Compare(int32_t i, int32_t j) = 0;
  virtual void Exchange(int32_t i, int32_t j) = 0;

protected:
  ~ISortable() = default;
};

// The quick sort of TSorter over an ISortable; nothing when first >= last.
// The caller keeps the sortable alive for the call.
void SortInterfaceRange(ISortable& sortable, int32_t first, int32_t last);

// Order of the key against element `index`.
using TSearchCallback = TSortOrder (*)(void* data, void* key, int32_t index);

// The binary search of TSorter with a callback. This form treats a range of
// one element like an empty one: Last <= First gives false and index -1 at once.
bool SearchByCallback(void* key, TSearchCallback callback, void* data, int32_t first, int32_t last, int32_t& index);

// --- Sorting by position over two callbacks ---
// Anything indexable sorts through a compare and an exchange method (the
// byte-string lists, the rasteriser's edges).

// Negative when item i1 sorts before item i2, 0 when equal, positive after.
using TCompareItemsFunc = TMethod<int32_t(int32_t i1, int32_t i2)>;
using TExchangeItemsProc = TMethod<void(int32_t i1, int32_t i2)>;

struct TSortMethods {
  TCompareItemsFunc Compare;
  TExchangeItemsProc Exchange;
};

void InitSortContext(TSortMethods& methods, TCompareItemsFunc::TCode compare, void* compareData,
                     TExchangeItemsProc::TCode exchange, void* exchangeData);
// Sorts first..last: selection sort below 16 items, otherwise quick sort
// that turns to heap sort after 32 levels. Not stable.
void IntroSort(const TSortMethods& methods, int32_t first, int32_t last);

// Bidirectional bubble sort of first..last; the number of exchanges made.
// Cheap on ranges that are nearly in order; stable.
int32_t ShakerSort(const TSortMethods& methods, int32_t first, int32_t last);

}  // namespace tamrel
