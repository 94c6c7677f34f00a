// A project's resources as the text images and the slide objects see them:
// shared pictures by name, read streams over stored resources, the real
// files behind resource paths, and the image-name callbacks through which
// virtual pictures (shadows, text pictures, masks) are made on demand. The
// project model implements the resource access; the rest lives here.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "imaging/images/kxImage.h"

namespace tamrel {

class TFileAccessor;
class TStream;

// Makes the picture of a virtual name, or answers nil for names it does not
// serve. Called on whichever thread asks the accessor for a picture.
using TImageNameCallback = TMethod<TRef<TImage>(TFileAccessor* accessor, const UString& name)>;

struct TImageNameEntry;
class TImageNameRegistration;

// The image-name callbacks that accessors ask, in registration order. An
// accessor has a list of its own unless it shares one: accessors over one
// file source share the source's, so that a picture cached for the source
// is made the same way whichever of them asks first.
class TImageNameCallbacks : public std::enable_shared_from_this<TImageNameCallbacks> {
public:
  // Registers a callback after the ones before it; the handle unregisters
  // it when its last reference goes. The accessor, when given, is kept
  // alive by the handle.
  TRef<TImageNameRegistration> Register(TImageNameCallback callback, TFileAccessor* accessor = nullptr);
  // The first picture a callback answers; nil when none serves the name.
  TRef<TImage> Ask(TFileAccessor* accessor, const UString& name);

private:
  friend class TImageNameRegistration;
  void Forget(const TImageNameEntry* entry);

  std::mutex fLock;
  std::vector<std::shared_ptr<TImageNameEntry>> fEntries;
};

// One callback's registration; dropping the last reference unregisters the
// callback, waiting for calls of it on other threads to end, so that its
// receiver may go right after.
class TImageNameRegistration : public TRefObject {
public:
  TImageNameRegistration(std::shared_ptr<TImageNameCallbacks> list, std::shared_ptr<TImageNameEntry> entry,
                         TFileAccessor* accessor);
  void Cleanup() override;

private:
  std::shared_ptr<TImageNameCallbacks> fList;
  std::shared_ptr<TImageNameEntry> fEntry;
  TRef<TFileAccessor> fAccessor;
};

class TFileAccessor : public TRefObject {
public:
  // With a callback list of its own.
  TFileAccessor();
  // Asking (and registering with) a shared callback list.
  explicit TFileAccessor(std::shared_ptr<TImageNameCallbacks> callbacks);

  // The shared image of a resource name, loaded on first use (its store,
  // name and size in Store() and Params()); nil when the project cannot
  // provide it. Implementations ask ImageFromCallbacks first.
  virtual TRef<TImage> GetImage(const UString& name) = 0;
  // A new read stream over the resource, or nil when the project has none.
  virtual TRef<TStream> OpenStream(const UString& name) = 0;
  // The folder of the project, with or without a trailing slash; empty when
  // the project has none yet.
  virtual UString BaseFolder() const { return UString(); }

  // The real file of a resource path: the path itself when it names a file,
  // else its macro expansion, else the file of that name in the project's
  // folder; empty when none exists.
  UString FindFile(const UString& name) const;
  // A read-only stream over FindFile's file; nil when there is none or it
  // cannot be opened.
  TRef<TStream> OpenFileStream(const UString& name) const;

  // Registers a callback after the ones before it; the handle unregisters
  // it when its last reference goes.
  TRef<TImageNameRegistration> RegisterImageNameCallback(TImageNameCallback callback);
  // The first picture a registered callback answers, asking them in
  // registration order; nil when none serves the name.
  TRef<TImage> ImageFromCallbacks(const UString& name);

private:
  std::shared_ptr<TImageNameCallbacks> fCallbacks;
};

// The picture shown in place of a media file that cannot be had: two lines,
// the message ("Image not found", "Image load error:" when the data was
// opened but did not decode, "Video ..." alike for videos) and the name's
// last path component ('/' or '\' separate), light grey on dark grey, at
// half the display scale. Nil without a text vectorizer.
TRef<TImage> MakeMediaErrorPicture(const UString& fileName, bool loadError, bool isVideo, double displayScale = 1.0);

}  // namespace tamrel
