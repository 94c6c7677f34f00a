#include "core/files/kxFileExtensions.h"

#include <gtest/gtest.h>

#include "core/files/kpFileUtils.h"

namespace tamrel {
namespace {

constexpr char16_t kVideo[] =
    u"avi mpg mpeg mpe mp2 mov mp4 m4v mkv divx xvid 3gp wmv flv rm ram rmvb mts m2ts m2v m2t f4v webm ts";

TEST(IndexOfFileExtension, PositionOfTheExtensionInTheList) {
  struct Case {
    const char16_t* name;
    const char16_t* list;
    int32_t expected;
  };
  const Case cases[] = {
      {u"/movies/clip.MP4", kVideo, 6},       // case is ignored
      {u"clip.avi", kVideo, 0},               // first word
      {u"clip.ts", kVideo, 23},               // last word
      {u"clip.m2t", kVideo, 20},              // a prefix of m2ts is not m2ts
      {u"archive.tar.gz", u"tar zip", -1},    // only the last extension counts
      {u"archive.tar.gz", u"tar gz", 1},
      {u"/a.folder/name", u"folder", -1},     // a dot of a folder is no extension
      {u"name.", u"mp4", -1},                 // a trailing dot has nothing after it
      {u"name", u"mp4", -1},
      {u"", u"mp4", -1},
      {u".mp4", u"mp4", 0},                   // a name that is all extension
      {u"a.jpg", u"  bmp\t\tjpg\n", 1},       // blanks and controls in any number
      {u"a.jpg", u"", -1},
      {u"a.jp", u"jpg jpeg", -1},
      {u"a.\u00C4RGER", u"mp3 \u00E4rger", 1},  // simple case folding, not ASCII only
  };
  for (const Case& c : cases) EXPECT_EQ(IndexOfFileExtension(c.name, c.list), c.expected) << ToFileSystemName(c.name);
}

}  // namespace
}  // namespace tamrel
