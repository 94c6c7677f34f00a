/*
 * Holds the editable description of a composition and turns it to and from text, and into a
 * playing composite. A composition text is a marker followed by an INI document stored as one
 * value: a Main section with the total Duration, one section per item numbered from 0, and one
 * section per fade point named Vol_<prefix>_<point>. Several texts can be joined together;
 * ParseCompositionText merges them into one document, with each later chunk's items shifted by the
 * durations that come before it. CreateCompositionSource loads that document into TCompositeParams
 * and adds each item, its reverse filter and its fades to a new TCompositeAudioSource.
 */
#include "media/audio/kxCompositeClasses.h"

#include <cmath>

#include "core/text/kxByteString.h"
#include "core/text/kxStringUtils.h"
#include "formats/objtext/kxIni.h"

namespace tamrel {

namespace {

// Upper bound on a FadeCount read from a document; a larger or negative count fails
// TVolumeParamsList::Load.
constexpr int32_t kMaxFadeCount = 1000000;
constexpr std::size_t kMarkerLength = std::char_traits<char16_t>::length(kCompositionMarker);

const UString kMain = u"Main";
const UString kDuration = u"Duration";
const UString kFadeCount = u"FadeCount";
const UString kMainVolume = u"MainVolume";

UString FadePrefix(const UString& name, int32_t fade) { return name + u"_" + IntegerToText(fade); }
// Fade f of section name is saved under the prefix name_f, and its point p in section
// Vol_<prefix>_<p>. For example, point 2 of fade 0 of item 3 is in Vol_3_0_2.
UString PointSection(const UString& prefix, int32_t point) { return u"Vol_" + prefix + u"_" + IntegerToText(point); }

// Takes away the sections of the fades saved under the name, so that fades
// written over them keep none of their points.
void RemoveFades(TIniFile* document, const UString& name) {
  // Each fade stops at its first missing point section, the same rule TVolumeParams::Load uses.
  const int32_t count = IniReadSectionInteger(document, name, kFadeCount, 0);
  for (int32_t f = 0; f < count && f <= kMaxFadeCount; ++f)
    for (int32_t p = 0;; ++p) {
      TIniList* section = IniFindSection(document, PointSection(FadePrefix(name, f), p));
      if (!section) break;
      IniDetachItem(section);
    }
}

// Where the next composition of a joined text begins: a marker at the start
// of an escaped line. A composition nested as an item's file name has its
// marker inside a value ("FileName=<marker>..."), which must not cut the
// text that holds it.
std::size_t NextComposition(const UString& text, std::size_t from) {
  // Example: a backslash, then n, then the marker is one escaped line break, so a new composition
  // starts there. Two backslashes, then n, then the marker is an escaped backslash followed by a
  // plain n, so the search goes on.
  for (std::size_t at = text.find(kCompositionMarker, from); at != UString::npos;
       at = text.find(kCompositionMarker, at + 1)) {
    // The marker must follow an n, with at least one character before that n.
    if (at < 2 || text[at - 1] != u'n') continue;
    std::size_t backslashes = 0;
    while (backslashes + 2 <= at && text[at - 2 - backslashes] == u'\\') ++backslashes;
    if (backslashes % 2 == 1) return at;  // an escaped line break, not an escaped backslash and 'n'
  }
  return UString::npos;
}

}  // namespace

// --- TVolumeParams ----------------------------------------------------------------

void TVolumeParams::AddPoint(int32_t time, int32_t volume) { Points.push_back(MakeRef<TVolumeItem>(time, volume)); }

// Points are read until a section lacks its volume key. Missing keys read as -1, so a negative
// saved volume also ends the list.
void TVolumeParams::Load(TIniFile* document, const UString& prefix) {
  Clear();
  for (int32_t p = 0;; ++p) {
    const UString section = PointSection(prefix, p);
    const int32_t time = IniReadSectionInteger(document, section, u"0", -1);
    const int32_t volume = IniReadSectionInteger(document, section, u"1", -1);
    if (volume < 0) break;
    AddPoint(time, volume);
  }
}

// Writes sections 0 to Count - 1 only and removes none beyond them.
void TVolumeParams::Save(TIniFile* document, const UString& prefix) const {
  for (int32_t p = 0; p < Count(); ++p) {
    const UString section = PointSection(prefix, p);
    IniWriteSectionInteger(document, section, u"0", Points[p]->Time);
    IniWriteSectionInteger(document, section, u"1", Points[p]->Volume);
  }
}

// Times stay as stored, in ms. With a scale of 2 or more, each volume is divided by it: with the
// 1000 that CreateCompositionSource passes, a stored 1000 becomes 1.0 and 500 becomes 0.5.
std::vector<TTimeVolume> TVolumeParams::GetPoints(int32_t scale) const {
  const float factor = scale >= 2 ? 1.0f / static_cast<float>(scale) : 1.0f;
  std::vector<TTimeVolume> points;
  points.reserve(Points.size());
  for (const TRef<TVolumeItem>& point : Points) {
    const auto volume = static_cast<float>(point->Volume);
    points.push_back({static_cast<float>(point->Time), scale >= 2 ? volume * factor : volume});
  }
  return points;
}

// --- TVolumeParamsList ------------------------------------------------------------

TVolumeParams* TVolumeParamsList::Add() { return Fades.emplace_back(MakeRef<TVolumeParams>()).Get(); }

TVolumeParams* TVolumeParamsList::GetFade(int32_t index) const {
  return index >= 0 && index < Count() ? Fades[index].Get() : nullptr;
}

bool TVolumeParamsList::Load(TIniFile* document, const UString& name) {
  Clear();
  const int32_t count = IniReadSectionInteger(document, name, kFadeCount, 0);
  // A count outside 0 .. kMaxFadeCount fails the whole load. A fade with no point sections is
  // still added, empty.
  if (count < 0 || count > kMaxFadeCount) return false;
  for (int32_t f = 0; f < count; ++f) Add()->Load(document, FadePrefix(name, f));
  return true;
}

void TVolumeParamsList::Save(TIniFile* document, const UString& name) const {
  IniWriteSectionInteger(document, name, kFadeCount, Count());
  for (int32_t f = 0; f < Count(); ++f) Fades[f]->Save(document, FadePrefix(name, f));
}

// --- TCompositeItem ---------------------------------------------------------------

TCompositeItem::TCompositeItem() : Fades(MakeRef<TVolumeParamsList>()) {}

bool TCompositeItem::Load(TIniFile* document, int32_t index) {
  const UString section = IntegerToText(index);
  FileName = IniReadSectionString(document, section, u"FileName", UString());
  // An empty or missing FileName ends the numbered item sections, because callers stop at the
  // first index that fails.
  if (FileName.empty()) return false;
  TimeLine = IniReadSectionInteger(document, section, u"TimeLine", 0);
  BeginTime = IniReadSectionInteger(document, section, u"BeginTime", 0);
  Duration = IniReadSectionInteger(document, section, kDuration, 0);
  Reverse = IniReadSectionBool(document, section, u"Reverse", false);
  // A bad FadeCount fails the item too.
  return Fades->Load(document, section);
}

void TCompositeItem::Save(TIniFile* document, int32_t index, int32_t offset) const {
  const UString section = IntegerToText(index);
  IniWriteSectionString(document, section, u"FileName", FileName);
  // offset shifts the item along the time line when its chunk is merged after others.
  IniWriteSectionInteger(document, section, u"TimeLine", offset + TimeLine);
  IniWriteSectionInteger(document, section, u"BeginTime", BeginTime);
  IniWriteSectionInteger(document, section, kDuration, Duration);
  // Reverse is written only when set; otherwise a key left earlier in the same document is
  // removed.
  if (Reverse)
    IniWriteSectionInteger(document, section, u"Reverse", 1);
  else
    IniDetachItem(IniFindItem(IniFindSection(document, section), u"Reverse"));
  Fades->Save(document, section);
}

// Parses comma-separated frame:level pairs, with frames at 44100 per second and level 65536 as
// full volume, into one new fade in stored units (ms from offset, 1000 = unchanged). Example with
// offset 0 and Duration 500: 0:65536,44100:32768 gives the point (0, 1000). The next pair is at
// 1000 ms with volume 500, past the end, so it closes the fade with (500, 750) by interpolation.
void TCompositeItem::AddVolumeText(const UString& text, int32_t offset) {
  int32_t lastTime = -1;
  bool hasPrevious = false;
  int32_t previousTime = 0;
  int32_t previousVolume = 0;
  TVolumeParams* fade = nullptr;
  // The fade is created on the first point, so text without any pair adds no fade.
  auto add = [&](int32_t time, int32_t volume) {
    if (!fade) fade = Fades->Add();
    fade->AddPoint(time, volume);
  };
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(u',', start), text.size());
    const UString piece = text.substr(start, comma - start);
    start = comma + 1;
    const std::size_t colon = piece.find(u':');
    // Pieces without a colon, empty pieces included, are skipped.
    if (colon == UString::npos) continue;
    const int32_t frame = TextToIntDef(piece.substr(0, colon), 0);
    const int32_t level = TextToIntDef(piece.substr(colon + 1), 0);
    auto time = static_cast<int32_t>(std::nearbyint(frame / 44100.0 * 1000.0));
    // Times are kept strictly increasing: a frame that rounds to the previous ms or earlier is
    // moved one ms past it.
    if (time <= lastTime) time = lastTime + 1;
    lastTime = time;
    const int32_t pointTime = time - offset;
    const auto volume = static_cast<int32_t>(std::nearbyint(level / 65536.0 * 1000.0));
    if (pointTime < Duration) {
      add(pointTime, volume);
      hasPrevious = true;
      previousTime = pointTime;
      previousVolume = volume;
      continue;
    }
    int32_t endVolume = volume;
    // Without an earlier point inside the item, or with one at the same time, the end point takes
    // the level as read.
    if (hasPrevious && previousTime < pointTime) {
      const float at = static_cast<float>(previousVolume) + static_cast<float>(Duration - previousTime) *
                                                                 static_cast<float>(volume - previousVolume) /
                                                                 static_cast<float>(pointTime - previousTime);
      endVolume = static_cast<int32_t>(std::nearbyint(at));
    }
    add(Duration, endVolume);
    break;  // the envelope is closed at the item's end
  }
}

// --- TCompositeParams -------------------------------------------------------------

TCompositeParams::TCompositeParams() = default;

void TCompositeParams::Cleanup() {
  Clear();
  TRefObject::Cleanup();
}

TRef<TCompositeItem> TCompositeParams::NewItem() { return MakeRef<TCompositeItem>(); }

TCompositeItem* TCompositeParams::GetItem(int32_t index) const {
  return index >= 0 && index < Count() ? Items[index].Get() : nullptr;
}

TCompositeItem* TCompositeParams::AddItem(const UString& fileName, int32_t timeLine) {
  TRef<TCompositeItem> item = NewItem();
  item->FileName = fileName;
  item->TimeLine = timeLine;
  return Items.emplace_back(std::move(item)).Get();
}

void TCompositeParams::RemoveItem(TCompositeItem* item) {
  // Removes every entry that holds the item.
  std::erase_if(Items, [item](const TRef<TCompositeItem>& each) { return each.Get() == item; });
}

TVolumeParams* TCompositeParams::AddMainVolumeFade() {
  // The main volume list is created only when its first fade is added.
  if (!MainVolume) MainVolume = MakeRef<TVolumeParamsList>();
  return MainVolume->Add();
}

void TCompositeParams::Clear() {
  Items.clear();
  MainVolume.Reset();
}

UString TCompositeParams::ToText() const {
  TRef<TIniFile> document = MakeRef<TIniFile>();
  // Items are written under indices 0 to Count - 1 at their own times, with offset 0.
  IniWriteSectionInteger(document.Get(), kMain, kDuration, Duration);
  for (int32_t i = 0; i < Count(); ++i) Items[i]->Save(document.Get(), i, 0);
  if (MainVolume && MainVolume->Count() > 0) MainVolume->Save(document.Get(), kMainVolume);
  TByteString line;
  // An empty result means the document could not be turned into a value.
  if (!IniDocumentToValue(document.Get(), line)) return UString();
  return UString(kCompositionMarker) + line.ToText();
}

// Goes through ParseCompositionText, so joined texts load as one composition. The result is valid
// only with a Duration of at least 1 ms and at least one item.
bool TCompositeParams::LoadFromText(const UString& text) {
  Clear();
  TRef<TIniFile> document = ParseCompositionText(text);
  Duration = IniReadSectionInteger(document.Get(), kMain, kDuration, 0);
  for (int32_t i = 0;; ++i) {
    TRef<TCompositeItem> item = NewItem();
    if (!item->Load(document.Get(), i)) break;
    Items.push_back(std::move(item));
  }
  if (IniFindSection(document.Get(), kMainVolume)) {
    MainVolume = MakeRef<TVolumeParamsList>();
    MainVolume->Load(document.Get(), kMainVolume);
  }
  return Duration >= 1 && !Items.empty();
}

// --- Free functions ---------------------------------------------------------------

bool IsCompositionText(const UString& text) { return text.starts_with(kCompositionMarker); }

// Example: chunks with Durations 3000 and 2000, where the second has an item at TimeLine 500. The
// merged document holds that item at 3500, with Main Duration 5000. A text that does not start
// with the marker gives an empty document.
TRef<TIniFile> ParseCompositionText(const UString& text) {
  TRef<TIniFile> result = MakeRef<TIniFile>();
  int32_t offset = 0;
  int32_t count = 0;
  std::size_t at = 0;
  // at always lands either on a marker found by NextComposition or at the end, where the
  // comparison fails.
  while (text.compare(at, kMarkerLength, kCompositionMarker) == 0) {
    const std::size_t begin = at + kMarkerLength;
    const std::size_t next = NextComposition(text, begin);
    const std::size_t end = next == UString::npos ? text.size() : next;
    at = end;
    TRef<TIniFile> chunk = MakeRef<TIniFile>();
    // A chunk that does not load adds nothing, not even its duration.
    if (!IniLoadFromValue(chunk.Get(), TByteString::FromText(text.substr(begin, end - begin)))) continue;
    // count numbers the items across all chunks and advances only after an item has been saved.
    for (int32_t i = 0;; ++i, ++count) {
      TRef<TCompositeItem> item = MakeRef<TCompositeItem>();
      if (!item->Load(chunk.Get(), i)) break;
      item->Save(result.Get(), count, offset);
    }
    offset += IniReadSectionInteger(chunk.Get(), kMain, kDuration, 0);
    IniWriteSectionInteger(result.Get(), kMain, kDuration, offset);
    if (IniFindSection(chunk.Get(), kMainVolume)) {
      TRef<TVolumeParamsList> fades = MakeRef<TVolumeParamsList>();
      fades->Load(chunk.Get(), kMainVolume);
      // A later chunk's main volume replaces the earlier one's, and its times are not shifted by
      // offset.
      RemoveFades(result.Get(), kMainVolume);
      fades->Save(result.Get(), kMainVolume);
    }
    if (next == UString::npos) break;
  }
  return result;
}

TRef<TCompositeAudioSource> CreateCompositionSource(const UString& text, int32_t sampleRate,
                                                    TOpenSourceMethod opener, double startMs) {
  if (!IsCompositionText(text)) return nullptr;
  TRef<TCompositeParams> params = MakeRef<TCompositeParams>();
  // Also nil when the start is at or past the end.
  if (!params->LoadFromText(text) || params->Duration <= startMs) return nullptr;
  TRef<TCompositeAudioSource> source = MakeRef<TCompositeAudioSource>(sampleRate, params->Duration, startMs);
  source->OnOpenSource = opener;
  for (const TRef<TCompositeItem>& item : params->Items) {
    // Item times are ms on the composite's time line. An item already over at startMs is skipped
    // along with its fades.
    TSourceItem* added = source->AddItem(item->FileName, item->TimeLine, item->BeginTime, item->Duration);
    if (!added) continue;
    if (item->Reverse) added->AddFilter(kAudioFilterReverse, UString());
    for (const TRef<TVolumeParams>& fade : item->Fades->Fades)
      if (fade->Count() > 0) added->AddVolumeList(fade->GetPoints(1000));
  }
  return source;
}

int32_t GetAudioFileDurationMs(const UString& fileName) {
  double ms = 0;
  // 0 when the length cannot be found; otherwise the length is rounded to the nearest ms.
  if (!GetAudioFileDuration(fileName, ms)) return 0;
  return static_cast<int32_t>(std::nearbyint(ms));
}

}  // namespace tamrel
