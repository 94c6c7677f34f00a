/*
 * Decides how a picture is turned before it is shown, and hooks that decision into image loading.
 * GetImageOrientation consults a folder information record first and falls back to a JPEG's EXIF
 * orientation only when nothing is recorded. The hooks map the orientation to a bitmap filter and
 * swap the reported size for quarter turns. The image-load variant also fills transparent colours
 * unless the file is a cached picture. Reads and writes of folder information files are serialised
 * under one static mutex. InitializeRotationsLib2 saves the hooks it replaces, and
 * FinalizeRotationsLib2 puts them back.
 */
#include "project/files/RotationsLib2.h"

#include <exception>
#include <utility>

#include "core/files/kpFileUtils.h"
#include "core/text/macStringUtils.h"
#include "core/threads/kpThreads2.h"
#include "formats/objtext/kxIni.h"
#include "formats/services/ProjectServices.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/bmp/kxBitmapSaver.h"
#include "imaging/exif/JpegExif.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "project/files/kxZylFileAccessor2.h"

namespace tamrel {

namespace {

// The unit's switches; all on in this program.
constexpr bool kUseFolderInfo = true;
constexpr bool kUseExifOrientation = true;
constexpr bool kFillTransparentColors = true;

constexpr char16_t kRotationAngleKey[] = u"RotationAngle";
constexpr int32_t kNoRotation = -1;
// Cached pictures are filled when they are written.
constexpr char16_t kCachedPictureExtension[] = u".KXGFX";

TMutex& FolderInfoMutex() {
  // The mutex is created on first use; a function-local static is initialised only once even when
  // several threads reach it.
  static const TRef<TMutex> mutex = MakeRef<TMutex>();
  return *mutex;
}

// Locks for the scope of the object; copying is deleted so each lock is paired with exactly one
// unlock.
class TFolderInfoLock {
public:
  TFolderInfoLock() { FolderInfoMutex().Lock(); }
  ~TFolderInfoLock() { FolderInfoMutex().Unlock(); }
  TFolderInfoLock(const TFolderInfoLock&) = delete;
  TFolderInfoLock& operator=(const TFolderInfoLock&) = delete;
};

UString FolderInfoSection(const UString& fileName) {
  UString section = LocaleLowerCase(ExtractNamePart(fileName));
  for (char16_t& ch : section) {
    // Brackets would end an ini section header, so a file name such as "Beach[1].JPG" becomes the
    // section "beach<1>.jpg".
    if (ch == u'[') ch = u'<';
    else if (ch == u']') ch = u'>';
  }
  return section;
}

// Only the EXIF values 1, 3, 6 and 8 count as orientations.
bool IsOrientation(int32_t value) { return value == 1 || value == 3 || value == 6 || value == 8; }

// The file a load name stands for: its '|' suffix cut off, macros expanded.
UString LoadedFile(const UString& name) {
  UString path, suffix;
  SplitAtPipe(name, path, suffix);
  try {
    return ExpandPathMacros(path);
  } catch (const std::exception&) {
    // When macro expansion throws, the unexpanded path is used.
    return path;
  }
}

// --- Routines applied to a decoded level ---

void FillTransparent(TBitmapStore* store, TMipLevelResult& res) {
  if (!kFillTransparentColors || !res.Bitmap) return;
  const TPixelFormat* format = res.Bitmap->PixelFormat();
  // Nothing is done without a bitmap, without alpha, or with premultiplied alpha.
  if (!format || !format->HasAlpha() || format->Premultiplied()) return;
  // Filled in place only when the level cache owns a 32-bit system bitmap.
  if (!res.CacheOwns || !dynamic_cast<TSysBitmap*>(res.Bitmap.Get()) || res.Bitmap->PixelFormat() != FormatA8R8G8B8) {
    TRef<TBitmap> copy = CloneBitmap(res.Bitmap.Get(), FormatA8R8G8B8, BitmapClassOf<TSysBitmap>(),
                                     store ? store->OnProgress : TOnBitmapProgress());
    // When conversion to a 32-bit system bitmap fails, the level is left unfilled.
    if (!copy || !dynamic_cast<TSysBitmap*>(copy.Get())) return;
    res.Bitmap = std::move(copy);
    res.CacheOwns = true;
  }
  // The checks above ensure the bitmap is a TSysBitmap in A8R8G8B8 format.
  FillTransparentColorsOfSysBitmap(static_cast<TSysBitmap*>(res.Bitmap.Get()));
}

void Turn(TBitmapFilter turn, TBitmapStore* store, TMipLevelResult& res) {
  if (turn) turn(store, res);
}

void Rotate180ThenFill(TBitmapStore* store, TMipLevelResult& res) {
  // The turn comes before the fill, so the fill works on the upright bitmap.
  Turn(FilterRotate180, store, res);
  FillTransparent(store, res);
}

void RotateClockwiseThenFill(TBitmapStore* store, TMipLevelResult& res) {
  Turn(FilterRotate90CW, store, res);
  FillTransparent(store, res);
}

void RotateCounterClockwiseThenFill(TBitmapStore* store, TMipLevelResult& res) {
  Turn(FilterRotate90CCW, store, res);
  FillTransparent(store, res);
}

// --- The hooks ---

// The turn of the file's orientation; a quarter turn swaps the size.
TBitmapFilter OrientationFilter(TImageParams& params, bool fill) {
  // The recorded angle is not needed here; only the returned orientation chooses the filter.
  int32_t angle = 1;
  switch (GetImageOrientation(LoadedFile(params.Name), angle)) {
    case 1: return fill ? &FillTransparent : nullptr;
    case 3: return fill ? &Rotate180ThenFill : FilterRotate180;
    case 6:
      // The size is swapped so it matches the turned picture: a 4000x3000 file with orientation 6
      // reports 3000x4000.
      std::swap(params.Size.X, params.Size.Y);
      return fill ? &RotateClockwiseThenFill : FilterRotate90CW;
    case 8:
      std::swap(params.Size.X, params.Size.Y);
      return fill ? &RotateCounterClockwiseThenFill : FilterRotate90CCW;
    default: return nullptr;
  }
}

TBitmapFilter TurnUpright(TImageParams& params) { return OrientationFilter(params, false); }

TBitmapFilter TurnUprightAndFill(TImageParams& params) {
  UString path, suffix;
  SplitAtPipe(params.Name, path, suffix);
  // Filling needs an alpha format. Extensions are compared after upper-casing, so ".kxgfx" is
  // skipped too.
  const bool fill = kFillTransparentColors && params.PixelFormat && params.PixelFormat->HasAlpha() &&
                    LocaleUpperCase(ExtractExtension(path)) != kCachedPictureExtension;
  return OrientationFilter(params, fill);
}

// The hooks in place before initialisation, kept so the finaliser can restore them.
TLoadFilter gPreviousDefaultLoadFilter;
TLoadFilter gPreviousImageLoadHook;

}  // namespace

bool ReadFolderRotation(const UString& fileName, int32_t& angle, int32_t& orientation) {
  if (!kUseFolderInfo || fileName.empty()) return false;
  // A bare name (a picture from memory) has no folder to look in.
  const UString folder = ExtractFolderPart(fileName, true);
  if (folder.empty()) return false;
  // The newer file is preferred; the older one is read only when the newer one is missing.
  UString infoFile = folder + kFolderInfoFileName;
  if (!PathIsFile(infoFile)) {
    infoFile = folder + kOldFolderInfoFileName;
    if (!PathIsFile(infoFile)) return false;
  }
  int32_t value = kNoRotation;
  {
    // The lock covers only the load and the read; results are applied after it is released.
    TFolderInfoLock lock;
    const TRef<TIniFile> document = IniLoadFileObject(infoFile);
    if (!document) return false;
    value = IniReadSectionInteger(document.Get(), FolderInfoSection(fileName), kRotationAngleKey, kNoRotation);
  }
  if (value == kNoRotation) return false;
  angle = value;
  // Any other recorded value, such as 90, still returns true with that angle but leaves
  // orientation unchanged. GetImageOrientation then returns 1 without consulting EXIF.
  if (IsOrientation(value)) orientation = value;
  return true;
}

void WriteFolderRotation(const UString& fileName, int32_t angle) {
  if (!kUseFolderInfo || !PathIsFile(fileName)) return;
  // Writes always go to the newer file name, even when only the older file exists, so the older
  // file's records are not carried over.
  const UString infoFile = ExtractFolderPart(fileName, true) + kFolderInfoFileName;
  TFolderInfoLock lock;
  // A missing information file starts as an empty document.
  const TRef<TIniFile> document = PathIsFile(infoFile) ? IniLoadFileObject(infoFile) : MakeRef<TIniFile>();
  // A file that cannot be read is left alone: writing it anew would lose
  // the records of the other pictures.
  if (!document) return;
  IniWriteSectionInteger(document.Get(), FolderInfoSection(fileName), kRotationAngleKey, angle);
  // The result of the save is not checked.
  IniSaveToFile(document.Get(), infoFile);
}

int32_t GetExifOrientation(const UString& fileName, int32_t& angle) {
  try {
    TExif exif;
    exif.LoadFromFile(fileName);
    // A file without EXIF reads as 0, which falls through to 1.
    const int32_t orientation = exif.HasExif ? exif.Orientation : 0;
    // The angle is set only for 3, 6 or 8; for anything else the caller's value stays.
    if (orientation == 3 || orientation == 6 || orientation == 8) {
      angle = orientation;
      return orientation;
    }
  } catch (const std::exception&) {
  }
  return 1;
}

int32_t GetImageOrientation(const UString& fileName, int32_t& angle) {
  angle = 1;
  int32_t orientation = 1;
  // An empty name returns orientation 1 and angle 1 without touching any file.
  if (fileName.empty()) return orientation;
  if (!ReadFolderRotation(fileName, angle, orientation) && kUseExifOrientation && IsJpegFile(fileName))
    orientation = GetExifOrientation(fileName, angle);
  // A recorded angle of 0 or below is reported as 1.
  if (angle <= 0) angle = 1;
  return orientation;
}

bool IsJpegExtension(const UString& extension) {
  // The comparisons are exact, so the extension must already be lower-case and include its dot.
  return extension == u".jpg" || extension == u".jpe" || extension == u".jpeg" || extension == u".jfif";
}

bool IsJpegFile(const UString& fileName) { return IsJpegExtension(LocaleLowerCase(ExtractExtension(fileName))); }

bool IsSimplePictureFile(const UString& fileName) {
  const UString extension = LocaleLowerCase(ExtractExtension(fileName));
  return IsJpegExtension(extension) || extension == u".gif" || extension == u".bmp" || extension == u".dib";
}

void InitializeRotationsLib2() {
  // DefaultLoadFilter is always replaced; the image-load hook only when a default accessor exists.
  gPreviousDefaultLoadFilter = InstallHook(DefaultLoadFilter, TLoadFilter::Of<&TurnUpright>());
  if (TZylFileAccessor* accessor = DefaultAccessor())
    gPreviousImageLoadHook =
        InstallHook(accessor->Source()->ImageLoadHook, TLoadFilter::Of<&TurnUprightAndFill>());
}

void FinalizeRotationsLib2() {
  if (TZylFileAccessor* accessor = DefaultAccessor())
    accessor->Source()->ImageLoadHook = std::exchange(gPreviousImageLoadHook, {});
  DefaultLoadFilter = std::exchange(gPreviousDefaultLoadFilter, {});
}

}  // namespace tamrel
