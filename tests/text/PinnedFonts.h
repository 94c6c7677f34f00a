// Pins the fonts of a test or benchmark process: fontconfig reads a
// configuration of our own (FONTCONFIG_FILE) that holds only the files of
// fonts-dejavu-core and the regular Liberation Sans of fonts-liberation (a
// face without bold and with fewer characters than DejaVu Sans), with
// "Arial", "Helvetica", "sans-serif" and "system-ui" aliased to DejaVu Sans,
// so no result depends on the fonts of the machine. Call PinTestFonts before the font engine is first used.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tamrel {

inline constexpr const char* kPinnedFontFolder = "/usr/share/fonts/truetype/dejavu/";
inline constexpr const char* kPinnedFontFiles[] = {"DejaVuSans.ttf",     "DejaVuSans-Bold.ttf",
                                                   "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf",
                                                   "DejaVuSerif.ttf",    "DejaVuSerif-Bold.ttf"};
inline constexpr const char* kPinnedLiberationSans = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";

// The folder of the pinned configuration of this process.
inline std::string& PinnedFontsRoot() {
  static std::string root;
  return root;
}

inline std::string PinnedFontPath(const char* file) { return std::string(kPinnedFontFolder) + file; }

inline void PinTestFonts() {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "tamrel-fonts-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  const fs::path root(pattern);
  fs::create_directory(root / "fonts");
  for (const char* file : kPinnedFontFiles) fs::create_symlink(PinnedFontPath(file), root / "fonts" / file);
  fs::create_symlink(kPinnedLiberationSans, root / "fonts" / "LiberationSans-Regular.ttf");
  std::ofstream conf(root / "fonts.conf");
  conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
       << "  <dir>" << (root / "fonts").string() << "</dir>\n"
       << "  <cachedir>" << (root / "cache").string() << "</cachedir>\n";
  for (const char* family : {"Arial", "Helvetica", "sans-serif", "system-ui"})
    conf << "  <alias binding=\"same\"><family>" << family
         << "</family><prefer><family>DejaVu Sans</family></prefer></alias>\n";
  conf << "</fontconfig>\n";
  conf.close();
  setenv("FONTCONFIG_FILE", (root / "fonts.conf").c_str(), 1);
  PinnedFontsRoot() = root.string();
}

inline void UnpinTestFonts() {
  std::error_code error;
  if (!PinnedFontsRoot().empty()) std::filesystem::remove_all(PinnedFontsRoot(), error);
  PinnedFontsRoot().clear();
}

}  // namespace tamrel
