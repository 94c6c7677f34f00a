// Button pictures. A button theme ("btn.ini" in the theme's folder) names,
// for the normal, hover and pressed state, nine pieces of a theme picture:
// four corners, four edges and the centre. A picture of a state is made at
// any width of the theme's height: corners and edges are copied, the
// middle is widened by repeating one column, then the hue, saturation and
// lightness are shifted. The picture is named "Button: " with its
// parameters, so the file accessor shares one picture per combination.
//
// A custom button is a style description (a JSON text) from which the
// button wizard's generator draws the three state faces; its theme is
// built in memory from the faces and their slice lines, and its pictures
// are the faces stretched as nine-patches.
//
// Threads: pictures are made on whichever thread asks the file accessor
// for a name. A producer keeps its theme under its own lock and renders
// from a copy; the process-wide cache of theme pictures has its own lock;
// neither is held while the accessor is asked for a picture.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/containers/kxHashLists.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxColorTypes.h"

namespace tamrel {

class TFileAccessor;
class TIniFile;
class TStream;
class TTextProducer;
class TZylSlideHost;

inline constexpr char16_t kButtonThemeFile[] = u"btn.ini";
inline constexpr char16_t kButtonNamePrefix[] = u"Button: ";
inline constexpr char16_t kCustomButtonPrefix[] = u"CustomBtn:";

enum : int32_t { kButtonNormal = 0, kButtonHover = 1, kButtonPressed = 2 };
inline constexpr int32_t kButtonStateCount = 3;
// The pieces of one state, in the theme's order.
enum : int32_t {
  kPieceLeftTop = 0,
  kPieceTop,
  kPieceRightTop,
  kPieceRight,
  kPieceRightBottom,
  kPieceBottom,
  kPieceLeftBottom,
  kPieceLeft,
  kPieceCenter
};
inline constexpr int32_t kPiecesPerState = 9;
// Picture widths a button is made at; others give no picture.
inline constexpr int32_t kMaxButtonWidth = 16384;

// One piece of a theme: the picture it is cut from (relative to the
// theme's folder) and its rectangle there, right and bottom exclusive.
struct TBtnIniString {
  UString FileName;
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// "file, left, top, right, bottom": the text up to the first comma is the
// file name; each number is 0 when missing or malformed; further fields
// are ignored.
TBtnIniString ParsePieceText(const UString& text);
UString FormatPieceText(const TBtnIniString& piece);

// "Button: " State ":" Width ":" Hue ":" Saturation ":" Lightness ":" Theme.
UString MakeButtonName(const UString& theme, int32_t state, int32_t width, int32_t hue, int32_t saturation,
                       int32_t lightness);
struct TButtonName {
  int32_t State = 0, Width = 0, Hue = 0, Saturation = 0, Lightness = 0;
  UString Theme;
};
// The fields after the prefix; a malformed number is 0, and the theme is
// the whole rest of the name, ':' included.
TButtonName ParseButtonName(const UString& name);
// "CustomBtn:" State ":" Description; State 0 when malformed.
void ParseCustomButtonName(const UString& name, int32_t& state, UString& description);

// What the button wizard's generator (in the controls library) offers the
// slides: it reads a style description and answers, per state, the face
// picture and its slice lines (left, top, right, bottom, all measured from
// the picture's left and top edges).
class TButtonFaceGenerator : public TRefObject {
public:
  // False when the text is no style description.
  virtual bool LoadDescription(const UString& description) = 0;
  virtual TRect SlicePositions(int32_t state) = 0;
  // Nil when the face cannot be drawn.
  virtual TRef<TImage> MakeFace(int32_t state) = 0;
};
// Installed by the controls library at start-up; without it custom buttons
// have no pictures.
using TButtonFaceGeneratorFactory = TMethod<TRef<TButtonFaceGenerator>()>;
extern TButtonFaceGeneratorFactory ButtonFaceGeneratorFactory;

// A theme picture by its path relative to the buttons folder.
using TButtonPictureLoader = TMethod<TRef<TImage>(const UString& relativePath)>;
// (sender, cancel): asked after each row made; cancel ends the piece.
using TButtonRowCallback = TMethod<void(TRefObject* sender, bool& cancel)>;

// Everything a theme document says, and what the producer knows of it.
struct TButtonTheme {
  std::array<TBtnIniString, kButtonStateCount * kPiecesPerState> Pieces{};
  TColor TextColor = 0;  // 0x00RRGGBB
  float BtnOffset = 0;
  float BtnMinWidth = 0;
  uint8_t Filtering = 2;  // 0 nearest, 1 bilinear, 2 default
  int32_t PictureWidth = 0, PictureHeight = 0;
  UString Name;
  bool Loaded = false;
  // A custom button's state faces; nil for a file theme.
  std::array<TRef<TImage>, kButtonStateCount> CustomPictures{};

  const TBtnIniString& Piece(int32_t state, int32_t piece) const {
    return Pieces[static_cast<std::size_t>(state * kPiecesPerState + piece)];
  }
};

// Reads a theme document into the record (pieces, text parameters and the
// picture size); Loaded is set. Missing keys give empty pieces and the
// defaults (black text, offsets 0, filtering "Default").
void ReadButtonTheme(TIniFile* document, TButtonTheme& theme);

class TButtonProducer : public TRefObject {
public:
  TButtonProducer();
  void Cleanup() override;

  // Parses the document and loads it under the name; false when the
  // stream or file cannot be read (nothing changes then).
  bool LoadFromStream(TStream* stream, const UString& name);
  bool LoadFromFile(const UString& fileName, const UString& name);
  void LoadTheme(TIniFile* document, const UString& name);
  // Builds the theme of a custom button from its description; the faces
  // are asked from the accessor as "CustomBtn:" State ":" description. The
  // theme stays not loaded when a face cannot be made (the button then
  // draws nothing).
  bool BuildCustomTheme(const UString& description, TFileAccessor* accessor);

  // The picture of the state at the width; nil for widths outside
  // 1..kMaxButtonWidth, the error picture ("Incorrect Image: " and the
  // file) when the theme picture is missing, of another size, or too small
  // for a piece's rectangle.
  TRef<TImage> RenderPicture(int32_t state, bool isCustom, int32_t width, int32_t hue, int32_t saturation,
                             int32_t lightness);

  // A copy of the theme, taken under the producer's lock.
  TButtonTheme Theme() const;
  UString Name() const;
  bool Loaded() const;

  TButtonPictureLoader PictureLoader;
  TButtonRowCallback RowCallback;

private:
  // Yellow text on blue, the size of the message.
  TRef<TImage> ErrorPicture(const UString& message);
  // False when the callback asks to stop.
  bool RowDone();
  bool HslRowDone(float fraction);

  mutable std::mutex fLock;
  TButtonTheme fTheme;
  TRef<TTextProducer> fTextProducer;  // under fLock
};

// One producer per theme name for a slide host.
class TButtonProducerHost : public TRefObject {
public:
  void Cleanup() override;
  // The newest producer of that name, or nil.
  TRef<TButtonProducer> FindProducer(const UString& name);
  // The newest producer of that name, or a new empty one with the host's
  // callbacks (its name stays empty until a theme is loaded into it).
  TRef<TButtonProducer> GetProducer(const UString& name);
  int32_t ProducerCount();

  TButtonPictureLoader PictureLoader;
  TButtonRowCallback RowCallback;

private:
  std::mutex fLock;
  std::vector<TRef<TButtonProducer>> fProducers;
};

// The process-wide cache of theme pictures: theme name, "/" and file name
// to the loaded picture, a missing one remembered as nil so that it is
// asked for only once.
class THashBitmaps : public THashList {
public:
  static constexpr int32_t kBucketCount = 200;
  THashBitmaps() : THashList(kBucketCount) {}
  void Cleanup() override;

  // Stores the picture (nil allowed) under the key unless one is there.
  void Add(const UString& key, TImage* picture);
  // The picture of the key; a key not yet seen is loaded through the
  // loader (outside the lock) and remembered, nil included.
  TRef<TImage> Get(const UString& key, const TButtonPictureLoader& loader);
  // Whether the key has been loaded or tried.
  bool Known(const UString& key);

private:
  // The first value of the key's item; found tells whether there is one.
  TRef<TImage> Lookup(const UString& key, bool& found);

  std::mutex fCacheLock;
};

// Nil outside the unit's initialisation and finalisation.
THashBitmaps* ButtonPictureCache();

// The producer of a theme from the host's producers, made with the host's
// picture opener and progress callback on first use; its Loaded flag says
// whether the theme is there.
TRef<TButtonProducer> FindButtonTheme(TZylSlideHost* host, const UString& theme);

// The picture cache, and the "CustomBtn:" and "Button: " rows of the slide
// host's resolver.
void InitializeButtonGenerator2();
void FinalizeButtonGenerator2();

}  // namespace tamrel
