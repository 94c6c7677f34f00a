/*
 * Builds and keeps the parsed model of an object's key frames and child objects from the project's
 * INI blocks. TZylObjectProps::Load reuses existing key-frame objects by position and child props
 * matched by GUID, and each TZylKeyFrame reads its time, values, modifiers and filters. Modifiers
 * are TKeyFrameLink chains, newest first, held per group or parameter in TModSlots; on a reload
 * the old links are offered back through Attach or Bind before the hooks make new ones.
 * TZylKeyFrameList counts changes so evaluation knows when to rebuild its cursors. TZylPropsList
 * keeps the children with a hash index on GUID that is built only when needed.
 */
#include "slides/keyframes/kxZylKeyFrames.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "formats/objtext/kxIni.h"

namespace tamrel {

// Makers for new filter and modifier links; while a hook is unset, only reused links of that kind
// are read.
TObjectFilterMaker ObjectFilterHook;
TObjectModMaker ObjectModHook;

namespace {

// Case-insensitive comparison of the block's class value with an ASCII name as UTF-8 bytes, so
// "keypoint" matches "KeyPoint".
bool ClassIs(const TIniItem* block, const char* name) {
  const TByteString& value = block->Value();
  int32_t length = 0;
  while (name[length]) ++length;
  return CompareUtf8IgnoreCase(value.Data(), value.ByteCount(), reinterpret_cast<const uint8_t*>(name), length) == 0;
}

// Must be a power of two: the GUID index masks hashes with capacity - 1, and doubling keeps it
// one.
constexpr int32_t kInitialCapacity = 8;

// Widens each byte to one character, so only ASCII text comes through intact.
UString AsciiText(const char* text) { return UString(text, text + std::char_traits<char>::length(text)); }

}  // namespace

// --- Links ---

void TKeyFrameLink::Cleanup() {
  // A long chain goes link by link rather than by nested clean-ups.
  TRef<TKeyFrameLink> rest = std::move(Next);
  // Unlinks the following links while this chain is their only holder, so freeing a long chain
  // does not recurse once per link; it stops at a link still referenced elsewhere.
  while (rest && rest->RefCount() == 1) {
    TRef<TKeyFrameLink> following = std::move(rest->Next);
    rest = std::move(following);
  }
  rest.Reset();
  TRefObject::Cleanup();
}

// In place; e.g. C→B→A becomes A→B→C. This turns the newest-first slot chains into oldest-first
// reuse lists.
TRef<TKeyFrameLink> ReverseLinkChain(TRef<TKeyFrameLink> chain) {
  TRef<TKeyFrameLink> reversed;
  while (chain) {
    TRef<TKeyFrameLink> rest = std::move(chain->Next);
    chain->Next = std::move(reversed);
    reversed = std::move(chain);
    chain = std::move(rest);
  }
  return reversed;
}

// Recursion depth equals the chain length. Inactive or disabled links pass the value through; for
// a chain N→O, O transforms first and N then works on O's result.
double TransformLinkChain(TKeyFrameLink* chain, double value) {
  if (!chain) return value;
  // The chain runs newest first; the oldest modifier transforms first.
  value = TransformLinkChain(chain->Next.Get(), value);
  if (chain->Active && !chain->Disabled) value = chain->Transform(value);
  return value;
}

// --- TModSlots ---

void TModSlots::Put(int32_t index, TRef<TKeyFrameLink> link) {
  // Indices run only to 254, so High (index + 1) still fits in a uint8_t. Capacity starts at 4 and
  // doubles until the index fits; e.g. index 9 gives 16.
  if (index < 0 || index > 254 || !link) return;
  size_t capacity = fHeads.empty() ? 4 : fHeads.size();
  while (capacity <= static_cast<size_t>(index)) capacity *= 2;
  if (capacity != fHeads.size()) fHeads.resize(capacity);
  TRef<TKeyFrameLink>& head = fHeads[static_cast<size_t>(index)];
  // The new link becomes the head, so each slot lists its links newest first.
  link->Next = std::move(head);
  head = std::move(link);
  fLow = std::min<uint8_t>(fLow, static_cast<uint8_t>(index));
  fHigh = std::max<uint8_t>(fHigh, static_cast<uint8_t>(index + 1));
}

// Out-of-range or empty slots give null.
TKeyFrameLink* TModSlots::Head(int32_t index) const noexcept {
  return index >= 0 && static_cast<size_t>(index) < fHeads.size() ? fHeads[static_cast<size_t>(index)].Get()
                                                                   : nullptr;
}

// Leaves the slot empty; Low and High keep their values.
TRef<TKeyFrameLink> TModSlots::Take(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= fHeads.size()) return nullptr;
  return std::move(fHeads[static_cast<size_t>(index)]);
}

// The vector keeps its size; the inverted bounds mark the slots as empty.
void TModSlots::Clear() {
  for (TRef<TKeyFrameLink>& head : fHeads) head.Reset();
  fLow = 255;
  fHigh = 0;
}

// --- TZylKeyFrame ---

double TZylKeyFrame::OriginTime(const kxZylKeyFrames::TSlideTiming& timing, uint8_t origin) {
  switch (origin) {
    case kOriginPrevEffectEnd: return timing.PrevEffectDuration;
    case kOriginNextEffectBegin: return static_cast<double>(timing.SlideDuration) - timing.NextEffectDuration;
    case kOriginSlideEnd: return timing.SlideDuration;
    default: return 0;
  }
}

// Without an owner a default-constructed timing is used.
double TZylKeyFrame::OriginTime(uint8_t origin) const {
  return fOwner ? OriginTime(fOwner->Timing(), origin) : OriginTime(kxZylKeyFrames::TSlideTiming(), origin);
}

// E.g. a key at 1000 in a 5000 ms slide gives 1/4000; with no room left, or no owner, the result
// is 0.
double TZylKeyFrame::InverseSpanToEnd() const {
  const double span = (fOwner ? fOwner->SlideDuration() : 0) - fTime;
  return span > 1e-4 ? 1 / span : 0;
}

// Returns false, with the default value, for a null key frame or one that does not set the
// parameter's group.
bool TZylKeyFrame::GetValue(const TZylKeyFrame* keyFrame, int32_t param, float& value) {
  if (!keyFrame || !keyFrame->SetsGroup(ParamInfo(param).Group)) {
    value = ParamInfo(param).Default;
    return false;
  }
  value = keyFrame->fValues[param];
  return true;
}

TKeyFrameLink* TZylKeyFrame::ModAt(int32_t index) const noexcept {
  return index >= 0 && index < ModCount() ? fMods[static_cast<size_t>(index)] : nullptr;
}

// The Color group reports its filter chain instead of a modifier slot.
bool TZylKeyFrame::HasGroupMods(int32_t group) const noexcept {
  if (group == kGroupColor) return fFilters.Get() != nullptr;
  return fGroupMods.Head(group) != nullptr;
}

void TZylKeyFrame::Load(TIniObject* block, const kxZylKeyFrames::TSlideTiming& timing) {
  fIni = block;
  fSmooth = 0;
  const uint8_t kind = fOwner ? fOwner->Kind() : kKindUnknown;
  const uint32_t kindMask = KindGroupMask(kind);
  // The "grps" mask (255 when missing) is cut down to the groups the object's kind allows, so a
  // kind with mask 0 sets no group.
  fGroups = kindMask ? static_cast<uint32_t>(IniGetInteger(IniFindItem(block, u"grps"), 255)) & kindMask : 0;

  static const std::array<UString, 4> kOrigins = {u"SlideBegin", u"PrevEffectEnd", u"NextEffectBegin",
                                                  u"SlideEnd"};
  fOrigin = static_cast<uint8_t>(IniValueIndex(IniFindItem(block, u"Origin"), kOrigins, true, kOriginSlideBegin));
  // Only the whole milliseconds count: the text up to the first '.'.
  const TByteString timeText = IniGetRawValue(IniFindItem(block, u"Time"));
  const int32_t point = timeText.FindByteInSet(0, TByteSet("."));
  // The origin offset makes fTime count from the slide start; e.g. "250.7" with origin
  // PrevEffectEnd and a 300 ms previous effect gives 550.
  fTime = timeText.ToIntDef(0, 0, point) + OriginTime(timing, fOrigin);

  ReadValues(block);
  ReadLinks(block);
}

void TZylKeyFrame::ReadValues(TIniObject* block) {
  // The editor relies on both pair keys being present.
  for (int32_t slot = 0; slot < kPairCount; ++slot) {
    const UString key = AsciiText(PairKey(slot));
    TIniItem* item = IniFindItem(block, key);
    if (!item) item = IniAddItem(block, key);
    // Splits the comma list of the pair into its slot for the per-field reads below.
    IniSplitValue(item, fPairValues[slot], ',');
  }
  for (int32_t param = 0; param < kParamCount; ++param) {
    const TParamInfo& info = ParamInfo(param);
    float value = info.Default;
    // Parameters of unset groups keep their default.
    if (SetsGroup(info.Group)) {
      const int32_t slot = ParamPairSlot(param);
      // Paired parameters come from a field of their comma list; the others from a key of their
      // own.
      if (slot >= 0) {
        value = static_cast<float>(fPairValues[slot].ItemFloatDef(ParamPairField(param), info.Default));
      } else {
        value = static_cast<float>(IniGetFloat(IniFindItem(block, AsciiText(info.Key)), info.Default));
      }
    }
    fValues[param] = value;
  }
}

// Old chains are reversed to oldest first, so the n-th Mod block of a target is offered the n-th
// old link of that target, and filters likewise.
void TZylKeyFrame::ReadLinks(TIniObject* block) {
  fMods.clear();
  // The chains of the previous reading, oldest first, offered for reuse.
  TRef<TKeyFrameLink> groupReuse[kGroupCount];
  TRef<TKeyFrameLink> paramReuse[kParamCount];
  TModSlots oldGroups = std::exchange(fGroupMods, TModSlots());
  TModSlots oldParams = std::exchange(fParamMods, TModSlots());
  for (int32_t g = oldGroups.Low(); g < oldGroups.High() && g < kGroupCount; ++g)
    groupReuse[g] = ReverseLinkChain(oldGroups.Take(g));
  for (int32_t p = oldParams.Low(); p < oldParams.High() && p < kParamCount; ++p)
    paramReuse[p] = ReverseLinkChain(oldParams.Take(p));
  TRef<TKeyFrameLink> filterCandidates = ReverseLinkChain(std::move(fFilters));

  for (TIniObject* nested = IniFirstObject(block); nested; nested = IniNextObject(nested)) {
    if (ClassIs(nested, "Mod")) {
      ReadModifier(nested, groupReuse, paramReuse, oldGroups, oldParams);
    } else if (ClassIs(nested, "Filter")) {
      TRef<TKeyFrameLink> filter;
      // Filter reuse is positional: the first failed Bind drops all remaining candidates, and
      // later filters come from the hook.
      if (filterCandidates && filterCandidates->Bind(nested)) {
        filter = std::move(filterCandidates);
        filterCandidates = std::move(filter->Next);
      } else {
        filterCandidates.Reset();
        if (ObjectFilterHook) filter = ObjectFilterHook(nested);
      }
      if (filter) {
        // Pushed at the head, so fFilters runs newest first like the slots.
        filter->Next = std::move(fFilters);
        fFilters = std::move(filter);
      }
    }
  }
  // What the reading did not take goes with the reuse tables.
}

// Blocks with an invalid "dst" are skipped. Reuse is offered only inside the old slot range.
void TZylKeyFrame::ReadModifier(TIniObject* block, TRef<TKeyFrameLink>* groupReuse, TRef<TKeyFrameLink>* paramReuse,
                                const TModSlots& oldGroups, const TModSlots& oldParams) {
  const TModTarget target = ParseModTarget(IniGetRawValue(IniFindItem(block, u"dst")));
  if (!target.IsValid()) return;
  TRef<TKeyFrameLink>* reuse = nullptr;
  if (target.Param >= 0) {
    if (target.Param >= oldParams.Low() && target.Param < oldParams.High()) reuse = &paramReuse[target.Param];
  } else if (target.Group >= oldGroups.Low() && target.Group < oldGroups.High()) {
    reuse = &groupReuse[target.Group];
  }
  TRef<TKeyFrameLink> modifier;
  if (reuse && *reuse) {
    if ((*reuse)->Attach(this, block, target)) {
      modifier = std::move(*reuse);
      *reuse = std::move(modifier->Next);
    } else {
      // A failed Attach drops the rest of that target's reuse list, so later modifiers of the
      // target are new.
      reuse->Reset();
    }
  }
  if (!modifier && ObjectModHook) {
    TRef<TKeyFrameLink> made = ObjectModHook(fOwner);
    // A made link whose Attach fails is discarded.
    if (made && made->Attach(this, block, target)) modifier = std::move(made);
  }
  if (!modifier) return;
  // fMods keeps raw pointers in reading order; the slots own the links.
  fMods.push_back(modifier.Get());
  if (target.Param >= 0)
    fParamMods.Put(target.Param, std::move(modifier));
  else
    fGroupMods.Put(target.Group, std::move(modifier));
}

// Drops every link and the owner pointer, so a key frame still held elsewhere keeps no tie to its
// props.
void TZylKeyFrame::Detach() {
  fMods.clear();
  fGroupMods.Clear();
  fParamMods.Clear();
  fFilters.Reset();
  fOwner = nullptr;
}

void TZylKeyFrame::Cleanup() {
  Detach();
  TRefObject::Cleanup();
}

// --- TZylKeyFrameList ---

void TZylKeyFrameList::MarkChanged(bool changed) noexcept {
  if (changed)
    ++ChangeCount;
  else
    SettledCount = ChangeCount;
}

// Removes from the end and detaches each dropped key frame; a negative count counts as 0.
void TZylKeyFrameList::Truncate(int32_t count) {
  while (Count() > std::max(count, 0)) {
    TRef<TZylKeyFrame> dropped = std::move(Items.back());
    Items.pop_back();
    dropped->Detach();
  }
}

// --- TZylPropsList ---

TZylObjectProps* TZylPropsList::At(int32_t index) const noexcept {
  return index >= 0 && index < Count() ? fItems[static_cast<size_t>(index)].Get() : nullptr;
}

// Doubles from 8. The index is dropped because bucket positions depend on the capacity.
void TZylPropsList::Grow() {
  fCapacity = fCapacity == 0 ? kInitialCapacity : fCapacity * 2;
  fItems.reserve(static_cast<size_t>(fCapacity));
  fIndex.clear();
}

void TZylPropsList::Append(TRef<TZylObjectProps> props) {
  if (Count() == fCapacity) Grow();
  fItems.push_back(std::move(props));
  // An index that is already built is extended in place; Count never exceeds the capacity it was
  // sized for.
  if (!fIndex.empty()) IndexAppended(Count() - 1);
}

// Inserting shifts positions, so the index is dropped and rebuilt by the next Find.
bool TZylPropsList::Insert(int32_t index, TRef<TZylObjectProps> props) {
  if (index < 0 || index > Count()) return false;
  if (index == Count()) {
    Append(std::move(props));
    return true;
  }
  if (Count() == fCapacity) Grow();
  fItems.insert(fItems.begin() + index, std::move(props));
  fIndex.clear();
  return true;
}

TRef<TZylObjectProps> TZylPropsList::Delete(int32_t index) {
  if (index < 0 || index >= Count()) return nullptr;
  TRef<TZylObjectProps> props = std::move(fItems[static_cast<size_t>(index)]);
  fItems.erase(fItems.begin() + index);
  fIndex.clear();
  return props;
}

// Leaves a null entry and keeps Count; At and Find then pass over that position.
TRef<TZylObjectProps> TZylPropsList::Take(int32_t index) {
  if (index < 0 || index >= Count()) return nullptr;
  return std::move(fItems[static_cast<size_t>(index)]);
}

void TZylPropsList::Clear() {
  fItems.clear();
  fIndex.clear();
}

// Hands over the items and capacity; the source ends empty with capacity 0, and both indexes are
// dropped.
void TZylPropsList::MoveTo(TZylPropsList& target) {
  target.fItems = std::move(fItems);
  target.fCapacity = fCapacity;
  target.fIndex.clear();
  fItems = std::vector<TRef<TZylObjectProps>>();
  fCapacity = 0;
  fIndex.clear();
}

// Layout: entries below fCapacity chain each position to the next one (1-based, 0 ends); entries
// fCapacity to 2*fCapacity - 1 are bucket heads.
void TZylPropsList::BuildIndex() {
  fIndex.assign(static_cast<size_t>(2 * fCapacity), 0);
  // Built from the end, so each chain lists its positions in order.
  for (int32_t i = Count() - 1; i >= 0; --i) IndexAppended(i);
}

void TZylPropsList::IndexAppended(int32_t position) {
  const TZylObjectProps* props = At(position);
  if (!props) return;
  // E.g. capacity 8 and hash 13 give bucket 8 + (13 & 7) = 13.
  const int32_t bucket = fCapacity + static_cast<int32_t>(props->GUID().Hash() & static_cast<uint32_t>(fCapacity - 1));
  fIndex[static_cast<size_t>(position)] = fIndex[static_cast<size_t>(bucket)];
  fIndex[static_cast<size_t>(bucket)] = position + 1;
}

// Returns the smallest index >= from holding the GUID, or -1. Tails of three items or fewer are
// scanned without building the index.
int32_t TZylPropsList::Find(const TByteString& guid, int32_t from) {
  from = std::max(from, 0);
  if (Count() - from <= 3) {
    for (int32_t i = from; i < Count(); ++i)
      if (const TZylObjectProps* props = At(i); props && props->GUID() == guid) return i;
    return -1;
  }
  if (fIndex.empty()) BuildIndex();
  const int32_t bucket = fCapacity + static_cast<int32_t>(guid.Hash() & static_cast<uint32_t>(fCapacity - 1));
  int32_t found = -1;
  for (int32_t entry = fIndex[static_cast<size_t>(bucket)]; entry; entry = fIndex[static_cast<size_t>(entry - 1)]) {
    const int32_t i = entry - 1;
    // Appended positions can come before smaller ones in a chain, so the whole chain is walked,
    // keeping the smallest match.
    if (i < from || (found >= 0 && i > found)) continue;
    if (const TZylObjectProps* props = At(i); props && props->GUID() == guid) found = i;
  }
  return found;
}

// --- TZylObjectProps ---

TZylObjectProps::TZylObjectProps() {
  // Room for eight key frames before the list grows.
  fKeyFrames.Items.reserve(8);
  SetDefaultValues();
}

void TZylObjectProps::SetDefaultValues() {
  for (int32_t param = 0; param < kParamCount; ++param) fValues[param] = ParamInfo(param).Default;
}

// Existing key-frame objects are reused by position and reloaded, and surplus ones are truncated.
// Children are matched in order while their GUIDs agree; after the first mismatch the rest are
// found by GUID, and unmatched blocks get new props.
void TZylObjectProps::Load(TIniList* block, const kxZylKeyFrames::TSlideTiming& timing) {
  BuildParamTables();
  fIni = block;
  fTiming = timing;
  fName = block ? block->Key() : TByteString();
  fKind = block ? ObjectKindFromName(block->Value()) : kKindUnknown;
  // An image with AnimEnable loads as an animated image, which changes its group mask.
  if (fKind == kKindImage && IniGetBool(IniFindItem(block, u"AnimEnable"), false)) fKind = kKindAniImage;
  fTimeScale = 1;
  fDeltaTimes[0] = IniGetFloat(IniFindItem(block, u"DeltaTime1"), 0);
  fDeltaTimes[1] = IniGetFloat(IniFindItem(block, u"DeltaTime2"), 0);
  fTreeNode = IniGetInteger(IniFindItem(block, u"TreeNode"), 1);

  int32_t keyFrameCount = 0;
  int32_t childCount = 0;
  bool outOfOrder = false;
  // After the first child whose GUID differs from the one at its position,
  // the remaining children are looked up by GUID in the spare list.
  bool mismatch = false;
  int32_t mismatchAt = 0;
  TZylPropsList spare;
  for (TIniObject* nested = IniFirstObject(block); nested; nested = IniNextObject(nested)) {
    if (ClassIs(nested, "KeyPoint")) {
      TZylKeyFrame* keyFrame = fKeyFrames.At(keyFrameCount);
      if (!keyFrame) {
        fKeyFrames.Items.push_back(MakeRef<TZylKeyFrame>(this));
        keyFrame = fKeyFrames.Items.back().Get();
      }
      keyFrame->fOwner = this;
      keyFrame->fIndex = keyFrameCount;
      keyFrame->Load(nested, timing);
      if (keyFrameCount > 0 && keyFrame->fTime < fKeyFrames.At(keyFrameCount - 1)->fTime) outOfOrder = true;
      ++keyFrameCount;
      fKeyFrames.MarkChanged(true);
      continue;
    }
    TIniItem* guidItem = IniFindItem(nested, u"GUID");
    if (!guidItem) guidItem = IniAddItem(nested, u"GUID");
    // A block without a GUID gets a new one written into it, so later loads can match this child.
    if (guidItem->Value().IsEmpty()) guidItem->SetValue(TByteString::FromGuid(NewGUID()));
    const TByteString guid = guidItem->Value();

    TRef<TZylObjectProps> child;
    if (!mismatch) {
      TZylObjectProps* existing = fChildren.At(childCount);
      if (existing && existing->fGUID == guid) {
        child = TRef<TZylObjectProps>::Share(existing);
      } else {
        mismatch = true;
        mismatchAt = childCount;
        fChildren.MoveTo(spare);
        // The children before the mismatch go back in order; Take leaves nulls in spare, and the
        // search from mismatchAt passes over them.
        for (int32_t i = 0; i < mismatchAt; ++i) fChildren.Append(spare.Take(i));
      }
    }
    if (mismatch) {
      const int32_t found = spare.Find(guid, mismatchAt);
      if (found >= 0) {
        // Taking the match out means a later block with the same GUID finds another match or gets
        // new props.
        child = spare.Take(found);
      } else {
        child = MakeRef<TZylObjectProps>();
        child->fGUID = guid;
      }
      fChildren.Append(child);
    }
    child->fParent = this;
    child->fIndexInParent = childCount;
    child->Load(nested, timing);
    ++childCount;
  }
  // Old children that were never matched stay in spare and are dropped with it.
  if (childCount == 0) {
    fChildren.Clear();
  } else if (!mismatch) {
    while (fChildren.Count() > childCount) fChildren.Delete(fChildren.Count() - 1);
  }
  spare.Clear();
  fKeyFrames.Truncate(keyFrameCount);

  if (outOfOrder) SortKeyFrames();
  // The list counts as changed and the stamp is zeroed, so the SetTime below rebuilds the cursors.
  fKeyFrames.ChangeCount = 1;
  fKeyFrames.SettledCount = 0;
  ResetCursors();
  UpdateModRanges();
  // Values are seeded from the first key frame in time order.
  if (const TZylKeyFrame* first = fKeyFrames.At(0))
    std::copy(std::begin(first->fValues), std::end(first->fValues), fValues);
  else
    SetDefaultValues();
  // Not recursive: each child's own Load already evaluated it.
  SetTime(0, false);
  // No time has been asked for yet: the video object compares LastTime with
  // its own clock.
  fLastTime = -1;
}

void TZylObjectProps::SetSlideTiming(const kxZylKeyFrames::TSlideTiming& timing, bool keepOrigins, double scale) {
  fTiming = timing;
  fStoreFromBegin = !keepOrigins;
  // A scale below 1e-4, or NaN, counts as 1.
  if (!(scale >= 1e-4)) scale = 1;  // NaN too
  fTimeScale = scale;
  bool outOfOrder = false;
  for (int32_t i = 0; i < fKeyFrames.Count(); ++i) {
    TZylKeyFrame* keyFrame = fKeyFrames.At(i);
    // Times scale from their current values and round to whole ms; e.g. 1250 at 1.5 becomes 1875.
    keyFrame->fTime = std::nearbyint(scale * keyFrame->fTime);
    if (i > 0 && keyFrame->fTime < fKeyFrames.At(i - 1)->fTime) outOfOrder = true;
  }
  if (outOfOrder) {
    const bool changed = fKeyFrames.Changed();
    SortKeyFrames();
    // If the list did not report Changed before the sort, it is marked settled again.
    if (!changed) fKeyFrames.MarkChanged(false);
  }
  ResetCursors();
  for (int32_t i = 0; i < fChildren.Count(); ++i)
    if (TZylObjectProps* child = fChildren.At(i)) child->SetSlideTiming(timing, keepOrigins, scale);
}

// Ties keep their previous order by fIndex. Renumbered key frames set NeedsRenumber.
void TZylObjectProps::SortKeyFrames() {
  if (fKeyFrames.Count() < 2) return;
  std::sort(fKeyFrames.Items.begin(), fKeyFrames.Items.end(),
            [](const TRef<TZylKeyFrame>& a, const TRef<TZylKeyFrame>& b) {
              return a->fTime < b->fTime || (a->fTime == b->fTime && a->fIndex < b->fIndex);
            });
  for (int32_t i = 0; i < fKeyFrames.Count(); ++i) {
    TZylKeyFrame* keyFrame = fKeyFrames.At(i);
    if (keyFrame->fIndex == i) continue;
    keyFrame->fIndex = i;
    fKeyFrames.NeedsRenumber = true;
  }
}

// Only indices 0 and 1 hold a delta; other indices give 0.
double TZylObjectProps::DeltaTime(int32_t index) const {
  return index == 0 || index == 1 ? fDeltaTimes[index] * fTimeScale : 0;
}

// Both factors default to 0.01. E.g. width 1600, height 900 and Aspect 1: 1 < 1.78, so fAspectX =
// 0.01 × 1600/900 ≈ 0.0178.
void TZylObjectProps::UpdateAspect(double width, double height) {
  fAspectX = fAspectY = 0.01f;
  if (!ReadBool(u"EnableAspect", false)) return;
  const double aspect = IniGetFloat(FindKey(u"Aspect"), 0);
  if (!(aspect > 0) || !(width > 0) || !(height > 0)) return;
  if (aspect < width / height)
    fAspectX = static_cast<float>(0.01 * width / (height * aspect));
  else
    fAspectY = static_cast<float>(0.01 * height * (aspect / width));
}

TIniItem* TZylObjectProps::FindKey(const UString& key) const { return IniFindItem(fIni, key); }

// Gives null when no block is loaded.
TIniItem* TZylObjectProps::ForceKey(const UString& key) { return fIni ? IniAddItem(fIni, key) : nullptr; }

UString TZylObjectProps::ReadString(const UString& key, const UString& defaultValue) const {
  return IniReadString(fIni, key, defaultValue);
}

bool TZylObjectProps::ReadBool(const UString& key, bool defaultValue) const {
  return IniReadBool(fIni, key, defaultValue);
}

bool TZylObjectProps::HasTextTransform() const { return ReadBool(u"TextTransform", false); }

// Without a text transform, params is cleared and baseTime set to 0.
void TZylObjectProps::GetTextTransform(UString& params, int64_t& baseTime) const {
  if (!HasTextTransform()) {
    params.clear();
    baseTime = 0;
    return;
  }
  params = ReadString(u"TextParams", UString());
  baseTime = IniGetInt64(FindKey(u"TextBaseTime"), 0);
}

void TZylObjectProps::KeyFrameSpan(double& first, double& span) const {
  const int32_t count = fKeyFrames.Count();
  first = count > 0 ? fKeyFrames.At(0)->fTime : 0;
  // With fewer than two key frames the span runs to the slide end; with none, first is 0 and the
  // span is the whole slide.
  span = count >= 2 ? fKeyFrames.At(count - 1)->fTime - first : fTiming.SlideDuration - first;
}

// Rounded to whole ms; for an empty list it returns false and leaves the outputs unset.
bool TZylObjectProps::KeyFrameTimeRange(int32_t& first, int32_t& last) const {
  const int32_t count = fKeyFrames.Count();
  if (count == 0) return false;
  first = static_cast<int32_t>(std::nearbyint(fKeyFrames.At(0)->fTime));
  last = static_cast<int32_t>(std::nearbyint(fKeyFrames.At(count - 1)->fTime));
  return true;
}

// E.g. a 5000 ms slide with deltas 200 and 300 at scale 1 gives 200 to 4700.
bool TZylObjectProps::VisibleRange(int32_t& begin, int32_t& end) const {
  if (!fIni) return false;
  begin = static_cast<int32_t>(std::nearbyint(DeltaTime(0)));
  end = fTiming.SlideDuration - static_cast<int32_t>(std::nearbyint(DeltaTime(1)));
  return true;
}

// Key frames are detached while truncated, and the list is marked settled.
void TZylObjectProps::Clear() {
  fIni = nullptr;
  fChildren.Clear();
  fKeyFrames.Truncate(0);
  fKeyFrames.MarkChanged(false);
}

void TZylObjectProps::Cleanup() {
  // The object pointer is dropped before the clear and the base clean-up.
  fObject = nullptr;
  Clear();
  TRefObject::Cleanup();
}

}  // namespace tamrel
