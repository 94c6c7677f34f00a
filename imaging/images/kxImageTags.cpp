/*
 * Builds the tiles tag that hangs itself on a store, finds it again through an image, turns a
 * comma-separated interval text into per-frame times, compares animation settings, computes atlas
 * cell rectangles and trims tag texts.
 */
#include "imaging/images/kxImageTags.h"

#include <algorithm>
#include <charconv>

namespace tamrel {

const TImageAnimationParams DefaultAnimationParams{};

TTilesTag::TTilesTag(TBitmapStore* store) {
  if (!store) return;
  // AddTag takes over one reference, so the tag adds one for the store to hold; without a store
  // nothing is added.
  AddReference(this);
  store->AddTag(this);
}

TTilesTag* FindTilesTag(TImage* image) {
  if (!image || !image->Store()) return nullptr;
  return FindTagOfClass<TTilesTag>(image->Store());
}

namespace {

// A leading "+" is dropped; an empty item, trailing characters or an out-of-range number give 0,
// so "+50" gives 50 and "5x" gives 0.
int32_t ItemValue(std::string_view item) {
  if (!item.empty() && item.front() == '+') item.remove_prefix(1);
  int32_t value = 0;
  const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), value);
  return error == std::errc() && end == item.data() + item.size() && !item.empty() ? value : 0;
}

}  // namespace

void ParseAnimIntervals(const std::string& text, TImageAnimationParams& params) {
  const int32_t count = std::max(params.AnimCount, 0);
  // A negative AnimCount gives no entries.
  params.AnimInterval.assign(static_cast<std::size_t>(count), 100);
  if (text.empty()) return;
  std::vector<int32_t> items;
  std::size_t start = 0;
  // The loop pushes at least once, so items is never empty: "50,,20" gives 50, 0, 20 and a
  // trailing comma adds a final 0.
  while (true) {
    const std::size_t comma = text.find(',', start);
    items.push_back(ItemValue(std::string_view(text).substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // With AnimCount 4 and "50,20" the entries become 50, 20, 20, 20.
  for (std::size_t i = 0; i < params.AnimInterval.size(); ++i)
    params.AnimInterval[i] = items[std::min(i, items.size() - 1)];
}

bool SameAnimationParams(const TImageAnimationParams& a, const TImageAnimationParams& b) {
  return a.AnimEnable == b.AnimEnable && a.AnimColumns == b.AnimColumns && a.AnimRows == b.AnimRows &&
         a.AnimCount == b.AnimCount && a.AnimInterval == b.AnimInterval && a.AnimRepCount == b.AnimRepCount &&
         a.AnimOffset == b.AnimOffset;
}

TFloatRect AnimFrameRect(int32_t width, int32_t height, int32_t columns, int32_t rows, int32_t column, int32_t row) {
  // With no columns or rows there is nothing to divide by, so the rect is empty.
  if (columns <= 0 || rows <= 0) return {};
  // Cells are fractional: width 100 over 3 columns puts column 1 at 33.33 to 66.67.
  const double cellWidth = static_cast<double>(width) / columns;
  const double cellHeight = static_cast<double>(height) / rows;
  return {static_cast<float>(column * cellWidth), static_cast<float>(row * cellHeight),
          static_cast<float>((column + 1) * cellWidth), static_cast<float>((row + 1) * cellHeight)};
}


UString TrimControls(const UString& text) {
  size_t first = 0, last = text.size();
  while (first < last && text[first] <= u' ') ++first;
  while (last > first && text[last - 1] <= u' ') --last;
  return text.substr(first, last - first);
}

UString TrimFirstText(std::span<const UString> texts) { return texts.empty() ? UString() : TrimControls(texts[0]); }

}  // namespace tamrel
