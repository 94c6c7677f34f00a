// The files objects use: collected, mapped and found again after a move,
// with converted-image names, and the main-picture replacement.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/text/kxStrings.h"
#include "formats/objtext/kxIni.h"
#include "formats/services/ProgData.h"
#include "formats/services/ProjectServices.h"
#include "project/walkers/ZylObjectUtilsLite.h"
#include "tests/core/TestFolder.h"
#include "tests/formats/IniTestText.h"
#include "tests/project/ProjectTestKit.h"

namespace tamrel {
namespace {

using testing::ParseDocument;

using ::tamrel::testing::Read;

// Copies the list's items in index order so they can be compared as a vector.
std::vector<UString> Texts(TStringList* list) {
  std::vector<UString> texts;
  for (int32_t i = 0; i < list->ItemCount(); ++i) texts.push_back(list->TextAt(i));
  return texts;
}

std::string Narrow(const UString& text) { return ToFileSystemName(text); }

class ObjectFiles : public TestFolder {
protected:
  void SetUp() override {
    TestFolder::SetUp();
    std::filesystem::create_directories(Native("proj"));
    std::filesystem::create_directories(Native("media"));
  }
  void TearDown() override {
    // Clears the repair-document folder so no later test finds files in this test's "doc" folder.
    RepairDocumentPath.clear();
    TestFolder::TearDown();
  }

  // A section "S" with one image object per path, named Obj1, Obj2 ...
  TRef<TIniFile> ImagesDocument(const std::vector<UString>& paths) {
    // The INI text uses CRLF line ends, and object names count from Obj1.
    std::string text = "[S]\r\n";
    for (std::size_t i = 0; i < paths.size(); ++i)
      text += "object Obj" + std::to_string(i + 1) + ":Image\r\n  ImageName=" + Narrow(paths[i]) + "\r\nend\r\n";
    return ParseDocument(text);
  }
  std::vector<UString> ImageNames(TIniFile* document) {
    std::vector<UString> names;
    // Collects ImageName in document order, matching the order of the paths given to
    // ImagesDocument.
    for (TIniObject* object = IniFirstObject(IniFindSection(document, u"S")); object; object = IniNextObject(object))
      names.push_back(Read(object, u"ImageName"));
    return names;
  }
};

TEST_F(ObjectFiles, ResolveFilesFindsMovedFilesAndLeavesTheRest) {
  MakeFile("media/here.jpg");
  MakeFile("proj/moved.jpg");
  MakeFile("proj/Case.jpg");
  // A reference that differs from the found file only in letter case.
  UString caseOnly = Path("proj/Case.jpg");
  // "proj/Case.jpg" is 13 characters, so replacing 4 characters at size minus 13 turns "proj" into
  // "PROJ".
  caseOnly.replace(caseOnly.size() - 13, 4, u"PROJ");
  const TRef<TIniFile> document =
      ImagesDocument({Path("media/here.jpg"), u"/Old/Media/moved.jpg", u"C:\\Pictures\\a.jpg", caseOnly,
                      u"%store%/x.png", u"", u"/gone/nowhere.png"});
  // The scanner has no clip store and no path map, only a reference file whose folder is searched
  // for moved files.
  TObjectFilesScanner scanner(nullptr, nullptr, Path("proj/show.zyl"));
  scanner.ResolveFiles(IniFindSection(document.Get(), u"S"));
  // An existing file is kept and a missing one is found again beside the reference file. A Windows
  // path that is not found is only normalized, while a case-only mismatch, a macro path, an empty
  // name and an unfindable file are all left as they were.
  EXPECT_EQ(ImageNames(document.Get()),
            (std::vector<UString>{Path("media/here.jpg"), Path("proj/moved.jpg"), u"/C/Pictures/a.jpg", caseOnly,
                                  u"%store%/x.png", u"", u"/gone/nowhere.png"}));
  // An object named after its file follows it.
  const TRef<TIniFile> named = ParseDocument("[S]\r\nobject moved:Image\r\n  ImageName=/Old/moved.jpg\r\nend\r\n");
  scanner.ResolveFiles(IniFindSection(named.Get(), u"S"));
  // The object keeps the name "moved" because its file name is unchanged, so it can still be
  // looked up under that name.
  EXPECT_EQ(Read(IniFindObject(IniFindSection(named.Get(), u"S"), u"moved"), u"ImageName"), Path("proj/moved.jpg"));
}

TEST_F(ObjectFiles, ResolveObjectFileLooksInEveryPlace) {
  MakeFile("proj/a.jpg");
  // A drive letter becomes a leading folder and backslashes become slashes; NormalizeSlashes only
  // swaps the slashes.
  EXPECT_EQ(NormalizeObjectPath(u"C:\\Pictures\\a.jpg"), u"/C/Pictures/a.jpg");
  EXPECT_EQ(NormalizeObjectPath(u"/already/fine.jpg"), u"/already/fine.jpg");
  EXPECT_EQ(NormalizeSlashes(u"C:\\Pictures\\a.jpg"), u"C:/Pictures/a.jpg");
  // Beside the reference file, for a Windows path too.
  EXPECT_EQ(ResolveObjectFile(u"D:\\Old\\a.jpg", Path("proj/show.zyl"), false), Path("proj/a.jpg"));
  // Force skips the path itself even when it exists.
  MakeFile("media/a.jpg");
  EXPECT_EQ(ResolveObjectFile(Path("media/a.jpg"), Path("proj/show.zyl"), false), Path("media/a.jpg"));
  EXPECT_EQ(ResolveObjectFile(Path("media/a.jpg"), Path("proj/show.zyl"), true), Path("proj/a.jpg"));
  // Without a reference file nothing is tried against the working folder.
  EXPECT_EQ(ResolveObjectFile(u"/x/a.jpg", UString(), false), u"/x/a.jpg");

  // The folder of the document being repaired.
  std::filesystem::create_directories(Native("doc"));
  MakeFile("doc/b.jpg");
  // Before RepairDocumentPath is set, the file in "doc" is not found and the path comes back
  // unchanged.
  EXPECT_EQ(ResolveObjectFile(u"/x/b.jpg", Path("proj/show.zyl"), false), u"/x/b.jpg");
  RepairDocumentPath = Path("doc/style.ini");
  EXPECT_EQ(ResolveObjectFile(u"/x/b.jpg", Path("proj/show.zyl"), false), Path("doc/b.jpg"));
}

// A provider whose project folder is where projects were kept before.
class TOldProjectsProvider : public TProgDummy {
public:
  // Returns a fixed old data folder so references below it can be remapped into the reference
  // file's folder.
  UString GetDataFolder() override { return u"/home/old/Projects/"; }
};

TRef<TProgDummy> MakeOldProjectsProvider() { return MakeRef<TOldProjectsProvider>(); }

TEST_F(ObjectFiles, FilesBelowTheProjectFolderMoveWithTheProject) {
  std::filesystem::create_directories(Native("proj/trip"));
  MakeFile("proj/trip/c.jpg");
  const TProgInfoFactory previous = ProgInfoFactory;
  // FinalizeProgData runs before each swap of the factory, so the provider in use comes from the
  // factory just installed. The last check shows that the old folder no longer maps once the
  // previous factory is back.
  FinalizeProgData();
  ProgInfoFactory = TProgInfoFactory::Of<&MakeOldProjectsProvider>();
  // The part below the old project folder, "trip/c.jpg", is looked up under the reference file's
  // folder "proj".
  EXPECT_EQ(ResolveObjectFile(u"/home/old/Projects/trip/c.jpg", Path("proj/show.zyl"), false), Path("proj/trip/c.jpg"));
  // Only below the folder, not in a folder whose name merely begins alike.
  EXPECT_EQ(ResolveObjectFile(u"/home/old/Projects2/trip/c.jpg", Path("proj/show.zyl"), false),
            u"/home/old/Projects2/trip/c.jpg");
  FinalizeProgData();
  ProgInfoFactory = previous;
  EXPECT_EQ(ResolveObjectFile(u"/home/old/Projects/trip/c.jpg", Path("proj/show.zyl"), false),
            u"/home/old/Projects/trip/c.jpg");
}

TEST_F(ObjectFiles, ConvertedImageNeedsItsSourcePicture) {
  MakeFile("media/anim.gif");
  // Converted copies are named by appending "_zylconv_.kxgfx" to the whole reference, including
  // any "|framesatlas" suffix.
  MakeFile("media/anim.gif|framesatlas_zylconv_.kxgfx");
  EXPECT_EQ(ConvertedImageName(u"/p/photo.png"), u"/p/photo.png_zylconv_.kxgfx");
  // A GIF frame-atlas reference resolves to its converted copy beside the source.
  EXPECT_EQ(ResolveObjectFile(Path("media/anim.gif|framesatlas"), Path("proj/show.zyl"), false),
            Path("media/anim.gif|framesatlas_zylconv_.kxgfx"));
  // The converted copy in the reference file's folder.
  std::filesystem::remove(Native("media/anim.gif|framesatlas_zylconv_.kxgfx"));
  // Once the copy beside the source is gone, the copy in the reference file's folder is used
  // instead.
  MakeFile("proj/anim.gif|framesatlas_zylconv_.kxgfx");
  EXPECT_EQ(ResolveObjectFile(Path("media/anim.gif|framesatlas"), Path("proj/show.zyl"), false),
            Path("proj/anim.gif|framesatlas_zylconv_.kxgfx"));
  // Without the GIF there is nothing to convert.
  std::filesystem::remove(Native("media/anim.gif"));
  EXPECT_EQ(ResolveObjectFile(Path("media/anim.gif|framesatlas"), Path("proj/show.zyl"), false),
            Path("media/anim.gif|framesatlas"));
  // A missing PNG is not replaced by a converted copy.
  MakeFile("media/photo.png_zylconv_.kxgfx");
  // Only a missing PNG is involved here, and no GIF resource suffix, so the reference stays as it
  // is.
  EXPECT_EQ(ResolveObjectFile(Path("media/photo.png"), Path("proj/show.zyl"), false), Path("media/photo.png"));

  MakeFile("media/pic.PNG");
  MakeFile("media/pic.bmp");
  MakeFile("media/pic.jpg");
  MakeFile("media/anim.gif");
  struct TCase {
    UString Path;
    bool IncludeBmp;
    bool Expected;
  };
  // A PNG counts whatever the case of its extension, a BMP counts only when asked for, a JPG never
  // counts, and the file must exist. A GIF counts only with the exact "|framesatlas" suffix and an
  // existing GIF.
  const std::vector<TCase> cases = {
      {Path("media/pic.PNG"), false, true},
      {Path("media/pic.bmp"), false, false},
      {Path("media/pic.bmp"), true, true},
      {Path("media/pic.jpg"), true, false},
      {Path("media/missing.png"), true, false},
      {Path("media/anim.gif|framesatlas"), false, true},
      {Path("media/anim.GIF|FramesAtlas"), false, false},  // the GIF itself is named in the wrong case
      {Path("media/anim.gif|frames"), false, false},
      {Path("media/gone.gif|framesatlas"), false, false},
  };
  for (const TCase& c : cases) EXPECT_EQ(IsConvertibleImage(c.Path, c.IncludeBmp), c.Expected) << Narrow(c.Path);
  EXPECT_TRUE(IsConvertibleImageOrBmp(Path("media/pic.bmp")));
  // Everything from the '|' on is removed, and a path without '|' is returned unchanged.
  EXPECT_EQ(StripResourceSuffix(u"/p/a.gif|framesatlas"), u"/p/a.gif");
  EXPECT_EQ(StripResourceSuffix(u"/p/a.gif"), u"/p/a.gif");
}

TEST_F(ObjectFiles, CollectFilesWithPathMapAtlasesAndClips) {
  // The Tracks section acts as a clip store keyed by ClipGUID. Videos V1 and V2 are listed through
  // their clips' file names rather than their own FileName, and the music item is nested three
  // objects deep.
  const TRef<TIniFile> document = ParseDocument(
      "[Tracks]\r\nobject C1:VideoClip\r\n  ClipGUID={C1}\r\n  FileName=/v/disk.mp4\r\n  LoadFromDisk=1\r\nend\r\n"
      "object C2:VideoClip\r\n  ClipGUID={C2}\r\n  FileName=/v/shared.mp4\r\nend\r\n"
      "[S]\r\nobject On:Image\r\n  ImageName=/g/on.gif\r\n  AnimEnable=1\r\nend\r\n"
      "object Off:Image\r\n  ImageName=/g/off.GIF\r\n  AnimEnable=0\r\nend\r\n"
      "object old:Image\r\n  ImageName=/old/old.jpg\r\nend\r\n"
      "object Macro:Image\r\n  ImageName=%store%/m.png\r\nend\r\n"
      "object V1:Video\r\n  FileName=/v/own.mp4\r\n  ClipGUID={C1}\r\nend\r\n"
      "object V2:Video\r\n  FileName=/v/own.mp4\r\n  ClipGUID={C2}\r\nend\r\n"
      "object Music:Music\r\n  object T:TMusicTrack\r\n    object I:TMusicItem\r\n      FileName=/a/song.mp3\r\n"
      "    end\r\n  end\r\nend\r\n");
  // Map keys match regardless of case, so "/OLD/old.jpg" maps "/old/old.jpg", but the macro path
  // "%store%/m.png" is never mapped.
  const TRef<TIniFile> map = ParseDocument("[Map]\r\n/OLD/old.jpg=/new/new.jpg\r\n%store%/m.png=/never/m.png\r\n");
  TIniList* store = IniFindSection(document.Get(), u"Tracks");
  TIniList* section = IniFindSection(document.Get(), u"S");

  TObjectFilesScanner scanner(store, IniFindSection(map.Get(), u"Map"), UString());
  // With atlas expansion only the GIF whose AnimEnable is 1 gains "|framesatlas". With the disk
  // check the clip marked LoadFromDisk is left out, so "/v/disk.mp4" is missing from the first
  // list.
  scanner.ExpandGifAtlas = true;
  scanner.CheckLoadFromDisk = true;
  EXPECT_EQ(Texts(scanner.CollectFiles(section).Get()),
            (std::vector<UString>{u"/g/on.gif|framesatlas", u"/g/off.GIF", u"/new/new.jpg", u"%store%/m.png",
                                  u"/v/shared.mp4", u"/a/song.mp3"}));
  // The mapped path is written back, and the object named after it follows.
  EXPECT_EQ(Read(IniFindObject(section, u"new"), u"ImageName"), u"/new/new.jpg");
  EXPECT_EQ(Read(IniFindObject(section, u"Macro"), u"ImageName"), u"%store%/m.png");

  // Without a map, the new path written back into the document by the first scan is still the one
  // listed. Without either flag, both GIFs stay plain and the disk clip is included.
  TObjectFilesScanner plain(store, nullptr, UString());
  EXPECT_EQ(Texts(plain.CollectFiles(section).Get()),
            (std::vector<UString>{u"/g/on.gif", u"/g/off.GIF", u"/new/new.jpg", u"%store%/m.png", u"/v/disk.mp4",
                                  u"/v/shared.mp4", u"/a/song.mp3"}));

  // ListFiles goes through the scanner and leaves generated names out.
  EXPECT_EQ(ListFiles(section), (std::vector<UString>{u"/g/on.gif", u"/g/off.GIF", u"/new/new.jpg", u"/a/song.mp3"}));
  EXPECT_EQ(ListFiles(IniFindObject(section, u"Music")), (std::vector<UString>{u"/a/song.mp3"}));
  // A null object lists no files.
  EXPECT_TRUE(ListFiles(nullptr).empty());
}

TEST_F(ObjectFiles, MainPictureReplacement) {
  // Each case gets a fresh document, because every replacement renames and rewrites the Beach
  // image.
  const auto slideDocument = [] {
    return ParseDocument(
        "[Slide1]\r\nobject Container:Root\r\n"
        "  object Beach:Image\r\n    GUID={B}\r\n    ImageName=/p/Beach.jpg\r\n    ImageIndex=1\r\n  end\r\n"
        "  object Other:Image\r\n    GUID={O}\r\n    ImageName=/p/other.jpg\r\n    ImageIndex=2\r\n  end\r\nend\r\n");
  };
  TObjectFilesScanner scanner(nullptr, nullptr, UString());
  struct TCase {
    int Mode;
    bool Found;
    const char16_t* GUID;
  };
  // Mode 1 returns no found flag and mode 2 returns no GUID, so those cases expect false, and an
  // empty GUID for mode 2. Every mode must still replace Beach, not Other, and rename it after the
  // new file.
  for (const TCase& c : {TCase{0, true, u"{B}"}, TCase{1, false, u"{B}"}, TCase{2, false, u""}, TCase{3, true, u"{B}"},
                         TCase{4, true, u"{B}"}}) {
    SCOPED_TRACE(c.Mode);
    const TRef<TIniFile> document = slideDocument();
    TIniList* slide = IniFindSection(document.Get(), u"Slide1");
    UString guid = u"unset";
    bool found = false;
    switch (c.Mode) {
      case 0:
        found = scanner.ReplaceMainFile(slide, u"/p/Dune.jpg", guid);
        break;
      case 1:
        scanner.ReplaceMainFileGetGUID(slide, u"/p/Dune.jpg", guid);
        break;
      case 2:
        scanner.ReplaceMainFileNoGUID(slide, u"/p/Dune.jpg");
        // Cleared so the expected empty GUID also covers the call that does not report one.
        guid.clear();
        break;
      case 3:
        found = scanner.ReplaceMainFileMode3(slide, u"/p/Dune.jpg", guid);
        break;
      case 4:
        found = scanner.ReplaceMainFileEither(slide, u"/p/Dune.jpg", guid);
        break;
    }
    EXPECT_EQ(found, c.Found);
    EXPECT_EQ(guid, c.GUID);
    TIniObject* root = IniFindObject(slide, u"Container");
    EXPECT_EQ(Read(IniFindObject(root, u"Dune"), u"ImageName"), u"/p/Dune.jpg");
    EXPECT_EQ(Read(IniFindObject(root, u"Other"), u"ImageName"), u"/p/other.jpg");
  }
  // With no image under the root, nothing is found and no GUID is reported.
  const TRef<TIniFile> empty = ParseDocument("[Slide1]\r\nobject Container:Root\r\nend\r\n");
  UString guid;
  EXPECT_FALSE(scanner.ReplaceMainFileEither(IniFindSection(empty.Get(), u"Slide1"), u"/p/Dune.jpg", guid));
  EXPECT_EQ(guid, u"");
}

}  // namespace
}  // namespace tamrel
