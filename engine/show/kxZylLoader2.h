// Opening a show for playing from disk and the colour management it brings.
// A plain show is a project document with its media in folders; its file
// source can redirect names through the project's file map and turn pictures
// by a stored orientation. The current locator (with a stack of earlier
// ones) chooses the imaging layer's working profile; the colour-transform
// hook, installed at start-up, hands over to the previous hook unless a
// packed show is current.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "imaging/color/kxColorProfile.h"
#include "project/files/kxZylFileAccessor2.h"

namespace tamrel {

class TIniFile;
class TSysBitmap;
class TZylSource;
class TZylUnpack;

// Real files, with names redirected through the file map (keys upper-cased)
// and pictures turned by the rotation codes (1, 3, 6 or 8) once any is set.
class TMappedFileSource : public TRealFileSource {
public:
  TRef<TStream> OpenFile(const UString& name) override;

  void MapFile(const UString& name, const UString& path);
  void SetRotation(const UString& name, int32_t code);
  // The stored code of the name, 0 without one.
  int32_t Rotation(const UString& name) const;
  // The end of the file map's chain from the name; false when it has none
  // or the chain runs in a circle.
  bool MappedPath(const UString& name, UString& path) const;

  // The image hook while rotations are known: code 3 turns half, 6 and 8 a
  // quarter (swapping the stored size); code 1 and other names none.
  TBitmapFilter ApplyRotation(TImageParams& params);

private:
  std::unordered_map<UString, UString> fFileMap;
  std::unordered_map<UString, int32_t> fRotations;
};

// The entries of a packed show. Each entry stream reads through a file
// handle of its own, so it may outlive the show and loaders on several
// threads may read at once.
class TPackedFileSource : public TMappedFileSource {
public:
  // Takes a reference on the reader.
  explicit TPackedFileSource(TZylUnpack* unpacker);
  void Cleanup() override;
  TRef<TStream> OpenFile(const UString& name) override;

  TZylUnpack* Unpacker() const noexcept { return fUnpacker.Get(); }

private:
  TRef<TZylUnpack> fUnpacker;
};

// A packed show's own lattice for a source profile: applying it copies the
// stored lattice picture into the bitmap.
class TEmbededColorTransform : public TColorTransform {
public:
  // Copies the picture (which stays the caller's).
  TEmbededColorTransform(TColorProfile* source, TColorProfile* destination, TBitmap* picture);
  void Cleanup() override;
  void Apply(TBitmap* bitmap) override;

  TSysBitmap* Lookup() const noexcept { return fLookup.Get(); }

private:
  TRef<TSysBitmap> fLookup;
};

class TZylShowLocator : public TRefObject {
public:
  // Reads the document through the accessor (nil when missing or
  // unreadable), the versions, and for a mapped source its file map and
  // rotations.
  TZylShowLocator(TZylFileAccessor* accessor, bool ownsAccessor, const UString& projectName);
  void Cleanup() override;

  TZylFileAccessor* Accessor() const noexcept { return fAccessor; }
  TIniFile* Document() const noexcept { return fDocument.Get(); }
  const UString& ProjectName() const noexcept { return fProjectName; }
  // Made on the first call over the accessor and the document.
  TZylSource* GetSource();

  UString Version;
  int32_t MinorVersion = -1;
  bool IsPacked = false;

private:
  TZylFileAccessor* fAccessor;
  TRef<TZylFileAccessor> fOwnedAccessor;
  TRef<TIniFile> fDocument;
  UString fProjectName;
  TRef<TZylSource> fSource;
};

// The line forms of the project's [FileMap] and [RotationState] sections;
// false for lines of other forms.
bool ParseFileMapLine(const UString& line, UString& name, UString& path);
bool ParseRotationLine(const UString& line, UString& name, int32_t& code);

// A packed show: nil with the reader's error text when it refuses the file,
// with "Executable SlideShow Open Error" when the show has no readable
// project.
TRef<TZylShowLocator> OpenPackedShowFile(const UString& path, UString& errorText);
// The opening's error text, or "Slideshow Open Error" when the show cannot
// become current without one.
bool OpenShowLocator(const UString& path, UString& errorText, bool push);

// A plain show: nil when it has no readable document. Installs the
// document's path macros and applies its colour management.
TRef<TZylShowLocator> OpenPlainShowFile(const UString& path);
bool OpenPlainShowLocator(const UString& path, bool push);

// False without a locator or document; the present locator is stacked when
// push is set, else released.
bool MakeLocatorCurrent(TRef<TZylShowLocator> locator, bool push);
// Releases the current locator; the last stacked one becomes current again.
// True when one is current afterwards.
bool CloseCurrentLocator();
TZylShowLocator* CurrentLocator();

// From the document's [Main] "ColorManagement": empty disables it, "?" is
// the default profile, "sRGB", "AdobeRGB", "FunkyRGB" the built-in ones, "*"
// the third built-in one (AdobeRGB), anything else an ICC file (sRGB when unreadable).
void ApplyColorManagement(TZylShowLocator* locator);
bool CustomProfileActive();
extern const UString DefaultProfileName;

void InitializeZylLoader2();
void FinalizeZylLoader2();

}  // namespace tamrel
