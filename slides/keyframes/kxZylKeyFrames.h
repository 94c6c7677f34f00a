// The parameters of one slide object and its key frames: TZylObjectProps
// reads the object's block of the project document (its kind, its child
// objects, its "KeyPoint" blocks), resolves every key frame's time against
// the slide and its transitions, and keeps the current values of the
// seventeen animated parameters, which SetTime fills for a moment of the
// slide (kxZylKeyFrameEval).
//
// The props never own the document: they keep plain references to the
// blocks, and reading writes into them only where the editor relies on it
// (a missing "GUID", "Position" or "CenterPos" is added).
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/text/kxByteString.h"
#include "core/text/kxByteStringLists.h"
#include "slides/keyframes/kxZylParams.h"

namespace tamrel {

class TIniItem;
class TIniList;
class TIniObject;
class TZylKeyFrame;
class TZylObjectProps;

// The lengths a slide gives its objects' key frames, in ms. (The show
// engine's draw tree has a TSlideTiming of its own: kxDrawTree::TSlideTiming.)
namespace kxZylKeyFrames {
struct TSlideTiming {
  int32_t SlideDuration = 0;
  int32_t PrevEffectDuration = 0;  // the transition into the slide
  int32_t NextEffectDuration = 0;  // the transition out of it
};
}  // namespace kxZylKeyFrames

// Key-frame time origins ("Origin").
enum : uint8_t { kOriginSlideBegin = 0, kOriginPrevEffectEnd = 1, kOriginNextEffectBegin = 2, kOriginSlideEnd = 3 };

// A colour filter or an expression modifier hung on a key frame: one link of
// a chain whose Next is the link read before it, so a chain runs newest
// first. The filter and modifier units derive their classes from it; a key
// frame only binds, attaches, runs and drops links.
class TKeyFrameLink : public TRefObject {
public:
  TRef<TKeyFrameLink> Next;
  bool Disabled = false;
  // A modifier of a parameter's value or of a group's fraction: only active
  // links run in an evaluation. A whole-group modifier only sets smoothing.
  bool Active = false;
  bool TargetsGroup = false;

  // True when the link may serve this block again (its identity still
  // matches); links that cannot serve any block answer false.
  virtual bool Bind(TIniObject* /*block*/) { return false; }
  // True when this link is a modifier and takes its place on the key frame
  // for the block and target.
  virtual bool Attach(TZylKeyFrame* /*keyFrame*/, TIniObject* /*block*/, const TModTarget& /*target*/) {
    return false;
  }
  // A modifier's mapping of a fraction or a value; others leave it.
  virtual double Transform(double value) { return value; }

  void Cleanup() override;
};

// A chain reversed in place; returns the new head.
TRef<TKeyFrameLink> ReverseLinkChain(TRef<TKeyFrameLink> chain);
// Runs every active, enabled link of the chain on the value, oldest first.
double TransformLinkChain(TKeyFrameLink* chain, double value);

// The filter registry: a new filter, bound to the block, for the block's
// name; nil for an unregistered name (the default: no filter unit yet).
using TObjectFilterMaker = TMethod<TRef<TKeyFrameLink>(TIniObject* block)>;
extern TObjectFilterMaker ObjectFilterHook;
// The modifier maker: a new modifier that resolves its identifiers through
// the owner props; nil when none can be made (the default).
using TObjectModMaker = TMethod<TRef<TKeyFrameLink>(TZylObjectProps* owner)>;
extern TObjectModMaker ObjectModHook;

// Modifier chains by index: a chain head per group or parameter and the
// range [Low, High) of the occupied indices (empty: Low 255, High 0).
class TModSlots {
public:
  // Links the modifier in front of the chain at the index.
  void Put(int32_t index, TRef<TKeyFrameLink> link);
  // Nil outside the slots.
  TKeyFrameLink* Head(int32_t index) const noexcept;
  // Hands the chain at the index over and empties the slot.
  TRef<TKeyFrameLink> Take(int32_t index);
  // Drops every chain and empties the range.
  void Clear();
  uint8_t Low() const noexcept { return fLow; }
  uint8_t High() const noexcept { return fHigh; }
  bool IsEmpty() const noexcept { return fLow >= fHigh; }

private:
  std::vector<TRef<TKeyFrameLink>> fHeads;
  uint8_t fLow = 255;
  uint8_t fHigh = 0;
};

class TZylKeyFrame : public TRefObject {
public:
  explicit TZylKeyFrame(TZylObjectProps* owner) : fOwner(owner) {}

  // Reads one "KeyPoint" block for the owner's kind and the timing.
  void Load(TIniObject* block, const kxZylKeyFrames::TSlideTiming& timing);

  TZylObjectProps* Owner() const noexcept { return fOwner; }
  int32_t Index() const noexcept { return fIndex; }
  TIniObject* Ini() const noexcept { return fIni; }
  // Milliseconds from the slide begin.
  double Time() const noexcept { return fTime; }
  uint8_t Origin() const noexcept { return fOrigin; }
  uint32_t Groups() const noexcept { return fGroups; }
  bool SetsGroup(int32_t group) const noexcept { return (fGroups >> group & 1) != 0; }
  const TCommaList& PairValues(int32_t slot) const { return fPairValues[slot]; }

  // True when the key frame sets the parameter's group; the value is the
  // stored number or the default. False and the default otherwise (also for
  // a nil key frame).
  static bool GetValue(const TZylKeyFrame* keyFrame, int32_t param, float& value);
  // The value alone (the default when the group is not set).
  float ValueOf(int32_t param) const noexcept { return fValues[param]; }
  // Reads the values from the block again, after an edit wrote into it.
  void ReloadValues() {
    if (fIni) ReadValues(fIni);
  }

  // Where an origin lies on the slide.
  static double OriginTime(const kxZylKeyFrames::TSlideTiming& timing, uint8_t origin);
  double OriginTime(uint8_t origin) const;
  // 1 / (SlideDuration - Time), 0 when that is not above 1e-4.
  double InverseSpanToEnd() const;

  int32_t ModCount() const noexcept { return static_cast<int32_t>(fMods.size()); }
  // Nil outside 0..ModCount-1.
  TKeyFrameLink* ModAt(int32_t index) const noexcept;
  // For Color: whether the key frame carries colour filters.
  bool HasGroupMods(int32_t group) const noexcept;
  const TModSlots& GroupMods() const noexcept { return fGroupMods; }
  const TModSlots& ParamMods() const noexcept { return fParamMods; }
  TKeyFrameLink* Filters() const noexcept { return fFilters.Get(); }
  // The smoothing of the position path here; a "smooth" modifier sets it.
  float Smooth() const noexcept { return fSmooth; }
  void SetSmooth(float smooth) noexcept { fSmooth = smooth; }

  // Editing (kxZylKeyFrameEdit): each change marks the owner's list
  // changed so that the next evaluation rebuilds its cursors.
  // Writes the value into the block (pair keys keep their other fields) and
  // sets the parameter's group; nothing for kinds that take no values.
  void SetValue(int32_t param, double value);
  // The mask reduced by the object kind; writes "grps" when it changed.
  void SetGroups(uint32_t mask);
  // Time and origin are written to the block by StoreTime.
  void SetTime(double time);
  void SetOrigin(uint8_t origin);
  double RelativeTime() const { return fTime - OriginTime(fOrigin); }
  // Writes "Origin" and "Time" (relative to the origin the time lies on,
  // unless the owner stores from the slide begin).
  void StoreTime();

  // Drops the modifier chains and filters; the key frame leaves its owner.
  void Detach();
  void Cleanup() override;

private:
  friend class TZylObjectProps;

  void ReadValues(TIniObject* block);
  void ReadLinks(TIniObject* block);
  void ReadModifier(TIniObject* block, TRef<TKeyFrameLink>* groupReuse, TRef<TKeyFrameLink>* paramReuse,
                    const TModSlots& oldGroups, const TModSlots& oldParams);

  // What an evaluation reads comes first, together in as few cache lines as
  // may be: cursors walk across many key frames of many objects.
  double fTime = 0;
  uint32_t fGroups = 0;
  float fSmooth = 0;
  // The parameters as read (defaults where the group is not set), so that
  // an evaluation reads no text.
  float fValues[kParamCount] = {};
  TZylObjectProps* fOwner;
  int32_t fIndex = 0;
  uint8_t fOrigin = kOriginSlideBegin;
  TIniObject* fIni = nullptr;
  TCommaList fPairValues[kPairCount];
  // Every modifier attached, in block order; the chains hold the references.
  std::vector<TKeyFrameLink*> fMods;
  TModSlots fGroupMods;
  TModSlots fParamMods;
  TRef<TKeyFrameLink> fFilters;
};

// The key frames of a props, sorted by time.
struct TZylKeyFrameList {
  std::vector<TRef<TZylKeyFrame>> Items;
  int32_t ChangeCount = 0;
  int32_t SettledCount = 0;
  // Set when sorting moved a key frame, so the blocks need new numbers.
  bool NeedsRenumber = false;

  int32_t Count() const noexcept { return static_cast<int32_t>(Items.size()); }
  // Nil outside 0..Count-1.
  TZylKeyFrame* At(int32_t index) const noexcept {
    return index >= 0 && index < Count() ? Items[static_cast<size_t>(index)].Get() : nullptr;
  }
  bool Changed() const noexcept { return ChangeCount != SettledCount; }
  // True counts one change more; false settles the list.
  void MarkChanged(bool changed) noexcept;
  // Drops the key frames from the index on, each detached first.
  void Truncate(int32_t count);
};

// Child props in block order, with a hash index by GUID built on the first
// search over more than 3 candidates. Taking an item out leaves a hole, so
// a reload that picks children one by one keeps the index.
class TZylPropsList {
public:
  int32_t Count() const noexcept { return static_cast<int32_t>(fItems.size()); }
  // Nil outside 0..Count-1 and for a hole.
  TZylObjectProps* At(int32_t index) const noexcept;
  void Append(TRef<TZylObjectProps> props);
  // False outside 0..Count.
  bool Insert(int32_t index, TRef<TZylObjectProps> props);
  // Removes the item and closes the gap.
  TRef<TZylObjectProps> Delete(int32_t index);
  // Hands the item over and leaves a hole.
  TRef<TZylObjectProps> Take(int32_t index);
  // The first position at or after from that holds the GUID, or -1.
  int32_t Find(const TByteString& guid, int32_t from);
  void Clear();
  // Hands all items to the other list, which must be empty.
  void MoveTo(TZylPropsList& target);

private:
  void Grow();
  void BuildIndex();
  void IndexAppended(int32_t position);

  std::vector<TRef<TZylObjectProps>> fItems;
  int32_t fCapacity = 0;
  // Bucket heads in the upper half, chain links in the lower, entries as
  // index + 1; empty when not built.
  std::vector<int32_t> fIndex;
};

// Where a group stands between its key frames (kxZylKeyFrameEval).
struct GroupCursor {
  int32_t First = 0;
  int32_t Last = -1;
  int32_t Lo = 0;
  int32_t Hi = 0;
  double InvSpan = 0;
  double Frac = 0;
};

class TZylObjectProps : public TRefObject {
public:
  TZylObjectProps();

  // Reads the block (children recursively) and evaluates at time 0.
  void Load(TIniList* block, const kxZylKeyFrames::TSlideTiming& timing);
  // New durations and a time scale for every key-frame time, recursively.
  void SetSlideTiming(const kxZylKeyFrames::TSlideTiming& timing, bool keepOrigins, double scale);

  // Evaluation (kxZylKeyFrameEval).
  void SetTime(double time, bool recursive);
  float InterpolateParam(int32_t param, const GroupCursor& cursor) const;
  void ResetCursors();
  void UpdateModRanges();

  // DeltaTime1 (index 0) or DeltaTime2 (1) times the time scale.
  double DeltaTime(int32_t index) const;
  void SetValue(int32_t param, float value) { fValues[param] = value; }
  // The pan factors for content of that size.
  void UpdateAspect(double width, double height);

  // The object block's keys (nil or the default without a block).
  TIniItem* FindKey(const UString& key) const;
  TIniItem* ForceKey(const UString& key);
  UString ReadString(const UString& key, const UString& defaultValue) const;
  bool ReadBool(const UString& key, bool defaultValue) const;
  bool HasTextTransform() const;
  // Empty text and 0 unless TextTransform is "1".
  void GetTextTransform(UString& params, int64_t& baseTime) const;

  // The first key frame's time and the span to the last (or to the slide end
  // with fewer than two).
  void KeyFrameSpan(double& first, double& span) const;
  // The first and last times in whole ms; false without key frames.
  bool KeyFrameTimeRange(int32_t& first, int32_t& last) const;
  // Where the object is visible on the slide; false without a block.
  bool VisibleRange(int32_t& begin, int32_t& end) const;

  // Stable by time (ties keep their previous order); renumbers.
  void SortKeyFrames();

  // Editing (kxZylKeyFrameEdit), writing into the blocks.
  // An empty key frame without a block, appended.
  TZylKeyFrame* NewKeyFrame();
  // A new "KeyPoint" block at the time from the slide begin; nil without a
  // block.
  TZylKeyFrame* AddKeyFrame(double time);
  // A key frame at the time, its block placed among the others in time
  // order, with the values of source (the current values where source does
  // not set a group) and its groups; nil for kinds that take no values.
  TZylKeyFrame* InsertKeyFrame(const TZylKeyFrame* source, double time);
  // Names the blocks "KeyPoint1".. in time order and gathers them where the
  // first of them stood.
  void RenumberKeyFrames();
  // With bake the time scale becomes 1 and the scaled delta times are
  // written.
  void StoreKeyFrameTimes(bool recursive, bool bakeDeltaTimes);
  void SetDeltaTime(int32_t index, double ms);
  bool SetTextTransform(bool enabled, const UString& params, double baseTime);
  // Flags 1 (the default) remove "TreeNode".
  void SetTreeNode(int32_t flags);
  // True when the flags changed.
  bool SetTreeNodeFlags(int32_t bits, bool on);
  bool GetSelFrames(UString& text) const;
  // An empty text removes "$SelFrames".
  void SetSelFrames(const UString& text);
  TZylObjectProps* AddChild(const UString& name, const UString& className);
  // A new object block with a new GUID before the child at the index (at
  // the end for Count); nil outside 0..Count or without a block.
  TZylObjectProps* InsertChild(int32_t index, const UString& name, const UString& className);
  // Direct children first, then each child's subtree; nil when absent.
  TZylObjectProps* FindByGUID(const TByteString& guid);
  // The props of this tree on the GUID path of the other from its root;
  // nil when a link is missing.
  TZylObjectProps* FindCounterpart(const TZylObjectProps* other);

  TIniList* Ini() const noexcept { return fIni; }
  const TByteString& GUID() const noexcept { return fGUID; }
  const TByteString& Name() const noexcept { return fName; }
  uint8_t Kind() const noexcept { return fKind; }
  TZylObjectProps* Parent() const noexcept { return fParent; }
  int32_t IndexInParent() const noexcept { return fIndexInParent; }
  const TZylPropsList& Children() const noexcept { return fChildren; }
  TZylPropsList& Children() noexcept { return fChildren; }
  TZylKeyFrameList& KeyFrames() noexcept { return fKeyFrames; }
  const TZylKeyFrameList& KeyFrames() const noexcept { return fKeyFrames; }
  const GroupCursor& Cursor(int32_t group) const noexcept { return fCursors[group]; }
  float Value(int32_t param) const noexcept { return fValues[param]; }
  const float* Values() const noexcept { return fValues; }
  double LastTime() const noexcept { return fLastTime; }
  const kxZylKeyFrames::TSlideTiming& Timing() const noexcept { return fTiming; }
  int32_t SlideDuration() const noexcept { return fTiming.SlideDuration; }
  int32_t TreeNode() const noexcept { return fTreeNode; }
  uint8_t GroupModLow() const noexcept { return fGroupModLow; }
  uint8_t GroupModHigh() const noexcept { return fGroupModHigh; }
  uint8_t ParamModLow() const noexcept { return fParamModLow; }
  uint8_t ParamModHigh() const noexcept { return fParamModHigh; }
  bool StoreFromBegin() const noexcept { return fStoreFromBegin; }
  float AspectX() const noexcept { return fAspectX; }
  float AspectY() const noexcept { return fAspectY; }
  double TimeScale() const noexcept { return fTimeScale; }
  // The slide object built for these props; not held (the object holds its
  // props, and forgets itself here when it goes).
  TRefObject* Object() const noexcept { return fObject; }
  void SetObject(TRefObject* object) noexcept { fObject = object; }

  void Cleanup() override;

private:
  void SetDefaultValues();
  void InterpolateAll();
  // The value between two different key frames of the cursor.
  float InterpolateBetween(int32_t param, const GroupCursor& cursor, const TZylKeyFrame& lo,
                           const TZylKeyFrame& hi) const;
  void Clear();

  TZylPropsList fChildren;
  TIniList* fIni = nullptr;
  TByteString fGUID;
  TByteString fName;
  uint8_t fKind = kKindUnknown;
  TZylObjectProps* fParent = nullptr;
  int32_t fIndexInParent = 0;
  TZylKeyFrameList fKeyFrames;
  int32_t fEvalStamp = 0;
  GroupCursor fCursors[kGroupCount];
  float fValues[kParamCount] = {};
  double fLastTime = -1;
  kxZylKeyFrames::TSlideTiming fTiming;
  int32_t fTreeNode = 1;
  uint8_t fGroupModLow = 255, fGroupModHigh = 0;
  uint8_t fParamModLow = 255, fParamModHigh = 0;
  bool fStoreFromBegin = false;
  float fAspectX = 0.01f;
  float fAspectY = 0.01f;
  double fTimeScale = 1;
  double fDeltaTimes[2] = {0, 0};
  TRefObject* fObject = nullptr;
};

}  // namespace tamrel
