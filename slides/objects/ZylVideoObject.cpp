/*
 * Plays video clips as slide objects. TExtractorWrapper owns one frame extractor for a key built
 * from a loop index and a clip GUID or object name, opens the file through the host's file
 * accessor, and lends decoded frames through two slots with user counts. TVideoClip2 mirrors a
 * clip block of the store's Tracks section and writes its trimming back. TZylVideo reads its keys,
 * attaches a wrapper (shared only when a store clip is named), maps slide time to clip time and
 * draws the current frame, blended with the next when asked. The init function puts the factory
 * and picture-lookup hooks in front of the previous ones, and the finalize function restores them.
 */
#include "slides/objects/ZylVideoObject.h"

#include <algorithm>
#include <cmath>

#include "core/streams/kxStream.h"
#include "core/text/kxByteStringLists.h"
#include "formats/objtext/kxIni.h"
#include "formats/services/ProjectServices.h"
#include "gpu/proxy/ShowServices.h"
#include "gpu/textures/Dev3DYUV.h"
#include "imaging/color/kxColorProfile.h"
#include "media/video/ReverseVideoSource.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "slides/generators/ColorGradeTexture.h"
#include "slides/generators/ShadowGenerator2.h"
#include "slides/keyframes/kxZylParams.h"
#include "text/images/kxFileAccessor.h"

namespace tamrel {

namespace {

const UString kTracks = u"Tracks";
const UString kTimes = u"Times";
const UString kDeinterlaceNames[] = {u"Auto", u"Wave", u"BobEven", u"BobOdd"};
// The number of frame items, each with its own frame image, that InitFrameSlots hands to the
// extractor's pool.
constexpr int32_t kFrameItems = 5;
// Readiness looks for pooled frames with this slack at both ends, in ms.
constexpr double kPoolTolerance = 0.05;
// The stretch that restores a 4:3 or 16:9 display aspect, as the project
// format has always computed it.
constexpr double kAspect43 = 1.333333;
constexpr double kAspect169 = 1.777778;

// The store section of that name through the host's lookup callback; nil without a host or a
// callback.
TIniList* StoreSection(TZylSlideHost* host, const UString& name) {
  if (!host) return nullptr;
  TStoreLookupCallback lookup = host->StoreLookupCallback();
  return lookup ? lookup(name) : nullptr;
}

// The key is reused when present and added otherwise, so a block never gets it twice.
void WriteKey(TIniList* list, const UString& key, const UString& text) {
  TIniItem* item = IniFindItem(list, key);
  if (!item) item = IniAddItem(list, key);
  IniSetString(item, text);
}

void WriteNumber(TIniList* list, const UString& key, double value) {
  TIniItem* item = IniFindItem(list, key);
  if (!item) item = IniAddItem(list, key);
  IniSetFloat(item, value);
}

// A speed factor that is not finite and above 0 would make every clip time
// infinite or NaN: it plays at normal speed instead.
double SaneMultiplier(double value) { return std::isfinite(value) && value > 0 ? value : 1.0; }

// A decoded frame has an index of 0 or more; RenewParkedItems marks an item with a new image by
// index -2.
bool IsValidFrame(const TVideoItem* item) { return item && item->Info.Index >= 0; }

// Any colour space other than BT.2020 and BT.601 draws with the BT.709 matrix.
uint8_t ColorMatrixOf(TVideoColorSpace space) {
  switch (space) {
    case vcs_BT2020: return kColorMatrixBT2020;
    case vcs_BT601: return kColorMatrixBT601;
    default: return kColorMatrixBT709;
  }
}

}  // namespace

// ===================== TExtractorWrapper =====================

TExtractorWrapper::TExtractorWrapper(TZylSlideHost* host, const UString& key) : fHost(host) {
  // ClipGUID is whatever follows the first colon: key "3:clipA" gives "clipA", and a key without a
  // colon gives an empty GUID.
  Key = key;
  const auto colon = key.find(u':');
  ClipGUID = colon == UString::npos ? UString() : key.substr(colon + 1);
}

// The extractor goes first so that held items return to it. The clip list is moved out before each
// clip loses its back pointer, so the clips' Block and Save stop reaching this wrapper.
void TExtractorWrapper::Cleanup() {
  DropExtractor();
  if (fHost) fHost->RemoveClipWrapper(this);
  std::vector<TRef<TVideoClip2>> clips = std::move(fClips);
  fClips.clear();
  for (TRef<TVideoClip2>& clip : clips) clip->fWrapper = nullptr;
  clips.clear();
  TAbstractExtractorWrapper::Cleanup();
}

void TExtractorWrapper::DropExtractor() {
  // Held items go back first: after Stop a released item is dropped here,
  // on the drawing thread, as frame images must be.
  if (fExtractor) {
    fExtractor->Release(fSlot1);
    fExtractor->Release(fSlot2);
    for (TRef<TVideoItem>& item : fParked) fExtractor->Release(item);
    fExtractor->Stop();
  }
  // Every piece of state is reset even without an extractor, and SlotsMade false makes the next
  // InitFrameSlots make fresh frame images.
  fParked.clear();
  fDrawnSize.reset();
  fSlot1.Reset();
  fSlot2.Reset();
  fSlot1Users = fSlot2Users = 0;
  fExtractor.Reset();
  SlotsMade = false;
  SeekedOnce = false;
}

TFrameSource* TExtractorWrapper::Source() const noexcept { return fExtractor ? fExtractor->Source() : nullptr; }

double TExtractorWrapper::SourceDuration() const {
  TFrameSource* source = Source();
  return source ? VideoDurationMsExact(source->Params) : 0;
}

TPoint TExtractorWrapper::ContentSize() const {
  TFrameSource* source = Source();
  return source ? source->Params.Size : TPoint{0, 0};
}

// A ClipBlock whose ClipGUID names a clip of Tracks reads through to that clip's block. Otherwise
// the ClipBlock itself is returned, or nil without one.
TIniList* TExtractorWrapper::RedirectedBlock() const {
  if (!ClipBlock) return nullptr;
  const UString guid = IniGetString(IniFindItem(ClipBlock, u"ClipGUID"));
  if (!guid.empty())
    if (TIniObject* clip = FindVideoClipByGUID(StoreSection(fHost, kTracks), guid)) return clip;
  return ClipBlock;
}

// The own block's key wins, and the redirected block is only searched when it is a different
// block, so a key in neither gives nil.
TIniItem* TExtractorWrapper::ClipKey(const UString& key) const {
  if (!ClipBlock) return nullptr;
  if (TIniItem* own = IniFindItem(ClipBlock, key)) return own;
  TIniList* redirected = RedirectedBlock();
  return redirected != ClipBlock ? IniFindItem(redirected, key) : nullptr;
}

// Without a ClipBlock this is the name last opened; with one it is the redirected block's
// FileName, empty when absent.
UString TExtractorWrapper::GetFileName() const {
  if (!ClipBlock) return FileName;
  return IniGetString(IniFindItem(RedirectedBlock(), u"FileName"));
}

// Returns true only when it replaced the extractor. On an unchanged name with nothing else to do,
// an existing speed source merely takes the current speeds text.
bool TExtractorWrapper::Open() {
  const UString name = GetFileName();
  auto* speedSource = dynamic_cast<TSpeedVideoSource*>(Source());
  if (Speeds.Count() > 0 && speedSource) speedSource->SetSpeeds(Speeds.ToText(u','));
  // A source opened without its speeds must become a speed source; a name
  // that failed once is not tried again until it changes.
  const bool wantsSpeedSource = Speeds.Count() > 0 && fExtractor && !speedSource;
  // A failed open leaves kClipNoSource, so the same name is not retried. A wrapper still marked
  // kClipOpen without an extractor opens.
  const bool neverOpened = !fExtractor && State == kClipOpen;
  if (name == FileName && !wantsSpeedSource && !neverOpened) return false;
  FileName = name;
  // The new source is opened before the old extractor is dropped; on failure the extractor is
  // still dropped and the state records no source.
  TRef<TFrameSource> source = OpenClipSource(ClipBlock);
  DropExtractor();
  if (source) {
    State = kClipOpen;
    // The extractor is told the direction by the clip's Reverse key, read as ClipKey reads it.
    fExtractor = MakeRef<TVideoExtractor>(std::move(source), IniGetBool(ClipKey(u"Reverse"), false));
  } else {
    State = kClipNoSource;
  }
  return true;
}

TRef<TFrameSource> TExtractorWrapper::OpenClipSource(TIniList* block) {
  TFileAccessor* accessor = fHost ? fHost->FileAccessor() : nullptr;
  if (!accessor) return nullptr;
  // Without a block the wrapper's own FileName and LoadFromDisk are used.
  TIniList* redirected = block ? RedirectedBlock() : nullptr;
  const UString name = redirected ? IniGetString(IniFindItem(redirected, u"FileName")) : FileName;
  if (name.empty()) return nullptr;
  TIniItem* diskKey = redirected ? IniFindItem(redirected, u"LoadFromDisk") : nullptr;
  // The block's LoadFromDisk key overrides the wrapper's flag only when the key exists.
  const bool fromDisk = diskKey ? IniGetBool(diskKey, false) : LoadFromDisk;
  // A file outside the project's store is read from disk either way.
  TRef<TStream> stream = fromDisk ? nullptr : accessor->OpenStream(name);
  if (!stream) stream = accessor->OpenFileStream(name);
  if (!stream) return nullptr;

  TVideoExtParams options;
  options.UseHardware = fHost->UseHardware;
  options.MultiThread = fHost->MultiThread;
  options.Stabilize = DoStabilize;
  options.Denoise = DoDenoise;
  options.StabilizationLevel = StabilizeStrength;
  options.DenoiseLevel = DenoiseStrength;
  options.Zoom = FFZoom;
  const UString resolved = accessor->FindFile(name);
  // Detach hands the stream to the source. The name passed is the accessor's resolved path when it
  // finds one, else the name as stored.
  TRef<TFrameSource> source = CreateFrameSource(stream.Detach(), true, resolved.empty() ? name : resolved, options);
  if (!source) return nullptr;
  // UseSpeeds is checked before Reverse, so a clip with both is wrapped only as a speed source.
  if (IniGetBool(ClipKey(u"UseSpeeds"), false)) {
    auto speed = MakeRef<TSpeedVideoSource>(std::move(source));
    speed->SetSpeeds(IniGetString(ClipKey(u"Speeds")));
    return speed;
  }
  if (IniGetBool(ClipKey(u"Reverse"), false)) return MakeRef<TReverseSource>(std::move(source));
  return source;
}

void TExtractorWrapper::InitFrameSlots(TCustom3DDrawer* drawer) {
  TFrameSource* source = Source();
  if (!source) return;
  // Exact-frame drawers get the extractor's exact bias; others get 0.
  fExtractor->Bias = drawer->FrameExact() ? TVideoExtractor::kExactFrameBias : 0;
  // After the first full set only parked items are renewed, so the pool keeps its kFrameItems
  // size.
  if (SlotsMade) {
    RenewParkedItems(drawer);
    return;
  }
  for (int32_t i = 0; i < kFrameItems; ++i) {
    TRef<T3DYUV> texture = NewFrameImage(drawer);
    if (!texture) return;  // the drawer cannot make frame images now; try again next draw
    TRef<TVideoItem> item = MakeRef<TVideoItem>(std::move(texture));
    fExtractor->Release(item);
  }
  SlotsMade = true;
}

// The first size noted stays until a different one arrives; from then the size is 0×0 until
// DropExtractor. For example, 960×540 twice stays 960×540, and a later 1920×1080 turns it to 0×0.
void TExtractorWrapper::NoteDrawnSize(TPoint size) {
  if (!fDrawnSize) fDrawnSize = size;
  else if (fDrawnSize->X != size.X || fDrawnSize->Y != size.Y) fDrawnSize = TPoint{0, 0};
}

TPoint TExtractorWrapper::DecodeSize() const {
  TFrameSource* source = Source();
  if (!source) return {0, 0};
  const TPoint full = source->Params.Size;
  const TPoint drawn = fDrawnSize.value_or(TPoint{0, 0});
  // Reduced means no larger in either dimension and smaller in at least one. With a full size of
  // 1920×1080, a drawn 960×540 decodes at 960×540, while 1920×1200 or 0×0 decodes full.
  const bool reduced = drawn.X > 0 && drawn.Y > 0 && drawn.X <= full.X && drawn.Y <= full.Y &&
                       (drawn.X < full.X || drawn.Y < full.Y);
  return reduced && source->ScalesToImage() ? drawn : full;
}

// Callers reach this only with a source. A reduced image keeps the full frame size in FrameSize.
TRef<T3DYUV> TExtractorWrapper::NewFrameImage(TCustom3DDrawer* drawer) const {
  TFrameSource* source = Source();
  const TPoint size = DecodeSize();
  TRef<T3DYUV> image = drawer->CreateYuvImage(size.X, size.Y, source->Params.HasAlpha, source->Params.HighBitDepth);
  if (image && (size.X != source->Params.Size.X || size.Y != source->Params.Size.Y))
    image->FrameSize = source->Params.Size;
  return image;
}

bool TExtractorWrapper::FitsDecodeSize(const TVideoItem* item) const {
  const TPoint size = DecodeSize();
  // An item without a texture counts as fitting.
  return !item->Texture || (item->Texture->Width == size.X && item->Texture->Height == size.Y);
}

void TExtractorWrapper::RenewParkedItems(TCustom3DDrawer* drawer) {
  for (TRef<TVideoItem>& item : fParked) {
    // Without a new image the item goes back as it is: its frames still
    // draw, and the pool keeps its size.
    if (TRef<T3DYUV> texture = NewFrameImage(drawer)) {
      item->Texture = std::move(texture);
      // Index -2 makes IsValidFrame false, so the item is never taken as holding a frame until the
      // extractor fills it.
      item->Info = kxVideoSource::TFrameInfo{-2, -1, -1, false};  // the new image holds no frame yet
    }
    fExtractor->Release(item);
  }
  fParked.clear();
}

// A slot keeps its valid frame across calls, and only an empty or invalid slot takes a new one.
// Each call adds a user, so every call needs a matching ReleaseSlot.
TRef<TVideoItem> TExtractorWrapper::AcquireFrame(int32_t slot, double time, double rate) {
  if (!fExtractor) return nullptr;
  TRef<TVideoItem>& held = SlotItem(slot);
  if (!IsValidFrame(held.Get())) {
    fExtractor->Release(held);
    TRef<TVideoItem> taken = fExtractor->TakeFrame(time, rate);
    // An invalid item or one whose texture was lost goes back, and after a waited seek to the time
    // the frame is taken once more.
    if (taken && (!IsValidFrame(taken.Get()) || (taken->Texture && taken->Texture->Lost))) {
      fExtractor->Release(taken);
      fExtractor->Seek(true, time);
      taken = fExtractor->TakeFrame(time, rate);
    }
    held = std::move(taken);
  }
  ++SlotUsers(slot);
  return held;
}

void TExtractorWrapper::ReleaseSlot(int32_t slot) {
  // The frame leaves the slot only when the last user releases it; extra releases at 0 users are
  // ignored.
  int32_t& users = SlotUsers(slot);
  if (users > 0) --users;
  if (users > 0) return;
  TRef<TVideoItem>& held = SlotItem(slot);
  // An item whose image no longer has the decode size waits, out of the
  // pool, for the next draw to give it one that has.
  if (held && fExtractor && !FitsDecodeSize(held.Get())) fParked.push_back(std::move(held));
  if (fExtractor) fExtractor->Release(held);
  held.Reset();
}

void TExtractorWrapper::Seek(bool wait, double time) {
  if (!fExtractor) return;
  // Only the first seek may be without waiting; later non-waiting seeks are dropped, while waited
  // ones always go through.
  if (SeekedOnce && !wait) return;
  fExtractor->Seek(wait, time);
  SeekedOnce = true;
}

bool TExtractorWrapper::SlotHolds(double time) const {
  // Both ends count: a frame from 1000 to 1040 ms holds 1040 itself.
  return fSlot1 && IsValidFrame(fSlot1.Get()) && fSlot1->Info.Time <= time && time <= fSlot1->Info.NextTime;
}

bool TExtractorWrapper::PoolHolds(double time) {
  const int32_t count = fExtractor->PoolCount();
  for (int32_t i = 0; i < count; ++i) {
    double start = -1, next = -1;
    fExtractor->PoolItemTimes(i, start, next);
    // Only items with a positive length count. An item from 1000 to 1040 ms holds 1040.03 through
    // the 0.05 ms slack.
    if (next > start && start - kPoolTolerance < time && time < next + kPoolTolerance) return true;
  }
  return false;
}

// Returns 0 when the current frame is missing, after starting a seek to it; 1 when only the
// current frame is there; 2 when ready. Backward and speed sources always report 2.
int32_t TExtractorWrapper::Readiness(double time) {
  TFrameSource* source = Source();
  if (!source) return 0;
  if (fExtractor->Backwards() || dynamic_cast<TSpeedVideoSource*>(source)) return 2;
  const bool past = SourceDuration() <= time;
  const bool current = SlotHolds(time) || PoolHolds(time);
  const bool slot1 = fSlot1 && IsValidFrame(fSlot1.Get());
  const double frameLength = slot1 ? fSlot1->Info.NextTime - fSlot1->Info.Time : 0;
  // The following frame must be pooled: Slot1's own frame ends where it starts.
  const bool next = PoolHolds(time + frameLength);
  if (!current) {
    fExtractor->Seek(false, time);
    return 0;
  }
  if (past || next) return 2;
  if (slot1) {
    const double start = fSlot1->Info.Time, following = fSlot1->Info.NextTime;
    // The seek goes half a frame past Slot1's next time: for Slot1 at 1000 to 1040 ms it aims at
    // 1060.
    fExtractor->Seek(false, following + (following - start) / 2);
  }
  return 1;
}

// ===================== TVideoClip2 =====================

TVideoClip2::TVideoClip2(TExtractorWrapper* wrapper, TZylSlideHost* host) : fWrapper(wrapper), fHost(host) {
  // The clip registers itself in the wrapper's list, so later objects that share the wrapper reuse
  // it.
  wrapper->fClips.push_back(TRef<TVideoClip2>::Share(this));
  Load();
}

void TVideoClip2::Cleanup() {
  fWrapper = nullptr;
  TRefObject::Cleanup();
}

// Looked up anew each call by the wrapper's ClipGUID; nil once the wrapper is gone or Tracks has
// no such clip.
TIniList* TVideoClip2::Block() const {
  return fWrapper ? FindVideoClipByGUID(StoreSection(fHost, kTracks), fWrapper->ClipGUID) : nullptr;
}

void TVideoClip2::Load() {
  TIniList* block = Block();
  if (!block) return;
  // An object's block that names this clip stays the clip block: its own
  // keys (direction, speeds) decide how the file opens.
  if (fWrapper->RedirectedBlock() != block) fWrapper->ClipBlock = block;
  fWrapper->LoadFromDisk = IniGetBool(IniFindItem(block, u"LoadFromDisk"), false);
  // Read before Open: a first open keeps the stored trimming, and only a file change after one was
  // open refits it.
  const bool hadFile = !fWrapper->FileName.empty();
  const bool reopened = fWrapper->Open();
  Duration = IniGetFloat(IniFindItem(block, u"Duration"), 0);
  StartVideoTime = IniGetFloat(IniFindItem(block, u"StartVideoTime"), 0);
  StartZYLTime = IniGetFloat(IniFindItem(block, u"StartZYLTime"), 0);
  FPSMultiplier = SaneMultiplier(IniGetFloat(IniFindItem(block, u"FPSMultiplier"), 1));
  ClipCaption = IniGetString(IniFindItem(block, u"ClipCaption"));
  StartSlideIdx = IniGetInteger(IniFindItem(block, u"StartSlideIdx"), 0);
  Mute = IniGetBool(IniFindItem(block, u"Mute"), false);
  MasterID = IniGetString(IniFindItem(block, u"MasterID"));
  // Index 0 means no start slide and gives 0; otherwise the value comes from the Times section's
  // "opt_synchpos" key of that index.
  StartSlideBegin =
      StartSlideIdx != 0
          ? IniGetFloat(IniFindItem(StoreSection(fHost, kTimes), u"opt_synchpos" + IntegerToText(StartSlideIdx)), 0)
          : 0;
  // The block may have been read by an earlier object before its file
  // changed: its trimming must fit the file now open.
  if (hadFile && reopened) FitToSource();
}

void TVideoClip2::Refresh() {
  // Nothing happens unless the block now names a different file than the one open.
  if (!fWrapper || fWrapper->GetFileName() == fWrapper->FileName) return;
  fWrapper->Open();
  FitToSource();
}

void TVideoClip2::FitToSource() {
  // The setters clamp to the new length, and Save runs even when neither value changed.
  SetStartVideoTime(StartVideoTime);
  SetDuration(Duration);
  Save();
}

void TVideoClip2::SetDuration(double ms) {
  const double length = fWrapper ? fWrapper->SourceDuration() : 0;
  // Without a source the length is unknown: the stored value is kept.
  if (length > 0 && (ms < 0 || ms > length)) ms = length;
  if (ms == Duration) return;
  Duration = ms;
  Save();
}

void TVideoClip2::SetStartVideoTime(double ms) {
  const double length = fWrapper ? fWrapper->SourceDuration() : 0;
  // Unlike the duration, an out-of-range start falls back to 0.
  if (length > 0 && (ms < 0 || ms > length)) ms = 0;
  if (ms == StartVideoTime) return;
  StartVideoTime = ms;
  Save();
}

void TVideoClip2::SetLoadFromDisk(bool value) {
  if (!fWrapper || fWrapper->LoadFromDisk == value) return;
  fWrapper->LoadFromDisk = value;
  Save();
}

void TVideoClip2::Save() {
  TIniList* block = Block();
  // Block is nil without a wrapper, so fWrapper is set past this check.
  if (!block) return;
  // Only these keys are written; StartSlideIdx and MasterID stay as stored.
  WriteNumber(block, u"Duration", Duration);
  WriteNumber(block, u"StartVideoTime", StartVideoTime);
  WriteNumber(block, u"StartZYLTime", StartZYLTime);
  WriteNumber(block, u"FPSMultiplier", FPSMultiplier);
  WriteKey(block, u"LoadFromDisk", fWrapper->LoadFromDisk ? u"1" : u"0");
  WriteKey(block, u"ClipCaption", ClipCaption);
  WriteKey(block, u"Mute", Mute ? u"1" : u"0");
  WriteKey(block, u"ClipGUID", fWrapper->ClipGUID);
}

// ===================== TZylVideo =====================

TZylVideo::TZylVideo(TZylObject* parent, TZylObjectProps* props) : TZylObject(parent, props) {
  Border.BorderPercent = 1.5f;
  Border.Color = {255, 255, 255, 255};
  Border.Zoom = 100;
  // The last read border starts as the default one.
  LastReadBorder = Border;
}

void TZylVideo::Cleanup() {
  DropWrapper();
  fPlaceholder.Reset();
  fShadow.Reset();
  fColorGradeLUT.Reset();
  TZylObject::Cleanup();
}

// The slots are released only for frames this object holds. fClip is only a pointer, and the
// wrapper's list keeps the clip.
void TZylVideo::DropWrapper() {
  if (fWrapper) {
    if (fCurrentFrame) fWrapper->ReleaseSlot(1);
    if (fNextFrame) fWrapper->ReleaseSlot(2);
  }
  fCurrentFrame.Reset();
  fNextFrame.Reset();
  fClip = nullptr;
  fWrapper.Reset();
}

// With a shared clip the clip's values are used; the object's own fields are used otherwise.
double TZylVideo::GetDuration() const { return fClip ? fClip->Duration : Duration; }
double TZylVideo::GetStartZYLTime() const { return fClip ? fClip->StartZYLTime : StartZYLTime; }
double TZylVideo::GetStartVideoTime() const { return fClip ? fClip->StartVideoTime : StartVideoTime; }
double TZylVideo::GetFPSMultiplier() const { return fClip ? fClip->FPSMultiplier : FPSMultiplier; }

UString TZylVideo::GetFileName() const {
  if (fClip) return fClip->GetFileName();
  return fWrapper ? fWrapper->GetFileName() : UString();
}

void TZylVideo::SetDuration(double ms) {
  // A shared clip's duration is the clip's own: the object's value is not changed.
  if (fClip) return;
  const double length = fWrapper ? fWrapper->SourceDuration() : 0;
  if (length > 0 && (ms < 0 || ms > length)) ms = length;
  Duration = ms;
}

void TZylVideo::SetStartVideoTime(double ms) {
  const double length = fWrapper ? fWrapper->SourceDuration() : 0;
  // The start is clamped even with a shared clip, where the getters ignore the object's own value.
  if (length > 0 && (ms < 0 || ms > length)) ms = 0;
  StartVideoTime = ms;
}

void TZylVideo::SetLoadFromDisk(bool value) {
  if (fClip)
    fClip->SetLoadFromDisk(value);
  else if (fWrapper)
    fWrapper->LoadFromDisk = value;
}

void TZylVideo::SetAntialiased(bool value) {
  Antialiased = value;
  Changed = true;
}

void TZylVideo::SetChromakey(const TChromakeyParams& value) {
  Chromakey = value;
  Changed = true;
}

void TZylVideo::SetBorderParams(const TBorderParams& value) {
  if (SameBorderParams(Border, value)) return;
  Border = value;
  Changed = true;
  UpdateGeometry();
}

int32_t TZylVideo::Rotation() const {
  TFrameSource* source = fWrapper ? fWrapper->Source() : nullptr;
  // Without AutoRotate or a source the frame is never turned.
  return AutoRotate && source ? source->Params.Rotation : 0;
}

void TZylVideo::LoadFromProps(bool reread) {
  // Kept so that ReadParams can tell a first reading from a reread.
  fReread = reread;
  TZylObject::LoadFromProps(reread);
}

bool TZylVideo::WrapperOutdated() const {
  if (!fWrapper) return false;
  // The wrapper is outdated when its GUID differs from the clip GUID or, without one, from the
  // object's name.
  return fWrapper->ClipGUID != (ClipGUID.empty() ? Props()->Name().ToText() : ClipGUID);
}

void TZylVideo::AttachWrapper() {
  DropWrapper();
  TZylSlideHost* host = GetHost();
  if (!host) return;
  const UString name = Props()->Name().ToText();
  // The loop index keeps each loop pass apart: loop 2, no GUID and name "v1" give "2:v1".
  const UString key = IntegerToText(GetSlide()->LoopIndex()) + u":" + (ClipGUID.empty() ? name : ClipGUID);
  // Only the objects of one clip of the store share a wrapper. Without one
  // the object's own block is its clip, and no other block tells its file,
  // direction and speeds, whatever the names (objects on several slides
  // often have one name): the wrapper is the object's alone, not offered
  // by the host.
  const bool shared = !ClipGUID.empty();
  TRef<TAbstractExtractorWrapper> found = shared ? host->FindClipWrapper(key) : nullptr;
  if (auto* wrapper = dynamic_cast<TExtractorWrapper*>(found.Get())) {
    fWrapper = TRef<TExtractorWrapper>::Share(wrapper);
  } else {
    fWrapper = MakeRef<TExtractorWrapper>(host, key);
    if (shared) host->AddClipWrapper(fWrapper.Get());
  }
  if (Props()->Ini()) fWrapper->ClipBlock = Props()->Ini();
  if (!shared) return;
  if (!fWrapper->Clips().empty()) {
    // An existing clip of the shared wrapper is reused and read again from its block.
    fClip = fWrapper->Clips().front().Get();
    fClip->Load();
  } else {
    // The wrapper's list holds the clip.
    TRef<TVideoClip2> clip = TRef<TVideoClip2>::Adopt(new TVideoClip2(fWrapper.Get(), host));
    fClip = clip.Get();
  }
}

void TZylVideo::ReadParams() {
  TZylObjectProps& p = *Props();
  TZylSlideHost* host = GetHost();
  // 1 .. 2: the clip and the timing.
  ClipGUID = IniGetString(p.FindKey(u"ClipGUID"));
  TIniList* store = nullptr;
  if (host && host->StoreLookupCallback()) store = host->StoreLookupCallback()(kTracks);
  // A GUID that names no clip of Tracks is cleared, and the object then plays its own block.
  if (!FindVideoClipByGUID(store, ClipGUID)) ClipGUID.clear();
  AutoRotate = IniGetBool(p.FindKey(u"AutoRotate"), false);
  InterpFrames = IniGetBool(p.FindKey(u"InterpFrames"), false);
  StartZYLTime = IniGetFloat(p.FindKey(u"StartZYLTime"), 0);
  FPSMultiplier = SaneMultiplier(IniGetFloat(p.FindKey(u"FPSMultiplier"), 1));
  UseSpeeds = IniGetBool(p.FindKey(u"UseSpeeds"), false);
  Reverse = IniGetBool(p.FindKey(u"Reverse"), false);
  // -1 makes ClipTime map the speed-scaled duration again.
  SpeedScaledDuration = -1;

  // 3: the wrapper, shared by key.
  const bool wrapperKept = fReread && fWrapper && !WrapperOutdated();
  // A first reading always attaches a wrapper; a reread attaches one only when the GUID or name no
  // longer matches.
  if (!fReread || (fWrapper && WrapperOutdated())) AttachWrapper();
  if (fWrapper && p.Ini()) fWrapper->ClipBlock = p.Ini();

  // 4 .. 5: speeds and the strongest filter request of all users.
  if (fWrapper) {
    if (UseSpeeds) {
      TIniItem* speeds = p.FindKey(u"Speeds");
      if (!speeds) speeds = fWrapper->ClipKey(u"Speeds");
      fWrapper->Speeds.Parse(IniGetString(speeds), u',');
    }
    if (IniGetBool(p.FindKey(u"DoStabilize"), false)) fWrapper->DoStabilize = true;
    if (IniGetBool(p.FindKey(u"DoDenoise"), false)) fWrapper->DoDenoise = true;
    // The stabilization strength defaults to 10 when the key is missing.
    fWrapper->StabilizeStrength =
        std::max(fWrapper->StabilizeStrength, IniGetInteger(p.FindKey(u"StabilizeStrength"), 10));
    fWrapper->DenoiseStrength = std::max(fWrapper->DenoiseStrength, IniGetInteger(p.FindKey(u"DenoiseStrength"), 0));
    fWrapper->FFZoom = std::max(fWrapper->FFZoom, IniGetInteger(p.FindKey(u"FFZoom"), 0));
  }

  // 6: the clip's file and trimming.
  if (!fClip) {
    if (fWrapper) fWrapper->LoadFromDisk = IniGetBool(p.FindKey(u"LoadFromDisk"), false);
    LoadClip();
    // Without a "Duration" key the whole file plays (LoadClip set it).
    if (TIniItem* duration = p.FindKey(u"Duration")) SetDuration(IniGetFloat(duration, 0));
    SetStartVideoTime(IniGetFloat(p.FindKey(u"StartVideoTime"), 0));
  } else {
    // A kept wrapper's clip is read again, as its block may have changed since.
    if (wrapperKept) fClip->Load();
    LoadClip();
    // These own values are read as stored, without clamping: with a shared clip the getters take
    // the clip's.
    Duration = IniGetFloat(p.FindKey(u"Duration"), 0);
    StartVideoTime = IniGetFloat(p.FindKey(u"StartVideoTime"), 0);
  }

  // 7 .. 8: edges, border and crop.
  SetAntialiased(IniGetBool(p.FindKey(u"Antialiased"), IniGetBool(p.FindKey(u"AntialiasedBorder"), true)));
  TBorderParams border = ReadBorderKeys(p, host, ColorManagementEnabled, BorderColorOut);
  // The crop is given on the picture as shown: turn it with the picture.
  const float c[4] = {border.CropLeft, border.CropTop, border.CropRight, border.CropBottom};
  // Each quarter turn moves every crop edge one place on. At 90 degrees the left crop takes the
  // stored top, the top the right, the right the bottom and the bottom the left.
  const int32_t turns = (Rotation() / 90) % 4;
  border.CropLeft = c[turns % 4];
  border.CropTop = c[(turns + 1) % 4];
  border.CropRight = c[(turns + 2) % 4];
  border.CropBottom = c[(turns + 3) % 4];
  SetBorderParams(border);
  LastReadBorder = border;

  // 9 .. 10.
  DeinterlaceType =
      static_cast<uint8_t>(IniValueIndex(p.FindKey(u"DeinterlaceType"), kDeinterlaceNames, true, kDeinterlaceAuto));
  TChromakeyParams key;
  key.Enabled = IniGetBool(p.FindKey(u"ChromaEnable"), false);
  TCommaList keyColor;
  IniSplitValue(p.FindKey(u"Chromakey"), keyColor, ',');
  // The key colour is read only when there are exactly three values; otherwise the defaults
  // remain.
  if (keyColor.Count() == 3)
    for (int32_t i = 0; i < 3; ++i) key.Key[i] = static_cast<float>(keyColor.ItemFloatDef(i, 0));
  key.Delta = static_cast<float>(IniGetFloat(p.FindKey(u"ChromaDelta"), 0));
  SetChromakey(key);
  ImageIndex = IniGetInteger(p.FindKey(u"ImageIndex"), kNoImageIndex);

  // 11.
  const TPoint content = GetContentSize();
  // The aspect is updated from the content size before the base reads its own keys.
  p.UpdateAspect(content.X, content.Y);
  TZylObject::ReadParams();
}

void TZylVideo::LoadClip() {
  if (!fWrapper) AttachWrapper();
  if (!fWrapper) return;
  if (fClip)
    fClip->Refresh();
  else
    fWrapper->Open();
  // Without an image index only this object's geometry is updated; with one, every video of the
  // clip or of that index is refreshed.
  if (ImageIndex == kNoImageIndex)
    UpdateGeometry();
  else
    RefreshVideosOfClip(GetSlide(), fWrapper->ClipGUID, ImageIndex);
  // The whole source length is set here, 0 without a source.
  Duration = fWrapper->SourceDuration();
  fPlaceholder.Reset();
  // The placeholder picture exists only while there is no source, and it sets the object's source
  // size.
  if (fWrapper->State != kClipNoSource) return;
  TFileAccessor* accessor = GetHost() ? GetHost()->FileAccessor() : nullptr;
  const UString fileName = GetFileName();
  // Found but not decodable is a load error; otherwise the file is missing.
  const bool loadError = accessor && !fileName.empty() && !accessor->FindFile(fileName).empty();
  fPlaceholder = MakeMediaErrorPicture(fileName, loadError, true);
  if (fPlaceholder) {
    const TPoint size = fPlaceholder->Params().Size;
    SetSourceSize({static_cast<float>(size.X), static_cast<float>(size.Y)});
  }
}

void TZylVideo::UpdateGeometry() {
  TFrameSource* source = fWrapper ? fWrapper->Source() : nullptr;
  if (!source) return;
  const TPoint content = GetContentSize();
  if (content.X <= 0 || content.Y <= 0) return;
  const double w = content.X, h = content.Y;
  switch (source->Params.Aspect) {
    // The factor stretches the width to the display aspect. For a 4:3 source of 720×576 it is
    // 1.333333 × 576 / 720 ≈ 1.067.
    case tva_43: AspectFactor = kAspect43 * h / w; break;
    case tva_169: AspectFactor = kAspect169 * h / w; break;
    default: AspectFactor = 1; break;
  }
  float border = 0;
  ContentSize = {static_cast<float>(w), static_cast<float>(h)};
  ContentRect = GetBorderRects(content.X, content.Y, border, static_cast<float>(AspectFactor), Border);
  double width = (ContentRect.Right - ContentRect.Left) * AspectFactor + 2.0 * border;
  double height = ContentRect.Bottom - ContentRect.Top + 2.0 * border;
  fGeometrySize = {static_cast<float>(width), static_cast<float>(height)};
  const bool sideways = Rotation() % 180 == 90;
  // For a quarter-turned frame the width becomes h²/w. With 1920×1080 that is 607.5, so the shown
  // shape is 607.5×1080, the turned aspect.
  if (sideways && width > 0) width = height * height / width;
  SetSourceSize({static_cast<float>(width), static_cast<float>(height)});
  BorderOffset = {border, border};
  if (sideways && height > 0) {
    const auto factor = static_cast<float>(width / height);
    // The border offset is scaled by the same width-to-height ratio as the turned shape.
    BorderOffset = {border * factor, border * factor};
  }
}

// a is the start on the slide, b the start in the file and c the length. Speeds divide b and c by
// the mapped-duration factor and leave the result unscaled; without speeds the result is
// multiplied back by the FPS multiplier. For example, with m 2, b 2000 and x - a = 500, p is 1500
// and the result 3000.
double TZylVideo::ClipTime(double x) {
  const double a0 = GetStartZYLTime();
  double b = GetStartVideoTime();
  double c = GetDuration();
  double m = 1;
  if (UseSpeeds) {
    double f = 1;
    auto* speed = dynamic_cast<TSpeedVideoSource*>(fWrapper ? fWrapper->Source() : nullptr);
    if (speed && c > 0) {
      if (SpeedScaledDuration < 0) SpeedScaledDuration = speed->MapTime(c);
      if (SpeedScaledDuration > 0) f = SpeedScaledDuration / c;
    }
    b /= f;
    c /= f;
  } else {
    m = GetFPSMultiplier();
    b /= m;
    c /= m;
  }
  double e = 0;
  // A shared clip is shifted by the distance between this slide's begin and the begin of the
  // clip's start slide.
  if (fClip) e = GetSlide()->BeginTime - fClip->StartSlideBegin;
  const double a = a0 - e;
  // Without a shift, times before the later of a and DeltaTime(0) hold the first frame.
  const double threshold = std::fabs(e) < 1e-5 ? std::max(Props()->DeltaTime(0), a) : a;
  double p;
  // With a 1000, b 2000, c 3000 and m 1, x 1500 gives 2500 forward and 2000 + (4000 - 1500) = 4500
  // reversed.
  if (x < threshold)
    p = Reverse ? b + c : b;
  else if (x > a + c)
    p = Reverse ? b : b + c;
  else
    p = Reverse ? b + (a + c - x) : b + (x - a);
  return p * m;
}

// 0 draws the whole frame; 1 and 2 pick a field. Auto picks Wave for progressive or unknown
// sources, and the field order from TopFieldFirst otherwise.
uint8_t TZylVideo::DrawingStage(double t) const {
  TFrameSource* source = fWrapper ? fWrapper->Source() : nullptr;
  uint8_t mode = DeinterlaceType;
  if (mode == kDeinterlaceAuto) {
    if (!source || !source->Params.Interlaced)
      mode = kDeinterlaceWave;
    else
      mode = source->Params.TopFieldFirst ? kDeinterlaceBobEven : kDeinterlaceBobOdd;
  }
  if (mode == kDeinterlaceWave || !fCurrentFrame) return 0;
  // For a frame from 1000 to 1040 ms, t 1010 is in the first half: BobEven draws field 1, BobOdd
  // field 2.
  const bool firstHalf = (fCurrentFrame->Info.Time + fCurrentFrame->Info.NextTime) * 0.5 > t;
  const bool firstField = firstHalf == (mode == kDeinterlaceBobEven);
  return firstField ? 1 : 2;
}

// The lookup cube is chosen by alpha, the host's colour profile and wide gamut, and is kept in
// fColorGradeLUT for the returned pointer.
TRefObject* TZylVideo::OwnColorGrade() {
  TFrameSource* source = fWrapper ? fWrapper->Source() : nullptr;
  const bool alpha = source && source->Params.HasAlpha;
  const bool wide = source && source->Params.ColorSpace == vcs_BT2020;
  TZylSlideHost* host = GetHost();
  bool identity = false;
  fColorGradeLUT =
      GetColorGradeLUT(alpha ? 1 : 0, host ? host->ColorProfile.Get() : nullptr, wide ? 1 : 0, identity);
  // An identity cube changes no colour: with no key frame's filters to bake
  // into it the frame is drawn ungraded, without the per-pixel lookup.
  if (identity && !AnyKeyFrameFilters()) fColorGradeLUT.Reset();
  return fColorGradeLUT.Get();
}

bool TZylVideo::AnyKeyFrameFilters() const {
  const TZylKeyFrameList& keyFrames = Props()->KeyFrames();
  for (int32_t i = 0; i < keyFrames.Count(); ++i)
    if (keyFrames.At(i)->Filters()) return true;
  return false;
}

TPoint TZylVideo::GetContentSize() { return fWrapper ? fWrapper->ContentSize() : TPoint{0, 0}; }

// The shadow's parameters are set on every call, and the generated shadow is only made again when
// it no longer matches them.
void TZylVideo::UpdateShadow() {
  if (!ShadowEnable || Size.Width <= 0 || Size.Height <= 0) return;
  const float border = BorderOffset.X;
  Shadow->SetGradientFrom(255);
  Shadow->SetGradientTo(255);
  Shadow->SetGradientKind(8);
  Shadow->SetRect({0, 0, Size.Width - 2 * border, Size.Height - 2 * border});
  Shadow->SetLevel(0);
  Shadow->SetMargin(BorderOffset);
  Shadow->SetFillAlpha(Border.Color.A);
  if (fShadow && fShadow->Matches(*Shadow)) return;
  fShadow.Reset();
  TFileAccessor* accessor = GetHost() ? GetHost()->FileAccessor() : nullptr;
  if (accessor) fShadow = ShadowGenerator2::TShadow::CreateNormalized(*Shadow, accessor);
}

void TZylVideo::DrawContent(TCustom3DDrawer* drawer) {
  fFrameDrawn = false;
  const bool hidden = !InTime || !IsFaceShown() || Hidden || GetOpacity() == 0;
  // The drawer puts a picture's pivot point on the basis origin: the
  // rectangle that starts at RectOrigin has its pivot at -RectOrigin.
  const TFloatPoint pivot{-RectOrigin.X, -RectOrigin.Y};
  TFrameSource* source = fWrapper ? fWrapper->Source() : nullptr;
  if (!source || GetDuration() <= 0) {
    if (!hidden && fPlaceholder) {
      TImageDrawParams params;
      params.Opacity = GetOpacity();
      drawer->DrawImage(fPlaceholder.Get(), params, Basis.Origin, pivot, Basis.AxisX, Basis.AxisY);
    }
    return;
  }
  // The size the frame is drawn at is noted before the frame images are
  // made, so that the first ones already have the decode size: images of
  // the full size, made only to be replaced, cost a few hundred
  // milliseconds of cleared memory at every start of a reduced clip.
  const TFramePlacement at = FramePlacement();
  // A hidden object notes no size, so it does not turn a consistent drawn size into 0×0.
  if (!hidden) fWrapper->NoteDrawnSize(StillDrawnSize(drawer, at));
  fWrapper->InitFrameSlots(drawer);
  // Frame slots are set up and the current frame is taken even while hidden; only the drawing
  // stops there.
  const double t = CurrentClipTime();
  if (!IsValidFrame(fCurrentFrame.Get())) {
    if (fCurrentFrame) fWrapper->ReleaseSlot(1);
    // An exact-frame drawer waits for the seek to the time before taking the frame.
    if (drawer->FrameExact()) fWrapper->Seek(true, t);
    fCurrentFrame = fWrapper->AcquireFrame(1, t, RenderRate);
  }
  if (hidden) return;
  UpdateShadow();
  if (ShadowEnable && fShadow) {
    fShadow->RefSize = GetSlide()->Size.Height;
    fShadow->Draw(drawer, ShadowColorOut, Basis.Origin, pivot, Basis.AxisX, Basis.AxisY, ShadowDistance,
                  static_cast<float>(ShadowAngle), GetOpacity() * ShadowOpacity / 100);
  }
  if (!fCurrentFrame || !fCurrentFrame->Texture) return;

  const double d = fCurrentFrame->Info.Time, e = fCurrentFrame->Info.NextTime;
  double k = 0;
  if (InterpFrames) {
    if (fNextFrame) fWrapper->ReleaseSlot(2);
    // The next frame is asked for at t plus the current frame's length. k is how far t lies into
    // the current frame: 1010 in a frame from 1000 to 1040 gives 0.25.
    fNextFrame = fWrapper->AcquireFrame(2, e - d + t, RenderRate);
    if (d < e) {
      auto* speed = dynamic_cast<TSpeedVideoSource*>(source);
      k = ((speed ? speed->MapTime(t) : t) - d) / (e - d);
    }
  } else if (fNextFrame) {
    fWrapper->ReleaseSlot(2);
    fNextFrame.Reset();
  }

  TVideoDrawParams params;
  // With group opacity the frame draws fully opaque, leaving opacity to the group.
  params.Opacity = UsesGroupOpacity() ? 100 : GetOpacity();
  // The drawer smooths the frame's edges through its perspective mesh.
  params.Perspective = Antialiased ? 1 : 0;
  params.Deinterlace = DrawingStage(t);
  params.SourceRect = ContentRect;
  params.ChromaKey = Chromakey.Enabled ? 1 : 0;
  // Only the second and third key components go to the drawer as the chroma key.
  params.KeyU = Chromakey.Key[1];
  params.KeyV = Chromakey.Key[2];
  params.KeyThreshold = Chromakey.Delta;
  if (!UsesGroupColorGrade()) GetColorGrade(params.Grade, drawer);
  params.ColorMatrix = ColorMatrixOf(source->Params.ColorSpace);
  params.Blend = k;

  if (Border.HasBorder)
    drawer->DrawBorder(Basis.Origin, Basis.AxisX, Basis.AxisY, pivot, BorderOffset, Size, BorderColorOut, 1,
                       params.Opacity);
  if (fNextFrame && fNextFrame->Texture)
    drawer->DrawVideoFrameBlend(fCurrentFrame->Texture.Get(), fNextFrame->Texture.Get(), Basis.Origin, at.Pivot,
                                at.XAxis, at.YAxis, params);
  else
    drawer->DrawVideoFrame(fCurrentFrame->Texture.Get(), Basis.Origin, at.Pivot, at.XAxis, at.YAxis, params);
  fFrameDrawn = true;
}

// The frame point (u, v) relative to the pivot, carried along the placed axes from the basis
// origin.
T3DPoint TZylVideo::PlacedPoint(const TFramePlacement& at, float u, float v) const {
  const float a = u - at.Pivot.X, b = v - at.Pivot.Y;
  const T3DPoint& o = Basis.Origin;
  return {o.X + at.XAxis.X * a + at.YAxis.X * b, o.Y + at.XAxis.Y * a + at.YAxis.Y * b,
          o.Z + at.XAxis.Z * a + at.YAxis.Z * b};
}

// The object and each ancestor may have at most one key frame. Field drawing or a chroma key also
// rules a still picture out.
bool TZylVideo::HoldsStill() const {
  for (const TZylObject* object = this; object; object = object->Parent())
    if (object->Props()->KeyFrames().Count() > 1) return false;
  const TFrameSource* source = fWrapper ? fWrapper->Source() : nullptr;
  const bool fields = DeinterlaceType != kDeinterlaceWave &&
                      (DeinterlaceType != kDeinterlaceAuto || !source || source->Params.Interlaced);
  return !fields && !Chromakey.Enabled;
}

// Returns a pixel size only when the whole frame lands on an upright, pixel-aligned screen
// rectangle, else 0×0. For example, a 1920×1080 frame placed exactly on 960×540 pixels gives
// 960×540.
TPoint TZylVideo::StillDrawnSize(TCustom3DDrawer* drawer, const TFramePlacement& at) const {
  constexpr float kSlack = 0.01f;
  const TPoint frame = fWrapper ? fWrapper->ContentSize() : TPoint{0, 0};
  T3DScreen* screen = drawer->Screen();
  if (!screen || frame.X < 1 || frame.Y < 1 || !HoldsStill()) return {0, 0};
  // Only the whole frame: a part of it would be resampled twice.
  const auto w = static_cast<float>(frame.X), h = static_cast<float>(frame.Y);
  const TFloatRect& r = ContentRect;
  // An empty content rectangle counts as the whole frame.
  const bool whole = !(r.Left < r.Right && r.Top < r.Bottom) ||
                     (std::abs(r.Left) < kSlack && std::abs(r.Top) < kSlack && std::abs(r.Right - w) < kSlack &&
                      std::abs(r.Bottom - h) < kSlack);
  if (!whole) return {0, 0};
  const auto pixel = [&](float u, float v) { return screen->TargetPixelOf(PlacedPoint(at, u, v)); };
  const TFloatPoint topLeft = pixel(0, 0), topRight = pixel(w, 0), bottomRight = pixel(w, h), bottomLeft = pixel(0, h);
  const auto near = [](float a, float b) { return std::abs(a - b) < kSlack; };
  const auto onPixel = [&](float a) { return near(a, std::round(a)); };
  const bool upright = near(topLeft.Y, topRight.Y) && near(bottomLeft.Y, bottomRight.Y) &&
                       near(topLeft.X, bottomLeft.X) && near(topRight.X, bottomRight.X);
  const float width = topRight.X - topLeft.X, height = bottomLeft.Y - topLeft.Y;
  if (!upright || !(width > 0) || !(height > 0)) return {0, 0};
  if (!onPixel(topLeft.X) || !onPixel(topLeft.Y) || !onPixel(width) || !onPixel(height)) return {0, 0};
  return {static_cast<int32_t>(std::lround(width)), static_cast<int32_t>(std::lround(height))};
}

TZylVideo::TFramePlacement TZylVideo::FramePlacement() {
  // Axes per unit of the size UpdateGeometry computed.
  const float rx = fGeometrySize.Width > 0 ? Size.Width / fGeometrySize.Width : 1;
  const float ry = fGeometrySize.Height > 0 ? Size.Height / fGeometrySize.Height : 1;
  T3DVector xAxis = Basis.AxisX, yAxis = Basis.AxisY;
  xAxis = {xAxis.X * rx, xAxis.Y * rx, xAxis.Z * rx};
  yAxis = {yAxis.X * ry, yAxis.Y * ry, yAxis.Z * ry};
  // The rectangle that starts at RectOrigin has its pivot at -RectOrigin:
  // the pivot as shown, in units of the frame's own shape (the size before
  // a turn).
  TFloatPoint pivot{-RectOrigin.X, -RectOrigin.Y};
  if (Border.HasBorder) pivot = {pivot.X + BorderOffset.X, pivot.Y + BorderOffset.Y};
  pivot = {pivot.X / rx, pivot.Y / ry};
  // A turned frame: the axes and the pivot turn within that shape, where a
  // quarter turn maps the frame's width onto the shown height.
  const int32_t rotation = Rotation();
  const float w = fGeometrySize.Width, h = fGeometrySize.Height;
  if (rotation % 180 == 90 && w > 0 && h > 0) {
    const T3DVector oldX = xAxis;
    xAxis = {yAxis.X * h / w, yAxis.Y * h / w, yAxis.Z * h / w};
    yAxis = {-oldX.X * w / h, -oldX.Y * w / h, -oldX.Z * w / h};
    // A quarter turn clockwise shows the frame's left edge at the top.
    pivot = {pivot.Y * w / h, h - pivot.X * h / w};
  }
  // Both branches apply at 270 degrees: the quarter turn and then the half turn.
  if (rotation / 180 == 1) {
    xAxis = {-xAxis.X, -xAxis.Y, -xAxis.Z};
    yAxis = {-yAxis.X, -yAxis.Y, -yAxis.Z};
    pivot = {w - pivot.X, h - pivot.Y};
  }
  // The visible part's corner is a place in the frame itself.
  return {xAxis, yAxis, {ContentRect.Left + pivot.X, ContentRect.Top + pivot.Y}};
}

bool TZylVideo::CoversSlideOpaquely(TCustom3DDrawer* drawer) {
  TFrameSource* source = fWrapper ? fWrapper->Source() : nullptr;
  // The frame alone is drawn, opaque, straight onto the slide's target.
  if (!source || source->Params.HasAlpha || GetDuration() <= 0) return false;
  if (!InTime || !IsFaceShown() || Hidden || GetOpacity() < 100 || GetBlurAmount() != 0) return false;
  if (Chromakey.Enabled || ShadowEnable || Border.HasBorder || ChildCount() > 0) return false;
  const TFloatRect& r = ContentRect;
  if (!(r.Right > r.Left) || !(r.Bottom > r.Top)) return false;
  const TFramePlacement at = FramePlacement();
  const auto corner = [&](float u, float v) { return PlacedPoint(at, u, v); };
  // The four corners of the visible part must cover the drawer's viewport.
  return drawer->CoversViewport({corner(r.Left, r.Top), corner(r.Right, r.Top), corner(r.Right, r.Bottom),
                                 corner(r.Left, r.Bottom)});
}

void TZylVideo::Draw(TCustom3DDrawer* drawer) {
  // Any exception from drawing the frame is swallowed, and FinishFrame and the children still run.
  try {
    DrawContent(drawer);
  } catch (...) {
    // A failed frame must not take the children or the show with it.
  }
  FinishFrame(false);
  for (int32_t i = 0; i < ChildCount(); ++i) drawer->DrawObject(GetChild(i));
}

void TZylVideo::UpdateTime(bool recursive, double time) {
  // Any change of time against the last one marks the object changed.
  if (Props()->LastTime() + GetTimeOrigin(kOriginSlideBegin) != time) Changed = true;
  TZylObject::UpdateTime(recursive, time);
}

void TZylVideo::PrepareAtTime(TCustom3DDrawer* drawer, double time1, double time2) {
  if (fWrapper && fWrapper->Source() && GetDuration() > 0) {
    fWrapper->InitFrameSlots(drawer);
    const double begin = GetTimeOrigin(kOriginSlideBegin);
    // A shared clip is placed by time2 and an own clip by time1, each with a waited seek.
    fWrapper->Seek(true, ClipTime((fClip ? time2 : time1) - begin));
  }
  TZylObject::PrepareAtTime(drawer, time1, time2);
}

int32_t TZylVideo::GetReadiness(TCustom3DDrawer* drawer, double time) {
  int32_t readiness = 2;
  if (fWrapper && fWrapper->Source()) {
    fWrapper->InitFrameSlots(drawer);
    const TZylSlide* slide = GetSlide();
    const bool outside = fClip && (time < 0 || time > slide->EndTime);
    // Clips shorter than 10 ms, and shared clips outside the slide's time range, count as ready.
    if (GetDuration() >= 10 && !outside) readiness = fWrapper->Readiness(ClipTime(time - slide->BeginTime));
  }
  return CombineReadiness(readiness, TZylObject::GetReadiness(drawer, time));
}

void TZylVideo::FrameDone() {
  if (fWrapper && fWrapper->Extractor()) {
    if (fCurrentFrame) {
      // A drawn frame more than one index away from the one requested marks the object changed, so
      // the frame is drawn again.
      if (std::abs(fCurrentFrame->Info.Index - fCurrentFrame->RequestedIndex) > 1) Changed = true;
      fWrapper->ReleaseSlot(1);
      fCurrentFrame.Reset();
    }
    if (fNextFrame) {
      fWrapper->ReleaseSlot(2);
      fNextFrame.Reset();
    }
  }
  TZylObject::FrameDone();
}

// ===================== Tree walks and hooks =====================

void RefreshVideosOfClip(TZylObject* slide, const UString& clipGUID, int32_t imageIndex) {
  if (!slide) return;
  // The whole tree is walked. A video matches by clip GUID, or by image index when one is given;
  // with an empty GUID, videos without a clip also match.
  auto* video = dynamic_cast<TZylVideo*>(slide);
  if (video && (video->ClipGUID == clipGUID ||
                (imageIndex != TZylVideo::kNoImageIndex && video->ImageIndex == imageIndex))) {
    video->UpdateGeometry();
    video->CalcGeometry(true);
  }
  for (int32_t i = 0; i < slide->ChildCount(); ++i) RefreshVideosOfClip(slide->GetChild(i), clipGUID, imageIndex);
}

namespace {

TSlideObjectFactory gPreviousVideoFactory;
TFindMainPictureHook gPreviousMain;
TFindPictureByIndexHook gPreviousByIndex;

TZylObject* CreateVideo(uint8_t kind, TZylObject* parent, TZylObjectProps* props) {
  if (kind == kKindVideo) return new TZylVideo(parent, props);
  // Other kinds go to the factory that was installed before this one.
  return gPreviousVideoFactory ? gPreviousVideoFactory(kind, parent, props) : nullptr;
}

TZylObject* AnswerVideo(TZylVideo* video, UString& name, TPoint& size) {
  name = video->GetFileName();
  // The size is only written when there is a source; otherwise the caller's value stays.
  if (video->Wrapper() && video->Wrapper()->Source()) size = video->GetContentSize();
  return video;
}

TZylObject* FindMainVideo(TZylObject* object, UString& name, TPoint& size) {
  auto* video = dynamic_cast<TZylVideo*>(object);
  // Any video with an image index answers as the main picture; other objects go to the previous
  // hook.
  if (video && video->ImageIndex != TZylVideo::kNoImageIndex) return AnswerVideo(video, name, size);
  return gPreviousMain ? gPreviousMain(object, name, size) : nullptr;
}

TZylObject* FindVideoByIndex(TZylObject* object, int32_t index, UString& name, TPoint& size) {
  auto* video = dynamic_cast<TZylVideo*>(object);
  if (video && video->ImageIndex == index) return AnswerVideo(video, name, size);
  return gPreviousByIndex ? gPreviousByIndex(object, index, name, size) : nullptr;
}

}  // namespace

void InitializeZylVideoObject() {
  // InstallHook returns the hook it replaces, and the create and find functions chain to it.
  gPreviousVideoFactory = InstallHook(SlideObjectFactory, TSlideObjectFactory::Of<&CreateVideo>());
  gPreviousMain = InstallHook(FindMainPictureHook, TFindMainPictureHook::Of<&FindMainVideo>());
  gPreviousByIndex = InstallHook(FindPictureByIndexHook, TFindPictureByIndexHook::Of<&FindVideoByIndex>());
}

void FinalizeZylVideoObject() {
  // The previous hooks are restored and the kept copies cleared, so a later init starts afresh.
  SlideObjectFactory = gPreviousVideoFactory;
  FindMainPictureHook = gPreviousMain;
  FindPictureByIndexHook = gPreviousByIndex;
  gPreviousVideoFactory = TSlideObjectFactory();
  gPreviousMain = TFindMainPictureHook();
  gPreviousByIndex = TFindPictureByIndexHook();
}

}  // namespace tamrel
