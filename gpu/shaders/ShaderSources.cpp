#include "gpu/shaders/ShaderSources.h"

#include <algorithm>
#include <iterator>

namespace tamrel {

namespace {

struct TShaderFile {
  std::string_view Name;
  std::string_view Text;
};

// Sorted by name (the build step writes them so).
constexpr TShaderFile kFiles[] = {
#include "ShaderSourcesData.inc"
};

}  // namespace

std::string_view ShaderSource(std::string_view name) noexcept {
  auto found = std::lower_bound(std::begin(kFiles), std::end(kFiles), name,
                                [](const TShaderFile& file, std::string_view key) { return file.Name < key; });
  return found != std::end(kFiles) && found->Name == name ? found->Text : std::string_view{};
}

std::vector<std::string_view> ShaderSourceNames() {
  std::vector<std::string_view> names;
  for (const TShaderFile& file : kFiles) names.push_back(file.Name);
  return names;
}

std::string_view ShaderPrelude() noexcept { return ShaderSource("Prelude"); }

}  // namespace tamrel
