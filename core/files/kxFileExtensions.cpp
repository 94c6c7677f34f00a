/*
 * Finds the name's extension with FindExtensionDot, then walks the list word by word and answers
 * the 0-based index of the first word equal to it under case folding.
 */
#include "core/files/kxFileExtensions.h"

#include "core/files/kpFileUtils.h"
#include "core/text/kxCaseFolding.h"

namespace tamrel {

namespace {

// Blanks and control characters separate the words of a list.
bool IsWordSeparator(char16_t c) { return c <= u' '; }

}  // namespace

int32_t IndexOfFileExtension(const UString& fileName, const UString& extensionList) {
  const auto length = static_cast<int32_t>(fileName.size());
  const int32_t dot = FindExtensionDot(fileName);  // 1-based; length + 1 when there is none
  // The dot position is 1-based, so as a 0-based index it points just past the dot. For example,
  // "a.avi" (length 5, dot 2) gives "avi", while "a." (dot 2 = length) and a name without a dot
  // give -1.
  if (dot >= length) return -1;
  const std::u16string_view extension = std::u16string_view(fileName).substr(static_cast<size_t>(dot));
  const std::u16string_view list = extensionList;
  int32_t index = 0;
  size_t position = 0;
  while (true) {
    while (position < list.size() && IsWordSeparator(list[position])) ++position;
    if (position >= list.size()) return -1;
    size_t end = position;
    while (end < list.size() && !IsWordSeparator(list[end])) ++end;
    const std::u16string_view word = list.substr(position, end - position);
    // Only words of the same length are compared, so "mp" never matches "mp4".
    if (word.size() == extension.size() && SameTextIgnoreCase(word, extension)) return index;
    ++index;
    position = end;
  }
}

}  // namespace tamrel
