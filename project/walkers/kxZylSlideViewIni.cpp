/*
 * Builds new slide objects (picture, video, text, box, button, mask container, splitter) in an
 * object-text document, and assigns files to existing picture, video and text objects. A new
 * object is placed by PlaceNewObject, takes a number one above the largest of its kind under the
 * nearest "Root" (NumberedName), and gets its GUID, shadow keys and first key frame from
 * ApplyDefaultObjectKeys before its class adds its own keys. A new object's mask context
 * (EnclosingMask) is read from where it landed. AssignFileToObject may turn a picture into a video
 * or back, may rename the object and the slide's "SlideID", and can pass the file to every object
 * with the same image index. Animation keys are read from the tiles tag of a file's frames atlas.
 */
#include "project/walkers/kxZylSlideViewIni.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/files/kpFileUtils.h"
#include "core/files/kxFileExtensions.h"
#include "core/streams/kxStream.h"
#include "core/text/kxCaseFolding.h"
#include "core/text/kxStringUtils.h"
#include "formats/local/kxLanguageTexts.h"
#include "formats/objtext/kxIni.h"
#include "formats/services/ProjectServices.h"
#include "imaging/images/kxImageTags.h"
#include "imaging/pixels/kxColorTypes.h"
#include "imaging/thumbs/kxFileTypes.h"
#include "media/video/GifVideoSource.h"
#include "media/video/kxVideoSource.h"
#include "project/files/kxZylFileAccessor2.h"
#include "project/layout/kxZylProjectLayout.h"
#include "project/walkers/kxZylUtils.h"
#include "slides/generators/MaskGenerator.h"
#include "text/images/kxTextImage.h"
#include "text/params/kxIniTextValues.h"
#include "text/vector/kxTextProducer2.h"
#include "project/walkers/SlideIniKeys.h"

namespace tamrel {

namespace {

// Language section that the default object names are read from; "AddMask" is the one for the names
// of preset mask shapes.
constexpr char16_t kObjectsSection[] = u"Objects";
constexpr char16_t kAddMaskSection[] = u"AddMask";

constexpr char16_t kButtonClass[] = u"Button";
constexpr char16_t kBoxClass[] = u"Box";
constexpr char16_t kViewPortClass[] = u"ViewPort";
constexpr char16_t kMaskContentClass[] = u"MaskContent";
constexpr char16_t kMaskStencilClass[] = u"MaskStencil";
constexpr char16_t kSplitterClass[] = u"Splitter";

constexpr char16_t kMaskModeKey[] = u"MaskMode";
constexpr char16_t kAntialiasedKey[] = u"Antialiased";
constexpr char16_t kFilteringKey[] = u"Filtering";
constexpr char16_t kShadowEnableKey[] = u"ShadowEnable";

// Larger animated GIFs play as videos: their frames atlas would be too big.
constexpr int64_t kMaxAtlasGifBytes = 1048576;
// Clips whose lengths differ by more than this keep no trimming.
constexpr int32_t kSameClipLengthMs = 500;
// Indexed by the alignment value and compared back in ExportTextParams, so the order has to follow
// ta_Left, ta_Center, ta_Right.
constexpr const char16_t* kAlignNames[] = {u"Left", u"Center", u"Right"};

// The class is the list's Value, compared ignoring case; a nil list is never of a class, so
// callers may pass Owner() unchecked.
bool IsOfClass(const TIniList* list, const char16_t* className) {
  return list && list->Value().CompareTextIgnoreCase(className) == 0;
}

// Nil for a list that is not an object, such as a section; the upward walks stop there.
TIniObject* AsObject(TIniList* list) { return dynamic_cast<TIniObject*>(list); }

// The default text is used when the current language has no entry for the key.
UString ObjectText(const char16_t* key, const char16_t* defaultText) {
  return GetLanguageText(kObjectsSection, key, defaultText);
}

// The three colours of a text object's states, as red, green, blue.
void WriteTextColors(TIniList* text, TColor color) {
  // Red 255, green 128, blue 0 gives "255,128,0", written alike to the normal, hover and click
  // colour; alpha is not written.
  const UString triple = IntegerToText(ColorRed(color)) + u',' + IntegerToText(ColorGreen(color)) + u',' +
                         IntegerToText(ColorBlue(color));
  for (const char16_t* key : {u"TextColor", u"TextColorHover", u"TextColorClick"}) IniWriteString(text, key, triple);
}

// A text shorter than the prefix never matches.
bool StartsWithIgnoreCase(const UString& text, const char16_t* prefix) {
  const std::u16string_view head(prefix);
  return text.size() >= head.size() && SameTextIgnoreCase(std::u16string_view(text).substr(0, head.size()), head);
}

// The file's length in ms; 0 when it cannot be read as a video.
int32_t VideoFileDuration(const UString& file) {
  TVideoParams params;
  GetVideoParams(params, file);
  // DurationMs is preferred; when it is not positive the length is derived from the other
  // parameters by VideoDurationMs.
  return params.DurationMs > 0 ? params.DurationMs : VideoDurationMs(params);
}

// --- Places and numbers ---

// The new object goes before a splitter, else after the context's objects.
TRef<TIniObject> PlaceNewObject(TIniList* context, const UString& name, const char16_t* className) {
  // The object is made without an owner and inserted at the splitter's index, so it takes the
  // splitter's place and the splitter moves one step back.
  if (IsOfClass(context, kSplitterClass) && AsObject(context) && context->Owner()) {
    TRef<TIniObject> object = MakeRef<TIniObject>(nullptr, name, className);
    context->Owner()->Insert(context->Index(), object.Get());
    return object;
  }
  return MakeRef<TIniObject>(context, name, className);
}

// Where the new object's siblings are: a splitter's owner, else the context.
TIniList* PlaceList(TIniList* context) {
  // Has to choose the same list as PlaceNewObject, or the number would be counted among other
  // siblings than the object lands among.
  return IsOfClass(context, kSplitterClass) && AsObject(context) && context->Owner() ? context->Owner() : context;
}

// The nearest enclosing "Root", else the outermost list.
TIniList* NumberingScope(TIniList* place) {
  // The scope is overwritten at each step up, so without a "Root" it ends as the outermost list;
  // from Root > ViewPort > MaskStencil it is Root.
  TIniList* scope = place;
  for (TIniList* list = place; list; list = list->Owner()) {
    scope = list;
    if (AsObject(list) && IsOfClass(list, kRootClass)) break;
  }
  return scope;
}

// The run of decimal digits that ends the name; 0 without one.
int32_t TrailingNumber(const UString& name) {
  // "Text12" gives start 4 and 12, "Text" gives 0, "12" gives 12; the clamp at INT32_MAX - 1 keeps
  // NumberedName's + 1 from overflowing.
  std::size_t start = name.size();
  while (start > 0 && name[start - 1] >= u'0' && name[start - 1] <= u'9') --start;
  int64_t number = 0;
  for (std::size_t i = start; i < name.size(); ++i)
    number = std::min<int64_t>(number * 10 + (name[i] - u'0'), INT32_MAX - 1);
  return static_cast<int32_t>(number);
}

enum class TNumbered : uint8_t { Box, Text, Button, MaskContainer };

// Each kind matches one class; mask containers are counted as "ViewPort" objects.
bool CountsAs(const TIniObject* object, TNumbered kind) {
  switch (kind) {
    case TNumbered::Box:
      return IsOfClass(object, kBoxClass);
    // A button's caption is part of the button.
    case TNumbered::Text:
      return IsOfClass(object, kTextClass) && !IsOfClass(object->Owner(), kButtonClass);
    case TNumbered::Button:
      return IsOfClass(object, kButtonClass);
    case TNumbered::MaskContainer:
      return IsOfClass(object, kViewPortClass);
  }
  return false;
}

// Searches every depth but not the list itself; key frames and their subtrees are skipped, since
// names such as "KeyPoint1" end in digits.
int32_t LargestNumber(const TIniList* list, TNumbered kind) {
  int32_t largest = 0;
  for (TIniObject* object = IniFirstObject(list); object; object = IniNextObject(object)) {
    if (IsOfClass(object, kKeyPointClass)) continue;
    if (CountsAs(object, kind)) largest = std::max(largest, TrailingNumber(IniGetKey(object)));
    largest = std::max(largest, LargestNumber(object, kind));
  }
  return largest;
}

// With "Text1" and a nested "Text3" in the scope the name is the stem plus "4"; gaps are not
// reused, and a renamed object without trailing digits counts 0.
UString NumberedName(TIniList* context, TNumbered kind, const UString& stem) {
  return stem + IntegerToText(LargestNumber(NumberingScope(PlaceList(context)), kind) + 1);
}

// The "ViewPort" above the place and whether a "MaskStencil" lies between.
TIniList* EnclosingMask(TIniList* place, bool& inStencil) {
  inStencil = false;
  for (TIniList* list = place; list; list = list->Owner()) {
    if (!AsObject(list)) break;
    if (IsOfClass(list, kViewPortClass)) return list;
    if (IsOfClass(list, kMaskStencilClass)) inStencil = true;
  }
  return nullptr;
}

// --- Keys of new objects ---

void WriteKeyFrame(TIniObject* object, const char16_t* name, const char16_t* origin, const UString& scale,
                   const char16_t* opacity) {
  // The key frame is a child object of the key-point class; one scale is used for both axes.
  const TRef<TIniObject> keyFrame = MakeRef<TIniObject>(object, name, kKeyPointClass);
  IniWriteString(keyFrame.Get(), u"Origin", origin);
  IniWriteString(keyFrame.Get(), u"Bokeh", u"50");
  IniWriteString(keyFrame.Get(), u"ScaleX", scale);
  IniWriteString(keyFrame.Get(), u"ScaleY", scale);
  IniWriteString(keyFrame.Get(), u"Opacity", opacity);
}

// The slide objects' defaults for pictures.
void WriteImageParams(TIniList* object) {
  // Border, crop and aspect correction all start switched off.
  IniWriteString(object, u"EnableBorder", u"0");
  IniWriteString(object, u"EnableCrop", u"0");
  IniWriteString(object, u"EnableAspect", u"0");
  IniWriteString(object, u"BorderWidth", u"1.5");
  IniWriteString(object, u"BorderColor", u"255,255,255,255");
  IniWriteString(object, u"CropRect", u"0,0,0,0");
  IniWriteString(object, u"Aspect", u"0");
}

void WriteSmoothing(TIniList* object) {
  IniWriteString(object, kFilteringKey, u"Default");
  IniWriteString(object, u"MipLodBias", u"-0.5");
}

// Every new object but the splitter goes through here, so each gets a fresh GUID and a
// "KeyPoint1".
TRef<TIniObject> NewObject(TIniList* context, const UString& name, const char16_t* className) {
  TRef<TIniObject> object = PlaceNewObject(context, name, className);
  ApplyDefaultObjectKeys(object.Get());
  return object;
}

UString MaskObjectName(const UString& file) {
  // The display name's bare name in brackets after the language's word for a mask; for a preset
  // mask the display name is the shape's language text.
  return ObjectText(u"M_Obj_MaskName", u"Mask") + u" (" + ExtractBareName(MaskDisplayName(file)) + u")";
}

// The atlas layout of the file's frames atlas, whatever its extension.
bool ReadAtlasInfo(const UString& file, TAniInfo& info) {
  // The atlas is looked up beside the file under the frames-atlas extension; false without an
  // accessor or a tiles tag, and info is then left alone.
  TZylFileAccessor* accessor = DefaultAccessor();
  if (!accessor) return false;
  const TRef<TImage> atlas = accessor->GetImage(ReplaceExtension(file, kFramesAtlasExtension));
  const TTilesTag* tag = FindTilesTag(atlas.Get());
  if (!tag) return false;
  info = AniInfoOf(*tag);
  return true;
}

// --- File assignment ---

// The slide's "SlideID" follows its main picture when it named it, and an
// object named after its file takes the new file's name. A rendered text's
// name is its text with ':' fields, no file name: an object header holding
// it would no longer read back, so such an object keeps its name.
void FollowNewFile(TIniObject* object, TIniList* slide, const UString& oldFile, const UString& file, int32_t oldIndex,
                   const TFileKinds& kinds) {
  // The old bare name is compared ignoring case; an empty old name means there is nothing to
  // follow.
  const UString oldName = ExtractBareName(oldFile);
  if (oldName.empty() || kinds.RenderedText) return;
  // Only the object holding the slide's lowest image index counts as its main picture; e.g. old
  // file "beach.jpg", SlideID "Beach" and the new file "sea.png" make the SlideID "sea".
  if (slide && oldIndex == GetMinImageIndex(slide) && SameTextIgnoreCase(slideini::ReadText(slide, kSlideIDKey), oldName))
    IniWriteString(slide, kSlideIDKey, ExtractBareName(file));
  if (SameTextIgnoreCase(IniGetKey(object), oldName))
    IniSetKey(object, kinds.PresetMask ? MaskObjectName(file) : ExtractBareName(file));
}

TFNChangeResult AssignToImage(TIniObject* object, const TFileKinds& kinds, const UString& file, TIniList* slide,
                              int32_t oldIndex) {
  // Runs before ImageName is overwritten so that the old file name is still readable.
  FollowNewFile(object, slide, slideini::ReadText(object, slideini::kImageNameKey), file, oldIndex, kinds);
  // Preset masks, rendered texts and pictures stay images; any other accepted file turns the
  // object into a video, which the caller learns from fcr_ObjectTypeChanged.
  if (kinds.PresetMask || kinds.RenderedText || kinds.Image) {
    IniWriteString(object, slideini::kImageNameKey, file);
    return fcr_Replaced;
  }
  MakeVideoFromFile(object, file);
  return fcr_ObjectTypeChanged;
}

TFNChangeResult AssignToVideo(TIniObject* object, const TIniList* clipStore, const TFileKinds& kinds,
                              const UString& file, const UString& clipGUID, TIniList* slide, int32_t oldIndex) {
  // A rendered text is no picture a video object could become.
  if (!kinds.Video && !kinds.Image && !kinds.PresetMask) return fcr_IncorrectName;
  // "-" means no clip, an empty GUID means the object's own "ClipGUID", anything else is the clip
  // to use.
  const UString clipID = clipGUID == u"-" ? UString() : !clipGUID.empty() ? clipGUID : slideini::ReadText(object, slideini::kClipGUIDKey);
  TIniObject* clip = FindVideoClipByGUID(clipStore, clipID);
  // The file is stored in the clip when there is one, else in the object itself.
  const UString oldFile = slideini::ReadText(clip ? clip : object, slideini::kFileNameKey);
  // Only an image object is named after its preset mask.
  TFileKinds naming = kinds;
  naming.PresetMask = false;
  FollowNewFile(object, slide, oldFile, file, oldIndex, naming);
  // An accepted file that is not a video (a picture or preset mask) turns the object into an
  // image.
  if (!kinds.Video) {
    MakeImageFromFile(object, file, kinds.PresetMask);
    return fcr_ObjectTypeChanged;
  }
  // Clip keys go to the clip when one was found.
  TIniList* target = clip ? static_cast<TIniList*>(clip) : object;
  const int32_t newDuration = VideoFileDuration(file);
  // Old 10000 ms and new 10400 ms differ by 400 and keep their trimming; a new length of 12000 ms
  // resets the start to 0 and the duration to 12000.
  if (std::abs(VideoFileDuration(oldFile) - newDuration) > kSameClipLengthMs) {
    slideini::WriteInteger(target, slideini::kStartVideoTimeKey, 0);
    slideini::WriteInteger(target, slideini::kDurationKey, newDuration);
  }
  IniWriteString(target, slideini::kFileNameKey, file);
  // The GUID is cleared when no clip was found, so the object refers to no clip.
  IniWriteString(object, slideini::kClipGUIDKey, clip ? clipID : UString());
  return fcr_Replaced;
}

}  // namespace

TFileKinds FileKindsOf(const UString& file) {
  TFileKinds kinds;
  // Both prefixes are tested ignoring case and take precedence over the extension; such a file is
  // neither video nor image.
  kinds.PresetMask = StartsWithIgnoreCase(file, slideini::kPresetedMaskPrefix);
  kinds.RenderedText = StartsWithIgnoreCase(file, slideini::kTextWithSizePrefix);
  if (kinds.PresetMask || kinds.RenderedText) return kinds;
  const bool animatedGif = IsAnimatedGif(file);
  // An animated GIF counts only as video, never as image; other files are sorted by the video and
  // image extension lists.
  kinds.Video = IndexOfFileExtension(file, VideoFileTypes) >= 0 || animatedGif;
  kinds.Image = !animatedGif && IndexOfFileExtension(file, ImageFileExtensions()) >= 0;
  return kinds;
}

void ApplyDefaultObjectKeys(TIniObject* object) {
  // A nil object is ignored.
  if (!object) return;
  const bool isButton = IsOfClass(object, kButtonClass);
  const bool isText = IsOfClass(object, kTextClass);
  IniWriteString(object, slideini::kGUIDKey, GUIDToText(NewGUID()));
  IniWriteString(object, u"FitMode", u"PlaceInto");
  IniWriteString(object, u"PosMode", u"Percent");
  IniWriteString(object, u"CenterMode", u"Percent");
  IniWriteString(object, u"BlurMode", u"1");
  // Shadows start on only for texts and buttons, which also take their own size, opacity and
  // distance.
  IniWriteString(object, kShadowEnableKey, isText || isButton ? u"1" : u"0");
  IniWriteString(object, u"ShadowSize", isButton ? u"13.23" : u"16");
  // The slide objects' default shadow colour is black.
  IniWriteString(object, u"ShadowColor", u"0,0,0");
  IniWriteString(object, u"ShadowOpacity", isButton ? u"27" : u"59");
  IniWriteString(object, u"ShadowDistance", isButton ? u"0" : u"1.5");
  IniWriteString(object, u"ShadowAngle", u"45");
  IniWriteString(object, u"ShadowSpreadIndex", u"0");
  IniWriteString(object, u"TreeNode", u"1");
  // The first key frame's scale: 15 for a text, 8.2 for a button, 100 for anything else, always at
  // full opacity.
  WriteKeyFrame(object, u"KeyPoint1", u"SlideBegin", isText ? u"15" : isButton ? u"8.2" : u"100", u"100");
}

TRef<TIniObject> NewImageObject(TIniList* context, const UString& file) {
  TRef<TIniObject> image = NewObject(context, ExtractBareName(file), kImageClass);
  IniWriteString(image.Get(), slideini::kImageNameKey, file);
  IniWriteString(image.Get(), kAntialiasedKey, u"1");
  WriteSmoothing(image.Get());
  WriteImageParams(image.Get());
  // Animation keys are written only for a ".gif" whose frames atlas can be read.
  if (TAniInfo info; GetGifAniInfo(file, info)) {
    IniWriteString(image.Get(), u"AnimEnable", u"1");
    WriteAniInfoKeys(image.Get(), info);
    IniWriteString(image.Get(), u"AnimOffset", u"0");
  }
  bool inStencil = false;
  // The mask is looked up from where the image landed, which is the splitter's owner when the
  // context was a splitter.
  if (const TIniList* mask = EnclosingMask(image->Owner(), inStencil); mask && inStencil) {
    // Displacement and colour maps want their pixels as they are; an
    // opacity stencil keeps its own alpha.
    if (IniGetInteger(IniFindItem(mask, kMaskModeKey), mm_Opacity) != mm_Opacity)
      IniWriteString(image.Get(), kAntialiasedKey, u"0");
    else
      IniWriteString(image.Get(), u"RestoreAlpha", u"1");
  }
  return image;
}

TRef<TIniObject> NewVideoObject(TIniList* context, const UString& file, int32_t duration) {
  // The name comes from the language text and the file; when it is empty the name is the file's
  // bare name.
  TRef<TIniObject> video = NewObject(context, ExtractBareName(ObjectText(u"M_Obj_VideoName", u"") + file), kVideoClass);
  IniWriteString(video.Get(), slideini::kFileNameKey, file);
  // A duration below 1 means the file's own length, which may itself be 0.
  slideini::WriteInteger(video.Get(), slideini::kDurationKey, duration < 1 ? VideoFileDuration(file) : duration);
  IniWriteString(video.Get(), u"FPSMultiplier", u"1");
  IniWriteString(video.Get(), kAntialiasedKey, u"1");
  IniWriteString(video.Get(), u"AutoRotate", u"1");
  WriteImageParams(video.Get());
  IniWriteString(video.Get(), u"DeinterlaceType", u"Auto");
  return video;
}

TRef<TIniObject> NewMediaObject(TIniList* context, const UString& file, int32_t duration) {
  // An empty file name makes no object and answers nil.
  if (file.empty()) return nullptr;
  int64_t size = 0;
  const bool animatedGif = IsAnimatedGif(file, size);
  // A 2,000,000-byte animated GIF is above the limit of 1048576 and becomes a video; a
  // 500,000-byte one becomes an image animated through its atlas.
  if (IndexOfFileExtension(file, VideoFileTypes) >= 0 || (animatedGif && size > kMaxAtlasGifBytes))
    return NewVideoObject(context, file, duration);
  return NewImageObject(context, file);
}

TRef<TIniObject> NewTextObject(TIniList* context, const TIniList* textSource) {
  // The numbered name also serves as the text's first content.
  const UString name = NumberedName(context, TNumbered::Text, ObjectText(u"M_Obj_TextName", u"Text"));
  TRef<TIniObject> text = NewObject(context, name, kTextClass);
  IniWriteString(text.Get(), u"Text", name);
  // Without a source the text takes the default text parameters.
  ApplyTextParams(text.Get(), textSource);
  WriteSmoothing(text.Get());
  IniWriteString(text.Get(), u"NestedOpacity", u"1");
  return text;
}

TRef<TIniObject> NewBoxObject(TIniList* context, int32_t width, int32_t height, bool isFrame) {
  const UString stem =
      isFrame ? ObjectText(u"M_Obj_FrameName", u"Frame") : ObjectText(u"M_Obj_RectangleName", u"Rectangle");
  TRef<TIniObject> box = NewObject(context, NumberedName(context, TNumbered::Box, stem), kBoxClass);
  TIniObject* b = box.Get();
  IniWriteString(b, u"Size", IntegerToText(width) + u',' + IntegerToText(height));
  // A frame is an invisible solid box without antialiasing; a rectangle is filled below.
  if (isFrame) {
    IniWriteString(b, u"FillMode", u"Solid");
    IniWriteString(b, u"Color1", u"0,0,0,0");
    IniWriteString(b, u"Color2", u"0,0,0,0");
    IniWriteString(b, u"Alpha1", u"0");
    IniWriteString(b, u"Alpha2", u"0");
    IniWriteString(b, kAntialiasedKey, u"0");
    return box;
  }
  bool inStencil = false;
  // Only the stencil flag is used; the container found is ignored.
  EnclosingMask(b->Owner(), inStencil);
  // A stencil wants a plain white shape.
  IniWriteString(b, u"FillMode", inStencil ? u"Solid" : u"VGradient");
  IniWriteString(b, u"Color1", inStencil ? u"255,255,255,255" : u"0,128,192,255");
  IniWriteString(b, u"Color2", u"255,255,255,255");
  IniWriteString(b, kAntialiasedKey, u"1");
  return box;
}

TRef<TIniObject> NewButtonObject(TIniList* context, const UString& themesFolder, const UString& theme) {
  const UString caption = ObjectText(u"M_Obj_ButtonName", u"Button");
  TRef<TIniObject> button = NewObject(context, NumberedName(context, TNumbered::Button, caption), kButtonClass);
  // The theme is read from "btn.ini" in the theme's folder; when it cannot be loaded textParams is
  // nil.
  const TRef<TIniFile> themeDocument = IniLoadFileObject(themesFolder + theme + u"/btn.ini");
  TIniList* textParams = themeDocument ? IniFindSection(themeDocument.Get(), u"TextParams") : nullptr;
  IniWriteString(button.Get(), u"Theme", theme);
  IniWriteString(button.Get(), kAntialiasedKey, u"1");
  // The theme's filtering is copied only when the theme has one; otherwise the button writes no
  // "Filtering" key.
  if (const TIniItem* filtering = IniFindItem(textParams, kFilteringKey))
    IniWriteString(button.Get(), kFilteringKey, IniGetString(filtering));
  IniWriteString(button.Get(), u"MipLodBias", u"-0.5");
  IniWriteString(button.Get(), u"BtnOpacity", u"100");
  IniWriteString(button.Get(), u"TxtOpacity", u"100");
  IniWriteString(button.Get(), u"BtnOffsetX", u"100");

  // The caption is a text object nested in the button, numbered as a text but then given the
  // caption as its content.
  const TRef<TIniObject> text = NewTextObject(button.Get(), nullptr);
  IniWriteString(text.Get(), u"Text", caption);
  IniWriteString(text.Get(), u"TranspForClick", u"1");
  IniWriteString(text.Get(), kShadowEnableKey, u"0");
  // The caption colour comes from the theme's "Color", black when it is missing or unreadable.
  WriteTextColors(text.Get(), StrToColor(IniGetRawValue(IniFindItem(textParams, u"Color")), MakeRGB(0, 0, 0)));
  // The caption fills the button but for the theme's inset.
  const UString scale = FloatToIniStr(100.0 - IniGetFloat(IniFindItem(textParams, u"BtnOffset"), 0.0));
  // The "KeyPoint1" that ApplyDefaultObjectKeys wrote for the caption.
  TIniObject* keyFrame = IniFindObjectByClass(text.Get(), kKeyPointClass);
  IniWriteString(keyFrame, u"ScaleX", scale);
  IniWriteString(keyFrame, u"ScaleY", scale);
  return button;
}

TRef<TIniObject> NewMaskImage(TIniList* context, const UString& file, bool keepAlpha) {
  TRef<TIniObject> image = NewImageObject(context, file);
  IniSetKey(image.Get(), MaskObjectName(file));
  // Overrides any "RestoreAlpha" NewImageObject wrote for an opacity stencil.
  IniWriteString(image.Get(), u"RestoreAlpha", keepAlpha ? u"0" : u"1");
  return image;
}

TRef<TIniObject> NewMaskContainer(TIniList* context, int32_t width, int32_t height, TMaskMode maskMode,
                                  const UString& file) {
  const UString name =
      NumberedName(context, TNumbered::MaskContainer, ObjectText(u"M_Obj_MaskContainerName", u"Mask container"));
  TRef<TIniObject> container = NewObject(context, name, kViewPortClass);
  TIniObject* c = container.Get();
  // A gradient map fades the mask out over the slide.
  if (maskMode == mm_GradMap) WriteKeyFrame(c, u"KeyPoint2", u"SlideEnd", u"100", u"0");
  // Written before the stencil is filled, so the media made below already reads this mode through
  // EnclosingMask.
  slideini::WriteInteger(c, kMaskModeKey, maskMode);
  IniWriteString(c, u"MaskGradW", u"10");
  IniWriteString(c, u"DispStrength", u"100");
  IniWriteString(c, u"DispStrengthr", u"33");
  IniWriteString(c, u"DispStrengthg", u"0");
  IniWriteString(c, u"DispStrengthb", u"-33");
  IniWriteString(c, u"Size", IntegerToText(width) + u',' + IntegerToText(height));
  // Content comes before the stencil among the container's children.
  NewObject(c, ObjectText(u"M_Obj_MaskContentName", u"Content"), kMaskContentClass);
  const TRef<TIniObject> stencil = NewObject(c, ObjectText(u"M_Obj_MaskStencilName", u"Stencil"), kMaskStencilClass);
  // With an empty file no media is made and the stencil stays empty.
  if (const TRef<TIniObject> media = NewMediaObject(stencil.Get(), file, 0))
    IniSetKey(media.Get(), MaskObjectName(file));
  return container;
}

TRef<TIniObject> NewSplitter(TIniList* place) {
  // A splitter gets only a GUID: no default keys and no key frame.
  TRef<TIniObject> splitter = MakeRef<TIniObject>(nullptr, kSplitterClass, kSplitterClass);
  IniWriteString(splitter.Get(), slideini::kGUIDKey, GUIDToText(NewGUID()));
  // Placed right before the given object in its owner; an object without an owner takes the
  // splitter at its end, and a nil place leaves the splitter unplaced.
  if (place && place->Owner())
    place->Owner()->Insert(place->Index(), splitter.Get());
  else if (place)
    MoveObjectToEnd(splitter.Get(), place);
  return splitter;
}

void ApplyTextParams(TIniList* object, const TIniList* source) {
  // Starts from the defaults; the source changes only what it holds.
  TTextParams params = DefaultTextParams;
  TColor color = FColorAToColor(params.Color);
  if (source) {
    // An empty font name keeps the default font.
    if (UString font = slideini::ReadText(source, u"FontName"); !font.empty()) params.FontName = std::move(font);
    params.Style = FontStyleFromInt(IniGetInteger(IniFindItem(source, u"FontStyle"), FontStyleToInt(params.Style)));
    const int32_t align = IniGetInteger(IniFindItem(source, u"TextAlign"), params.Align);
    // An alignment outside ta_Left..ta_Right is ignored and the default stays.
    if (align >= ta_Left && align <= ta_Right) params.Align = static_cast<TTextAlign>(align);
    params.LineSpacing = IniGetInteger(IniFindItem(source, u"LineSpacing"), params.LineSpacing);
    // An unreadable "TxtColor" keeps the default colour.
    color = StrToColor(IniGetRawValue(IniFindItem(source, u"TxtColor")), color);
  }
  WriteTextColors(object, color);
  IniWriteString(object, u"FontName", params.FontName);
  IniWriteString(object, u"FontStyle", FontStyleToStr(params.Style));
  // The alignment is stored by name, as ExportTextParams reads it back.
  IniWriteString(object, u"TextAlign", kAlignNames[params.Align]);
  slideini::WriteInteger(object, u"LineSpacing", params.LineSpacing);
}

void ExportTextParams(TIniList* target, const TIniList* source) {
  // The reverse of ApplyTextParams: names go back to integers and "TextColor" to "TxtColor".
  IniWriteString(target, u"FontName", slideini::ReadText(source, u"FontName"));
  slideini::WriteInteger(target, u"FontStyle", FontStyleToInt(StrToFontStyle(slideini::ReadText(source, u"FontStyle"))));
  if (const TIniItem* color = IniFindItem(source, u"TextColor")) {
    const TColor c = StrToColor(IniGetRawValue(color), MakeRGB(0, 0, 0));
    // Written as '#' and six hex digits; without a "TextColor" no "TxtColor" is written.
    IniWriteString(target, u"TxtColor", u'#' + ColorToHex6(ColorToFColor(c)));
  }
  const UString align = slideini::ReadText(source, u"TextAlign");
  // Any alignment name but "Right" or "Center" exports as ta_Left.
  slideini::WriteInteger(target, u"TextAlign",
               align == kAlignNames[ta_Right]    ? ta_Right
               : align == kAlignNames[ta_Center] ? ta_Center
                                                 : ta_Left);
  // The line spacing is copied as text, "0" when missing.
  IniWriteString(target, u"LineSpacing", IniReadString(source, u"LineSpacing", u"0"));
}

TFNChangeResult AssignFileToObject(TIniObject* object, const TIniList* clipStore, const UString& file,
                                   const UString& clipGUID, TIniList* slide, bool updateSameIndex) {
  if (!object) return fcr_IncorrectName;
  const TFileKinds kinds = FileKindsOf(file);
  // A file of no accepted kind changes nothing.
  if (!kinds.Any()) return fcr_IncorrectName;
  // Read before the assignment, which may rewrite the object, so the objects sharing the old index
  // can be found afterwards.
  const int32_t oldIndex = IniGetInteger(IniFindItem(object, slideini::kImageIndexKey), kNoImageIndex);
  TFNChangeResult result = fcr_IncorrectName;
  if (IsOfClass(object, kImageClass)) {
    result = AssignToImage(object, kinds, file, slide, oldIndex);
  } else if (IsOfClass(object, kVideoClass)) {
    result = AssignToVideo(object, clipStore, kinds, file, clipGUID, slide, oldIndex);
  } else {
    // A text takes only the picture it was rendered into.
    if (!IsOfClass(object, kTextClass) || slideini::ReadText(object, u"Rasterize") != u"1" || !HasExtension(file, u".png"))
      return fcr_IncorrectName;
    IniWriteString(object, slideini::kImageNameKey, file);
    return fcr_Replaced;
  }
  // Only after a successful change, with a positive old index and a slide; the search starts at
  // the slide's "Root" when it has one.
  if (result != fcr_IncorrectName && updateSameIndex && oldIndex > 0 && slide) {
    TIniList* root = IniFindObjectByClass(slide, kRootClass);
    ApplyFileToIndex(root ? root : slide, clipStore, file, clipGUID, oldIndex);
  }
  return result;
}

void ApplyFileToIndex(TIniList* list, const TIniList* clipStore, const UString& file, const UString& clipGUID,
                      int32_t index) {
  // The nested calls pass no slide and no propagation, so they neither rename the SlideID nor
  // spread the change again.
  const auto apply = [&](TIniObject* object) {
    if (IniGetInteger(IniFindItem(object, slideini::kImageIndexKey), kNoImageIndex) == index)
      AssignFileToObject(object, clipStore, file, clipGUID, nullptr, false);
  };
  // The list itself is checked first when it is an object; their results are ignored.
  if (TIniObject* self = AsObject(list)) apply(self);
  for (TIniObject* object = IniFirstObject(list); object; object = IniNextObject(object)) {
    // Key frames carry no image index and are skipped with their children.
    if (IsOfClass(object, kKeyPointClass)) continue;
    ApplyFileToIndex(object, clipStore, file, clipGUID, index);
  }
}

void MakeVideoFromFile(TIniObject* object, const UString& file) {
  // The new video's length is read from the file.
  MakeVideoObject(object, file, VideoFileDuration(file));
}

void MakeImageFromFile(TIniObject* object, const UString& file, bool isMask) { MakeImageObject(object, file, isMask); }

UString MaskDisplayName(const UString& file) {
  // The prefix test here is case-sensitive; other names come back unchanged.
  if (!file.starts_with(slideini::kPresetedMaskPrefix)) return file;
  TPresetMaskParams params;
  ParsePresetedMask(params, file);
  const UString shape = MaskKindName(params.Kind);
  // Rectangles and circles use the keys "Type1" and "Type2", other shapes their own name as key;
  // the shape name is the fallback text.
  if (params.Kind == kMaskRect) return GetLanguageText(kAddMaskSection, u"Type1", shape);
  if (params.Kind == kMaskCircle) return GetLanguageText(kAddMaskSection, u"Type2", shape);
  return GetLanguageText(kAddMaskSection, shape, shape);
}

bool GetGifAniInfo(const UString& file, TAniInfo& info) {
  // Needs the ".gif" extension and a readable frames atlas.
  return HasExtension(file, u".gif") && ReadAtlasInfo(file, info);
}

void WriteAtlasAnimationKeys(const UString& file, TIniList* object) {
  if (TAniInfo info; ReadAtlasInfo(file, info)) WriteAniInfoKeys(object, info);
}

TAniInfo AniInfoOf(const TTilesTag& tag) {
  TAniInfo info;
  info.Columns = tag.Columns;
  info.Rows = tag.Rows;
  info.Count = tag.AnimCount;
  info.RepCount = tag.RepeatCount;
  // The tag's intervals as text when it has any, else its single frame time as a number.
  info.Interval =
      tag.Intervals.empty() ? IntegerToText(tag.FrameTime) : UString(tag.Intervals.begin(), tag.Intervals.end());
  return info;
}

void WriteAniInfoKeys(TIniList* object, const TAniInfo& info) {
  slideini::WriteInteger(object, u"AnimColumns", info.Columns);
  slideini::WriteInteger(object, u"AnimRows", info.Rows);
  slideini::WriteInteger(object, u"AnimRepCount", info.RepCount);
  slideini::WriteInteger(object, u"AnimCount", info.Count);
  IniWriteString(object, u"AnimInterval", info.Interval);
}

void WriteGifAnimationKeys(TIniList* object, const UString& fileName) {
  // The loader variant that keeps every frame of a GIF, with its tiles tag.
  static constexpr char16_t kFramesAtlasSuffix[] = u"|framesatlas";
  // Also returns when the stream hook is not set.
  if (!SameTextIgnoreCase(ExtractExtension(fileName), u".gif") || !OpenReadStream) return;
  TRef<TStream> stream = OpenReadStream(fileName);
  if (!stream) return;
  // The stream is detached and handed to the loader; the suffix asks for the frames-atlas variant.
  const TRef<TImage> image = LoadImageFromStream(stream.Detach(), fileName + kFramesAtlasSuffix, true);
  if (const TTilesTag* tag = FindTilesTag(image.Get())) WriteAniInfoKeys(object, AniInfoOf(*tag));
}

bool GetMaskMode(const TIniList* object, TMaskMode& mode) {
  // The walk goes up through objects only; the first "ViewPort" decides, and mode is left alone on
  // false.
  for (const TIniList* list = object; list && dynamic_cast<const TIniObject*>(list); list = list->Owner()) {
    if (!IsOfClass(list, kViewPortClass)) continue;
    const int32_t value = IniGetInteger(IniFindItem(list, kMaskModeKey), mm_Opacity);
    // A stored mode outside mm_Opacity..mm_GradMap answers false without looking further up.
    if (value < mm_Opacity || value > mm_GradMap) return false;
    mode = static_cast<TMaskMode>(value);
    return true;
  }
  return false;
}

bool IsVideoObject(const TIniObject* object) { return object && IsOfClass(object, kVideoClass); }

bool IsLargeH264Video(const TIniObject* object) {
  // A nil object is never a large H.264 video; the parameters are read from its "FileName".
  if (!object) return false;
  TVideoParams params;
  GetVideoParams(params, slideini::ReadText(object, slideini::kFileNameKey));
  return IsLargeH264(params);
}

}  // namespace tamrel
