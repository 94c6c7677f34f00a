// The music of a project: tracks on the show's time line, each a sequence
// of items (a piece of a file with fades and volume) that follow one another
// with an overlap or a gap, or are anchored to the start of a slide. The
// track list reads the project's "Music" object, computes every item's
// start, and writes it back in a compact form that leaves defaults out.
// TTrackListAuto links items to slides: each slide carries the braced GUIDs
// of the items anchored to it. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TImage;
class TIniList;

inline constexpr int32_t kCrossModePause = 1;  // Pause is a gap; any other mode: Cross overlaps

struct TTrackFileBase {
  UString FileName;
  int32_t Start = 0;      // ms on the show time line, computed
  int32_t Duration = 0;   // ms
  int32_t StartTime = 0;  // ms into the file
};

struct TTrackFile : TTrackFileBase {
  UString GUID;
  int32_t FadeIn = 0;
  int32_t FadeOut = 0;
  int32_t Volume = 100;  // percent
  UString VolumeParams;  // passed through
  int32_t SlideIndex = -1;  // the slide it is anchored to, computed
  int32_t CrossMode = 0;
  int32_t Cross = 0;  // ms of overlap with the item before
  int32_t Pause = 0;  // ms of gap before the item (CrossMode 1)
};

// One track.
class TTrackFileList : public TRefObject {
public:
  int32_t Count() const noexcept { return static_cast<int32_t>(Items.size()); }
  TTrackFile& Item(int32_t index) { return Items[static_cast<std::size_t>(index)]; }
  // Each answers the new index; the item gets SlideIndex -1.
  int32_t AddItem(const TTrackFile& item);
  // Out-of-range indices do nothing (-1).
  int32_t InsertItem(int32_t index, const TTrackFile& item);
  void DeleteItem(int32_t index);
  // True when the items were out of order and have been sorted by Start.
  bool SortByStart();
  void NewItemGUID(int32_t index);

  std::vector<TTrackFile> Items;
  bool IsComments = false;
  UString GUID;
  UString FileName;
  bool IsMute = false;
  bool Locked = false;
  int32_t EndTime = 0;      // end of the last computed item
  int32_t LinkedCount = 0;  // items anchored to a slide
};

// Whether an item GUID is anchored to a slide, and where that slide starts.
using TOnGetLinkedInfo = TMethod<bool(const UString& id, int32_t& index, int32_t& slidePos)>;
// Answers whether the item at index of the track is written.
using TItemFilter = TMethod<bool(TTrackFileList* track, int32_t index)>;

// Mode of RemoveEmptyTracks: 0 every empty track, 1 only the empty tail, 2 none.
enum class TRemoveEmptyMode : int32_t { All = 0, Trailing = 1, None = 2 };

// Cursor of FindFirstLinked / FindNextLinked.
struct TLinkedCursor {
  int32_t Track = 0;
  int32_t Item = -1;
};

class TTrackList : public TRefObject {
public:
  explicit TTrackList(TOnGetLinkedInfo onGetLinkedInfo = {});
  void Cleanup() override;

  int32_t Count() const noexcept { return static_cast<int32_t>(fTracks.size()); }
  TTrackFileList* Track(int32_t index) const;
  // A new empty track at index clamped to 0..Count.
  TTrackFileList* InsertTrack(int32_t index);
  void Clear();

  // Reads the tracks and options of a "Music" object; with append the
  // block's tracks continue the existing ones. True when every object and
  // item was understood.
  bool LoadFromIni(TIniList* music, bool append);
  // Clears the object and writes the list; the filter may skip items.
  void SaveToIni(TIniList* music, TItemFilter filter = {});

  // The first comments track; with create a new one at 0 when none.
  bool FindCommentsTrack(TTrackFileList*& track, bool create);
  // Walks the anchored items across tracks; slide is the item's anchor.
  bool FindFirstLinked(TLinkedCursor& cursor, int32_t& slide);
  bool FindNextLinked(TLinkedCursor& cursor, int32_t& slide);
  // Deletes (or unanchors) every anchored item; empty tracks are freed.
  int32_t UnlinkAll(bool deleteItems);
  // The same for the items anchored to the given slides.
  int32_t UnlinkSlides(const int32_t* slides, int32_t count, bool deleteItems, bool removeEmpty);

  UString ItemGUID(int32_t track, int32_t index) const;
  bool FindItemByGUID(const UString& guid, int32_t& track, int32_t& index) const;
  bool GetItemSpan(const UString& guid, int32_t& start, int32_t& end) const;
  // A copy with a new GUID and no anchor in the following track.
  bool DuplicateItem(const UString& guid);
  // Cuts the item at time (relative to its Start when relative is set).
  bool SplitItem(const UString& guid, int32_t time, bool relative);
  // A copy of the item with a new GUID, volume 100 and no anchor in the
  // track at index (made when missing); answers the new GUID.
  UString AddTrackWithItem(int32_t track, const TTrackFile& item);
  void SetCommentsTrack(TTrackFileList* track, bool on);
  int32_t RemoveEmptyTracks(TRemoveEmptyMode mode);

  TOnGetLinkedInfo OnGetLinkedInfo;
  int32_t MaxEnd = 0;
  int32_t MuteVolume = 100;
  bool IsRepeat = false;
  bool HasLinkedItems = false;

protected:
  bool AskLinkedInfo(const UString& id, int32_t& index, int32_t& slidePos) const;
  // Computes Start of the items from first on, from the track's EndTime.
  void ComputeStarts(TTrackFileList* track, int32_t first);
  TTrackFileList* TrackOrNew(int32_t index);

private:
  bool ReadTrack(TIniList* object, TTrackFileList* track);
  void RemoveTrack(int32_t index);

  std::vector<TRef<TTrackFileList>> fTracks;
};

class TTrackListAuto : public TTrackList {
public:
  TTrackListAuto();

  void SetSlideCount(int32_t count);
  void SetSlideStarts(const int32_t* starts, int32_t count);
  // The leading braced GUIDs of text become keys of the slide; false for an
  // empty text.
  bool SetSlideGUIDs(int32_t slide, const UString& text);
  // Adds a copy of the item anchored to the slide; answers its index.
  int32_t AddLinkedItem(int32_t track, int32_t slide, const TTrackFile& item, bool newGUID, bool sort);
  // A new GUID that keeps the item's anchor; the slide or -1.
  int32_t RenewItemGUID(int32_t track, int32_t index);
  // Moves the item's anchor to the slide (-1 unanchors); true when it is
  // anchored to the new slide.
  bool MoveLinkedItem(int32_t track, int32_t index, int32_t slide);

  int32_t SlideCount() const noexcept { return static_cast<int32_t>(SlideStarts.size()); }

  std::unordered_map<UString, int32_t> SlideKeys;
  std::vector<int32_t> SlideStarts;
  std::vector<UString> SlideGUIDs;
  bool Modified = false;

private:
  bool LinkedInfo(const UString& id, int32_t& index, int32_t& slidePos);
  void Anchor(const UString& guid, int32_t slide);
  bool Unanchor(const UString& guid);
};

// The chain link shown on anchored items: made once from the built-in
// picture, scaled by the first caller's display factor when that is not 1;
// later calls answer the same image. Nil when the picture cannot be decoded.
TImage* GetLinkIcon(float displayFactor);

// Every UTF-16 unit below 128 upper-cased, any other the replacement byte.
std::string UpperCaseAscii(const UString& text, char replacement);
// Every "TMusicItem" of the tree gets a new "GUID"; the new GUIDs in walk
// order.
UString RenewMusicItemGUIDs(TIniList* list);
// t0 at or after the item's Start and t1 at or before its end.
bool TrackItemCovers(const TTrackFile& item, int32_t t1, int32_t t0);

// Drops the link icon.
void FinalizeZylMusicTracks();

}  // namespace tamrel
