// Writes the icon container of the program: the message-box icons and the
// file and folder icons, each an icon group of PNG icons at every size the
// program shows, drawn from path data in a 256 x 256 design box.
//
//   tamrel-gen-icons <output.kxres>
//
// The output depends on nothing but this file and the raster helper, so a
// rerun writes the same bytes.
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <string>
#include <exception>
#include <vector>

#include "core/CoreInit.h"
#include "core/base/SysObj.h"
#include "core/files/kpFileUtils.h"
#include "core/streams/kpFileStream.h"
#include "formats/FormatsInit.h"
#include "formats/packages/kxMemResSource.h"
#include "formats/packages/kxResUtils.h"
#include "imaging/ImagingInit.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "text/paths/kxRasterizerTypes.h"
#include "text/raster/kxRasterizer.h"
#include "text/raster/kxRasterizerUtils.h"

namespace tamrel {
namespace {

// Largest first: the group reader measures the other entries against the first.
constexpr int32_t kSizes[] = {256, 128, 64, 48, 32, 24, 16};
// Every path coordinate below lies in this box. A painter for side N scales it by N / 256, so at
// 16 pixels one design unit is 1/16 pixel.
constexpr float kDesignSize = 256.0f;

// Sets alpha to 0xFF over a 0xRRGGBB value, so every icon colour is opaque.
TColor Rgb(uint32_t rgb) { return 0xFF000000u | rgb; }

// Paints one square bitmap of the given side. Each call draws over the earlier ones, so the order
// of calls in a Draw function sets what lies on top.
class TIconPainter {
public:
  explicit TIconPainter(int32_t size) : fScale(static_cast<float>(size) / kDesignSize) {
    fHelper = MakeRef<TRasterHelper>();
    fHelper->NewClearBitmap(size, size);
    // Maps design units to pixels. At size 32 the scale is 0.125, so the design point (128, 128)
    // lands on pixel (16, 16).
    fHelper->SetTransform(MakeMatrix(fScale, 0, 0, fScale, 0, 0));
  }

  // Parses the path text in design units, then fills it in the colour. The constructor's transform
  // does the scaling.
  void Fill(const char16_t* pathData, TColor color) {
    TPath path;
    ParsePathData(pathData, path, 0);
    fHelper->SetColor(color);
    fHelper->FillPath(path, false);
  }
  // A stroke width in design units, never thinner than one pixel.
  void Stroke(const char16_t* pathData, float width, bool closed, TColor color) {
    TPath path;
    ParsePathData(pathData, path, 0);
    fHelper->SetColor(color);
    // At 16 pixels fScale is 0.0625 and 1 / fScale is 16 units, so DrawFile's 8-unit lines are
    // widened to 16 there and still cover one pixel. At 256 pixels they keep their 8 units.
    fHelper->StrokePath(path, std::max(width, 1.0f / fScale), closed);
  }
  void Disc(float left, float top, float right, float bottom, TColor color) {
    fHelper->SetColor(color);
    // Fills the ellipse inside the box from (left, top) to (right, bottom), given in design units.
    fHelper->FillEllipse({left, top}, {right, bottom});
  }
  TRef<TDirectBitmap> Take() { return fHelper->ExtractBitmap(); }

private:
  float fScale;
  TRef<TRasterHelper> fHelper;
};

// The rim disc spans 16 to 240 and the inner one 26 to 230, which leaves a 10-unit ring in the rim
// colour.
void DrawRoundBadge(TIconPainter& p, TColor inside, TColor rim) {
  p.Disc(16, 16, 240, 240, rim);
  p.Disc(26, 26, 230, 230, inside);
}

void DrawError(TIconPainter& p) {
  DrawRoundBadge(p, Rgb(0xD8363A), Rgb(0x9E1E22));
  // Two diagonals crossing at the centre (128, 128), open paths 30 units wide.
  p.Stroke(u"M84 84 L172 172 M172 84 L84 172", 30, false, Rgb(0xFFFFFF));
}

void DrawWarning(TIconPainter& p) {
  // A dark rounded triangle is painted first, and the lighter triangle inside it leaves that
  // triangle's edge as a border. The bar and the dot of the mark go on top.
  p.Fill(u"M128 14 Q140 14 146 26 L244 210 Q250 226 234 232 L22 232 Q6 226 12 210 L110 26 Q116 14 128 14 Z",
         Rgb(0xB07A00));
  p.Fill(u"M128 32 L230 218 L26 218 Z", Rgb(0xF5C22C));
  p.Fill(u"M114 82 L142 82 L136 160 L120 160 Z", Rgb(0x2A2A2A));
  p.Disc(113, 174, 143, 204, Rgb(0x2A2A2A));
}

void DrawQuestion(TIconPainter& p) {
  DrawRoundBadge(p, Rgb(0x3D7BD6), Rgb(0x22529C));
  p.Stroke(u"M90 100 C90 52 166 52 166 98 C166 132 128 128 128 162", 26, false, Rgb(0xFFFFFF));
  p.Disc(113, 178, 143, 208, Rgb(0xFFFFFF));
}

void DrawInformation(TIconPainter& p) {
  DrawRoundBadge(p, Rgb(0x2E8FD8), Rgb(0x1A5E96));
  p.Disc(110, 52, 146, 88, Rgb(0xFFFFFF));
  p.Fill(u"M108 108 L146 108 L146 196 L160 196 L160 208 L96 208 L96 196 L110 196 L110 120 L108 120 Z",
         Rgb(0xFFFFFF));
}

void DrawFile(TIconPainter& p) {
  // Grey outline with the top-right corner cut, then a white page inset by 10 units with a notch,
  // then the folded corner.
  p.Fill(u"M52 16 L164 16 L212 64 L212 240 L52 240 Z", Rgb(0x7A7A7A));
  p.Fill(u"M62 26 L158 26 L158 70 L202 70 L202 230 L62 230 Z", Rgb(0xFAFAFA));
  p.Fill(u"M168 28 L200 60 L168 60 Z", Rgb(0xD8D8D8));
  for (int line = 0; line < 5; ++line) {
    // The five lines sit at y = 104, 128, 152, 176 and 200, each built as text such as "M84 104
    // L180 104".
    const float y = 104 + line * 24;
    const UString data = u"M84 " + IntegerToText(static_cast<int32_t>(y)) + u" L180 " +
                         IntegerToText(static_cast<int32_t>(y));
    p.Stroke(data.c_str(), 8, false, Rgb(0xC4C8CE));
  }
}

// The program dims the folder icon and exchanges its red and blue, so the
// colours here are the exchanged ones: this blue shows as amber.
void DrawFolder(TIconPainter& p) {
  // Body with the tab at top left, a light sheet inside it, and a front flap from y = 94 that
  // covers the sheet's lower part.
  p.Fill(u"M20 52 Q20 36 36 36 L96 36 L118 58 L220 58 Q236 58 236 74 L236 212 Q236 228 220 228 L36 228 "
         u"Q20 228 20 212 Z",
         Rgb(0x3C8CD0));
  p.Fill(u"M44 80 L212 80 L212 200 L44 200 Z", Rgb(0xF6F6F2));
  p.Fill(u"M20 104 Q20 94 30 94 L226 94 Q236 94 236 104 L236 212 Q236 228 220 228 L36 228 Q20 228 20 212 Z",
         Rgb(0x5CB4F4));
}

// Pairs the icon group's resource name with the function that draws every size of it.
struct TIconDrawing {
  const char16_t* Name;
  void (*Draw)(TIconPainter& painter);
};

// The order fixes the resource ids. Each icon takes seven consecutive ids, so dlg_error gets 1 to
// 7, dlg_warning 8 to 14, and folder 36 to 42.
constexpr TIconDrawing kIcons[] = {
    {u"dlg_error", DrawError},       {u"dlg_warning", DrawWarning}, {u"dlg_question", DrawQuestion},
    {u"dlg_information", DrawInformation}, {u"file", DrawFile},      {u"folder", DrawFolder},
};

// Target of libpng's write callback. It appends each chunk of encoded bytes in the order libpng
// emits them.
void AppendBytes(std::vector<uint8_t>& out, png_bytep data, png_size_t length) {
  out.insert(out.end(), data, data + length);
}

// The bitmap ("A8R8G8B8", straight alpha) as an 8-bit RGBA PNG.
std::vector<uint8_t> EncodePng(TDirectBitmap* bitmap) {
  std::vector<uint8_t> out;
  // With no error functions given, libpng's defaults report a failure by a longjmp to png_jmpbuf,
  // which the setjmp below catches.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // A failure of either creation ends here. The write struct, if it was made, is freed before the
  // throw.
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw std::runtime_error("libpng cannot start");
  }
  std::vector<png_bytep> rows;
  // One row pointer per bitmap row, top row first, as png_write_image expects.
  for (int32_t y = 0; y < bitmap->Height(); ++y) rows.push_back(bitmap->RowBytes(y));
  // setjmp returns nonzero only when libpng jumps back on an error. The structs are then freed and
  // the error becomes an exception.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng failed");
  }
  // Writes to memory: the write callback appends to out, and the flush callback does nothing
  // because there is no file to flush.
  png_set_write_fn(
      png, &out, [](png_structp p, png_bytep data, png_size_t length) {
        AppendBytes(*static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p)), data, length);
      },
      [](png_structp) {});
  // Eight bits per channel in RGBA with no interlace, so each row is 4 bytes per pixel.
  png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap->Width()), static_cast<png_uint_32>(bitmap->Height()), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Level 9 is zlib's strongest. The same pixels always give the same bytes.
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  // libpng swaps red and blue as it writes, so the file holds RGBA order.
  png_set_bgr(png);  // the bitmap's bytes are blue, green, red, alpha
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Low byte first; only the low 16 bits are kept. For example, 0x1234 gives 0x34 then 0x12.
void PutUInt16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// Low half, then high half, making four little-endian bytes. A 1000-byte PNG (0x3E8) gives E8 03
// 00 00.
void PutUInt32(std::vector<uint8_t>& out, uint32_t value) {
  PutUInt16(out, value & 0xFFFF);
  PutUInt16(out, value >> 16);
}

TByteArray ToByteArray(const std::vector<uint8_t>& bytes) {
  return TByteArray(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Draws every icon at every size into an in-memory resource source, then copies the groups into
// the output file. A group record is a 6-byte header (reserved 0, type 1, count 7) followed by
// seven 14-byte entries, 104 bytes per icon.
int Run(const UString& outputPath) {
  TRef<TMemResSource> source = MakeRef<TMemResSource>();
  // Ids start at 1 and run on across all icons, 42 in total.
  uint16_t nextId = 1;
  for (const TIconDrawing& icon : kIcons) {
    std::vector<uint8_t> group;
    PutUInt16(group, 0);  // reserved
    PutUInt16(group, 1);  // icons
    PutUInt16(group, static_cast<uint32_t>(std::size(kSizes)));
    for (const int32_t size : kSizes) {
      // Each size gets a fresh painter and is drawn from the design paths, not scaled down from a
      // larger bitmap.
      TIconPainter painter(size);
      icon.Draw(painter);
      TRef<TDirectBitmap> bitmap = painter.Take();
      const std::vector<uint8_t> png = EncodePng(bitmap.Get());
      // One byte holds at most 255, so 256 is written as 0; other sides stay as they are, for
      // example 48 stays 48.
      const uint8_t side = size >= 256 ? 0 : static_cast<uint8_t>(size);  // 0 stands for 256
      // Width, height, a colour count of 0 (no palette) and a reserved 0.
      group.insert(group.end(), {side, side, 0, 0});
      PutUInt16(group, 1);   // planes
      PutUInt16(group, 32);  // bits per pixel
      PutUInt32(group, static_cast<uint32_t>(png.size()));
      PutUInt16(group, nextId);
      // The PNG is stored as its own icon resource named by its id in text, such as "1"; the group
      // entry just written refers to it by the same id.
      source->Add(TResType::Icon(), IntegerToText(nextId), ToByteArray(png));
      ++nextId;
    }
    // The group is added only after all seven of its images, when its record is complete.
    source->Add(TResType::IconGroup(), icon.Name, ToByteArray(group));
  }

  TRef<TStream> stream = OpenFileForWriting(outputPath, true);
  if (!stream) {
    std::fprintf(stderr, "cannot write %s\n", ToFileSystemName(outputPath).c_str());
    return 1;
  }
  TRef<TKxResWriter> writer = MakeRef<TKxResWriter>(stream);
  for (const TIconDrawing& icon : kIcons) {
    // Groups are stored in kIcons order. The first failure returns 1 without reaching Finish.
    if (!writer->AddResource(source.Get(), TResType::IconGroup(), icon.Name)) {
      std::fprintf(stderr, "cannot store %s\n", ToFileSystemName(icon.Name).c_str());
      return 1;
    }
  }
  writer->Finish();
  return 0;
}

}  // namespace
}  // namespace tamrel

// Exits with 2 on wrong usage, 1 on any failure and 0 on success.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.kxres>\n", argv[0]);
    return 2;
  }
  // Taken against the folder the tool was started in, before the start-up
  // can change it.
  std::string path = argv[1];
  // A relative path is joined to the working folder. If getcwd fails, for example on a folder path
  // longer than 4096 bytes, the path stays relative.
  if (path.empty() || path[0] != '/') {
    char folder[4096];
    if (getcwd(folder, sizeof folder)) path = std::string(folder) + "/" + path;
  }
  tamrel::LeakReportDisabled = true;
  // Start-up runs core, formats, then imaging; shut-down runs the reverse order. It runs even when
  // Run throws, because the catch takes any std::exception.
  tamrel::InitializeCore();
  tamrel::InitializeFormats();
  tamrel::InitializeImaging();
  // Stays 1 when Run throws.
  int result = 1;
  try {
    result = tamrel::Run(tamrel::FromFileSystemName(path));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  tamrel::FinalizeImaging();
  tamrel::FinalizeFormats();
  tamrel::FinalizeCore();
  return result;
}
