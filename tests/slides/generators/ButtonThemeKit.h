// Button themes for the slide suites: the theme that tools/gen_button_theme.py
// writes into the build folder ("Test": 48 x 32 pictures, one per state,
// the middle columns 10..37 and rows 8..23), put into a test accessor under
// any folder and name; pixel reads; and a stand-in for the button wizard's
// face generator behind ButtonFaceGeneratorFactory.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "core/text/macStringUtils.h"
#include "slides/generators/ButtonGenerator2.h"
#include "tests/slides/SlidesTestAccessor.h"

namespace tamrel::testing {

inline constexpr int32_t kThemeWidth = 48, kThemeHeight = 32;
inline constexpr int32_t kThemeLeft = 10, kThemeRight = 38, kThemeTop = 8, kThemeBottom = 24;
// Where the suites put their themes in the test accessor.
inline const UString kButtonThemeFolder = u"/themes/";
inline const char* const kThemeFiles[] = {"normal.png", "hover.png", "pressed.png"};

inline std::string ThemeFolder() {
  std::string folder = TAMREL_BUTTON_THEME_DIR;
  folder.append("/Test/");
  return folder;
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline TRef<TImage> ThemePicture(const std::string& file) {
  return LoadImageFromFile(AnsiToText(ThemeFolder() + file));
}

// The generated theme as "<folder><name>/btn.ini" and its pictures; the
// document's text may be replaced.
inline void AddTheme(TSlidesTestAccessor& accessor, const UString& folder, const UString& name,
                     const std::string& document = std::string()) {
  std::vector<uint8_t> bytes = document.empty() ? ReadFileBytes(ThemeFolder() + "btn.ini")
                                                : std::vector<uint8_t>(document.begin(), document.end());
  ASSERT_FALSE(bytes.empty()) << "the generated theme is missing";
  accessor.Streams[folder + name + u"/btn.ini"] = bytes;
  for (const char* file : kThemeFiles) {
    TRef<TImage> picture = ThemePicture(file);
    ASSERT_NE(picture, nullptr) << file;
    accessor.Images[folder + name + u"/" + AnsiToText(file)] = picture;
  }
}

// The pixels of a picture's full-size bitmap, row by row.
struct TPixels {
  int32_t Width = 0, Height = 0;
  std::vector<TFColorA> Data;
  TFColorA At(int32_t x, int32_t y) const { return Data[static_cast<size_t>(y * Width + x)]; }
};

inline TPixels ReadPixels(TImage* image) {
  TPixels pixels;
  TBitmap* bitmap = image ? image->GetBitmap() : nullptr;
  if (!bitmap) return pixels;
  pixels.Width = bitmap->Width();
  pixels.Height = bitmap->Height();
  pixels.Data.resize(static_cast<size_t>(pixels.Width * pixels.Height));
  for (int32_t y = 0; y < pixels.Height; ++y)
    bitmap->ReadRow32(std::span<TFColorA>(pixels.Data), y * pixels.Width, 0, y, pixels.Width);
  return pixels;
}

inline bool SamePixel(TFColorA a, TFColorA b) { return a.B == b.B && a.G == b.G && a.R == b.R && a.A == b.A; }

// The face generator of the button wizard, as the slides see it: faces of
// 60 x 30 in one colour per state with a white left-top corner cell, slice
// lines (10, 8, 50, 22). A description holding "nohover" has no hover face;
// one not starting with '{' is no description.
class TTestFaceGenerator : public TButtonFaceGenerator {
public:
  static constexpr int32_t kWidth = 60, kHeight = 30;
  static constexpr TColor kColors[3] = {0xFF2040C0, 0xFF20A040, 0xFFC03020};

  bool LoadDescription(const UString& description) override {
    fDescription = description;
    return description.starts_with(u"{");
  }
  TRect SlicePositions(int32_t /*state*/) override { return {10, 8, 50, 22}; }
  TRef<TImage> MakeFace(int32_t state) override {
    {
      std::lock_guard lock(Lock());
      Faces().push_back(state);
    }
    if (state == 1 && fDescription.find(u"nohover") != UString::npos) return nullptr;
    TRef<TSysBitmap> bitmap = NewSysBitmap(kWidth, kHeight, FormatA8R8G8B8);
    bitmap->FillRect(bitmap->Bounds(), kColors[state]);
    bitmap->FillRect({0, 0, 10, 8}, 0xFFFFFFFF);
    return ImageFromBitmap(bitmap.Detach(), true, u"face");
  }

  // The states whose faces were asked for, in order.
  static std::vector<int32_t>& Faces() {
    static std::vector<int32_t> faces;
    return faces;
  }
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static TRef<TButtonFaceGenerator> Make() { return MakeRef<TTestFaceGenerator>(); }

private:
  UString fDescription;
};

// Installs the stand-in for the test's lifetime.
class TTestFaceGeneratorHook {
public:
  TTestFaceGeneratorHook() : fPrevious(ButtonFaceGeneratorFactory) {
    ButtonFaceGeneratorFactory = TButtonFaceGeneratorFactory::Of<&TTestFaceGenerator::Make>();
    TTestFaceGenerator::Faces().clear();
  }
  ~TTestFaceGeneratorHook() { ButtonFaceGeneratorFactory = fPrevious; }

private:
  TButtonFaceGeneratorFactory fPrevious;
};

}  // namespace tamrel::testing
