// The operations with which templates, styles and presets address and edit
// project data: paths of objects and keys inside an object-text document,
// the slide end times of [Times], the time origins of key frames, the kinds
// of objects and properties, reference texts, aspect parameters, relative
// file paths and a few text operations.
//
// Everything sits in tamrel::kxTemplateIniUtils: SplitBarList exists in the
// text library with other rules (empty pieces dropped).
//
// Positions in texts are 0-based. Nothing here keeps state between calls or
// takes locks; a document is used by one thread at a time.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class IStrings;
class TIniFile;
class TIniItem;
class TIniList;
class TIniObject;
class TXMLElement;

namespace kxTemplateIniUtils {

// --- Characters ---

inline constexpr char16_t kListSeparator = u'|';
inline constexpr char16_t kPathSeparator = u':';
inline constexpr char16_t kEqualsChar = u'=';
inline constexpr char16_t kOpenParenChar = u'(';
inline constexpr char16_t kCloseParenChar = u')';
inline constexpr char16_t kSemicolonChar = u';';
inline constexpr char16_t kValueSeparator = u',';
inline constexpr char16_t kQuoteChar = u'"';
inline constexpr char16_t kDotChar = u'.';
inline constexpr char16_t kUnderscoreChar = u'_';
inline constexpr char16_t kTimesChar = u'x';

// --- Kinds ---

enum TTemplateKeyType : uint8_t { ktKeyPoint, ktShadow, ktFont, ktText, ktImage, ktAutoKey };
// A set of key types, one bit per member.
using TTemplateKeyTypes = uint8_t;
constexpr TTemplateKeyTypes KeyTypeBit(TTemplateKeyType type) { return static_cast<TTemplateKeyTypes>(1u << type); }

enum TReferenceType : uint8_t { rtUnknown, rtImage, rtViewPort, rtVideo, rtText };

enum TZYLObjectTypes : uint8_t {
  zylSlide,
  zylKeyPoint,
  zylText,
  zylButton,
  zylImage,
  zylBox,
  zylMainImage,
  zylVideo,
  zylMainVideo,
  zylViewPort,
  zylMask,
  zylUnknown
};

enum TPropertyTypes : uint8_t {
  ptPan,
  ptZoom,
  ptRotate,
  ptOpacity,
  ptText,
  ptFont,
  ptShadow,
  ptAutoKey,
  ptAutoImage,
  ptOpenImage,
  ptAutoMainImage
};
inline constexpr int32_t kPropertyTypeCount = 11;

// --- Tables ---

// "ImageName", "Picture", "FileName".
std::span<const char16_t* const> FileKeys();
// "Pan" ... "AutoMainImage".
const char16_t* PropertyText(TPropertyTypes type);
// "KeyPoint" ... "AutoKey".
const char16_t* KeyTypeText(TTemplateKeyType type);
// The keys a property edits (none for AutoKey).
std::span<const char16_t* const> PropertyKeys(TPropertyTypes type);

// --- Classes ---

// A named data reference; the tag does not own the data.
class TDataTag : public TRefObject {
public:
  TDataTag(void* data, const UString& name) : Name(name), Data(data) {}
  UString Name;
  void* Data;
};

// The slide times key frame times are converted against (ms).
struct TSlideTimes {
  int32_t PrevEffectEnd = 0;
  int32_t NextEffectBegin = 0;
  int32_t NextEffectDuration = 0;
};

class TKeyPointParser : public TRefObject {
public:
  explicit TKeyPointParser(const TSlideTimes& times) : Times(times) {}

  // Every key frame below the list gets "Origin" "SlideBegin" and its moment
  // as "Time".
  static void MakeTimesAbsolute(TIniList* list, const TSlideTimes& times);
  // Every key frame below the list anchored at the slide's begin (or without
  // an origin) is written again through SetKeyPointTime; others stay.
  static void AnchorTimes(TIniList* list, const TSlideTimes& times);

  TSlideTimes Times;

private:
  void MakeAbsolute(void* data, TIniObject* keyPoint, bool& cancel);
  void Anchor(void* data, TIniObject* keyPoint, bool& cancel);
};

class TZYLFilePathParser : public TRefObject {
public:
  // For every object below the list (children before parents) "ImageName"
  // and "FileName" become relative to the base folder.
  static void MakeRelative(TIniList* list, const UString& baseFolder);
  // For every object below the list a relative "ImageName" or "FileName" is
  // expanded against the base folder.
  static void MakeAbsolute(TIniList* list, const UString& baseFolder);

  // Held only during a walk.
  UString BaseFolder;
};

// --- Paths in documents ---
//
// A path is segments separated by ':'; every segment but the last names a
// child object (names compared ignoring case), the last a key or a child
// object.

// The item the path names below the list: an empty path gives the list, a
// nil list nil. Every child object named like the first segment is searched
// with the rest, in order, until one gives a result; when none does, the
// keyed item whose key is the whole path is looked up in the list, or with
// create added at the end of its keys (objects are never made).
TIniItem* FindIniPath(TIniList* list, const UString& path, bool create);
// FindIniPath without create, only when the result is an object.
TIniObject* FindObjectByIniPath(TIniList* list, const UString& path);
// FindIniPath, only when the result is a keyed item (not a list).
TIniItem* FindItemByIniPath(TIniList* list, const UString& path, bool create);
// The names of the object and its enclosing objects up to the section,
// outermost first, joined by ':'; empty when the chain ends in anything but
// a section.
UString GetIniPath(const TIniObject* object);
// The first child object whose name equals the name exactly.
TIniObject* FindChildObjectByName(const TIniList* list, const UString& name);
// The segments between ':' (empty ones included; the text after the last
// ':' is always the last one); their number.
int32_t SplitIniPath(const UString& path, std::vector<UString>& parts);
// The text from start up to the next ':' or to last (inclusive); positions
// beyond the text are clipped.
UString IniPathSegment(const UString& path, int32_t start, int32_t last);
// The text from first up to the last ':' at or before last, with or without
// that ':'; empty when there is none.
UString IniPathParent(const UString& path, int32_t first, int32_t last, bool withSeparator);
// A '/' before every ':' and '/' of the text.
UString EscapeIniPath(const UString& text);
// The outermost list that holds the item; nil when no list holds it.
TIniList* GetRootItem(const TIniItem* item);

// --- Slide times of [Times] ---

// "opt_synchpos<n>" as an integer; 0 when missing.
int32_t GetSlideEndTime(const TIniList* times, int32_t n);
// How many of "opt_synchpos1", "opt_synchpos2" ... exist without a gap.
int32_t CountSlideEndTimes(const TIniList* times);
// End of slide n minus end of slide n - 1 (missing ones read 0); never
// below 0.
int32_t GetSlideDuration(const TIniList* times, int32_t n);

// --- Key frames ---
//
// "Origin" is one of "SlideBegin", "PrevEffectEnd", "NextEffectBegin",
// "SlideEnd" (ignoring case; anything else counts as "SlideBegin"); "Time"
// is ms from that origin.

// The key frame's moment from the slide's start.
int32_t KeyPointTime(const TIniList* keyPoint, const TSlideTimes& times);
// Anchors the moment: at the slide end to "SlideEnd", else at a non-zero
// previous effect end to "PrevEffectEnd", else to "SlideBegin". True.
bool SetKeyPointTime(int32_t moment, const TSlideTimes& times, TIniList* keyPoint);

// --- Walks ---

using TObjectHandler = TMethod<void(void* data, TIniObject* object, bool& cancel)>;

// Depth first, an object's children before the object; the handler is
// called for objects of the class (ignoring case), also when the walk of
// their children cancelled. The walk ends after the object whose subtree or
// handler cancelled. Answers whether it was cancelled.
bool ForEachObjectOfClass(const TIniList* list, const UString& className, TObjectHandler handler, void* data);
// The same for every object, but the handler of an object whose children's
// walk cancelled is not called.
bool ForEachObject(const TIniList* list, TObjectHandler handler, void* data);
// The next direct child object after `after` (from the first when nil) of
// the class (ignoring case).
TIniObject* FindNextObjectOfClass(const TIniList* list, const UString& className, const TIniObject* after);
// Moves every child object of the source, in order, to the end of the
// target's objects.
void MoveChildObjects(TIniList* source, TIniList* target);
// Every item of the section stored, raw, under its key in the target.
void CopySectionKeys(const TIniList* section, TIniList* target);
// The first child element of the name whose attribute equals the value
// exactly.
TXMLElement* FindXmlChildByAttribute(TXMLElement* element, const UString& childName, const UString& attribute,
                                     const UString& value);

// --- Types and references ---

// The name's position in the object-type names table, as a type. The table
// lists "MAINVIDEO" before "VIDEO" while the type declares zylVideo before
// zylMainVideo, so "MAINVIDEO" answers zylVideo and "VIDEO" zylMainVideo;
// no caller depends on which is which.
TZYLObjectTypes ObjectTypeByName(const UString& name);
// The exact class names "Slide" ... "Box"; false for any other.
bool ObjectTypeByClass(const UString& className, TZYLObjectTypes& type);
// Empty for rtUnknown; a value outside the type leaves the result alone.
void ReferenceTypeName(TReferenceType type, UString& result);
// "%reference%<first>[,<second>]" (the marker ignoring case); second is 0
// when nothing follows the ','.
bool ParseReference(const UString& text, int32_t& first, int32_t& second);
// "container" + separator + "Image"|"Text"|"ViewPort"|"Video" + separator +
// index; the type is set from the word, true only with a valid index.
bool ParseContainerReference(const UString& text, int32_t& index, TReferenceType& type);
// At least 13 characters, each of the first 13 the upper- or lower-case
// character of "PRESETEDMASK:" there.
bool IsPresetedMaskName(const UString& text);

// --- Aspect and paths ---

// False unless "EnableAspect" is "1" and "AspectParams" exists; x, y and z
// come as fractions of the stored percentages.
bool GetAspectParams(const TIniList* object, double& aspect, double& x, double& y, double& z);
void SetAspectParams(TIniList* object, double aspect, double x, double y, double z);
// "A:B" with B not 0 gives A / B; anything else false and 4 / 3.
bool ParseAspectRatio(const UString& text, double& ratio);
// Not empty, not starting with '/', no ':'.
bool IsRelativePath(const UString& path);
// The objects of Slide1, Slide2 ... (up to the first missing) with their
// paths made relative to the folder of [Main] "ProjectFilePath". True.
bool MakeProjectPathsRelative(TIniFile* document);

// --- Texts ---

// The first '#' run of exactly two replaced by the value; any other text
// comes back unchanged.
UString ReplaceDoubleHash(const UString& text, const UString& value);
// Blanks become '_'; control characters and '&', ';', '=', '[', '_' become
// '&' and four upper-case hex digits.
UString EncodeObjectName(const UString& name);
// The reverse; an escape cut short at the end takes the digits present, and
// a '&' that ends the text stays.
UString DecodeObjectName(const UString& text);
// Fields at the separator without their leading blanks and tabs; their
// number. (SplitCommaList of the text library is the ',' form.)
int32_t SplitList(const UString& text, std::vector<UString>& parts, char16_t separator);
// Removes characters up to U+0020 from both ends.
UString TrimBlanks(const UString& text);
UString JoinBarList(IStrings* strings);
// Clears the list and adds the pieces between '|'; a '|' at the very end
// stays with the last piece; an empty text adds nothing.
void SplitBarList(const UString& text, IStrings* strings);

}  // namespace kxTemplateIniUtils
}  // namespace tamrel
