/*
 * Opens a show for playing, either a plain project document on disk or a packed show read through
 * an unpacker, and keeps one locator current with a stack of earlier ones. A locator loads the
 * document through its file accessor and, when the accessor's source is a mapped one, fills that
 * source's file map and rotation table from the document's [FileMap] and [RotationState] sections.
 * Opening a plain show also installs the document's path macros and store roots. Each time a
 * locator is opened or becomes current, its [Main] ColorManagement value sets the output profile.
 * InitializeZylLoader2 must run before shows open so the colour-transform hook is chained, and
 * FinalizeZylLoader2 closes every locator and restores the previous hook.
 */
#include "engine/show/kxZylLoader2.h"

#include <algorithm>
#include <exception>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/files/kpFileUtils.h"
#include "core/streams/kxStream.h"
#include "core/text/kxCaseFolding.h"
#include "core/text/kxStringUtils.h"
#include "core/text/macStringUtils.h"
#include "formats/objtext/kxIni.h"
#include "formats/packages/kxZylUnpack.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/loaders/SysGfxLoader.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "imaging/color/kxColorProfile.h"
#include "imaging/images/kxImage.h"
#include "project/files/kxVirtFileResSys.h"
#include "project/source/kxZylSource.h"

namespace tamrel {

// The profile name that the ColorManagement value "?" stands for.
const UString DefaultProfileName = u"sRGB";

namespace {

// Set and cleared only by MakeLocatorCurrent and CloseCurrentLocator; the colour-transform hook
// reads it to find a packed show.
TRef<TZylShowLocator> gCurrentLocator;
// Earlier current locators.
std::vector<TRef<TZylShowLocator>> gLocatorStack;
// Set by ApplyColorManagement when the chosen profile is not the built-in sRGB; while it is set,
// packed shows' own lattices are not used.
bool gCustomProfileActive = false;
// The hook found at initialization, called for every request the show hook does not answer, and
// put back by FinalizeZylLoader2.
TGetColorTransformFunc gPreviousColorTransformHook;

// Strips spaces, then one pair of surrounding double quotes.
UString CleanMapPart(const UString& text) {
  // For example, `  "a b.jpg" ` becomes `a b.jpg`; a lone quote or unbalanced quotes stay as they
  // are.
  UString part = StripSpaces(text);
  if (part.size() >= 2 && part.front() == u'"' && part.back() == u'"') part = part.substr(1, part.size() - 2);
  return part;
}

// The line as written: its key, '=' and value, or the bare value.
UString LineText(const TIniItem* item) {
  // The key is joined back with '=' because a file-map key can carry the leading ';' and the
  // quotes that the line parsers expect.
  if (!item->HasKey()) return IniGetString(item);
  return IniGetKey(item) + u"=" + IniGetString(item);
}

// Calls visit with the rebuilt text of each plain line of the section in order; nested lists are
// skipped, and a missing section calls nothing.
template <class F>
void ForEachSectionLine(TIniFile* document, const UString& section, F&& visit) {
  const TIniList* list = IniFindSection(document, section);
  if (!list) return;
  for (int32_t i = 0; i < list->Count(); ++i)
    if (const TIniItem* item = list->ItemAt(i); item && !dynamic_cast<const TIniList*>(item)) visit(LineText(item));
}

// Nil when the accessor has no such stream, the text does not load, or reading throws.
TRef<TIniFile> LoadShowDocument(TZylFileAccessor* accessor, const UString& name) {
  try {
    TRef<TStream> stream = accessor->OpenStream(name);
    if (!stream) return nullptr;
    auto document = MakeRef<TIniFile>();
    if (!IniLoadFromStream(document.Get(), stream.Get())) return nullptr;
    return document;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// The numbers i below count of the section's "Env" i lines, in order: the
// document's count alone could ask for billions of lookups.
std::vector<int32_t> MacroIndexes(const TIniList* section, int32_t count) {
  constexpr std::u16string_view kPrefix = u"Env";
  std::vector<int32_t> indexes;
  for (int32_t i = 0; i < section->Count(); ++i) {
    const TIniItem* item = section->ItemAt(i);
    if (!item || !item->HasKey()) continue;
    const UString key = IniGetKey(item);
    // Needs at least one character after the prefix, which is compared case-insensitively, so
    // "Env" alone is skipped.
    if (key.size() <= kPrefix.size() || !SameTextIgnoreCase(std::u16string_view(key).substr(0, kPrefix.size()), kPrefix))
      continue;
    const UString digits = key.substr(kPrefix.size());
    int32_t index = 0;
    // An index is accepted only when the digits spell it the way IntegerToText would and it lies
    // in 0 .. count - 1, so "Env03" and "Env-1" are skipped.
    if (TryTextToInt(digits, index) == 0 && index >= 0 && index < count && IntegerToText(index) == digits)
      indexes.push_back(index);
  }
  // Sorting and removing duplicates leave one lookup per index when keys differ only in case, such
  // as "ENV2" and "env2".
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  return indexes;
}

// Replaces the process's macro table with the [PathModifiers] macros (the
// export writes the whole table there), and makes its "storepaths" (roots
// cut at '|', the show's own store first) the resource store chain.
void InstallPathModifiers(TIniFile* document) {
  TIniList* section = IniFindSection(document, u"PathModifiers");
  if (!section) return;
  TPathModifiersList table;
  const int32_t count = IniGetInteger(IniFindItem(section, u"Count"), 0);
  for (const int32_t i : MacroIndexes(section, count)) {
    const UString index = IntegerToText(i);
    const UString name = IniReadString(section, u"Env" + index, UString());
    // A macro without a name is left out, even when its Path entry exists.
    if (name.empty()) continue;
    AddMacro(table, name, IniReadString(section, u"Path" + index, UString()),
             IniReadBool(section, u"Def" + index, false));
  }
  // Set before the store roots are built, so the whole table is replaced even when storepaths is
  // empty.
  SetMacroTable(table);

  std::vector<UString> roots;
  const UString paths = IniReadString(section, u"storepaths", UString());
  // For example, "a||b|" gives the roots "a" and "b": empty pieces are skipped, and start may pass
  // the end by one, which ends the loop.
  for (std::size_t start = 0; start <= paths.size();) {
    const std::size_t bar = std::min(paths.find(u'|', start), paths.size());
    if (bar > start) roots.push_back(paths.substr(start, bar - start));
    start = bar + 1;
  }
  if (!roots.empty()) BuildResourceStores(roots, 0);
}

// The packed show's lattice picture for the source profile: its transform,
// the empty one when the show holds none, nil when it cannot be read.
TRef<TColorTransform> EmbeddedTransform(TZylShowLocator* locator, TColorProfile* source,
                                        TColorProfile* destination) {
  const UString name = u"ColorSpaceExe_" + source->Name + u"].KXGFX";
  TRef<TStream> stream = locator->Accessor()->OpenStream(name);
  // A missing stream means the show carries no lattice for this profile, which gives the empty
  // transform rather than nil.
  if (!stream) return GetEmptyColorTransform();
  auto picture = MakeRef<TGfxImage>();
  if (!picture->LoadHeader(stream.Get(), name, false)) return nullptr;
  TBitmap* bitmap = picture->GetBitmap();
  if (!bitmap) return nullptr;
  return MakeRef<TEmbededColorTransform>(source, destination, bitmap);
}

// Packed shows bring their own lattices unless a custom profile is chosen;
// everything else is the previous hook's.
TRef<TColorTransform> ShowColorTransformHook(TColorProfile* source, TColorProfile* destination) {
  TZylShowLocator* locator = gCurrentLocator.Get();
  // The embedded lattice is only tried for a packed current show with a source profile and while
  // no custom profile is chosen.
  if (!gCustomProfileActive && locator && locator->IsPacked && source) {
    try {
      return EmbeddedTransform(locator, source, destination);
    } catch (const std::exception&) {
      return nullptr;
    }
  }
  if (gPreviousColorTransformHook) return gPreviousColorTransformHook(source, destination);
  return nullptr;
}

}  // namespace

// --- TMappedFileSource ---

bool TMappedFileSource::MappedPath(const UString& name, UString& path) const {
  // The chain is followed here rather than by recursive opening: a document
  // mapping names in a circle would otherwise recurse without end.
  std::unordered_set<UString> passed{LocaleUpperCase(name)};
  // For example, with A mapped to B and B to C, A gives C; with A to B and B to A, reaching A
  // again fails the insert and the result is false.
  UString current = name;
  for (;;) {
    const auto found = fFileMap.find(LocaleUpperCase(current));
    // The chain ends at a name that is not mapped, or that is mapped to itself.
    if (found == fFileMap.end() || SameTextIgnoreCase(found->second, current)) break;
    if (!passed.insert(LocaleUpperCase(found->second)).second) return false;
    current = found->second;
  }
  // A chain that ends where it began, such as A mapped to A, counts as no mapping.
  if (SameTextIgnoreCase(current, name)) return false;
  path = current;
  return true;
}

TRef<TStream> TMappedFileSource::OpenFile(const UString& name) {
  try {
    // The mapped path ends its chain, so the nested call finds no further mapping and reads a real
    // file; thrown errors become nil.
    if (UString path; MappedPath(name, path)) return OpenFile(path);
    return TRealFileSource::OpenFile(name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

void TMappedFileSource::MapFile(const UString& name, const UString& path) { fFileMap[LocaleUpperCase(name)] = path; }

void TMappedFileSource::SetRotation(const UString& name, int32_t code) {
  fRotations[LocaleUpperCase(name)] = code;
  // The image hook is bound to this source only when the first rotation is stored, so sources
  // without rotations leave pictures unfiltered.
  if (!ImageLoadHook) ImageLoadHook = TLoadFilter::Bind<&TMappedFileSource::ApplyRotation>(this);
}

int32_t TMappedFileSource::Rotation(const UString& name) const {
  const auto found = fRotations.find(LocaleUpperCase(name));
  return found == fRotations.end() ? 0 : found->second;
}

TBitmapFilter TMappedFileSource::ApplyRotation(TImageParams& params) {
  switch (Rotation(params.Name)) {
    case 3: return FilterRotate180;
    // Quarter turns swap the reported size, so a 640 by 480 picture is given 480 by 640.
    case 6: std::swap(params.Size.X, params.Size.Y); return FilterRotate90CW;
    case 8: std::swap(params.Size.X, params.Size.Y); return FilterRotate90CCW;
    default: return nullptr;
  }
}

// --- TPackedFileSource ---

TPackedFileSource::TPackedFileSource(TZylUnpack* unpacker) : fUnpacker(TRef<TZylUnpack>::Share(unpacker)) {}

void TPackedFileSource::Cleanup() {
  fUnpacker = nullptr;
  TMappedFileSource::Cleanup();
}

TRef<TStream> TPackedFileSource::OpenFile(const UString& name) {
  try {
    // File-map redirects are followed before the package's own entries are looked up; a name
    // without an entry gives nil.
    if (UString path; MappedPath(name, path)) return OpenFile(path);
    int64_t position = 0, size = 0;
    int32_t method = 0;
    if (!fUnpacker->GetEntryInfo(name, position, size, method)) return nullptr;
    TRef<TStream> base = fUnpacker->OpenFileStream();
    if (!base) return nullptr;
    // Each entry stream is opened over a fresh base stream from the unpacker, with the entry's
    // position, size, method and the unpacker's key.
    return TZylUnpack::OpenEntryStream(base.Get(), position, size, method, true, fUnpacker->Key());
  } catch (const std::exception&) {
    return nullptr;
  }
}

// --- TEmbededColorTransform ---

TEmbededColorTransform::TEmbededColorTransform(TColorProfile* source, TColorProfile* destination, TBitmap* picture)
    : TColorTransform(source, destination),
      fLookup(NewSysBitmap(picture->Width(), picture->Height(), FormatR8G8B8)) {
  // The lattice is copied into a bitmap of the same size in 8-bit RGB, so the caller's picture is
  // not kept.
  fLookup->CopyFromBitmap(picture);
}

void TEmbededColorTransform::Cleanup() {
  fLookup = nullptr;
  TColorTransform::Cleanup();
}

void TEmbededColorTransform::Apply(TBitmap* bitmap) {
  if (bitmap) bitmap->CopyFromBitmap(fLookup.Get());
}

// --- Line forms ---

bool ParseFileMapLine(const UString& line, UString& name, UString& path) {
  // A single leading ';' is skipped. Inside double quotes '=' does not split, so `;"a=b.jpg" =
  // "pics/c.jpg"` gives the name a=b.jpg and the path pics/c.jpg.
  const size_t start = !line.empty() && line.front() == u';' ? 1 : 0;
  bool quoted = false;
  size_t equals = UString::npos;
  for (size_t i = start; i < line.size(); ++i) {
    if (line[i] == u'"') quoted = !quoted;
    else if (line[i] == u'=' && !quoted) { equals = i; break; }
  }
  if (equals == UString::npos) return false;
  name = CleanMapPart(line.substr(start, equals - start));
  path = CleanMapPart(line.substr(equals + 1));
  return !name.empty() && !path.empty();
}

bool ParseRotationLine(const UString& line, UString& name, int32_t& code) {
  // Only lines of the form `;"name"=code` are accepted; for example `;"photo.jpg"=6` gives
  // photo.jpg with code 6, and a code that is unreadable or not 1, 3, 6 or 8 gives false.
  if (line.size() < 2 || line[0] != u';' || line[1] != u'"') return false;
  const size_t close = line.find(u"\"=", 2);
  if (close == UString::npos) return false;
  name = line.substr(2, close - 2);
  code = TextToIntDef(StripSpaces(line.substr(close + 2)), 0);
  return code == 1 || code == 3 || code == 6 || code == 8;
}

// --- TZylShowLocator ---

TZylShowLocator::TZylShowLocator(TZylFileAccessor* accessor, bool ownsAccessor, const UString& projectName)
    : fAccessor(accessor), fProjectName(projectName) {
  // An owned accessor's reference is taken over.
  if (ownsAccessor) fOwnedAccessor = TRef<TZylFileAccessor>::Adopt(accessor);
  // Without a document the locator keeps only the accessor and the project name, and every opening
  // function treats it as a failure.
  fDocument = LoadShowDocument(accessor, projectName);
  if (!fDocument) return;
  Version = IniReadSectionString(fDocument.Get(), u"Main", u"ZylVersion", UString());
  MinorVersion = IniReadSectionInteger(fDocument.Get(), u"Main", u"minorversion", -1);
  // Only a mapped source, which includes a packed one, can hold the file map and the rotations.
  auto* mapped = dynamic_cast<TMappedFileSource*>(accessor->Source());
  if (!mapped) return;
  UString name, path;
  // Name and path are shared by both visitors; a parser may leave values in them when it fails,
  // but they are only used after a line parses.
  ForEachSectionLine(fDocument.Get(), u"FileMap", [&](const UString& line) {
    if (ParseFileMapLine(line, name, path)) mapped->MapFile(name, path);
  });
  int32_t code = 0;
  ForEachSectionLine(fDocument.Get(), u"RotationState", [&](const UString& line) {
    if (ParseRotationLine(line, name, code)) mapped->SetRotation(name, code);
  });
}

void TZylShowLocator::Cleanup() {
  // The source is released before the document and the accessor, because it was built over both of
  // them.
  fSource = nullptr;
  fDocument = nullptr;
  fOwnedAccessor = nullptr;
  fAccessor = nullptr;
  TRefObject::Cleanup();
}

TZylSource* TZylShowLocator::GetSource() {
  // Made only when a document exists; without one the result is nil on every call.
  if (!fSource && fDocument) fSource = MakeRef<TZylSource>(fAccessor, fDocument.Get(), false);
  return fSource.Get();
}

// --- Opening ---

TRef<TZylShowLocator> OpenPlainShowFile(const UString& path) {
  auto accessor = MakeRef<TZylFileAccessor>(MakeRef<TMappedFileSource>().Get());
  // Detaching hands the accessor's reference to the locator, which adopts it because ownsAccessor
  // is true.
  auto locator = MakeRef<TZylShowLocator>(accessor.Detach(), true, path);
  TIniFile* document = locator->Document();
  if (!document) return nullptr;
  const UString exeName = IniReadSectionString(document, u"Main", u"opt_exefn", UString());
  // Relative names are found from the folder of the exported program named by [Main] opt_exefn.
  locator->Accessor()->SetBaseFolder(ExtractFolderPart(exeName, true));
  InstallPathModifiers(document);
  ApplyColorManagement(locator.Get());
  return locator;
}

TRef<TZylShowLocator> OpenPackedShowFile(const UString& path, UString& errorText) {
  auto unpacker = MakeRef<TZylUnpack>(path);
  if (!unpacker->IsValid()) {
    errorText = unpacker->ErrorText();
    return nullptr;
  }
  auto accessor = MakeRef<TZylFileAccessor>(MakeRef<TPackedFileSource>(unpacker.Get()).Get());
  // A packed show's base folder is the folder of the package file itself, and its document is
  // always the entry Project.zyl.
  accessor->SetBaseFolder(ExtractFolderPart(path, true));
  auto locator = MakeRef<TZylShowLocator>(accessor.Detach(), true, u"Project.zyl");
  if (!locator->Document()) {
    errorText = u"Executable SlideShow Open Error";
    return nullptr;
  }
  // Set after construction and before the colour is applied, so that the hook serves this show's
  // embedded lattices.
  locator->IsPacked = true;
  ApplyColorManagement(locator.Get());
  return locator;
}

bool OpenShowLocator(const UString& path, UString& errorText, bool push) {
  errorText.clear();
  if (MakeLocatorCurrent(OpenPackedShowFile(path, errorText), push)) return true;
  // A file that is simply not a packed show leaves no text of the reader's.
  if (errorText.empty()) errorText = u"Slideshow Open Error";
  return false;
}

bool OpenPlainShowLocator(const UString& path, bool push) {
  return MakeLocatorCurrent(OpenPlainShowFile(path), push);
}

TZylShowLocator* CurrentLocator() { return gCurrentLocator.Get(); }

bool MakeLocatorCurrent(TRef<TZylShowLocator> locator, bool push) {
  if (!locator || !locator->Document()) return false;
  // When push is false, or no locator was current, the previous locator is released by the
  // assignment instead of being stacked.
  if (gCurrentLocator && push) gLocatorStack.push_back(std::move(gCurrentLocator));
  gCurrentLocator = std::move(locator);
  ApplyColorManagement(gCurrentLocator.Get());
  return true;
}

bool CloseCurrentLocator() {
  // Once the stack is empty the result is false, which ends the loop in FinalizeZylLoader2.
  gCurrentLocator = nullptr;
  if (!gLocatorStack.empty()) {
    gCurrentLocator = std::move(gLocatorStack.back());
    gLocatorStack.pop_back();
    ApplyColorManagement(gCurrentLocator.Get());
  }
  return gCurrentLocator != nullptr;
}

// --- Colour management ---

bool CustomProfileActive() { return gCustomProfileActive; }

void ApplyColorManagement(TZylShowLocator* locator) {
  gCustomProfileActive = false;
  // Without a locator the value is empty, so colour management is switched off.
  const UString value =
      locator ? IniReadSectionString(locator->Document(), u"Main", u"ColorManagement", UString()) : UString();
  if (value.empty()) {
    ColorManagementEnabled = false;
    return;
  }
  ColorManagementEnabled = true;
  if (value == u"*") {
    // The third built-in profile.
    SetOutputColorProfile(ProfileAdobeRGB, false);
    return;
  }
  const UString name = value == u"?" ? DefaultProfileName : value;
  TRef<TColorProfile> profile;
  // The built-in names are matched case-insensitively; any other name is read as an ICC profile
  // file, and sRGB is used when it cannot be read or parsed.
  if (SameTextIgnoreCase(name, u"sRGB")) profile = TRef<TColorProfile>::Share(ProfileSRGB);
  else if (SameTextIgnoreCase(name, u"AdobeRGB")) profile = TRef<TColorProfile>::Share(ProfileAdobeRGB);
  else if (SameTextIgnoreCase(name, u"FunkyRGB")) profile = TRef<TColorProfile>::Share(ProfileFunkyRGB);
  else {
    std::vector<uint8_t> bytes;
    if (LoadFileBytes(name, bytes)) profile = ProfileFromData(bytes, name);
    if (!profile) profile = TRef<TColorProfile>::Share(ProfileSRGB);
  }
  // For example, "?" or "sRGB" leave the flag cleared, while "AdobeRGB" or a loaded file set it.
  gCustomProfileActive = profile.Get() != ProfileSRGB;
  SetOutputColorProfile(profile.Get(), false);
}

void InitializeZylLoader2() {
  // The hook that is already installed is saved first, so the show hook can pass on every request
  // it does not serve.
  gPreviousColorTransformHook = GetColorTransformHook;
  GetColorTransformHook = TGetColorTransformFunc::Of<&ShowColorTransformHook>();
}

void FinalizeZylLoader2() {
  while (CloseCurrentLocator()) {
  }
  gLocatorStack.clear();
  GetColorTransformHook = gPreviousColorTransformHook;
  gPreviousColorTransformHook = {};
}

}  // namespace tamrel
