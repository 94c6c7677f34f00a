// The cache of converted pictures: the cached file of a picture is a
// cached-image file (".kxgfx") that the imaging subsystem reads back: the
// picture decoded once, written as a BMP image and deflated.
#pragma once

#include "formats/cache/CacheFiles.h"

namespace tamrel {

class TCacheConvertor : public TFilesCache {
public:
  static constexpr int32_t kMaxSize = 12000000;
  static constexpr int32_t kTargetSize = 190000000;
  // Names of converted pictures: in the cache folder the source's name +
  // kNameTag (+ a number when taken) + kExtension; a converted copy kept
  // beside its source is the source's path + kNameTag + kExtension.
  static constexpr const char16_t* kExtension = u".kxgfx";
  static constexpr const char16_t* kNameTag = u"_zylconv_";

  explicit TCacheConvertor(const UString& folder);

  // The cached-image file of the picture the key names, or nil when it
  // cannot be read or decoded.
  TRef<TStream> CreateCachedData(const UString& key) override;
};

}  // namespace tamrel
