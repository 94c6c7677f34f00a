// Any bytes as a preset package's files: the text before the first line
// "==template==" is "preset.xml", the text after it "template.zyl" (the
// template document a preset names by its "filename"), whose section
// [fuzzvalues] serves as a file's stored values. The values are loaded into
// a copy of the preset, saved and loaded into another copy (every property
// must keep its value), and the builder makes the project of one file with
// them.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>

#include "app/presets/kxVideoConverterBuilder.h"
#include "app/presets/kxVideoPreset.h"
#include "core/text/kxStrings.h"
#include "formats/objtext/kxIni.h"
#include "fuzz/ProgramFuzzStart.h"

namespace tamrel {
namespace {

constexpr std::string_view kTemplateLine = "\n==template==\n";

void Write(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every property's effective value, depth first.
void CollectValues(TVCPropItem* prop, std::vector<UString>& values) {
  for (int32_t i = 0; i < prop->ChildCount(); ++i) {
    TVCPropItem* child = prop->ChildAt(i);
    values.push_back(child->GetValue());
    CollectValues(child, values);
  }
}

std::vector<UString> ValuesOf(TZYLVideoPreset* preset) {
  std::vector<UString> values;
  if (preset->PropRoot()) CollectValues(preset->PropRoot(), values);
  return values;
}

void BuildWithValues(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find(kTemplateLine);
  const std::string folder = FuzzScratchFolder() + "preset/";
  static const bool made = std::filesystem::create_directories(folder);
  (void)made;
  Write(folder + "preset.xml", input.substr(0, split));
  const std::string_view templateText =
      split == std::string_view::npos ? std::string_view() : input.substr(split + kTemplateLine.size());
  Write(folder + "template.zyl", templateText);

  TRef<TZYLVideoPreset> package = LoadPresetXml(FromFileSystemName(folder + "preset.xml"));
  if (!package) return;
  auto document = MakeRef<TIniFile>();
  IniLoadFromStream(document.Get(), MakeRef<TStringStream>(std::string(templateText)).Get());
  TRef<TZYLVideoPreset> preset = ClonePreset(package.Get());
  preset->LoadValues(IniFindSection(document.Get(), u"fuzzvalues"));

  auto saved = MakeRef<TIniSection>();
  preset->SaveValues(saved.Get());
  TRef<TZYLVideoPreset> reloaded = ClonePreset(package.Get());
  reloaded->LoadValues(saved.Get());
  if (ValuesOf(reloaded.Get()) != ValuesOf(preset.Get())) __builtin_trap();

  auto files = MakeRef<TStringList>();
  files->AppendWithObject(u"clip.mp4", preset.Get());
  TRef<TIniFile> project =
      MakeRef<TVideoConvertBuilder>(files.Get())->Build(package.Get(), -1, std::numeric_limits<int32_t>::max());
  if (project) IniSaveToStream(project.Get(), MakeRef<TMemoryStream>().Get(), true);
}

}  // namespace
}  // namespace tamrel

TAMREL_FUZZ_TARGET(StartProgramFuzzing, BuildWithValues, 1 << 16)
