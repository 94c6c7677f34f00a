// Small preset folders written by the tests: a "preset.xml" and a template
// document in a folder of their own, removed with the kit.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/presets/kxVideoPreset.h"
#include "core/text/kxUTF8.h"

namespace tamrel::testing {

class TPresetFolder {
public:
  TPresetFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tamrel-preset-XXXXXX").string();
    if (::mkdtemp(pattern.data())) fRoot = pattern;
  }
  ~TPresetFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(fRoot, ignored);
  }
  TPresetFolder(const TPresetFolder&) = delete;
  TPresetFolder& operator=(const TPresetFolder&) = delete;

  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(fRoot / name, std::ios::binary) << text;
  }
  UString Path(const std::string& name = {}) const { return Utf8ToUtf16((fRoot / name).string()); }
  // Writes "preset.xml" with the body and a template document, and loads it.
  TRef<TZYLVideoPreset> Load(const std::string& body, const std::string& templateText = {}) const {
    Write("preset.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<template name=\"Test\" filename=\"t.zyl\">\n"
                        "<body>\n" + body + "</body>\n</template>\n");
    Write("t.zyl", templateText);
    return LoadPresetXml(Path("preset.xml"));
  }

private:
  std::filesystem::path fRoot;
};

}  // namespace tamrel::testing
