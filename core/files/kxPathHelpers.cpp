/*
 * Path text helpers that accept both '/' and '\' as separators, quote stripping and expansion of a
 * command text's first token, scans of one folder's listing for its newest sub-folder, and 16.16
 * fixed-point conversions. The two listing scans share TFolderListing, which owns the entries
 * while the scan runs, and CreatedLater, which keeps the first of equal creation dates. Every
 * function works on its arguments alone.
 */
#include "core/files/kxPathHelpers.h"

#include <cmath>

#include "core/files/kpFileUtils.h"
#include "core/files/kpFileUtilsEx.h"
#include "core/time/kxDateTimeUtils.h"
#include "core/files/kxFileUtils.h"
#include "core/containers/kxLists.h"
#include "core/text/kxStrings.h"
#include "core/text/macStringUtils.h"

namespace tamrel {
namespace {

constexpr bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// The 0-based index of the last separator before index `end`, or npos.
size_t LastSeparatorBefore(const UString& path, size_t end) {
  // Counts down from end-1 to 0: the test runs before the decrement, so index end itself is never
  // read and an end of 0 answers npos at once.
  for (size_t i = end; i-- > 0;)
    if (IsSeparator(path[i])) return i;
  return UString::npos;
}

// A folder listing whose entries are released with it.
class TFolderListing {
public:
  explicit TFolderListing(const UString& folder) : fList(MakeRef<TList>()) { ListFolder(folder, fList.Get()); }
  ~TFolderListing() { fList->ReleaseAll(); }
  // Copies are deleted so that the listing's entries are released by one destructor only.
  TFolderListing(const TFolderListing&) = delete;
  TFolderListing& operator=(const TFolderListing&) = delete;

  int32_t Count() const { return fList->Count(); }
  const TFileInfo* At(int32_t index) const {
    return static_cast<const TFileInfo*>(static_cast<TRefObject*>(fList->ItemAt(index)));
  }

private:
  TRef<TList> fList;
};

// Of equal dates the entry met first stays the newest.
bool CreatedLater(const TFileInfo* entry, const TFileInfo* newest) {
  return !newest || CompareDateTimes(entry->Params.CreationTime, newest->Params.CreationTime) > 0;
}

}  // namespace

UString LastPathComponent(const UString& path) {
  size_t end = path.size();
  // One trailing separator is dropped before the search: for "/a/b/" end becomes 4, the separator
  // found is index 2, and the result is "b".
  if (end > 0 && IsSeparator(path[end - 1])) --end;
  const size_t separator = LastSeparatorBefore(path, end);
  const size_t start = separator == UString::npos ? 0 : separator + 1;
  return path.substr(start, end - start);
}

UString ParentPathText(const UString& path, bool keepSeparator) {
  if (path.size() < 2) return UString();
  // Searching before the final character skips a trailing separator: "/a/b/" finds index 2 and
  // gives "/a", or "/a/" with keepSeparator.
  const size_t separator = LastSeparatorBefore(path, path.size() - 1);
  if (separator == UString::npos) return UString();
  return path.substr(0, keepSeparator ? separator + 1 : separator);
}

bool UnquoteText(UString& text) {
  if (text.size() < 2 || text.front() != u'"' || text.back() != u'"') return false;
  text = text.substr(1, text.size() - 2);
  return true;
}

UString NameIfInSameFolder(const UString& referencePath, const UString& path) {
  UString unquoted = path;
  // The answer of UnquoteText is ignored: a path without quotes passes through unchanged.
  UnquoteText(unquoted);
  if (LocaleUpperCase(ExtractFolderPart(unquoted, false)) == LocaleUpperCase(ExtractFolderPart(referencePath, false)))
    return ExtractNamePart(unquoted);
  return unquoted;
}

UString ExpandFirstToken(const UString& referencePath, const UString& commandText) {
  const auto isBlank = [](char16_t c) { return c <= u' '; };
  size_t start = 0;
  while (start < commandText.size() && isBlank(commandText[start])) ++start;
  UString token;
  if (start < commandText.size() && commandText[start] == u'"') {
    const size_t close = commandText.find(u'"', start + 1);
    // An opening quote without a closing one takes the rest of the text: "sub dir\tool with no
    // closing quote gives sub dir\tool.
    token = commandText.substr(start + 1, close == UString::npos ? UString::npos : close - start - 1);
  } else {
    size_t end = start;
    while (end < commandText.size() && !isBlank(commandText[end])) ++end;
    token = commandText.substr(start, end - start);
  }
  return ExpandRelativePath(ExtractFolderPart(referencePath, false), token, u'\\');
}

UString NewestSubfolder(const UString& folder) {
  const TFolderListing listing(folder);
  const TFileInfo* newest = nullptr;
  for (int32_t i = 0; i < listing.Count(); ++i) {
    const TFileInfo* entry = listing.At(i);
    // Entries that are plain files, or missing, take no part in the comparison.
    if (!entry || !entry->Params.Folder) continue;
    if (CreatedLater(entry, newest)) newest = entry;
  }
  return newest ? JoinPath(folder, newest->Params.Name) : UString();
}

void ListSubfoldersWithFile(const UString& folder, const UString& fileName, IStrings* list, int32_t& newestIndex) {
  newestIndex = -1;
  const TFolderListing listing(folder);
  const TFileInfo* newest = nullptr;
  for (int32_t i = 0; i < listing.Count(); ++i) {
    const TFileInfo* entry = listing.At(i);
    if (!entry || !entry->Params.Folder) continue;
    if (!PathIsFile(JoinPath(folder, entry->Params.Name) + u'/' + fileName)) continue;
    // newestIndex records the index AppendString answered for this name.
    const int32_t index = list->AppendString(entry->Params.Name);
    if (CreatedLater(entry, newest)) {
      newest = entry;
      newestIndex = index;
    }
  }
}

// The product is taken in double precision and then narrowed: 98304 gives 1.5.
float FixedToFloat(TFixed value) { return static_cast<float>(value * (1.0 / 65536.0)); }

TFixed FloatToFixed(float value) {
  // Under the default rounding mode, 1.5 gives 98303.5, which nearbyint rounds to the even 98304.
  const float steps = std::nearbyint(value * 65536.0f - 0.5f);
  // NaN fails both comparisons, so it too gives INT32_MIN; 2147483648.0f is exactly 2^31.
  if (!(steps >= -2147483648.0f && steps < 2147483648.0f)) return INT32_MIN;
  return static_cast<TFixed>(steps);
}

TFixedPoint FloatPointToFixedPoint(float x, float y) { return {FloatToFixed(x), FloatToFixed(y)}; }

TFixedPoint ScaledFloatPointToFixedPoint(float x, float y, float scale) {
  return {FloatToFixed(x * scale), FloatToFixed(y * scale)};
}

}  // namespace tamrel
