// A test folder with a resource store of its own ("store", the process's
// only store, so "%store%", "%effects%" and "%styles%" lead into it),
// pictures written by the imaging library's BMP writer, and effects and
// projects made by the project writer.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/streams/kpFileStream.h"
#include "effects/resources/zylEffResourceUtils.h"
#include "formats/objtext/kxIni.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/bmp/kxBitmapSaver.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "project/files/kxVirtFileResSys.h"
#include "tests/core/TestFolder.h"
#include "tests/effects/manager/EffectsTestKit.h"

namespace tamrel::effectstest {

class ResourceFolderTest : public TestFolder {
protected:
  void SetUp() override {
    TestFolder::SetUp();
    std::filesystem::create_directories(Native("store"));
    BuildResourceStores({Path("store")}, 0);
  }
  void TearDown() override {
    FreeResourceStores();
    TestFolder::TearDown();
  }

  // A picture of one colour; its size in bytes follows from its width and
  // height only.
  void WriteBmp(const std::string& relative, int32_t width, int32_t height, TColor color) const {
    std::filesystem::create_directories(Native(relative).parent_path());
    TRef<TSysBitmap> bitmap = NewSysBitmap(width, height, FormatA8R8G8B8);
    bitmap->FillRect(bitmap->Bounds(), color);
    TRef<TFileStream> file = TFileStream::CreateOpen(Path(relative), am_ReadWrite, dm_DenyNone, om_CreateAlways);
    ASSERT_TRUE(SaveBitmapAsBmp(bitmap.Get(), file.Get()));
  }
  bool Exists(const std::string& relative) const { return std::filesystem::exists(Native(relative)); }
  UString Slashed(const std::string& relative) const { return Path(relative) + u'/'; }
};

// A picture object of the list that refers to the path.
inline std::string U8(const UString& text) { return ToFileSystemName(text); }

inline TIniObject* AddPicture(TIniList* list, const UString& name, const UString& path) {
  TRef<TIniObject> object = TRef<TIniObject>::Adopt(new TIniObject(list, name, u"Image"));
  IniWriteString(object.Get(), u"ImageName", path);
  return object.Get();
}

inline UString PictureOf(TIniList* list, const UString& name) {
  return IniReadString(IniFindObject(list, name), u"ImageName", u"<none>");
}

// The cache path the register holds for the source, without asking it
// for one.
inline UString StoredCachePath(TZYLResourceManager* manager, const UString& source) {
  TKeyItem* item = nullptr;
  if (!manager->BySource() || !manager->BySource()->Find(source, item)) return u"<none>";
  return static_cast<TResourceCacheData*>(item->FirstItem())->CachePath;
}

}  // namespace tamrel::effectstest
