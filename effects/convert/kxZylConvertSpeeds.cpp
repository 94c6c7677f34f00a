/*
 * Turns the old per-object speed keys into "Speed" easing objects. ConvertSpeedsAndTints walks the
 * slides in number order, taking each slide's duration from [times] and the effect times of its
 * neighbours. It then treats every other section as a page with its own "CustomEffTime". Each page
 * gets a Root object if it lacks one, then ConvertSpeeds and ConvertColorisation run on it. For
 * each object the key points are sorted by absolute time; each speed record's a and b pick a cell
 * of a 101 by 101 table picture, whose red and green bytes become the curve's control points. The
 * table is loaded once under a lock and kept until FinalizeZylConvertSpeeds.
 */
#include "effects/convert/kxZylConvertSpeeds.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/text/kxByteStringLists.h"
#include "core/text/kxCaseFolding.h"
#include "core/text/kxStringUtils.h"
#include "effects/convert/SpeedTableData.h"
#include "effects/convert/ZylProjectConverter1.h"
#include "effects/convert/kxZylConvertMasks.h"
#include "effects/convert/kxZylConvertUtils.h"
#include "formats/objtext/kxIni.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/kxImage.h"
#include "project/layout/kxZylProjectLayout.h"
#include "slides/keyframes/kxZylParams.h"

namespace tamrel {
namespace {

// Rows and columns of the table picture; a cell index runs 0 to 100.
constexpr int32_t kTableSize = 101;
constexpr double kSpeedTolerance = 0.000001;

struct TSpeedKey {
  const char16_t* Key;
  const char16_t* Name;
  TSpeedParameter Parameter;
  // The bit cleared from "grps" on key points that the curve spans.
  int32_t GroupBit;
};

constexpr TSpeedKey kSpeedKeys[] = {
    {u"PanSpeed", u"Pos", TSpeedParameter::Pos, 1 << kGroupPos},
    {u"RotateSpeed", u"Angle", TSpeedParameter::Angle, 1 << kGroupAngle},
    {u"ZoomSpeed", u"Scale", TSpeedParameter::Scale, 1 << kGroupScale},
};

const TSpeedKey& SpeedKeyOf(TSpeedParameter parameter) {
  // kSpeedKeys lists the keys in enum order, so the enum value indexes it directly.
  return kSpeedKeys[static_cast<std::size_t>(parameter)];
}

// The table's red and green bytes, row by row; loaded on first use.
struct TSpeedTable {
  std::vector<TFColorA> Pixels;
};
// Guards Table; SpeedTable and FinalizeZylConvertSpeeds both take it.
std::mutex TableLock;
TSpeedTable* Table = nullptr;

const TSpeedTable* SpeedTable() {
  std::lock_guard lock(TableLock);
  if (Table) return Table;
  const std::span<const uint8_t> file = SpeedTableBitmapFile();
  TRef<TImage> image =
      LoadImageFromData(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()), u"speeds.bmp");
  // As 32-bit pixels, whatever the file's own depth.
  TBitmap* bitmap = image && image->Store() ? image->Store()->GetBitmap(0, FormatA8R8G8B8, nullptr) : nullptr;
  // A picture that fails to load or has another size leaves Table null, so each later call tries
  // again and curves meanwhile use a zero entry.
  if (!bitmap || bitmap->Width() != kTableSize || bitmap->Height() != kTableSize) return nullptr;
  auto table = std::make_unique<TSpeedTable>();
  table->Pixels.resize(kTableSize * kTableSize);
  for (int32_t y = 0; y < kTableSize; ++y) bitmap->ReadRow32(table->Pixels, y * kTableSize, 0, y, kTableSize);
  // The global takes ownership only once the whole table is filled.
  Table = table.release();
  return Table;
}

double EffectTimeOf(const TIniList* slide, const TIniList* library) {
  const TIniObject* effect = slide ? IniFindObjectByClass(slide, kEffectClass) : nullptr;
  // A slide without an effect object uses the library's time, 2000 ms by default.
  if (!effect) return IniGetInt64(library ? IniFindItem(library, u"time") : nullptr, 2000);
  const UString ref = IniReadString(effect, u"ref", UString());
  if (SameTextIgnoreCase(ref, u"default")) return IniGetInt64(library ? IniFindItem(library, u"time") : nullptr, 2000);
  // A "quick" transition takes no time.
  if (SameTextIgnoreCase(ref, u"quick")) return 0;
  return IniGetInt64(IniFindItem(effect, u"time"), 2000);
}

int64_t KeyPointTime(const TIniList* keyPoint, const TPageTiming& timing) {
  const UString origin = IniReadString(keyPoint, u"Origin", UString());
  int64_t base = 0;
  // "PrevEffectEnd" adds the previous effect's time, "NextEffectBegin" the slide duration, and
  // "SlideEnd" duration plus next effect; any other origin counts from 0. So duration 5000, next
  // effect 1000 and "SlideEnd" with Time -200 give 5800.
  if (SameTextIgnoreCase(origin, u"PrevEffectEnd")) base = timing.PrevEffectTime;
  else if (SameTextIgnoreCase(origin, u"NextEffectBegin")) base = timing.SlideDuration;
  else if (SameTextIgnoreCase(origin, u"SlideEnd")) base = timing.SlideDuration + timing.NextEffectTime;
  return base + IniGetInt64(IniFindItem(keyPoint, u"Time"), 0);
}

// The values of an old speed key, ";"-separated, as numbers (0 where a
// value is no number).
std::vector<double> SpeedValues(const TIniItem* key) {
  TCommaList fields;
  IniSplitValue(key, fields, ';');
  std::vector<double> values;
  for (int32_t i = 0; i < fields.Count(); ++i) {
    double value = 0;
    // A field that cannot be read, or is infinite, becomes 0 but keeps its place, so later fields
    // stay aligned.
    if (TryTextToFloat(fields.ItemText(i), value) != 0 || !std::isfinite(value)) value = 0;
    values.push_back(value);
  }
  return values;
}

// An index of the file as an integer; anything out of int range is -1.
int32_t IndexValue(double value) {
  // Negative and huge values become -1, which MakeSpeedObject rejects.
  return value >= 0 && value <= 1e9 ? static_cast<int32_t>(value) : -1;
}

void ConvertObjectSpeeds(TIniList* object, const TPageTiming& timing, const TIniList* speedTemplate) {
  // Sorted once per object and shared by all three speed keys.
  const std::vector<TIniObject*> keyPoints = SortKeyPoints(object, timing);
  for (const TSpeedKey& speed : kSpeedKeys) {
    TIniItem* key = IniFindItem(object, speed.Key);
    if (!key) continue;
    const std::vector<double> values = SpeedValues(key);
    // B, B skipped values, N, then N records of From, To, a, b; counts
    // larger than the values present end the list.
    std::size_t at = 0;
    const auto next = [&](double& value) {
      if (at >= values.size()) return false;
      value = values[at++];
      return true;
    };
    double skipped = 0, records = 0;
    // A negative skip count, or one larger than the value count, ends this key with no records.
    // For example, 1;9;1;0;2;0.3;0.7 skips 9 and reads one record from 0 to 2 with a 0.3 and b
    // 0.7.
    if (next(skipped) && skipped >= 0 && skipped <= static_cast<double>(values.size())) {
      at += static_cast<std::size_t>(skipped);
      if (next(records))
        for (double r = 0; r < records; ++r) {
          double from = 0, to = 0, a = 0, b = 0;
          if (!next(from) || !next(to) || !next(a) || !next(b)) break;
          // Empty and backward spans are skipped.
          if (from >= to) continue;
          // A record with a near 0 and b near 1 makes no object.
          if (std::fabs(a) <= kSpeedTolerance && std::fabs(b - 1) <= kSpeedTolerance) continue;
          MakeSpeedObject(keyPoints, speedTemplate, IndexValue(from), IndexValue(to), speed.Parameter,
                          SpeedCurveFromTable(a, b));
        }
    }
    // The old key goes even when no record made an object.
    IniDetachItem(key);
  }
}

// Rounds to the nearest value in the default rounding mode, so 0.3 gives 30.
int32_t RoundedPercent(float value) { return static_cast<int32_t>(std::nearbyint(value * 100.0f)); }

const TIniObject* PresetAt(const TIniList* speedTemplate, int32_t index) {
  const TIniObject* preset = speedTemplate ? IniFirstObject(speedTemplate) : nullptr;
  // An index past the last preset gives null.
  for (int32_t i = 0; preset && i < index; ++i) preset = IniNextObject(preset);
  return preset;
}

void ConvertPage(TIniList* page, const TPageTiming& timing, const TIniList* speedTemplate) {
  TIniObject* root = IniFindObjectByClass(page, kRootClass);
  // A page without a Root object gets a new one, so the walk below always has a container.
  if (!root) root = MakeRef<TIniObject>(page, kRootObjectName, UString(kRootClass)).Get();
  ConvertSpeeds(root, timing, speedTemplate);
  ConvertColorisation(root);
}

}  // namespace

std::vector<TIniObject*> SortKeyPoints(const TIniList* object, const TPageTiming& timing) {
  std::vector<std::pair<int64_t, TIniObject*>> timed;
  for (TIniObject* child = IniFirstObject(object); child; child = IniNextObject(child))
    if (IsKeyPointObject(child)) timed.emplace_back(KeyPointTime(child, timing), child);
  // stable_sort keeps key points with equal times in document order.
  std::stable_sort(timed.begin(), timed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<TIniObject*> keyPoints;
  for (const auto& entry : timed) keyPoints.push_back(entry.second);
  return keyPoints;
}

TCubicBezierPoints SpeedCurveFromTable(double a, double b) {
  const auto cell = [](double value, int32_t plus) {
    // The cell comes from value * 99 truncated, plus one for b; a = 0.5 gives row 49 and b = 0.5
    // column 50. Results that are not finite or lie outside 0..100 are clamped.
    const double scaled = std::trunc(value * 99) + plus;
    return static_cast<int32_t>(std::clamp(std::isfinite(scaled) ? scaled : 0.0, 0.0, 100.0));
  };
  const int32_t row = cell(a, 0), column = cell(b, 1);
  TFColorA entry{};
  // Without a table the entry stays zero, so P1 becomes (0,0) and P2 (1,1).
  if (const TSpeedTable* table = SpeedTable()) entry = table->Pixels[static_cast<std::size_t>(row * kTableSize + column)];
  TCubicBezierPoints curve;
  curve.P0 = {0, 0};
  // Red sets P1.X and green measures P2.X back from 1, so R 51 and G 102 give P1.X 0.2 and P2.X
  // 0.6.
  curve.P1 = {static_cast<float>(entry.R / 255.0), 0};
  curve.P2 = {static_cast<float>(1 - entry.G / 255.0), 1};
  curve.P3 = {1, 1};
  return curve;
}

void MakeSpeedObject(std::span<TIniObject* const> keyPoints, const TIniList* speedTemplate, int32_t from, int32_t to,
                     TSpeedParameter parameter, const TCubicBezierPoints& curve) {
  const int32_t count = static_cast<int32_t>(keyPoints.size());
  // Indexes refer to the sorted key points; -1 from IndexValue always fails here.
  if (from < 0 || from >= count || to < 0 || to >= count) return;
  const int32_t x1 = RoundedPercent(static_cast<float>(curve.P1.X));
  // x2 counts back from 100, so P2.X 0.6 gives x2 40.
  const int32_t x2 = 100 - RoundedPercent(static_cast<float>(curve.P2.X));
  const TIniObject* first = PresetAt(speedTemplate, 0);
  const TIniObject* match = nullptr;
  // Only the first three presets are compared; one within 1 of both x1 and x2 lends its "Preset"
  // name.
  for (int32_t i = 0; i < 3 && !match; ++i) {
    const TIniObject* preset = PresetAt(speedTemplate, i);
    if (preset && std::abs(IniGetInteger(IniFindItem(preset, u"x1"), 0) - x1) <= 1 &&
        std::abs(IniGetInteger(IniFindItem(preset, u"x2"), 0) - x2) <= 1)
      match = preset;
  }
  // The first preset gives the new object its class text and all its keys, which the writes below
  // then override.
  TIniObject* speed =
      MakeRef<TIniObject>(keyPoints[static_cast<std::size_t>(from)], UString(u"Speed"),
                          first ? first->Value().ToText() : UString())
          .Get();
  if (first) IniCopyItems(speed, first);
  const TSpeedKey& key = SpeedKeyOf(parameter);
  IniWriteString(speed, u"dst", UString(key.Name) + u".t");
  WriteIntegerKey(speed, u"x1", x1);
  WriteIntegerKey(speed, u"x2", x2);
  if (match) IniWriteString(speed, u"Preset", IniReadString(match, u"Preset", UString()));
  else IniDetachItem(IniFindItem(speed, u"Preset"));
  // Key points strictly between from and to lose the parameter's bit; a span from 1 to 4 touches 2
  // and 3, and a missing "grps" reads 255.
  for (int32_t i = from + 1; i < to; ++i) {
    TIniObject* between = keyPoints[static_cast<std::size_t>(i)];
    WriteIntegerKey(between, u"grps", IniGetInteger(IniFindItem(between, u"grps"), 255) & ~key.GroupBit);
  }
}

void ConvertSpeeds(TIniList* container, const TPageTiming& timing, const TIniList* speedTemplate) {
  ForEachObjectBelow(container, [&](TIniObject* object) { ConvertObjectSpeeds(object, timing, speedTemplate); });
}

void ConvertSpeedsAndTints(const TZylConverter1* converter, TIniFile* document) {
  // Without a suite folder there is no template (never a file of the
  // working folder).
  TRef<TIniFile> mods =
      converter->ButtonsPath.empty() ? nullptr : IniLoadFileObject(converter->ModsPath + u"mods.ini");
  const TIniList* speedSection = mods ? IniFindSection(mods.Get(), u"Speed") : nullptr;
  const TIniList* speedTemplate = speedSection ? IniFindObject(speedSection, u"Speed") : nullptr;
  TIniList* main = IniFindSection(document, kMainSection);
  const TIniList* library = main ? IniFindObjectByClass(main, kEffectClass) : nullptr;
  TIniList* times = IniFindSection(document, kTimesSection);
  const auto endTime = [&](int32_t k) {
    // Index 0, and any index when [times] is missing, read 0, so slide 1's duration is its own end
    // time.
    return k < 1 || !times ? int64_t{0} : IniGetInt64(IniFindItemNumbered(times, u"opt_synchpos", k), 0);
  };

  TPageTiming timing;
  for (int32_t k = 1;; ++k) {
    TIniList* slide = IniFindSectionNumbered(document, u"Slide", k);
    if (!slide) break;
    TIniList* nextSlide = IniFindSectionNumbered(document, u"Slide", k + 1);
    timing.SlideDuration = endTime(k) - endTime(k - 1);
    // Slide 1 takes its own effect time as the previous effect. Each later slide takes the last
    // slide's next-effect time, which is its own effect time.
    timing.PrevEffectTime = k == 1 ? static_cast<int64_t>(EffectTimeOf(slide, library)) : timing.NextEffectTime;
    // The last slide has no following effect.
    timing.NextEffectTime = nextSlide ? static_cast<int64_t>(EffectTimeOf(nextSlide, library)) : 0;
    ConvertPage(slide, timing, speedTemplate);
  }
  TSectionList* sections = document->Sections();
  for (int32_t i = 0; i < IniSectionListCount(sections); ++i) {
    TIniList* page = IniSectionListItem(sections, i);
    const UString name = IniGetKey(page);
    // Sections whose names start with "slide", in any case, were handled above; every other
    // section becomes a page with a 2000 ms default.
    if (SameTextIgnoreCase(std::u16string_view(name).substr(0, 5), u"slide")) continue;
    TPageTiming own;
    own.SlideDuration = IniGetInt64(IniFindItem(page, u"CustomEffTime"), 2000);
    ConvertPage(page, own, speedTemplate);
  }
}

void FinalizeZylConvertSpeeds() {
  std::lock_guard lock(TableLock);
  // Takes the same lock as SpeedTable so the release does not overlap a load.
  delete Table;
  Table = nullptr;
}

}  // namespace tamrel
