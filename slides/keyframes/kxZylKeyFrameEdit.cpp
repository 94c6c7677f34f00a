/*
 * Edits slide objects' key frames and properties by writing them into their ini blocks as well as
 * their in-memory fields. A key frame's value, group and time setters mark the owner's key-frame
 * list changed. Times reach the ini only through StoreTime, which names an origin and writes the
 * offset from it. TZylObjectProps makes "KeyPoint<n>" blocks and keeps them numbered and grouped
 * in list order. It also places child blocks with fresh GUIDs and finds objects by GUID, either
 * directly or along a parent path.
 */
#include "slides/keyframes/kxZylKeyFrameEdit.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/text/kxByteStringLists.h"
#include "formats/objtext/kxIni.h"

namespace tamrel {

namespace {

// Times this close count as one: StoreTime uses it to match an origin, and SetDeltaTime uses it to
// skip unchanged writes.
constexpr double kSameTime = 1e-4;  // ms

// Widens each byte of a null-terminated narrow string to one UTF-16 unit; used for the key names
// from PairKey and ParamInfo.
UString Ascii(const char* text) { return UString(text, text + std::char_traits<char>::length(text)); }

// One-based by its callers: frame list index 2 is named "KeyPoint3".
UString KeyPointName(int32_t number) { return u"KeyPoint" + TByteString::FromInt(number).ToText(); }

// Reuses the first item with the key, so repeated writes overwrite it instead of adding
// duplicates.
TIniItem* WriteKey(TIniList* block, const UString& key) {
  TIniItem* item = IniFindItem(block, key);
  return item ? item : IniAddItem(block, key);
}

// Detaches every item with the key, duplicates included, not only the first.
void RemoveKey(TIniList* block, const UString& key) {
  while (TIniItem* item = IniFindItem(block, key)) IniDetachItem(item);
}

}  // namespace

// The origin indexes the four names; any value past them writes "SlideBegin".
UString KeyFrameOriginName(uint8_t origin) {
  static constexpr const char16_t* kNames[] = {u"SlideBegin", u"PrevEffectEnd", u"NextEffectBegin", u"SlideEnd"};
  return origin < std::size(kNames) ? kNames[origin] : kNames[0];
}

// Splitters and both mask kinds carry no values, so SetValue, SetGroups and InsertKeyFrame do
// nothing for them.
bool KindTakesValues(uint8_t kind) {
  return kind != kKindSplitter && kind != kKindMaskStencil && kind != kKindMaskContent;
}

// --- TZylKeyFrame ---

void TZylKeyFrame::SetValue(int32_t param, double value) {
  // Nothing happens for a parameter out of range, a frame without a block or owner, or an owner
  // whose kind takes no values.
  if (param < 0 || param >= kParamCount || !fIni || !fOwner || !KindTakesValues(fOwner->Kind())) return;
  // A non-negative slot means the parameter is one field of a comma-separated pair key; otherwise
  // it has its own key, written with six decimals.
  const int32_t slot = ParamPairSlot(param);
  if (slot >= 0) {
    // The pair list with the field replaced; missing fields before it stay
    // empty, so "Pos.Y" of an empty "Position" writes ",<y>".
    const int32_t field = ParamPairField(param);
    TByteStringBuilder text;
    // Fields past the one set are kept: field 1 of "1,2,3" set to 5 gives "1,5,3".
    const int32_t count = std::max(fPairValues[slot].Count(), field + 1);
    for (int32_t i = 0; i < count; ++i) {
      if (i > 0) text.AppendByte(',');
      if (i == field)
        text.InsertFloat(-1, 16, value);
      else
        text.InsertBytes(-1, fPairValues[slot].ItemBytes(i));
    }
    const TByteString pair = text.TakeResult();
    // The new text is split back into the slot's cache, so a later set of another field of the
    // same pair builds on this one.
    fPairValues[slot].Split(pair, ',');
    WriteKey(fIni, Ascii(PairKey(slot)))->SetValue(pair);
  } else {
    WriteKey(fIni, Ascii(ParamInfo(param).Key))->SetValue(TByteString::FromFloat(6, value));
  }
  // Setting a value marks its group as set; "grps" is rewritten on every call.
  fGroups |= 1u << ParamInfo(param).Group;
  IniSetInteger(WriteKey(fIni, u"grps"), static_cast<int32_t>(fGroups));
  fValues[param] = static_cast<float>(value);
  fOwner->KeyFrames().MarkChanged(true);
}

void TZylKeyFrame::SetGroups(uint32_t mask) {
  if (!fIni || !fOwner || !KindTakesValues(fOwner->Kind())) return;
  // Groups the kind does not use are dropped, and only the low eight bits decide whether anything
  // changed. A mask differing only above them returns without storing.
  mask &= KindGroupMask(fOwner->Kind());
  if ((mask & 0xFF) == (fGroups & 0xFF)) return;
  fGroups = mask;
  IniSetInteger(WriteKey(fIni, u"grps"), static_cast<int32_t>(fGroups));
  // Groups no longer set read as their defaults again.
  ReadValues(fIni);
  fOwner->KeyFrames().MarkChanged(true);
}

// Only the memory changes here; the ini gets the time through StoreTime.
void TZylKeyFrame::SetTime(double time) {
  fTime = time;
  if (fOwner) fOwner->KeyFrames().MarkChanged(true);
}

void TZylKeyFrame::SetOrigin(uint8_t origin) {
  fOrigin = origin;
  if (fOwner) fOwner->KeyFrames().MarkChanged(true);
}

// SlideBegin is forced only when the owner stores from begin. Otherwise the first of
// PrevEffectEnd, NextEffectBegin and SlideEnd whose time is within kSameTime is taken, with
// SlideBegin as the fallback. Example: if only SlideEnd's time equals fTime, "Origin" becomes
// "SlideEnd" and "Time" becomes 0.
void TZylKeyFrame::StoreTime() {
  if (!fIni) return;
  uint8_t origin = kOriginSlideBegin;
  if (!fOwner || !fOwner->StoreFromBegin()) {
    for (const uint8_t candidate : {kOriginPrevEffectEnd, kOriginNextEffectBegin, kOriginSlideEnd}) {
      if (std::abs(fTime - OriginTime(candidate)) > kSameTime) continue;
      origin = candidate;
      break;
    }
  }
  fOrigin = origin;
  IniSetString(WriteKey(fIni, u"Origin"), KeyFrameOriginName(origin));
  IniSetInt64(WriteKey(fIni, u"Time"), static_cast<int64_t>(std::nearbyint(fTime - OriginTime(origin))));
  if (fOwner && fOwner->KeyFrames().NeedsRenumber) fOwner->RenumberKeyFrames();
}

// --- TZylObjectProps ---

TZylKeyFrame* TZylObjectProps::NewKeyFrame() {
  // The index is the list length before the push; the frame has no block until the caller loads
  // one.
  auto keyFrame = MakeRef<TZylKeyFrame>(this);
  keyFrame->fIndex = fKeyFrames.Count();
  fKeyFrames.Items.push_back(std::move(keyFrame));
  return fKeyFrames.Items.back().Get();
}

TZylKeyFrame* TZylObjectProps::AddKeyFrame(double time) {
  if (!fIni) return nullptr;
  // Origin and rounded time are written before Load so that Load reads them; the returned frame is
  // the object itself, so sorting does not move it.
  const TRef<TIniObject> block = MakeRef<TIniObject>(fIni, KeyPointName(fKeyFrames.Count() + 1), u"KeyPoint");
  IniSetString(WriteKey(block.Get(), u"Origin"), KeyFrameOriginName(kOriginSlideBegin));
  IniSetInt64(WriteKey(block.Get(), u"Time"), static_cast<int64_t>(std::nearbyint(time)));
  TZylKeyFrame* keyFrame = NewKeyFrame();
  keyFrame->Load(block.Get(), fTiming);
  fKeyFrames.MarkChanged(true);
  SortKeyFrames();
  return keyFrame;
}

TZylKeyFrame* TZylObjectProps::InsertKeyFrame(const TZylKeyFrame* source, double time) {
  if (!fIni || !KindTakesValues(fKind)) return nullptr;
  // After the last key frame not later than the time; else before the
  // first; else where the first nested block stands.
  int32_t at = 0;
  const TZylKeyFrame* before = nullptr;
  for (int32_t i = 0; i < fKeyFrames.Count(); ++i)
    if (fKeyFrames.At(i)->fTime <= time && fKeyFrames.At(i)->fIni) before = fKeyFrames.At(i);
  if (before) {
    at = before->fIni->Index() + 1;
  } else if (fKeyFrames.Count() > 0 && fKeyFrames.At(0)->fIni) {
    at = fKeyFrames.At(0)->fIni->Index();
  } else if (const TIniObject* first = IniFirstObject(fIni)) {
    at = first->Index();
  }
  // Made without an owner and inserted at the chosen position.
  const TRef<TIniObject> block = MakeRef<TIniObject>(nullptr, KeyPointName(fKeyFrames.Count() + 1), u"KeyPoint");
  fIni->Insert(at, block.Get());

  TZylKeyFrame* keyFrame = NewKeyFrame();
  keyFrame->Load(block.Get(), fTiming);
  keyFrame->fTime = time;
  // Each parameter takes the source's value when the source sets its group, else the object's
  // current value. Since SetValue marks every group, SetGroups afterwards narrows them to the
  // source's, or to none without a source.
  for (int32_t param = 0; param < kParamCount; ++param) {
    float value = fValues[param];
    if (source && source->SetsGroup(ParamInfo(param).Group)) value = source->ValueOf(param);
    keyFrame->SetValue(param, value);
  }
  keyFrame->SetGroups(source ? source->Groups() : 0);
  fKeyFrames.MarkChanged(true);
  SortKeyFrames();
  // The block has no Origin or Time yet; this writes them from the time assigned above.
  StoreKeyFrameTimes(false, false);
  return keyFrame;
}

// The flag is cleared first. Blocks of this object's block are renamed by list position and then
// regrouped in list order from the lowest position any of them held. Frames without such a block
// are skipped but still count in the numbering.
void TZylObjectProps::RenumberKeyFrames() {
  fKeyFrames.NeedsRenumber = false;
  if (!fIni) return;
  std::vector<TIniObject*> blocks;
  int32_t lowest = fIni->Count();
  for (int32_t i = 0; i < fKeyFrames.Count(); ++i) {
    TIniObject* block = fKeyFrames.At(i)->fIni;
    if (!block || block->Owner() != fIni) continue;
    IniSetKey(block, KeyPointName(i + 1));
    lowest = std::min(lowest, block->Index());
    blocks.push_back(block);
  }
  // Taken out from the back, so the positions before the lowest stay.
  std::vector<TIniObject*> byPosition = blocks;
  std::sort(byPosition.begin(), byPosition.end(),
            [](const TIniObject* a, const TIniObject* b) { return a->Index() > b->Index(); });
  // Keeps the references Remove returns while the blocks are out of the list.
  std::vector<TRef<TIniItem>> held;
  for (TIniObject* block : byPosition) held.push_back(fIni->Remove(block->Index()));
  for (size_t i = 0; i < blocks.size(); ++i) fIni->Insert(lowest + static_cast<int32_t>(i), blocks[i]);
}

// Pending renumbering runs before the times are written.
void TZylObjectProps::StoreKeyFrameTimes(bool recursive, bool bakeDeltaTimes) {
  if (fKeyFrames.NeedsRenumber) RenumberKeyFrames();
  for (int32_t i = 0; i < fKeyFrames.Count(); ++i) fKeyFrames.At(i)->StoreTime();
  if (bakeDeltaTimes) {
    // Both deltas are read before the scale becomes 1 and are then stored rounded to whole
    // milliseconds under that scale.
    const double deltas[2] = {DeltaTime(0), DeltaTime(1)};
    fTimeScale = 1;
    for (int32_t index = 0; index < 2; ++index) SetDeltaTime(index, std::nearbyint(deltas[index]));
  }
  if (!recursive) return;
  for (int32_t i = 0; i < fChildren.Count(); ++i)
    if (TZylObjectProps* child = fChildren.At(i)) child->StoreKeyFrameTimes(true, bakeDeltaTimes);
}

// The stored value is ms over the scale: 300 ms at scale 2 writes 150 as "DeltaTime1". A scale
// that is not positive, an index other than 0 or 1, or a change within kSameTime writes nothing.
void TZylObjectProps::SetDeltaTime(int32_t index, double ms) {
  if (!fIni || !(fTimeScale > 0) || (index != 0 && index != 1)) return;
  const double stored = ms / fTimeScale;
  if (!(std::abs(fDeltaTimes[index] - stored) > kSameTime)) return;
  IniSetFloat(WriteKey(fIni, index == 0 ? u"DeltaTime1" : u"DeltaTime2"), stored);
}

bool TZylObjectProps::SetTextTransform(bool enabled, const UString& params, double baseTime) {
  if (!fIni) return false;
  IniSetBool(WriteKey(fIni, u"TextTransform"), enabled);
  IniSetString(WriteKey(fIni, u"TextParams"), params);
  IniSetInt64(WriteKey(fIni, u"TextBaseTime"), static_cast<int64_t>(std::nearbyint(baseTime)));
  return true;
}

// Flags 1 are stored as the key's absence; the field changes even without a block.
void TZylObjectProps::SetTreeNode(int32_t flags) {
  fTreeNode = flags;
  if (!fIni) return;
  if (flags == 1)
    RemoveKey(fIni, u"TreeNode");
  else
    IniSetInteger(WriteKey(fIni, u"TreeNode"), flags);
}

// Answers whether the flags changed: flags 1 with bits 4 turned on become 5.
bool TZylObjectProps::SetTreeNodeFlags(int32_t bits, bool on) {
  const int32_t flags = on ? fTreeNode | bits : fTreeNode & ~bits;
  if (flags == fTreeNode) return false;
  SetTreeNode(flags);
  return true;
}

bool TZylObjectProps::GetSelFrames(UString& text) const {
  const TIniItem* item = FindKey(u"$SelFrames");
  text = IniGetString(item);
  return item != nullptr;
}

// Empty text removes the key, so GetSelFrames then answers false.
void TZylObjectProps::SetSelFrames(const UString& text) {
  if (!fIni) return;
  if (text.empty())
    RemoveKey(fIni, u"$SelFrames");
  else
    IniSetString(WriteKey(fIni, u"$SelFrames"), text);
}

TZylObjectProps* TZylObjectProps::AddChild(const UString& name, const UString& className) {
  return InsertChild(fChildren.Count(), name, className);
}

// Index may equal the count, which appends. The block goes before the next child's block when that
// block is inside this one, else at the end.
TZylObjectProps* TZylObjectProps::InsertChild(int32_t index, const UString& name, const UString& className) {
  if (!fIni || index < 0 || index > fChildren.Count()) return nullptr;
  const TRef<TIniObject> block = MakeRef<TIniObject>(nullptr, name, className);
  const TZylObjectProps* next = fChildren.At(index);
  if (next && next->fIni && next->fIni->Owner() == fIni)
    fIni->Insert(next->fIni->Index(), block.Get());
  else
    fIni->Add(block.Get());
  const TByteString guid = TByteString::FromGuid(NewGUID());
  WriteKey(block.Get(), u"GUID")->SetValue(guid);

  auto child = MakeRef<TZylObjectProps>();
  child->fGUID = guid;
  child->fParent = this;
  TZylObjectProps* made = child.Get();
  fChildren.Insert(index, std::move(child));
  // The children after it move one place on.
  for (int32_t i = index; i < fChildren.Count(); ++i)
    if (TZylObjectProps* sibling = fChildren.At(i)) sibling->fIndexInParent = i;
  made->Load(block.Get(), fTiming);
  return made;
}

// Direct children are searched first, then each child's subtree depth-first; this object itself is
// never matched.
TZylObjectProps* TZylObjectProps::FindByGUID(const TByteString& guid) {
  if (const int32_t found = fChildren.Find(guid, 0); found >= 0) return fChildren.At(found);
  for (int32_t i = 0; i < fChildren.Count(); ++i)
    if (TZylObjectProps* child = fChildren.At(i))
      if (TZylObjectProps* inside = child->FindByGUID(guid)) return inside;
  return nullptr;
}

// The GUIDs run from other up to, but not including, its root, and are followed down from this
// object until a step yields null. A root other answers this object itself.
TZylObjectProps* TZylObjectProps::FindCounterpart(const TZylObjectProps* other) {
  if (!other) return nullptr;
  std::vector<const TByteString*> path;  // from other up to below its root
  for (const TZylObjectProps* p = other; p->fParent; p = p->fParent) path.push_back(&p->fGUID);
  TZylObjectProps* current = this;
  for (auto link = path.rbegin(); link != path.rend() && current; ++link)
    current = current->fChildren.At(current->fChildren.Find(**link, 0));
  return current;
}

}  // namespace tamrel
