// The icon service: the names of the standard icons (message-box kinds,
// file, folder), the icon name of a file-system path, and named icons at
// any size from the packed icon container "icons.kxres". One process-wide
// service object answers; another implementation may be installed in its
// place. The main thread and the thumbnail workers load icons at the same
// time, so the one container reader is only read under the service lock;
// the icons are decoded outside it.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TImage;
class TKxResSource;

// The standard icon kinds; any other kind has no icon.
enum TStandardIcon : int32_t {
  si_Error = 1,
  si_Warning = 2,
  si_Question = 3,
  si_Information = 4,
  si_File = 5,
  si_Folder = 6,
};

// The default icon size in 96-DPI pixels.
inline constexpr int32_t kDefaultIconSize = 32;

class TIconUtils : public TRefObject {
public:
  // Empty.
  virtual void GetStandardIconName(int32_t kind, UString& name);
  // The default icon name.
  virtual void GetIconNameForPath(const UString& path, UString& name);
  // GetIconAndDisplayName, the display name thrown away.
  virtual bool GetIconNameForItem(const UString& path, UString& name);
  // Both empty; false.
  virtual bool GetIconAndDisplayName(const UString& path, UString& name, UString& displayName);
  // Empty.
  virtual void GetDefaultIconName(UString& name);
  // Nil.
  virtual TRef<TImage> LoadIcon(const UString& name, int32_t width, int32_t height);
};

// The service over the icon container at IconContainerPath. The container
// is opened on the first load and never again, whether that worked or not.
class TDefIconUtils : public TIconUtils {
public:
  TDefIconUtils();
  void GetStandardIconName(int32_t kind, UString& name) override;
  // "folder" for an existing folder, else "file".
  void GetIconNameForPath(const UString& path, UString& name) override;
  bool GetIconNameForItem(const UString& path, UString& name) override;
  // "folder" for an empty path or an existing folder, else "file"; no
  // display name; true.
  bool GetIconAndDisplayName(const UString& path, UString& name, UString& displayName) override;
  void GetDefaultIconName(UString& name) override;
  // The group's entry that fits the size best; nil for an empty name, a
  // missing container or a name it lacks. The "folder" icon comes dimmed.
  TRef<TImage> LoadIcon(const UString& name, int32_t width, int32_t height) override;
  void Cleanup() override;

protected:
  ~TDefIconUtils() override;

private:
  // Opens the container once; true when it holds an index. Called under
  // the service lock.
  bool EnsureContainer();

  TRef<TKxResSource> fReader;
  bool fOpenTried = false;
};

// An image and the size it is to be shown at (a record passed by value).
struct TIconRecord {
  TRef<TImage> Image;
  int32_t Width = 0;
  int32_t Height = 0;
};

// The service, made as a TDefIconUtils on first use; nil once the unit is
// being finalised. A borrowed reference: callers that keep it across a
// SetIconUtils take their own (IconUtilsRef).
TIconUtils* IconUtils();
TRef<TIconUtils> IconUtilsRef();
// Releases the current service and installs the given one (nil allowed).
void SetIconUtils(TRef<TIconUtils> service);

// The container's location: initially "..\Common\Resources\icons.kxres";
// the program's start-up sets the bundle's resources folder. When that
// path does not open, the same path is tried below the developer tree.
UString IconContainerPath();
void SetIconContainerPath(const UString& path);

// The service's operations; empty names and false without a service.
UString StandardIconName(int32_t kind);
UString IconNameForPath(const UString& path);  // GetIconNameForItem
UString IconNameForFileSystemPath(const UString& path);  // GetIconNameForPath
bool IconAndDisplayName(const UString& path, UString& name, UString& displayName);
UString DefaultIconName();

// Nil for an empty name. A width of 0 or below becomes 32 x the main
// display's DPI div 96, a height of 0 or below the width. With exact set an
// icon of another size is stretched bilinearly to exactly that size.
TRef<TImage> LoadIconByName(const UString& name, bool exact, int32_t width, int32_t height);
// Nil unless both sizes are above 0: exactly the path's icon, else exactly
// the default icon.
TRef<TImage> LoadIconForPath(const UString& path, int32_t width, int32_t height);
// Nil unless both sizes are above 0: exactly the icon of IconNameForPath.
TRef<TImage> LoadIconForItem(const UString& path, int32_t width, int32_t height);
// LoadIconByName (not exact) with the sizes given; each size of 0 or below
// is the image's own. (nil, 0, 0) without an image.
TIconRecord LoadIconRecord(const UString& name, int32_t width, int32_t height);
// The record's width over its image's width (single precision); 1.0 when
// either width is 0 or below or there is no image.
float IconRecordScale(const TIconRecord& record);
// The service's display name, else the path's last component; true when
// the service gave one.
bool GetItemDisplayName(const UString& path, UString& name);
// Replaces the image by an "A8R8G8B8" copy whose red and blue are exchanged
// and whose colours are at 200/256 of their brightness (transparent pixels
// keep theirs). Nothing happens to a nil image.
void DimIconImage(TRef<TImage>& image);

void InitializeKxIconUtils();
// Releases the service; no new one is made afterwards.
void FinalizeKxIconUtils();

}  // namespace tamrel
