/*
 * Checks that RelinkMissingFiles rewrites a Windows drive path in a project to the file of the
 * same name in the project's own folder when that file exists there. The function returns how many
 * paths it changed. SetUp places an empty beach.jpg in a temporary folder and builds an in-memory
 * project with minorversion 10; each test adds items before calling the function. A project with a
 * lower minor version is left untouched.
 */
#include "encoder/render/RelinkMissingFiles.h"

#include <gtest/gtest.h>

#include "core/files/kpFileUtils.h"
#include "formats/objtext/kxIni.h"
#include "tests/encoder/ffmpeg/EncoderTestKit.h"

namespace tamrel {
namespace {

class RelinkMissingFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fProjectFile = FromFileSystemName(fFolder.File("show.zyl"));
    ASSERT_TRUE(CreateEmptyFile(FromFileSystemName(fFolder.File("beach.jpg"))));
    fProject = MakeRef<TIniFile>();
    // Version 10 is the one the relink applies to here; the second test lowers it to 9.
    IniWriteSectionString(fProject.Get(), u"Main", u"minorversion", u"10");
  }
  UString Local(const std::string& name) const { return FromFileSystemName(fFolder.File(name)); }

  TTempFolder fFolder;
  UString fProjectFile;
  TRef<TIniFile> fProject;
};

TEST_F(RelinkMissingFilesTest, MissingDrivePathsPointIntoTheProjectFolderWhenTheFileIsThere) {
  TIniList* slide = IniAddSection(fProject.Get(), u"Slide1");
  auto* image = MakeRef<TIniObject>(slide, u"photo", u"Image").Get();
  IniWriteString(image, u"ImageName", u"C:\\Users\\ann\\Pictures\\beach.jpg");
  IniWriteString(image, u"Mask", u"d:\\gone\\nowhere.png");
  IniWriteString(image, u"Caption", u"C: not a path");
  auto* keys = MakeRef<TIniObject>(image, u"KeyPoints", u"KeyPoint").Get();
  IniWriteString(keys, u"ImageName", u"C:\\Users\\ann\\Pictures\\beach.jpg");

  // Only the image name is changed. The mask's file is not in the folder, the caption is not a
  // path, and the same path inside the nested KeyPoints object is left as written.
  EXPECT_EQ(RelinkMissingFiles(fProject.Get(), fProjectFile), 1);
  EXPECT_EQ(IniGetString(IniFindItem(image, u"ImageName")), Local("beach.jpg"));
  EXPECT_EQ(IniGetString(IniFindItem(image, u"Mask")), u"d:\\gone\\nowhere.png");
  EXPECT_EQ(IniGetString(IniFindItem(image, u"Caption")), u"C: not a path");
  EXPECT_EQ(IniGetString(IniFindItem(keys, u"ImageName")), u"C:\\Users\\ann\\Pictures\\beach.jpg");
}

TEST_F(RelinkMissingFilesTest, OlderProjectsAreLeftAlone) {
  IniWriteSectionString(fProject.Get(), u"Main", u"minorversion", u"9");
  IniWriteSectionString(fProject.Get(), u"Slide1", u"ImageName", u"C:\\Pictures\\beach.jpg");
  // The count is 0 and the path stays exactly as written.
  EXPECT_EQ(RelinkMissingFiles(fProject.Get(), fProjectFile), 0);
  EXPECT_EQ(IniReadSectionString(fProject.Get(), u"Slide1", u"ImageName", u""), u"C:\\Pictures\\beach.jpg");
}

}  // namespace
}  // namespace tamrel
