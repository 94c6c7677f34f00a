#include "imaging/images/kxImageTags.h"

namespace tamrel {

UString TrimControls(const UString& text) {
  size_t first = 0, last = text.size();
  while (first < last && text[first] <= u' ') ++first;
  while (last > first && text[last - 1] <= u' ') --last;
  return text.substr(first, last - first);
}

UString TrimFirstText(std::span<const UString> texts) { return texts.empty() ? UString() : TrimControls(texts[0]); }

}  // namespace tamrel
