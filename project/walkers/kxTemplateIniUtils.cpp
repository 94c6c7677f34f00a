/*
 * Helpers over the INI object trees of slides and templates. They hold the tables that map
 * property, key and object types to texts and item keys, and they convert key-point times between
 * the four origins and absolute times. Image and file paths can be made relative to a folder or
 * absolute from it, and colon-joined object paths can be walked or built. Tree walks visit
 * children before parents. The rest parse and write reference, container, aspect and name texts.
 * The key-point and path parsers are built per call and live only for that walk.
 */
#include "project/walkers/kxTemplateIniUtils.h"

#include <algorithm>
#include <array>
#include <limits>

#include "core/files/kpFileUtils.h"
#include "core/files/kxFileUtils.h"
#include "core/text/kxCaseFolding.h"
#include "core/text/kxStringUtils.h"
#include "core/text/kxStrings.h"
#include "formats/objtext/kxIni.h"
#include "formats/xml/kxDOM.h"
#include "project/layout/kxZylProjectLayout.h"
#include "project/walkers/kxZylUtils.h"
#include "text/fonts/FreeTypeTextElement2.h"

namespace tamrel::kxTemplateIniUtils {

namespace {

// Item keys read and written on objects; Origin and Time together place a key point relative to
// one of the four origins below.
constexpr char16_t kOriginKey[] = u"Origin";
constexpr char16_t kTimeKey[] = u"Time";
constexpr char16_t kEnableAspectKey[] = u"EnableAspect";
constexpr char16_t kAspectParamsKey[] = u"AspectParams";
constexpr char16_t kImageNameKey[] = u"ImageName";
constexpr char16_t kFileNameKey[] = u"FileName";

// Origin values. A missing or unknown origin is treated as SlideBegin by KeyPointTime and Anchor.
constexpr char16_t kSlideBegin[] = u"SlideBegin";
constexpr char16_t kPrevEffectEnd[] = u"PrevEffectEnd";
constexpr char16_t kNextEffectBegin[] = u"NextEffectBegin";
constexpr char16_t kSlideEnd[] = u"SlideEnd";

// Prefix of a reference text; ParseReference compares it ignoring case.
constexpr char16_t kReferenceMarker[] = u"%reference%";
constexpr char16_t kContainerWord[] = u"container";
// Compared character by character, so any mix of cases such as "PresetedMask:" matches; both
// spellings are 13 characters long.
constexpr char16_t kPresetedMaskUpper[] = u"PRESETEDMASK:";
constexpr char16_t kPresetedMaskLower[] = u"presetedmask:";
constexpr int32_t kPresetedMaskLength = 13;

constexpr std::array<const char16_t*, 3> kFileKeys = {u"ImageName", u"Picture", u"FileName"};
// Indexed by TPropertyTypes value; the size is tied to kPropertyTypeCount, so a count mismatch
// does not compile.
constexpr std::array<const char16_t*, kPropertyTypeCount> kPropertyTexts = {
    u"Pan",     u"Zoom",      u"Rotate",    u"Opacity",   u"Text",         u"Font",
    u"Shadow",  u"AutoKey",   u"AutoImage", u"OpenImage", u"AutoMainImage"};
constexpr std::array<const char16_t*, 6> kKeyTypeTexts = {u"KeyPoint", u"Shadow", u"Font",
                                                          u"Text",     u"Image",  u"AutoKey"};
// ObjectTypeByName returns the position in this list as the type, so the order must follow
// TZYLObjectTypes.
constexpr std::array<const char16_t*, 11> kObjectTypeNames = {u"SLIDE",     u"KEYPOINT",  u"TEXT",  u"BUTTON",
                                                              u"IMAGE",     u"BOX",       u"MAINIMAGE", u"MAINVIDEO",
                                                              u"VIDEO",     u"VIEWPORT",  u"MASK"};
// Only the first six types have a class name; ObjectTypeByClass compares these case-sensitively.
constexpr std::array<const char16_t*, 6> kObjectClasses = {u"Slide", u"KeyPoint", u"Text", u"Button", u"Image", u"Box"};

// Item keys that belong to each property, returned by PropertyKeys.
constexpr std::array<const char16_t*, 1> kPanKeys = {u"Position"};
constexpr std::array<const char16_t*, 2> kZoomKeys = {u"ScaleX", u"ScaleY"};
constexpr std::array<const char16_t*, 1> kRotateKeys = {u"Angle"};
constexpr std::array<const char16_t*, 1> kOpacityKeys = {u"Opacity"};
constexpr std::array<const char16_t*, 1> kTextKeys = {u"Text"};
constexpr std::array<const char16_t*, 6> kFontKeys = {u"TextColor", u"TextColorHover", u"TextColorClick",
                                                      u"FontName",  u"FontStyle",      u"TextAlign"};
constexpr std::array<const char16_t*, 7> kShadowKeys = {u"ShadowEnable",   u"ShadowColor", u"ShadowOpacity",
                                                        u"ShadowAngle",    u"ShadowDistance", u"ShadowSize",
                                                        u"ShadowSpreadIndex"};
constexpr std::array<const char16_t*, 1> kImageNameKeys = {u"ImageName"};
constexpr std::array<const char16_t*, 1> kPictureKeys = {u"Picture"};

// Clamps a 64-bit sum into int32 range, e.g. 3000000000 becomes 2147483647, so time sums never
// wrap.
int32_t Saturated(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// The token from start up to the first '(', ')', '.' or ':' (or the end).
UString ReferenceToken(const UString& text, std::size_t start) {
  // Empty when start is at or past the end.
  if (start >= text.size()) return {};
  // For "container.Image.3" from 10 this yields "Image".
  const std::size_t end = text.find_first_of(u"().:", start);
  return text.substr(start, end == UString::npos ? UString::npos : end - start);
}

// Children first; `everyObject` calls the handler for each object unless its
// children's walk cancelled, otherwise only for the class, cancelled or not.
bool WalkChildrenFirst(const TIniList* list, const UString* className, TObjectHandler handler, void* data) {
  // The cancel flag stops the loop at this level and is returned, so each enclosing level stops
  // too. With a class name, a matching object still gets the handler when its children cancelled,
  // receiving cancel already true. Without one, that object is skipped. An object is passed as the
  // list of its own children.
  bool cancel = false;
  for (TIniObject* object = IniFirstObject(list); object && !cancel; object = IniNextObject(object)) {
    cancel = WalkChildrenFirst(object, className, handler, data);
    if (className) {
      if (object->Value().CompareTextIgnoreCase(*className) == 0) handler(data, object, cancel);
    } else if (!cancel) {
      handler(data, object, cancel);
    }
  }
  return cancel;
}

// Walks with a plain function over every object, children first.
template <class TVisit>
void ForEachObjectBelow(const TIniList* list, TVisit&& visit) {
  // Same order as WalkChildrenFirst but with no cancel: every object below the list is visited.
  for (TIniObject* object = IniFirstObject(list); object; object = IniNextObject(object)) {
    ForEachObjectBelow(object, visit);
    visit(object);
  }
}

// Any non-hex character counts as 0.
int32_t HexDigitValue(char16_t ch) {
  if (ch >= u'0' && ch <= u'9') return ch - u'0';
  if (ch >= u'A' && ch <= u'F') return ch - u'A' + 10;
  if (ch >= u'a' && ch <= u'f') return ch - u'a' + 10;
  return 0;
}

// '_' must be escaped because a bare '_' decodes to a space, and '&' because it starts an escape.
bool NeedsEscape(char16_t ch) {
  return ch < 32 || ch == 127 || ch == u'&' || ch == u';' || ch == u'=' || ch == u'[' || ch == u'_';
}

}  // namespace

// --- Tables ---

std::span<const char16_t* const> FileKeys() { return kFileKeys; }

const char16_t* PropertyText(TPropertyTypes type) {
  // A type past the table gives an empty text rather than an out-of-range read.
  return type < kPropertyTexts.size() ? kPropertyTexts[type] : u"";
}

const char16_t* KeyTypeText(TTemplateKeyType type) { return type < kKeyTypeTexts.size() ? kKeyTypeTexts[type] : u""; }

// AutoImage and OpenImage share ImageName; AutoKey has no keys and gives an empty span.
std::span<const char16_t* const> PropertyKeys(TPropertyTypes type) {
  switch (type) {
    case ptPan: return kPanKeys;
    case ptZoom: return kZoomKeys;
    case ptRotate: return kRotateKeys;
    case ptOpacity: return kOpacityKeys;
    case ptText: return kTextKeys;
    case ptFont: return kFontKeys;
    case ptShadow: return kShadowKeys;
    case ptAutoImage:
    case ptOpenImage: return kImageNameKeys;
    case ptAutoMainImage: return kPictureKeys;
    case ptAutoKey: break;
  }
  return {};
}

// --- Key frame and path parsers ---

void TKeyPointParser::MakeTimesAbsolute(TIniList* list, const TSlideTimes& times) {
  // The parser holds the slide times; MakeAbsolute runs on every KeyPoint object below the list,
  // children first.
  TRef<TKeyPointParser> parser = MakeRef<TKeyPointParser>(times);
  ForEachObjectOfClass(list, kKeyPointClass, TObjectHandler::Bind<&TKeyPointParser::MakeAbsolute>(parser.Get()), nullptr);
}

void TKeyPointParser::AnchorTimes(TIniList* list, const TSlideTimes& times) {
  TRef<TKeyPointParser> parser = MakeRef<TKeyPointParser>(times);
  ForEachObjectOfClass(list, kKeyPointClass, TObjectHandler::Bind<&TKeyPointParser::Anchor>(parser.Get()), nullptr);
}

// Rewrites the key point as SlideBegin plus its absolute time, e.g. origin PrevEffectEnd with Time
// 500 and PrevEffectEnd 2000 becomes SlideBegin with Time 2500.
void TKeyPointParser::MakeAbsolute(void* /*data*/, TIniObject* keyPoint, bool& /*cancel*/) {
  const int32_t moment = KeyPointTime(keyPoint, Times);
  IniWriteString(keyPoint, kOriginKey, kSlideBegin);
  IniSetInteger(IniAddItem(keyPoint, kTimeKey), moment);
}

void TKeyPointParser::Anchor(void* /*data*/, TIniObject* keyPoint, bool& /*cancel*/) {
  const UString origin = IniGetString(IniFindItem(keyPoint, kOriginKey));
  // Only key points counted from the slide's begin are re-anchored. SetKeyPointTime may move one
  // to SlideEnd or PrevEffectEnd when its time equals that moment exactly.
  const bool fromBegin = !SameTextIgnoreCase(origin, kPrevEffectEnd) && !SameTextIgnoreCase(origin, kNextEffectBegin) &&
                         !SameTextIgnoreCase(origin, kSlideEnd);
  if (fromBegin) SetKeyPointTime(KeyPointTime(keyPoint, Times), Times, keyPoint);
}

// Rewrites ImageName and FileName on every object below the list relative to the base folder.
void TZYLFilePathParser::MakeRelative(TIniList* list, const UString& baseFolder) {
  TRef<TZYLFilePathParser> parser = MakeRef<TZYLFilePathParser>();
  parser->BaseFolder = baseFolder;
  ForEachObjectBelow(list, [&](TIniObject* object) {
    for (const char16_t* key : {kImageNameKey, kFileNameKey})
      if (TIniItem* item = IniFindItem(object, key))
        IniSetString(item, MakeRelativePath(parser->BaseFolder, IniGetString(item)));
  });
}

// Only values that IsRelativePath accepts are expanded, joined to the base folder with '\'.
void TZYLFilePathParser::MakeAbsolute(TIniList* list, const UString& baseFolder) {
  TRef<TZYLFilePathParser> parser = MakeRef<TZYLFilePathParser>();
  parser->BaseFolder = baseFolder;
  ForEachObjectBelow(list, [&](TIniObject* object) {
    for (const char16_t* key : {kImageNameKey, kFileNameKey}) {
      TIniItem* item = IniFindItem(object, key);
      const UString path = IniGetString(item);
      if (item && IsRelativePath(path)) IniSetString(item, ExpandRelativePath(parser->BaseFolder, path, u'\\'));
    }
  });
}

// --- Paths in documents ---

TIniItem* FindIniPath(TIniList* list, const UString& path, bool create) {
  // An empty path names the list itself; this also ends the recursion once every segment has been
  // consumed.
  if (path.empty()) return list;
  if (!list) return nullptr;
  const std::size_t colon = path.find(kPathSeparator);
  const UString head = path.substr(0, colon);
  const UString rest = colon == UString::npos ? UString() : path.substr(colon + 1);
  // A path ending at a matching object ("a:" or just "a") names that object.
  for (TIniObject* object = IniFirstObject(list); object; object = IniNextObject(object)) {
    // Every object whose key matches the head, ignoring case, is tried in turn, so a later
    // duplicate is searched if an earlier one fails.
    if (!SameTextIgnoreCase(IniGetKey(object), head)) continue;
    if (TIniItem* found = FindIniPath(object, rest, create)) return found;
  }
  // Falls back to an item keyed by the whole remaining path. With create, "Slide1:Text1:Caption"
  // adds "Caption" inside Text1 when both objects exist. When no "Slide1" object exists, it adds
  // an item keyed "Slide1:Text1:Caption" here.
  return create ? IniAddItem(list, path) : IniFindItem(list, path);
}

TIniObject* FindObjectByIniPath(TIniList* list, const UString& path) {
  // Null when the path ends at an item that is not an object.
  return dynamic_cast<TIniObject*>(FindIniPath(list, path, false));
}

TIniItem* FindItemByIniPath(TIniList* list, const UString& path, bool create) {
  TIniItem* item = FindIniPath(list, path, create);
  // Lists, objects among them, give null, so only plain items come back.
  return dynamic_cast<TIniList*>(item) ? nullptr : item;
}

UString GetIniPath(const TIniObject* object) {
  UString path;
  const TIniItem* item = object;
  // Climbs through enclosing objects, putting each key in front, e.g. Text1 inside Slide1 gives
  // "Slide1" + separator + "Text1".
  while (const auto* enclosing = dynamic_cast<const TIniObject*>(item)) {
    path = path.empty() ? IniGetKey(enclosing) : IniGetKey(enclosing) + kPathSeparator + path;
    item = enclosing->Owner();
  }
  // The path is kept only when the climb ends at a section; a detached object gives an empty path.
  return dynamic_cast<const TIniSection*>(item) ? path : UString();
}

TIniObject* FindChildObjectByName(const TIniList* list, const UString& name) {
  for (TIniObject* object = IniFirstObject(list); object; object = IniNextObject(object))
    if (IniGetKey(object) == name) return object;
  return nullptr;
}

// Empty segments are kept: "a" + two separators + "b" gives "a", "", "b", and an empty path gives
// one empty part.
int32_t SplitIniPath(const UString& path, std::vector<UString>& parts) {
  parts.clear();
  std::size_t start = 0;
  for (std::size_t colon; (colon = path.find(kPathSeparator, start)) != UString::npos; start = colon + 1)
    parts.push_back(path.substr(start, colon - start));
  parts.push_back(path.substr(start));
  return static_cast<int32_t>(parts.size());
}

UString IniPathSegment(const UString& path, int32_t start, int32_t last) {
  const int32_t length = static_cast<int32_t>(path.size());
  // last is clamped to the final character, e.g. "ab:cd" with start 3 and last 10 gives "cd"; a
  // negative start or one past last gives empty.
  last = std::min(last, length - 1);
  if (start < 0 || start > last) return {};
  int32_t end = start;
  while (end <= last && path[static_cast<std::size_t>(end)] != kPathSeparator) ++end;
  return path.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

UString IniPathParent(const UString& path, int32_t first, int32_t last, bool withSeparator) {
  last = std::min(last, static_cast<int32_t>(path.size()) - 1);
  if (first < 0) first = 0;
  // Searches backwards from last for a separator, e.g. "ab:cd:ef" from 0 to 7 gives "ab:cd", or
  // "ab:cd:" with the separator; no separator gives empty.
  for (int32_t i = last; i >= first; --i)
    if (path[static_cast<std::size_t>(i)] == kPathSeparator)
      return path.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(i - first + (withSeparator ? 1 : 0)));
  return {};
}

UString EscapeIniPath(const UString& text) {
  UString result;
  result.reserve(text.size());
  for (char16_t ch : text) {
    // Each separator and each '/' gets a '/' in front, so a literal '/' becomes "//".
    if (ch == kPathSeparator || ch == u'/') result += u'/';
    result += ch;
  }
  return result;
}

TIniList* GetRootItem(const TIniItem* item) {
  // The topmost owner; null for a null item or for an item that has no owner itself.
  TIniList* root = item ? item->Owner() : nullptr;
  while (root && root->Owner()) root = root->Owner();
  return root;
}

// --- Slide times ---

int32_t GetSlideEndTime(const TIniList* times, int32_t n) {
  // Reads the numbered synch position; a missing entry reads as 0.
  return IniGetInteger(IniFindItemNumbered(times, kSynchPosKeyPrefix, n), 0);
}

int32_t CountSlideEndTimes(const TIniList* times) {
  int32_t count = 0;
  while (IniFindItemNumbered(times, kSynchPosKeyPrefix, count + 1)) ++count;
  return count;
}

int32_t GetSlideDuration(const TIniList* times, int32_t n) {
  // End of slide n minus end of slide n-1, e.g. 5000 and 3000 give 2000; a negative difference
  // gives 0.
  const int64_t duration = int64_t{GetSlideEndTime(times, n)} - GetSlideEndTime(times, n - 1);
  return duration < 0 ? 0 : Saturated(duration);
}

// --- Key frames ---

int32_t KeyPointTime(const TIniList* keyPoint, const TSlideTimes& times) {
  const int64_t time = IniGetInteger(IniFindItem(keyPoint, kTimeKey), 0);
  const UString origin = IniGetString(IniFindItem(keyPoint, kOriginKey));
  if (SameTextIgnoreCase(origin, kPrevEffectEnd)) return Saturated(times.PrevEffectEnd + time);
  if (SameTextIgnoreCase(origin, kNextEffectBegin)) return Saturated(times.NextEffectBegin + time);
  if (SameTextIgnoreCase(origin, kSlideEnd))
    return Saturated(int64_t{times.NextEffectBegin} + times.NextEffectDuration + time);
  return Saturated(time);
}

bool SetKeyPointTime(int32_t moment, const TSlideTimes& times, TIniList* keyPoint) {
  const char16_t* origin = kSlideBegin;
  int32_t time = moment;
  // The end of the next effect is checked first, so when it equals PrevEffectEnd the key point is
  // stored as SlideEnd with Time 0.
  if (moment == int64_t{times.NextEffectBegin} + times.NextEffectDuration) {
    origin = kSlideEnd;
    time = 0;
  } else if (times.PrevEffectEnd != 0 && moment == times.PrevEffectEnd) {
    origin = kPrevEffectEnd;
    time = 0;
  }
  IniWriteString(keyPoint, kOriginKey, origin);
  IniSetInteger(IniAddItem(keyPoint, kTimeKey), time);
  // Every time can be stored, so the answer is always true.
  return true;
}

// --- Walks ---

bool ForEachObjectOfClass(const TIniList* list, const UString& className, TObjectHandler handler, void* data) {
  return WalkChildrenFirst(list, &className, handler, data);
}

bool ForEachObject(const TIniList* list, TObjectHandler handler, void* data) {
  return WalkChildrenFirst(list, nullptr, handler, data);
}

TIniObject* FindNextObjectOfClass(const TIniList* list, const UString& className, const TIniObject* after) {
  // Only direct children are searched, starting after the given sibling or at the first child; the
  // class compares ignoring case.
  for (TIniObject* object = after ? IniNextObject(after) : IniFirstObject(list); object; object = IniNextObject(object))
    if (object->Value().CompareTextIgnoreCase(className) == 0) return object;
  return nullptr;
}

void MoveChildObjects(TIniList* source, TIniList* target) {
  // Collected first: the target may be the source itself.
  std::vector<TIniObject*> objects;
  for (TIniObject* object = IniFirstObject(source); object; object = IniNextObject(object)) objects.push_back(object);
  for (TIniObject* object : objects)
    if (object != target && !target->IsInside(object)) MoveObjectToEnd(object, target);
}

void CopySectionKeys(const TIniList* section, TIniList* target) {
  if (!section || !target) return;
  for (int32_t i = 0; i < section->Count(); ++i) {
    const TIniItem* item = section->ItemAt(i);
    // Only keyed items are copied; a key already in the target gets the new value, others are
    // added.
    if (item->HasKey()) IniFindOrAddItemBytes(target, item->Key())->SetValue(item->Value());
  }
}

TXMLElement* FindXmlChildByAttribute(TXMLElement* element, const UString& childName, const UString& attribute,
                                     const UString& value) {
  if (!element) return nullptr;
  // The first child with that name whose attribute equals the value exactly; a null element gives
  // null.
  for (TXMLElement* child = element->FindNextChild(childName, nullptr); child;
       child = element->FindNextChild(childName, child))
    if (child->GetAttribute(attribute) == value) return child;
  return nullptr;
}

// --- Types and references ---

TZYLObjectTypes ObjectTypeByName(const UString& name) {
  for (std::size_t i = 0; i < kObjectTypeNames.size(); ++i)
    if (SameTextIgnoreCase(name, kObjectTypeNames[i])) return static_cast<TZYLObjectTypes>(i);
  return zylUnknown;
}

bool ObjectTypeByClass(const UString& className, TZYLObjectTypes& type) {
  for (std::size_t i = 0; i < kObjectClasses.size(); ++i)
    if (className == kObjectClasses[i]) {
      type = static_cast<TZYLObjectTypes>(i);
      return true;
    }
  return false;
}

// rtUnknown clears the result; each other type gets its fixed word.
void ReferenceTypeName(TReferenceType type, UString& result) {
  switch (type) {
    case rtUnknown: result.clear(); break;
    case rtImage: result = u"Image"; break;
    case rtViewPort: result = u"ViewPort"; break;
    case rtVideo: result = u"Video"; break;
    case rtText: result = u"Text"; break;
  }
}

bool ParseReference(const UString& text, int32_t& first, int32_t& second) {
  constexpr std::size_t markerLength = std::char_traits<char16_t>::length(kReferenceMarker);
  // E.g. "%reference%3,7" gives 3 and 7, "%reference%3" and "%reference%3," give 3 and 0. The
  // outputs are written only on success.
  if (text.size() < markerLength || !SameTextIgnoreCase(std::u16string_view(text).substr(0, markerLength), kReferenceMarker))
    return false;
  const std::size_t comma = text.find(kValueSeparator, markerLength);
  int32_t a = 0;
  int32_t b = 0;
  if (TryTextToInt(text.substr(markerLength, comma == UString::npos ? UString::npos : comma - markerLength), a) != 0)
    return false;
  if (comma != UString::npos && comma + 1 < text.size() && TryTextToInt(text.substr(comma + 1), b) != 0) return false;
  first = a;
  second = b;
  return true;
}

bool ParseContainerReference(const UString& text, int32_t& index, TReferenceType& type) {
  if (!SameTextIgnoreCase(ReferenceToken(text, 0), kContainerWord)) return false;
  // Fixed positions: "container", one separator, the word at 10, one
  // separator, the index.
  const UString word = ReferenceToken(text, 10);
  std::size_t indexAt = 0;
  if (SameTextIgnoreCase(word, u"Image")) {
    type = rtImage;
    indexAt = 16;
  } else if (SameTextIgnoreCase(word, u"ViewPort")) {
    type = rtViewPort;
    indexAt = 19;
  } else if (SameTextIgnoreCase(word, u"Text")) {
    type = rtText;
    indexAt = 15;
  } else {
    // Video is recognised for its type but gives false; the type is written even when parsing
    // fails, the index only on success.
    type = SameTextIgnoreCase(word, u"Video") ? rtVideo : rtUnknown;
    return false;
  }
  int32_t value = 0;
  if (indexAt >= text.size() || TryTextToInt(ReferenceToken(text, indexAt), value) != 0) return false;
  index = value;
  return true;
}

bool IsPresetedMaskName(const UString& text) {
  if (text.size() < kPresetedMaskLength) return false;
  for (int32_t i = 0; i < kPresetedMaskLength; ++i)
    if (text[i] != kPresetedMaskUpper[i] && text[i] != kPresetedMaskLower[i]) return false;
  return true;
}

// --- Aspect and paths ---

bool GetAspectParams(const TIniList* object, double& aspect, double& x, double& y, double& z) {
  TIniItem* params = IniFindItem(object, kAspectParamsKey);
  // Needs EnableAspect to be exactly "1" and an AspectParams item.
  if (IniGetString(IniFindItem(object, kEnableAspectKey)) != u"1" || !params) return false;
  std::vector<UString> fields;
  SplitCommaList(IniGetString(params), fields, 3);
  double values[4] = {0, 0, 0, 0};
  // Fields past the fourth are ignored and unreadable ones count as 0. The last three are stored
  // as percentages, so "1.5,50,25,0" gives 1.5, 0.5, 0.25 and 0.
  for (std::size_t i = 0; i < fields.size() && i < 4; ++i)
    if (TryTextToFloat(fields[i], values[i]) != 0) values[i] = 0;
  aspect = values[0];
  x = values[1] * 0.01;
  y = values[2] * 0.01;
  z = values[3] * 0.01;
  return true;
}

// Inverse of GetAspectParams: the last three are written back times 100, each with at most three
// decimals.
void SetAspectParams(TIniList* object, double aspect, double x, double y, double z) {
  IniWriteString(object, kEnableAspectKey, u"1");
  IniWriteString(object, kAspectParamsKey,
                 FloatToTextTrimmed(aspect, 3) + kValueSeparator + FloatToTextTrimmed(x * 100, 3) + kValueSeparator +
                     FloatToTextTrimmed(y * 100, 3) + kValueSeparator + FloatToTextTrimmed(z * 100, 3));
}

bool ParseAspectRatio(const UString& text, double& ratio) {
  // Set first so that 4:3 is the result on any failure: no separator, an unreadable number or a
  // zero denominator; "16:9" gives about 1.778.
  ratio = 4.0 / 3.0;
  const std::size_t colon = text.find(kPathSeparator);
  if (colon == UString::npos) return false;
  int32_t a = 0;
  int32_t b = 0;
  if (TryTextToInt(text.substr(0, colon), a) != 0 || TryTextToInt(text.substr(colon + 1), b) != 0 || b == 0)
    return false;
  ratio = static_cast<double>(a) / b;
  return true;
}

bool IsRelativePath(const UString& path) {
  // Relative means non-empty, not starting with '/' and holding no path separator.
  return !path.empty() && path[0] != u'/' && path.find(kPathSeparator) == UString::npos;
}

bool MakeProjectPathsRelative(TIniFile* document) {
  const UString projectFile = IniGetString(IniFindItem(MainSection(document), kProjectFilePathKey));
  const UString folder = ExtractFolderPart(projectFile, true);
  // Without the project's own place nothing can be made relative to it.
  if (folder.empty()) return true;
  for (int32_t number = 1; TIniList* slide = SlideSection(document, number); ++number)
    TZYLFilePathParser::MakeRelative(slide, folder);
  return true;
}

// --- Texts ---

UString ReplaceDoubleHash(const UString& text, const UString& value) {
  const std::size_t at = text.find(u'#');
  if (at == UString::npos) return text;
  std::size_t end = at;
  while (end < text.size() && text[end] == u'#') ++end;
  // Only the first run of '#' counts, and only when it is exactly two long. "Slide ##" becomes
  // "Slide " + value, while "###" and "a # ##" stay unchanged.
  if (end - at != 2) return text;
  return text.substr(0, at) + value + text.substr(end);
}

UString EncodeObjectName(const UString& name) {
  UString result;
  result.reserve(name.size());
  for (char16_t ch : name) {
    // A space becomes '_', and escaped characters become '&' plus four hex digits of their code,
    // e.g. "a&b" becomes "a&0026b".
    if (ch == u' ') {
      result += u'_';
    } else if (NeedsEscape(ch)) {
      result += u'&';
      result += NumberToHex(ch, 4);
    } else {
      result += ch;
    }
  }
  return result;
}

UString DecodeObjectName(const UString& text) {
  UString result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t ch = text[i];
    if (ch == u'&' && i + 1 < text.size()) {
      // Four digits, or the ones left at the very end.
      uint32_t code = 0;
      // Reads up to four characters after '&' as hex, fewer at the end of the text. A '&' in the
      // last position is kept as it is, and '_' turns back into a space.
      const std::size_t end = std::min(text.size(), i + 5);
      for (std::size_t j = i + 1; j < end; ++j) code = code * 16 + static_cast<uint32_t>(HexDigitValue(text[j]));
      result += static_cast<char16_t>(code);
      i = end - 1;
    } else {
      result += ch == u'_' ? u' ' : ch;
    }
  }
  return result;
}

int32_t SplitList(const UString& text, std::vector<UString>& parts, char16_t separator) {
  // No limit on the number of parts.
  return SplitSeparatedList(text, parts, std::numeric_limits<int32_t>::max(), separator);
}

UString TrimBlanks(const UString& text) { return TrimRightBlanks(TrimLeftBlanks(text)); }

UString JoinBarList(IStrings* strings) {
  UString result;
  // A null list gives an empty text.
  for (int32_t i = 0; strings && i < strings->ItemCount(); ++i) {
    if (i > 0) result += kListSeparator;
    result += strings->TextAt(i);
  }
  return result;
}

void SplitBarList(const UString& text, IStrings* strings) {
  strings->Resize(0);
  if (text.empty()) return;
  std::size_t start = 0;
  // A '|' in the last position belongs to the last piece.
  const std::size_t lastSeparatorAt = text.size() - 1;
  // A trailing '|' is part of the last piece: "a|b|" gives "a" and "b|", "|" gives "|", and "a||b"
  // keeps an empty middle piece. Empty text leaves the list empty.
  for (std::size_t bar; (bar = text.find(kListSeparator, start)) != UString::npos && bar < lastSeparatorAt;
       start = bar + 1)
    strings->AppendString(text.substr(start, bar - start));
  strings->AppendString(text.substr(start));
}

}  // namespace tamrel::kxTemplateIniUtils
