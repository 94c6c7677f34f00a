/*
 * Adds a project-file converter to the chain held by ConverterFactoryHook. The factory reads the
 * stored MinorVersion: newer files get a converter that only reports them as newer, files below
 * kOldestConvertedMinorVersion go to the hook this unit replaced, and the rest get a
 * TZylConverter1 keyed by a layout number taken from a table. TZylConverter1::Convert copies a
 * file already at the current layout; otherwise it loads the INI document once, runs
 * ConvertOldLayout and keeps the result until Cleanup. ConvertOldLayout fills the converter's
 * shared paths and screen size, then runs numbered steps in ascending order, each only for files
 * stored before its number. The install and removal functions must be called as a pair.
 */
#include "effects/convert/ZylProjectConverter1.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/calc/kxMD5.h"
#include "core/files/kpFileUtils.h"
#include "core/screen/kxScreen.h"
#include "core/streams/kxStream.h"
#include "core/text/kxStringUtils.h"
#include "formats/objtext/kxIni.h"
#include "formats/objtext/kxIniScanner.h"
#include "effects/convert/Zyl_448To500Parcer2.h"
#include "effects/convert/kxZylConvertMasks.h"
#include "effects/convert/kxZylConvertMusic.h"
#include "effects/convert/kxZylConvertObjects.h"
#include "effects/convert/kxZylConvertSpeeds.h"
#include "effects/convert/kxZylConvertTransitions.h"
#include "effects/convert/kxZylConvertUtils.h"
#include "effects/convert/kxZylObjectLayout.h"
#include "project/layout/kxZylProjectLayout.h"

namespace tamrel {
namespace {

// Hook found at installation; gets every file this unit does not know.
TConverterFactoryHook SavedConverterHook;

// Stored "MinorVersion" 9 + index gives the layout; 1 to 9 share the first.
constexpr int32_t kLayoutOfMinorVersion[] = {448, 500, 558, 559, 560, 570, 600, 650, 700, 750, 752, 799, 800,
                                             889, 890, 891, 892, 893, 894, 895, 896, 897, 898, 899, 900, 1100};
// The static_assert below ties the table length to kMinorVersion, so every version from this one
// up to kMinorVersion has exactly one entry.
constexpr int32_t kFirstTabledMinorVersion = 9;

// Scans the version without a full load and rewinds the stream, so Convert later reads from byte
// 0. Text that is not an integer counts as 0.
int32_t StoredMinorVersion(TStream* stream) {
  const UString text = ScanIniValue(stream, kMainSection, u"MinorVersion", u"0");
  stream->SetPosition(0);
  int32_t version = 0;
  return TryTextToInt(text, version) == 0 ? version : 0;
}

}  // namespace

int32_t LayoutVersionOfMinorVersion(int32_t minorVersion) {
  // Version 0 or less stays 0, and versions past kMinorVersion map to the newer-version marker.
  // Otherwise, version 5 reads entry 0 (448) and version 10 reads entry 1 (500).
  if (minorVersion <= 0) return 0;
  if (minorVersion > kMinorVersion) return TNewerVersionConverter::kNewerVersion;
  const int32_t index = std::max(minorVersion, kFirstTabledMinorVersion) - kFirstTabledMinorVersion;
  static_assert(std::size(kLayoutOfMinorVersion) == kMinorVersion - kFirstTabledMinorVersion + 1);
  return kLayoutOfMinorVersion[index];
}

TZylConverter1::TZylConverter1(TStream* stream, const UString& fileName, int32_t sourceVersion)
    : TZylConverter(stream, fileName, sourceVersion) {
  // Convert compares SourceVersion against this target; equal values mean a plain copy.
  TargetVersion = kCurrentLayout;
}

// Drops the cached document so that a later Convert builds it again, then lets the base class
// clean up.
void TZylConverter1::Cleanup() {
  Document.Reset();
  TZylConverter::Cleanup();
}

bool TZylConverter1::Convert(TStream* dest) {
  // Same layout: the whole stream is copied unchanged from its start.
  if (SourceVersion == TargetVersion) {
    Stream->SetPosition(0);
    dest->CopyFrom(Stream, Stream->GetSize());
    return true;
  }
  // Converts only on the first call. The stream is rewound after loading, and the converted
  // document is kept so that later calls just save it again.
  if (!Document) {
    TRef<TIniFile> document = MakeRef<TIniFile>();
    IniLoadFromStream(document.Get(), Stream);
    Stream->SetPosition(0);
    ConvertOldLayout(this, document.Get());
    Document = std::move(document);
  }
  IniSaveToStream(Document.Get(), dest, true);
  return true;
}

TRef<TZylConverter> CreateConverter1(TStream* stream, const UString& fileName, TConverterQuery query) {
  // A newer file gets a converter that only reports its version. An older file leaves this unit
  // for the hook installed before it, or gets null when there was none.
  const int32_t stored = StoredMinorVersion(stream);
  if (stored > kMinorVersion)
    return MakeRef<TNewerVersionConverter>(stream, fileName, TNewerVersionConverter::kNewerVersion);
  if (stored < kOldestConvertedMinorVersion)
    return SavedConverterHook ? SavedConverterHook(stream, fileName, query) : nullptr;
  TRef<TZylConverter1> converter = MakeRef<TZylConverter1>(stream, fileName, LayoutVersionOfMinorVersion(stored));
  // The query callback supplies the buttons path and the effect-source flag that ConvertOldLayout
  // asks for.
  converter->OnQuery = query;
  return converter;
}

void InitializeZylProjectConverter1() {
  // Saves the current hook before replacing it, so files this unit turns away still reach the
  // earlier factory.
  SavedConverterHook = ConverterFactoryHook;
  ConverterFactoryHook = TConverterFactoryHook::Of<&CreateConverter1>();
}

void FinalizeZylProjectConverter1() {
  // Puts the earlier hook back and forgets it. Finalising in the reverse order of installation
  // undoes the chain one unit at a time.
  ConverterFactoryHook = SavedConverterHook;
  SavedConverterHook = TConverterFactoryHook();
}

// --- Old-layout steps ---

namespace {

// The two help pages earlier versions wrote by default, as the MD5 digests
// of their items saved alone with a UTF-8 byte-order mark
// (tools/gen_help_pages.py writes the pages and prints these). The pages
// hold their empty root container: an older page gets the same one in
// step 23, before the comparison.
constexpr TMD5Digest kDefaultHelpPageDigests[] = {
    {0x00, 0x3c, 0xe4, 0x82, 0x2c, 0x67, 0x68, 0x39, 0xcf, 0x9c, 0x70, 0x3a, 0x3d, 0x75, 0x8a, 0x5b},
    {0x9f, 0x9b, 0x40, 0x47, 0xdc, 0x67, 0x44, 0x95, 0x8b, 0xa0, 0x0b, 0x17, 0xa6, 0x12, 0x47, 0x18},
};

// State shared by every step: the converter whose fields the steps read and set, the document, and
// its [main] section as returned by IniAddSection.
struct TOldLayoutRun {
  TZylConverter1* Converter;
  TIniFile* Document;
  TIniList* Main;
};

// Reads the key and then deletes it, so the old value does not survive into the new layout; a
// missing key gives the default.
int32_t TakeInt(TIniList* list, const UString& key, int32_t defaultValue) {
  const int32_t value = ReadIntegerKey(list, key, defaultValue);
  DeleteKey(list, key);
  return value;
}

TIniList* SlideAt(TIniFile* document, int32_t number) { return IniFindSectionNumbered(document, u"Slide", number); }

// For example, 3 gives "dialog_3_".
UString DialogPageName(int32_t number) { return u"dialog_" + IntegerToText(number) + u"_"; }

// The slides "Slide1", "Slide2", ... up to the first gap.
template <class F>
void ForEachSlide(TIniFile* document, F&& visit) {
  for (int32_t n = 1;; ++n) {
    TIniList* slide = SlideAt(document, n);
    if (!slide) return;
    visit(slide);
  }
}

// The numbered dialog pages up to the first gap, then [dialog_help].
template <class F>
void ForEachDialogPage(TIniFile* document, F&& visit) {
  for (int32_t n = 1;; ++n) {
    TIniList* page = IniFindSection(document, DialogPageName(n));
    if (!page) break;
    visit(page);
  }
  if (TIniList* help = IniFindSection(document, u"dialog_help")) visit(help);
}

// Style 1 takes the colour from bname and style 2 takes the file name. Other styles, and the bname
// key itself, are left as they are.
void WriteBackgroundFromName(TIniList* section, const UString& prefix) {
  const UString style = IniReadString(section, prefix + u"bstyle", UString());
  if (style == u"1") WriteIntegerKey(section, prefix + u"bcolor", ReadIntegerKey(section, prefix + u"bname", 0));
  else if (style == u"2") IniWriteString(section, prefix + u"bfn", IniReadString(section, prefix + u"bname", UString()));
}

void ConvertTo500Step(TOldLayoutRun& run) {
  ConvertTo500(run.Document, run.Converter->FileName, run.Converter->ScreenSize);
}

// Writes the size ConvertOldLayout derived and deletes the ratio key, which ShowScreenSize read
// before any step ran.
void WriteScreenSizeStep(TOldLayoutRun& run) {
  WriteIntegerKey(run.Main, u"opt_scr_width", run.Converter->ScreenSize.X);
  WriteIntegerKey(run.Main, u"opt_scr_height", run.Converter->ScreenSize.Y);
  DeleteKey(run.Main, u"opt_scr_ratio");
}

void CommentBlurStep(TOldLayoutRun& run) {
  // The key is removed either way; only a true value leaves a LodBias of 0.5.
  if (IniReadBool(run.Main, u"comment_blur", false)) WriteFloatKey(run.Main, u"Comment_LodBias", 0.5);
  DeleteKey(run.Main, u"comment_blur");
}

void AccelerationStep(TOldLayoutRun& run) {
  // A missing key counts as accelerated, which gives opt_scr_noexclusive = 0.
  const bool accelerated = IniReadBool(run.Main, u"opt_scr_acceleration", true);
  DeleteKey(run.Main, u"opt_scr_acceleration");
  WriteIntegerKey(run.Main, u"opt_scr_noexclusive", accelerated ? 0 : 1);
}

void BackgroundsAndDefaultsStep(TOldLayoutRun& run) {
  ForEachSlide(run.Document, [&](TIniList* slide) {
    ConvertSlideTransition(slide, run.Main);
    // Order matters here: a slide whose Pers_Fon is false ends with style 0 even when CustomEffBg
    // asked for 4.
    if (ReadIntegerKey(slide, u"CustomEffBg", 0) > 0) WriteIntegerKey(slide, u"bstyle", 4);
    if (!IniReadBool(slide, u"Pers_Fon", false)) WriteIntegerKey(slide, u"bstyle", 0);
    WriteBackgroundFromName(slide, UString());
    ReorderCropRects(slide);
    ConvertTextComments(slide);
  });
  TIniList* main = run.Main;
  ConvertProjectTransitions(main);
  WriteBackgroundFromName(main, u"opt_");
  DeleteKey(main, u"opt_scr_unsharpthreshold");

  // Each default comment line is a key of [main]: a larger count is damage.
  const int32_t count = std::min(TakeInt(main, u"opt_defcomment_count", 0), main->Count());
  UString joined;
  for (int32_t i = 1; i <= count; ++i) {
    if (i > 1) joined += u"\r\n";
    joined += TakeTextKey(main, u"opt_defcomment" + IntegerToText(i));
  }
  // The lines, joined with CRLF, are escaped and stored as raw bytes under Comment_DefText,
  // replacing any value already there.
  TByteString escaped;
  IniEscapeText(escaped, joined);
  IniFindOrAddItemBytes(main, TByteString::FromText(u"Comment_DefText"))->SetValue(escaped);

  // Seconds (default 5) and the extra milliseconds are combined in 64 bits. For example, 7 and 250
  // give 7250.
  const int64_t duration = int64_t{TakeInt(main, u"opt_timerint", 5)} * 1000 + TakeInt(main, u"opt_TimerMs", 0);
  IniWriteString(main, u"DefDuration", Int64ToText(duration));
}

void SlideIdsAndDialogPagesStep(TOldLayoutRun& run) {
  ForEachSlide(run.Document, [](TIniList* slide) {
    // Slides get their root container before anything else, while dialog pages get theirs last,
    // after their comments and crop rects are converted.
    MakeRootContainer(slide);
    const UString picture = IniReadString(slide, u"Picture", UString());
    // An existing slide ID is kept. Otherwise the ID is the picture's name part cut to
    // FindExtensionDot minus one characters. Picture is deleted in both cases.
    if (!picture.empty() && IniReadString(slide, kSlideIDKey, UString()).empty()) {
      const UString name = ExtractNamePart(picture);
      IniWriteString(slide, kSlideIDKey, name.substr(0, static_cast<std::size_t>(FindExtensionDot(name) - 1)));
    }
    DeleteKey(slide, u"Picture");
  });
  ForEachDialogPage(run.Document, [](TIniList* page) {
    IniDetachItem(IniFindObjectByClass(page, u"Music"));
    ReorderCropRects(page);
    ConvertTextComments(page);
    MakeRootContainer(page);
  });
}

void TimesStep(TOldLayoutRun& run) {
  static constexpr const char16_t* kDropped[] = {
      u"opt_synch_count", u"opt_synch_pointscount", u"opt_nav_hideonstartup", u"opt_autosynch",
      u"opt_random",      u"stw_show",              u"stw_caption",           u"opt_startupwidth",
      u"opt_startupheight", u"opt_usemusic",        u"opt_hc2_hideonstartup", u"opt_scr_noexclusive"};
  TIniList* main = run.Main;
  for (const char16_t* key : kDropped) DeleteKey(main, key);
  // The slide count and the synch points opt_synchpos1, 2, ... up to the first gap move to the
  // times section. Each item's key and value bytes are copied before it is detached from [main].
  TIniList* times = IniAddSection(run.Document, kTimesSection);
  const auto move = [&](TIniItem* item) {
    IniFindOrAddItemBytes(times, item->Key())->SetValue(item->Value());
    IniDetachItem(item);
  };
  if (TIniItem* count = IniFindItem(main, u"opt_slidescount")) move(count);
  for (int32_t k = 1;; ++k) {
    TIniItem* point = IniFindItemNumbered(main, u"opt_synchpos", k);
    if (!point) break;
    move(point);
  }
}

void VideoTracksStep(TOldLayoutRun& run) {
  // Without a VideoBoss object nothing changes. Otherwise its content fills the tracks section and
  // the object leaves [main].
  TIniObject* videos = IniFindObjectByClass(run.Main, u"VideoBoss");
  if (!videos) return;
  IniAddSection(run.Document, kTracksSection)->Assign(videos);
  IniDetachItem(videos);
}

void StartupAndHelpDialogsStep(TOldLayoutRun& run) {
  // The startup dialog is dropped whatever it holds.
  IniDetachItem(IniFindSection(run.Document, u"dialog_startup"));
  TIniList* help = IniFindSection(run.Document, u"dialog_help");
  if (!help) return;
  // A help page whose digest matches a default is removed. Any other becomes the next free
  // numbered page (e.g. dialog_3_ when dialog_1_ and dialog_2_ exist), marked as help by its slide
  // ID and its help key.
  if (IsDefaultHelpPage(help)) {
    IniDetachItem(help);
    return;
  }
  int32_t number = 1;
  while (IniFindSection(run.Document, DialogPageName(number))) ++number;
  IniSetKey(help, DialogPageName(number));
  IniWriteString(help, kSlideIDKey, u"help");
  IniWriteString(help, u"help", u"1");
}

void ObjectLayoutStep(TOldLayoutRun& run) {
  TZylConverter1* converter = run.Converter;
  // Cleared before the slides are visited, so only this run's layout conversions decide the flag.
  // The flag writes fixed size only for full-screen shows.
  converter->FixedSizeNeeded = false;
  ForEachSlide(run.Document, [&](TIniList* slide) {
    if (NeedsLayoutConversion(slide)) ConvertObjectLayout(converter, slide, converter->ScreenSize);
  });
  if (converter->FixedSizeNeeded && IniReadBool(run.Main, u"opt_scr_full", false))
    IniWriteString(run.Main, u"opt_scr_fullfixedsize", u"1");
}

void TextShadowsStep(TOldLayoutRun& run) {
  ForEachSlide(run.Document, [&](TIniList* slide) { ConvertTextShadows(run.Converter, slide); });
}

void ButtonScalesStep(TOldLayoutRun& run) {
  ForEachSlide(run.Document, [&](TIniList* slide) {
    if (ContainsButton(slide)) ConvertButtonScales(run.Converter, slide, run.Converter->ScreenSize);
  });
}

void ImageCropsStep(TOldLayoutRun& run) {
  ForEachSlide(run.Document, [&](TIniList* slide) { ConvertImageCrops(run.Converter, slide); });
}

void MusicAndImagePathsStep(TOldLayoutRun& run) {
  ConvertMusicOptions(run.Converter, run.Document);
  ForEachSlide(run.Document, [&](TIniList* slide) { ConvertImageAnimations(run.Converter, slide); });
}

void BlurAndMipsStep(TOldLayoutRun& run) {
  // Runs the [main] blur conversion first, then the blur and mip changes on each slide.
  CommentBlurStep(run);
  ForEachSlide(run.Document, [](TIniList* slide) { ConvertBlurAndMips(slide); });
}

void MusicItemsStep(TOldLayoutRun& run) { GatherMusicItems(run.Main); }

void SoundCommentsStep(TOldLayoutRun& run) { ConvertSoundComments(run.Document); }

void ImageIndexesStep(TOldLayoutRun& run) {
  ForEachSlide(run.Document, [](TIniList* slide) { AssignImageIndexes(slide); });
}

void ImageAnimationFlagStep(TOldLayoutRun& run) {
  ForEachSlide(run.Document, [](TIniList* slide) { EnableImageAnimations(slide); });
}

void CustomTransitionsStep(TOldLayoutRun& run) { ImportCustomTransitions(run.Converter, run.Document); }

void TransitionObjectsStep(TOldLayoutRun& run) { MakeTransitionObjects(run.Document); }

void SpeedsAndTintsStep(TOldLayoutRun& run) { ConvertSpeedsAndTints(run.Converter, run.Document); }

void MasksAndVideosStep(TOldLayoutRun& run) {
  ForEachRootContainer(run.Document, [](TIniList* root) {
    SplitViewportMasks(root);
    EnableChromaKeys(root);
    ConvertVideoAspect(root);
  });
}

void MaskedImagesStep(TOldLayoutRun& run) { ForEachRootContainer(run.Document, &MarkMaskedImages); }

void BoxesAndTextsStep(TOldLayoutRun& run) { ForEachRootContainer(run.Document, &ConvertBoxesAndTexts); }

using TOldLayoutStep = void (*)(TOldLayoutRun& run);

// Pairs a step with the MinorVersion its change belongs to. ConvertOldLayout runs the step only
// for files stored below that number and targeted above it.
struct TNumberedStep {
  int32_t Number;
  TOldLayoutStep Run;
};

// In the order the layout changed.
constexpr TNumberedStep kOldLayoutSteps[] = {
    {10, &ConvertTo500Step},
    {11, &ObjectLayoutStep},
    {12, &TextShadowsStep},
    {13, &WriteScreenSizeStep},
    {14, &ButtonScalesStep},
    {15, &ImageCropsStep},
    {16, &MusicAndImagePathsStep},
    {17, &BlurAndMipsStep},
    {18, &AccelerationStep},
    {19, &MusicItemsStep},
    {20, &SoundCommentsStep},
    {21, &ImageIndexesStep},
    {22, &BackgroundsAndDefaultsStep},
    {23, &SlideIdsAndDialogPagesStep},
    {24, &CustomTransitionsStep},
    {25, &TransitionObjectsStep},
    {26, &TimesStep},
    {27, &ImageAnimationFlagStep},
    {28, &SpeedsAndTintsStep},
    {29, &MasksAndVideosStep},
    {30, &VideoTracksStep},
    {31, &MaskedImagesStep},
    {32, &StartupAndHelpDialogsStep},
    {33, &BoxesAndTextsStep},
};

// With no OnQuery handler the text stays empty, which makes the buttons path empty and the
// effect-source flag false.
UString Query(const TZylConverter1* converter, int32_t index) {
  UString text;
  if (converter->OnQuery) converter->OnQuery(index, text);
  return text;
}

TPoint ShowScreenSize(const TIniList* main) {
  // Full-screen shows take the display's pixel size, fitted to the stored ratio (1.333333 when it
  // is absent). Windowed shows use the stored width and height, which are 0 when missing.
  if (IniReadBool(main, u"opt_scr_full", false)) {
    const TRect display = ScreenInstance()->PixelRect();
    return FitAspectIntoSize({display.Right - display.Left, display.Bottom - display.Top},
                             IniGetFloat(IniFindItem(main, u"opt_scr_ratio"), 1.333333));
  }
  return {ReadIntegerKey(main, u"opt_scr_width", 0), ReadIntegerKey(main, u"opt_scr_height", 0)};
}

}  // namespace

TPoint FitAspectIntoSize(TPoint size, double aspect) {
  // A size or aspect of 0 has no fit: the size stays.
  if (size.X <= 0 || size.Y <= 0 || !(aspect > 0) || !std::isfinite(aspect)) return size;
  const auto rounded = [](double value) { return static_cast<int32_t>(std::nearbyint(value)); };
  // When the aspect is at least the size's own width / height, the width is kept: 1920 x 1080 at
  // 2.0 gives 1920 x 960. Otherwise the height is kept: at 1.333333 the width becomes 1440.
  if (aspect >= static_cast<double>(size.X) / size.Y) return {size.X, rounded(size.X / aspect)};
  return {rounded(size.Y * aspect), size.Y};
}

bool IsDefaultHelpPage(const TIniList* page) {
  // The page is saved alone into a fresh document and those bytes are hashed, so any change in its
  // keys, values or order gives a digest that matches no default.
  TRef<TIniFile> alone = MakeRef<TIniFile>();
  IniCopyItems(alone.Get(), page);
  TRef<TMemoryStream> bytes = MakeRef<TMemoryStream>();
  IniSaveToStream(alone.Get(), bytes.Get(), true);
  TMD5Digest digest;
  MD5Buffer(digest, std::span<const uint8_t>(bytes->Memory(), static_cast<std::size_t>(bytes->GetSize())), 0,
            static_cast<int32_t>(bytes->GetSize()));
  return std::find(std::begin(kDefaultHelpPageDigests), std::end(kDefaultHelpPageDigests), digest) !=
         std::end(kDefaultHelpPageDigests);
}

void ConvertOldLayout(TZylConverter1* converter, TIniFile* document, int32_t targetMinorVersion) {
  // stored comes from the loaded document; each step below compares it with the step's number.
  TIniList* main = IniAddSection(document, kMainSection);
  const int32_t stored = ReadIntegerKey(main, kMinorVersionKey, 0);
  const UString projectPath = IniReadString(main, u"ProjectFilePath", UString());
  // Old projects were saved with drive letters and backslashes.
  converter->ProjectFolder = projectPath.empty() ? UString() : ExtractFolderPart(NormalizeFilePath(projectPath), true);
  // The trailing slash lets the steps append file names directly.
  if (!converter->ProjectFolder.empty() && converter->ProjectFolder.back() != u'/') converter->ProjectFolder += u'/';
  converter->ScreenSize = ShowScreenSize(main);
  converter->ButtonsPath = Query(converter, 0);
  // Drops the last eight characters of the buttons path (all of a shorter one) and appends
  // "Mods/".
  converter->ModsPath =
      converter->ButtonsPath.substr(0, converter->ButtonsPath.size() - std::min<std::size_t>(8, converter->ButtonsPath.size())) +
      u"Mods/";
  converter->IsEffectSource = Query(converter, 1) == u"1";

  TOldLayoutRun run{converter, document, main};
  // The steps are in ascending order, so breaking at the first number not below the target skips
  // exactly those at or beyond it.
  for (const TNumberedStep& step : kOldLayoutSteps) {
    if (step.Number >= targetMinorVersion) break;
    if (stored < step.Number) step.Run(run);
    // Whatever the version, the steps after the 4.x conversion find the
    // path of the button themes.
    if (step.Number == 10) IniWriteString(main, u"PathToButtons", converter->ButtonsPath);
  }
  // The document is stamped with the target, so converting it again to the same target runs no
  // step.
  WriteIntegerKey(main, kMinorVersionKey, targetMinorVersion);
}

}  // namespace tamrel
