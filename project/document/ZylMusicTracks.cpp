/*
 * Models the music tracks of a show's time line: it reads them from an INI "Music" object, lays
 * every item out in time, edits them, and writes them back. LoadFromIni hands each track to
 * ReadTrack, which fills its items and calls ComputeStarts; that turns each item's pause or
 * crossing into an absolute Start, asking OnGetLinkedInfo whether the item's GUID is anchored to a
 * slide. SaveToIni does the reverse, writing each item's offset from the end of the item before
 * it, or from its slide's start. TTrackListAuto answers that query from its own slide tables
 * (SlideKeys, SlideStarts, SlideGUIDs). Anchor and Unanchor keep SlideKeys and SlideGUIDs in step
 * with each other.
 */
#include "project/document/ZylMusicTracks.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/text/kxCaseFolding.h"
#include "formats/objtext/kxIni.h"
#include "imaging/embedded/EmbeddedPictures.h"
#include "imaging/images/kxImage.h"
#include "imaging/scaling/kxScaledImages.h"
#include "project/layout/kxZylProjectLayout.h"

namespace tamrel {

namespace {

// The class names matched case-insensitively by IsClass; a track keyed "Comments" is read as the
// comments track.
constexpr char16_t kOptionsClass[] = u"TMusicOptions";
constexpr char16_t kCommentsName[] = u"Comments";
// The length of a braced GUID text: 36 characters plus two braces.
constexpr std::size_t kGUIDLength = 38;

// The link icon cached by GetLinkIcon; the flag records that the build was tried, even if it
// failed.
TRef<TImage> gLinkIcon;
bool gLinkIconMade = false;

UString NewGUIDText() { return GUIDToText(NewGUID()); }

bool IsClass(const TIniList* object, const char16_t* className) {
  return SameTextIgnoreCase(IniGetString(object), className);
}

// A missing key gives the default; a present key is converted by IniGetInteger, with the default
// as its fallback.
int32_t ReadInt(const TIniList* list, const char16_t* key, int32_t defaultValue) {
  const TIniItem* item = IniFindItem(list, key);
  return item ? IniGetInteger(item, defaultValue) : defaultValue;
}

void WriteInt(TIniList* list, const char16_t* key, int32_t value) { IniSetInteger(IniAddItem(list, key), value); }
void WriteText(TIniList* list, const char16_t* key, const UString& text) { IniSetString(IniAddItem(list, key), text); }

// Stores an item's distance from its reference point as its crossing.
void SetOffset(TTrackFile& item, int32_t offset) {
  // A negative offset becomes an overlap and a positive one a gap; for example -200 gives Cross
  // 200 in mode 0, and 300 gives Pause 300 in pause mode.
  if (offset < 0) {
    item.CrossMode = 0;
    item.Cross = -offset;
    item.Pause = 0;
  } else {
    item.CrossMode = kCrossModePause;
    item.Pause = offset;
    item.Cross = 0;
  }
}

int32_t StartAfter(const TTrackFile& item, int32_t position) {
  // The start that follows position: plus Pause in pause mode, otherwise minus Cross, clamped at
  // 0; for example position 3500 with Cross 1000 gives 2500.
  return item.CrossMode == kCrossModePause ? position + item.Pause : std::max(0, position - item.Cross);
}

}  // namespace

// ---- TTrackFileList ----

int32_t TTrackFileList::AddItem(const TTrackFile& item) {
  Items.push_back(item);
  // Copies lose any anchor; only ComputeStarts, AddLinkedItem or MoveLinkedItem set SlideIndex.
  Items.back().SlideIndex = -1;
  return Count() - 1;
}

int32_t TTrackFileList::InsertItem(int32_t index, const TTrackFile& item) {
  if (index < 0 || index > Count()) return -1;
  auto at = Items.insert(Items.begin() + index, item);
  at->SlideIndex = -1;
  return index;
}

void TTrackFileList::DeleteItem(int32_t index) {
  if (index >= 0 && index < Count()) Items.erase(Items.begin() + index);
}

bool TTrackFileList::SortByStart() {
  const auto byStart = [](const TTrackFile& a, const TTrackFile& b) { return a.Start < b.Start; };
  // Returns false without sorting when the items are already in order; the stable sort keeps items
  // with equal starts in their existing order.
  if (std::is_sorted(Items.begin(), Items.end(), byStart)) return false;
  std::stable_sort(Items.begin(), Items.end(), byStart);
  return true;
}

void TTrackFileList::NewItemGUID(int32_t index) {
  if (index >= 0 && index < Count()) Item(index).GUID = NewGUIDText();
}

// ---- TTrackList ----

TTrackList::TTrackList(TOnGetLinkedInfo onGetLinkedInfo) : OnGetLinkedInfo(onGetLinkedInfo) {}

void TTrackList::Cleanup() {
  fTracks.clear();
  TRefObject::Cleanup();
}

TTrackFileList* TTrackList::Track(int32_t index) const {
  return index >= 0 && index < Count() ? fTracks[static_cast<std::size_t>(index)].Get() : nullptr;
}

TTrackFileList* TTrackList::InsertTrack(int32_t index) {
  // An out-of-range index is clamped rather than refused, so a negative index inserts at the front
  // and a large one appends.
  index = std::clamp(index, 0, Count());
  auto at = fTracks.insert(fTracks.begin() + index, MakeRef<TTrackFileList>());
  return at->Get();
}

TTrackFileList* TTrackList::TrackOrNew(int32_t index) {
  while (Count() <= index) InsertTrack(Count());
  return Track(index);
}

// Callers pass an index from their own loops over Count().
void TTrackList::RemoveTrack(int32_t index) { fTracks.erase(fTracks.begin() + index); }

void TTrackList::Clear() {
  fTracks.clear();
  MaxEnd = 0;
  MuteVolume = 100;
  IsRepeat = false;
  HasLinkedItems = false;
}

bool TTrackList::AskLinkedInfo(const UString& id, int32_t& index, int32_t& slidePos) const {
  return OnGetLinkedInfo && OnGetLinkedInfo(id, index, slidePos);
}

// Starts from the track's EndTime, so an appended block continues after the items already laid
// out. For example, with EndTime 0, a pause item with Pause 500 and Duration 3000 gets Start 500,
// and the next item with Cross 1000 gets 2500. An anchored item restarts the count from its
// slide's start.
void TTrackList::ComputeStarts(TTrackFileList* track, int32_t first) {
  int32_t position = track->EndTime;
  for (int32_t i = first; i < track->Count(); ++i) {
    TTrackFile& item = track->Item(i);
    int32_t slide = -1;
    int32_t slideStart = 0;
    if (AskLinkedInfo(item.GUID, slide, slideStart)) {
      item.SlideIndex = slide;
      position = slideStart;
      ++track->LinkedCount;
    } else {
      item.SlideIndex = -1;
    }
    item.Start = StartAfter(item, position);
    position = item.Start + item.Duration;
  }
  // Records where the last computed item ends, and sorts because slide anchors can put items out
  // of order.
  track->EndTime = position;
  track->SortByStart();
}

bool TTrackList::LoadFromIni(TIniList* music, bool append) {
  if (!append) Clear();
  if (!music) return false;
  bool result = true;
  bool commentsSeen = false;
  // Existing tracks count, so an appended block cannot bring in a second comments track.
  for (int32_t i = 0; i < Count(); ++i) commentsSeen = commentsSeen || Track(i)->IsComments;
  int32_t j = 0;
  for (TIniObject* object = IniFirstObject(music); object; object = IniNextObject(object)) {
    if (IsClass(object, kOptionsClass)) {
      // Options are taken only from a full load; in an appended block they are skipped and
      // reported as not understood.
      if (append) {
        result = false;
        continue;
      }
      IsRepeat = ReadInt(object, u"IsRepeat", 0) > 0;
      // The mute volume applies only when IsMute is set; otherwise it stays at 100.
      MuteVolume = ReadInt(object, u"IsMute", 0) != 0 ? ReadInt(object, u"MuteVolume", 100) : 100;
    } else if (IsClass(object, kMusicTrackClass)) {
      // The block's j-th track goes on from the existing j-th track, and a new track is added only
      // beyond the existing ones.
      TTrackFileList* track = j < Count() ? Track(j) : InsertTrack(Count());
      result = ReadTrack(object, track) && result;
      // Only the first track named "Comments" is the comments track.
      if (track->IsComments) {
        if (commentsSeen) track->IsComments = false;
        commentsSeen = true;
      }
      if (track->LinkedCount > 0) HasLinkedItems = true;
      MaxEnd = std::max(MaxEnd, track->EndTime);
      ++j;
    } else {
      result = false;
    }
  }
  return result;
}

bool TTrackList::ReadTrack(TIniList* object, TTrackFileList* track) {
  bool result = true;
  track->IsComments = IniGetKey(object) == kCommentsName;
  track->FileName = IniReadString(object, u"FileName", UString());
  track->IsMute = ReadInt(object, u"IsMute", 0) != 0;
  track->Locked = ReadInt(object, u"Locked", 0) != 0;
  // Only the items added here are laid out; the earlier ones keep their starts.
  const int32_t first = track->Count();
  for (TIniObject* child = IniFirstObject(object); child; child = IniNextObject(child)) {
    if (!IsClass(child, kMusicItemClass)) {
      result = false;
      continue;
    }
    TTrackFile item;
    item.GUID = IniReadString(child, u"GUID", UString());
    item.FileName = IniReadString(child, u"FileName", UString());
    item.CrossMode = ReadInt(child, u"CrossMode", 0);
    item.Cross = ReadInt(child, u"Cross", 0);
    item.Pause = ReadInt(child, u"Pause", 0);
    item.Duration = ReadInt(child, u"Duration", 0);
    item.StartTime = ReadInt(child, u"StartTime", 0);
    item.FadeIn = ReadInt(child, u"FadeIn", 0);
    item.FadeOut = ReadInt(child, u"FadeOut", 0);
    item.Volume = ReadInt(child, u"Volume", 100);
    item.VolumeParams = IniReadString(child, u"VolumeParams", UString());
    // An item without a file name is still added, but the read is reported as incomplete.
    if (item.FileName.empty()) result = false;
    track->AddItem(item);
  }
  ComputeStarts(track, first);
  return result;
}

void TTrackList::SaveToIni(TIniList* music, TItemFilter filter) {
  if (!music) return;
  music->Clear();
  // The options object is written only when a value differs from the defaults Clear sets.
  if (IsRepeat || MuteVolume != 100) {
    TRef<TIniObject> options = MakeRef<TIniObject>(music, u"Options", kOptionsClass);
    if (IsRepeat) WriteInt(options.Get(), u"IsRepeat", 1);
    if (MuteVolume != 100) {
      WriteInt(options.Get(), u"IsMute", 1);
      WriteInt(options.Get(), u"MuteVolume", MuteVolume);
    }
  }
  for (int32_t k = 0; k < Count(); ++k) {
    TTrackFileList* track = Track(k);
    const UString name = track->IsComments ? UString(kCommentsName) : u"Track" + IntegerToText(k);
    TRef<TIniObject> object = MakeRef<TIniObject>(music, name, kMusicTrackClass);
    if (!track->FileName.empty()) WriteText(object.Get(), u"FileName", track->FileName);
    if (track->IsMute) WriteInt(object.Get(), u"IsMute", 1);
    if (track->Locked) WriteInt(object.Get(), u"Locked", 1);
    // end tracks the end of the last written item, so an item skipped by the filter does not count
    // as a reference point.
    int32_t end = 0;
    int32_t written = 0;
    for (int32_t i = 0; i < track->Count(); ++i) {
      if (filter && !filter(track, i)) continue;
      const TTrackFile& item = track->Item(i);
      TRef<TIniObject> entry = MakeRef<TIniObject>(object.Get(), u"Item" + IntegerToText(written++), kMusicItemClass);
      TIniList* out = entry.Get();
      WriteText(out, u"GUID", item.GUID);
      WriteText(out, u"FileName", item.FileName);
      int32_t slide = -1;
      int32_t slideStart = 0;
      // For an anchored item the offset is measured from its slide's start, which is how
      // ComputeStarts reads it back.
      if (item.SlideIndex >= 0 && AskLinkedInfo(item.GUID, slide, slideStart)) end = slideStart;
      // The offset is written as a Pause when there is a gap, or as a Cross when items overlap;
      // when the item starts exactly at end, neither is written. For example, end 3500 and Start
      // 2500 write Cross 1000.
      if (end < item.Start) {
        WriteInt(out, u"CrossMode", kCrossModePause);
        WriteInt(out, u"Pause", item.Start - end);
      } else if (item.Start < end) {
        WriteInt(out, u"Cross", end - item.Start);
      }
      if (item.Duration != 0) WriteInt(out, u"Duration", item.Duration);
      if (item.StartTime != 0) WriteInt(out, u"StartTime", item.StartTime);
      if (item.FadeIn != 0) WriteInt(out, u"FadeIn", item.FadeIn);
      if (item.FadeOut != 0) WriteInt(out, u"FadeOut", item.FadeOut);
      if (item.Volume != 100) WriteInt(out, u"Volume", item.Volume);
      if (!item.VolumeParams.empty()) WriteText(out, u"VolumeParams", item.VolumeParams);
      end = item.Start + item.Duration;
    }
  }
}

bool TTrackList::FindCommentsTrack(TTrackFileList*& track, bool create) {
  for (int32_t i = 0; i < Count(); ++i) {
    if (Track(i)->IsComments) {
      track = Track(i);
      return true;
    }
  }
  track = nullptr;
  if (create) {
    // A created comments track goes first; the false result still says that none existed.
    track = InsertTrack(0);
    track->IsComments = true;
  }
  return false;
}

bool TTrackList::FindFirstLinked(TLinkedCursor& cursor, int32_t& slide) {
  cursor = TLinkedCursor{};
  return FindNextLinked(cursor, slide);
}

bool TTrackList::FindNextLinked(TLinkedCursor& cursor, int32_t& slide) {
  // The cursor stays on the found item, so the next call resumes after it; on each new track Item
  // restarts at -1.
  for (; cursor.Track < Count(); ++cursor.Track, cursor.Item = -1) {
    TTrackFileList* track = Track(cursor.Track);
    while (++cursor.Item < track->Count()) {
      if (track->Item(cursor.Item).SlideIndex >= 0) {
        slide = track->Item(cursor.Item).SlideIndex;
        return true;
      }
    }
  }
  return false;
}

int32_t TTrackList::UnlinkAll(bool deleteItems) {
  int32_t count = 0;
  // Walks backward so deleting an item or removing a track leaves the unvisited indices valid.
  // Tracks that were empty beforehand are also removed.
  for (int32_t k = Count() - 1; k >= 0; --k) {
    TTrackFileList* track = Track(k);
    for (int32_t i = track->Count() - 1; i >= 0; --i) {
      if (track->Item(i).SlideIndex < 0) continue;
      ++count;
      if (deleteItems)
        track->DeleteItem(i);
      else
        track->Item(i).SlideIndex = -1;
    }
    track->LinkedCount = 0;
    if (track->Count() == 0) RemoveTrack(k);
  }
  HasLinkedItems = false;
  return count;
}

int32_t TTrackList::UnlinkSlides(const int32_t* slides, int32_t count, bool deleteItems, bool removeEmpty) {
  // A negative count selects no slides.
  const std::vector<int32_t> chosen(slides, slides + std::max(0, count));
  int32_t unlinked = 0;
  for (int32_t k = Count() - 1; k >= 0; --k) {
    TTrackFileList* track = Track(k);
    for (int32_t i = track->Count() - 1; i >= 0; --i) {
      const int32_t slide = track->Item(i).SlideIndex;
      if (slide < 0 || std::find(chosen.begin(), chosen.end(), slide) == chosen.end()) continue;
      ++unlinked;
      --track->LinkedCount;
      if (deleteItems)
        track->DeleteItem(i);
      else
        track->Item(i).SlideIndex = -1;
    }
    if (removeEmpty && track->Count() == 0) RemoveTrack(k);
  }
  return unlinked;
}

UString TTrackList::ItemGUID(int32_t track, int32_t index) const {
  TTrackFileList* list = Track(track);
  return list && index >= 0 && index < list->Count() ? list->Item(index).GUID : UString();
}

bool TTrackList::FindItemByGUID(const UString& guid, int32_t& track, int32_t& index) const {
  // An empty GUID never matches, even though items read without a GUID hold an empty one.
  if (guid.empty()) return false;
  for (track = 0; track < Count(); ++track)
    for (index = 0; index < Track(track)->Count(); ++index)
      if (Track(track)->Item(index).GUID == guid) return true;
  return false;
}

bool TTrackList::GetItemSpan(const UString& guid, int32_t& start, int32_t& end) const {
  int32_t track = 0;
  int32_t index = 0;
  if (!FindItemByGUID(guid, track, index)) return false;
  const TTrackFile& item = Track(track)->Item(index);
  start = item.Start;
  end = item.Start + item.Duration;
  return true;
}

bool TTrackList::DuplicateItem(const UString& guid) {
  int32_t track = 0;
  int32_t index = 0;
  if (!FindItemByGUID(guid, track, index)) return false;
  TTrackFile copy = Track(track)->Item(index);
  copy.GUID = NewGUIDText();
  // The copy keeps its Start; AddItem drops the anchor, and a missing next track is created.
  TrackOrNew(track + 1)->AddItem(copy);
  return true;
}

bool TTrackList::SplitItem(const UString& guid, int32_t time, bool relative) {
  int32_t track = 0;
  int32_t index = 0;
  if (!FindItemByGUID(guid, track, index)) return false;
  TTrackFile& item = Track(track)->Item(index);
  // Example: Start 1000, Duration 4000 and a relative time of 3000 give cut 2000. The head keeps
  // 2000 ms, and the tail starts at 3000 and plays from 2000 ms later in the file. A cut at or
  // beyond either end is refused.
  const int32_t cut = relative ? time - item.Start : time;
  if (cut <= 0 || cut >= item.Duration) return false;
  TTrackFile tail = item;
  tail.GUID = NewGUIDText();
  tail.Start += cut;
  tail.StartTime += cut;
  tail.Duration -= cut;
  tail.FadeIn = 0;
  item.Duration = cut;
  item.FadeOut = 0;
  // The tail is unanchored and takes the fade-out; the head keeps the fade-in.
  Track(track)->InsertItem(index + 1, tail);  // invalidates item
  return true;
}

UString TTrackList::AddTrackWithItem(int32_t track, const TTrackFile& item) {
  TTrackFile copy = item;
  copy.GUID = NewGUIDText();
  copy.Volume = 100;
  TrackOrNew(std::max(0, track))->AddItem(copy);
  return copy.GUID;
}

void TTrackList::SetCommentsTrack(TTrackFileList* track, bool on) {
  if (!track || track->IsComments == on) return;
  // Turning one track on clears the flag everywhere else, so at most one track is marked.
  if (on)
    for (int32_t i = 0; i < Count(); ++i) Track(i)->IsComments = false;
  track->IsComments = on;
}

int32_t TTrackList::RemoveEmptyTracks(TRemoveEmptyMode mode) {
  if (mode == TRemoveEmptyMode::None) return 0;
  int32_t removed = 0;
  for (int32_t k = Count() - 1; k >= 0; --k) {
    if (Track(k)->Count() > 0) {
      // In Trailing mode the first non-empty track from the end stops the walk, so only the empty
      // tail goes.
      if (mode == TRemoveEmptyMode::Trailing) break;
      continue;
    }
    RemoveTrack(k);
    ++removed;
  }
  return removed;
}

// ---- TTrackListAuto ----

TTrackListAuto::TTrackListAuto() { OnGetLinkedInfo = TOnGetLinkedInfo::Bind<&TTrackListAuto::LinkedInfo>(this); }

bool TTrackListAuto::LinkedInfo(const UString& id, int32_t& index, int32_t& slidePos) {
  const auto found = SlideKeys.find(id);
  // A key whose slide lies outside the current slide count is treated as unanchored.
  if (found == SlideKeys.end() || found->second < 0 || found->second >= SlideCount()) return false;
  index = found->second;
  slidePos = SlideStarts[static_cast<std::size_t>(index)];
  return true;
}

void TTrackListAuto::SetSlideCount(int32_t count) {
  count = std::max(0, count);
  // Resizing keeps existing entries; new slides start at 0 with no GUIDs, and SlideKeys is not
  // touched.
  SlideStarts.resize(static_cast<std::size_t>(count), 0);
  SlideGUIDs.resize(static_cast<std::size_t>(count));
}

void TTrackListAuto::SetSlideStarts(const int32_t* starts, int32_t count) {
  SetSlideCount(count);
  std::copy(starts, starts + SlideCount(), SlideStarts.begin());
}

bool TTrackListAuto::SetSlideGUIDs(int32_t slide, const UString& text) {
  if (text.empty() || slide < 0 || slide >= SlideCount()) return false;
  // Reads consecutive 38-unit chunks and stops at the first one that does not start with '{' and
  // end with '}'. For example, two GUIDs followed by a trailing note register two keys. The whole
  // text is stored either way.
  for (std::size_t at = 0; at + kGUIDLength <= text.size() && text[at] == u'{'; at += kGUIDLength) {
    const UString guid = text.substr(at, kGUIDLength);
    if (guid.back() != u'}') break;
    SlideKeys[guid] = slide;
  }
  SlideGUIDs[static_cast<std::size_t>(slide)] = text;
  return true;
}

void TTrackListAuto::Anchor(const UString& guid, int32_t slide) {
  SlideKeys[guid] = slide;
  SlideGUIDs[static_cast<std::size_t>(slide)] += guid;
}

bool TTrackListAuto::Unanchor(const UString& guid) {
  const auto found = SlideKeys.find(guid);
  if (found == SlideKeys.end()) return false;
  const int32_t slide = found->second;
  SlideKeys.erase(found);
  if (slide >= 0 && slide < SlideCount()) {
    UString& text = SlideGUIDs[static_cast<std::size_t>(slide)];
    const std::size_t at = text.find(guid);
    // Only the first occurrence of the GUID is cut from the slide's text.
    if (at != UString::npos) text.erase(at, guid.size());
  }
  return true;
}

int32_t TTrackListAuto::AddLinkedItem(int32_t track, int32_t slide, const TTrackFile& item, bool newGUID, bool sort) {
  if (slide < 0 || slide >= SlideCount()) return -1;
  TTrackFileList* list = TrackOrNew(std::max(0, track));
  const int32_t index = list->AddItem(item);
  TTrackFile& added = list->Item(index);
  added.SlideIndex = slide;
  if (newGUID) added.GUID = NewGUIDText();
  Anchor(added.GUID, slide);
  Modified = true;
  // The item's own crossing is taken as its offset from the slide start, then re-expressed from
  // the clamped start. For example, slideStart 5000 with Cross 6000 gives Start 0, stored as Cross
  // 5000.
  const int32_t slideStart = SlideStarts[static_cast<std::size_t>(slide)];
  added.Start = std::max(0, StartAfter(added, slideStart));
  SetOffset(added, added.Start - slideStart);
  ++list->LinkedCount;
  HasLinkedItems = true;
  const UString guid = added.GUID;
  // A sort can move the new item, so its index is looked up again by GUID.
  if (sort && list->SortByStart())
    for (int32_t i = 0; i < list->Count(); ++i)
      if (list->Item(i).GUID == guid) return i;
  return index;
}

int32_t TTrackListAuto::RenewItemGUID(int32_t track, int32_t index) {
  TTrackFileList* list = Track(track);
  if (!list || index < 0 || index >= list->Count()) return -1;
  TTrackFile& item = list->Item(index);
  const auto found = SlideKeys.find(item.GUID);
  const int32_t slide = found != SlideKeys.end() ? found->second : -1;
  // The item gets a new GUID even when it is not anchored; then -1 is answered and no key is
  // added.
  if (slide >= 0) Unanchor(item.GUID);
  item.GUID = NewGUIDText();
  if (slide < 0 || slide >= SlideCount()) return -1;
  Anchor(item.GUID, slide);
  Modified = true;
  return slide;
}

bool TTrackListAuto::MoveLinkedItem(int32_t track, int32_t index, int32_t slide) {
  TTrackFileList* list = Track(track);
  if (!list || index < 0 || index >= list->Count()) return false;
  // The slide is clamped to -1..SlideCount()-1, so any negative value means unanchor.
  slide = std::min(std::max(slide, -1), SlideCount() - 1);
  TTrackFile& item = list->Item(index);
  if (item.SlideIndex >= 0 && Unanchor(item.GUID)) {
    item.SlideIndex = -1;
    --list->LinkedCount;
    const int32_t previousEnd = index > 0 ? list->Item(index - 1).Start + list->Item(index - 1).Duration : 0;
    // Once unanchored, the item's start is re-expressed relative to the end of the item before it
    // by index, or to 0 for the first item.
    SetOffset(item, item.Start - previousEnd);
  }
  // Modified is set even when no new anchor follows.
  Modified = true;
  if (slide < 0 || slide == item.SlideIndex) return false;
  Anchor(item.GUID, slide);
  item.SlideIndex = slide;
  ++list->LinkedCount;
  HasLinkedItems = true;
  SetOffset(item, item.Start - SlideStarts[static_cast<std::size_t>(slide)]);
  return true;
}

// ---- helpers ----

TImage* GetLinkIcon(float displayFactor) {
  if (gLinkIconMade) return gLinkIcon.Get();
  // Set before decoding, so a picture that fails to decode is not tried again until
  // FinalizeZylMusicTracks.
  gLinkIconMade = true;
  const TByteString bytes = EmbeddedPicture(TEmbeddedPicture::LinkPicture);
  gLinkIcon = LoadImageFromData(
      std::string_view(reinterpret_cast<const char*>(bytes.Data()), static_cast<std::size_t>(bytes.ByteCount())),
      u".png");
  if (gLinkIcon && std::fabs(displayFactor - 1.0f) > 0.0001f)
    gLinkIcon = ScaleImageBy(gLinkIcon.Detach(), true, displayFactor);
  return gLinkIcon.Get();
}

void FinalizeZylMusicTracks() {
  gLinkIcon.Reset();
  // Clearing the flag lets the next GetLinkIcon rebuild the icon, possibly at another display
  // factor.
  gLinkIconMade = false;
}

std::string UpperCaseAscii(const UString& text, char replacement) {
  // One byte per UTF-16 unit, so the result's length always equals the text's.
  std::string result(text.size(), replacement);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit < 128) result[i] = static_cast<char>(unit >= u'a' && unit <= u'z' ? unit - 32 : unit);
  }
  return result;
}

UString RenewMusicItemGUIDs(TIniList* list) {
  UString guids;
  if (!list) return guids;
  for (TIniObject* object = IniFirstObject(list); object; object = IniNextObject(object)) {
    if (IsClass(object, kMusicItemClass)) {
      const UString guid = NewGUIDText();
      TIniItem* key = IniFindItem(object, u"GUID");
      // An existing GUID item is overwritten; otherwise a new one is added.
      IniSetString(key ? key : IniAddItem(object, u"GUID"), guid);
      guids += guid;
    }
    // Recurses into every object, whatever its class, so nested items are renewed depth-first and
    // their GUIDs follow their parent's.
    guids += RenewMusicItemGUIDs(object);
  }
  return guids;
}

bool TrackItemCovers(const TTrackFile& item, int32_t t1, int32_t t0) {
  // Both bounds are inclusive: the item ends at Start plus Duration.
  return t0 >= item.Start && t1 <= item.Start + item.Duration;
}

}  // namespace tamrel
