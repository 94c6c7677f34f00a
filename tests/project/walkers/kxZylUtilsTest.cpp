/*
 * Tests the scanner that walks a slide's objects and hands each referenced media path to an
 * OnFindFile handler, together with the lookup and get-or-create helpers around it. TRecorder is
 * bound as that handler by ScannerFor. It logs one TReport per call and can rewrite the path or
 * ask for replacement. Each table case parses a fresh document of [Slide1] followed by the
 * kClipStore text, then runs Scan on the slide with or without [Tracks] as the clip store. The
 * case then checks the reports, or the object keys and values the scan wrote back. The last two
 * tests check GUID, music, effect, section and key lookups, bare-name extraction, and that the
 * root container and effect are created only once.
 */
#include "project/walkers/kxZylUtils.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "formats/objtext/kxIni.h"
#include "tests/formats/IniTestText.h"

namespace tamrel {
namespace {

// One handler call: the key of the reporting object, the path it passed and the two flags. Because
// the flags default to false, most expected cases list only object and path, and the defaulted ==
// lets EXPECT_EQ compare whole report vectors.
struct TReport {
  UString Object;
  UString Path;
  bool ReplaceOnly = false;
  bool MainClip = false;
  friend bool operator==(const TReport&, const TReport&) = default;
};

// Lets gtest print mismatching reports. Each UString unit is converted to char, and the two flags
// print as bare 0/1 digits with no space between them.
std::ostream& operator<<(std::ostream& out, const TReport& r) {
  return out << std::string(r.Object.begin(), r.Object.end()) << " " << std::string(r.Path.begin(), r.Path.end())
             << " " << r.ReplaceOnly << r.MainClip;
}

// Records every reference and replaces the paths it is given.
struct TRecorder {
  // Kept in call order, so expectations also check the order of the walk.
  std::vector<TReport> Reports;
  // Keyed by the exact reported path; the std::map lookup does not ignore case.
  std::map<UString, UString> Replacements;
  // Requests replacement while leaving filePath as it came, so the scanner writes back an
  // unchanged path.
  bool ReplaceUnchanged = false;

  void OnFindFile(TZylFileScanner* /*sender*/, TIniObject* section, UString& filePath, bool& replace,
                  bool replaceOnly, bool mainClip) {
    // The key is taken from the section the scanner passes, which for a video backed by a clip is
    // the clip in the store, not the video.
    Reports.push_back({IniGetKey(section), filePath, replaceOnly, mainClip});
    // A match rewrites the path through the reference and sets replace, which is what makes the
    // scanner write it back.
    if (const auto found = Replacements.find(filePath); found != Replacements.end()) {
      filePath = found->second;
      replace = true;
    } else if (ReplaceUnchanged) {
      replace = true;
    }
  }
};

// The handler is bound to the recorder by pointer, so the recorder must outlive every Scan on this
// scanner.
TRef<TZylFileScanner> ScannerFor(TRecorder& recorder) {
  TRef<TZylFileScanner> scanner = MakeRef<TZylFileScanner>();
  scanner->OnFindFile = TOnFindFile::Bind<&TRecorder::OnFindFile>(&recorder);
  return scanner;
}

// A [Tracks] clip store appended after every test slide: "long" has a GUID, a file and
// LoadFromDisk=1, while "bare" has a GUID but no FileName.
constexpr const char* kClipStore =
    "[Tracks]\r\n"
    "object long:VideoClip\r\n  ClipGUID={AB-12}\r\n  FileName=/v/long.mp4\r\n  LoadFromDisk=1\r\nend\r\n"
    "object bare:VideoClip\r\n  ClipGUID={NO-FILE}\r\nend\r\n";

// The objects of one slide and what a scan of it reports.
TEST(ZylFileScanner, ReferencesTable) {
  struct TCase {
    const char* Name;
    // Only the object text; the test prepends the section header and appends the clip store.
    std::string Objects;  // the body of [Slide1]
    bool WithClipStore;
    bool CheckLoadFromDisk;
    std::vector<TReport> Expected;
  };
  // Worked cases: "TEXT" reports only with Rasterize=1. ImageName prefixed "presetedmask:" or
  // "TextWithSize:" reports nothing, while "Preset" reports. GUID "{ab-12}" matches "{AB-12}" in
  // the store, so the clip "long" and its file are reported instead of the video's own file. An
  // unknown GUID, or a clip without a file, reports nothing, and only an empty GUID falls back to
  // the video's FileName. With CheckLoadFromDisk and ImageIndex=1 both flags come back true.
  const std::vector<TCase> cases = {
      {"text without rasterize", "object t:Text\r\n  ImageName=/i/t.png\r\nend\r\n", true, false, {}},
      {"text rasterized", "object t:TEXT\r\n  ImageName=/i/t.png\r\n  Rasterize=1\r\nend\r\n", true, false,
       {{u"t", u"/i/t.png"}}},
      {"generated mask", "object m:Image\r\n  ImageName=presetedmask:circle\r\nend\r\n", true, false, {}},
      {"generated text", "object m:Image\r\n  ImageName=TextWithSize:400:100:Hi\r\nend\r\n", true, false, {}},
      {"short value", "object s:Image\r\n  ImageName=Preset\r\nend\r\n", true, false, {{u"s", u"Preset"}}},
      {"effect buffer", "object e:Image\r\n  ImageName=/i/e.png\r\n  ReplaceWithEffectBuffer=1\r\nend\r\n", true,
       false, {}},
      {"no effect buffer", "object e:Image\r\n  ImageName=/i/e.png\r\n  ReplaceWithEffectBuffer=0\r\nend\r\n", true,
       false, {{u"e", u"/i/e.png"}}},
      {"image name over file name", "object b:Image\r\n  FileName=/i/f.png\r\n  ImageName=/i/i.png\r\nend\r\n",
       true, false, {{u"b", u"/i/i.png"}}},
      {"video, clip missing", "object v:Video\r\n  FileName=/v/own.mp4\r\n  ClipGUID={XX}\r\nend\r\n", true, false,
       {}},
      {"video, clip without file", "object v:Video\r\n  FileName=/v/own.mp4\r\n  ClipGUID={no-file}\r\nend\r\n",
       true, false, {}},
      {"video, empty clip", "object v:Video\r\n  FileName=/v/own.mp4\r\n  ClipGUID=\r\nend\r\n", true, false,
       {{u"v", u"/v/own.mp4"}}},
      {"video of a clip", "object v:Video\r\n  FileName=/v/own.mp4\r\n  ClipGUID={ab-12}\r\nend\r\n", true, false,
       {{u"long", u"/v/long.mp4"}}},
      {"main clip loaded from disk",
       "object v:Video\r\n  FileName=x\r\n  ClipGUID={AB-12}\r\n  ImageIndex=1\r\nend\r\n", true, true,
       {{u"long", u"/v/long.mp4", true, true}}},
      {"video of a clip, no clip store", "object v:Video\r\n  FileName=x\r\n  ClipGUID={AB-12}\r\nend\r\n", false,
       false, {}},
      {"music item", "object i:TMusicItem\r\n  FileName=/m/a.mp3\r\nend\r\n", true, false, {{u"i", u"/m/a.mp3"}}},
      {"other class", "object x:Box\r\n  FileName=/i/x.png\r\nend\r\n", true, false, {}},
      {"slide keys are no objects", "Picture=/i/p.jpg\r\nImageName=/i/q.jpg\r\n", true, false, {}},
      {"nested and key frames, in document order",
       "object Container:Root\r\n  object a:Image\r\n    ImageName=/i/a.png\r\n"
       "    object KeyPoint1:KeyPoint\r\n      object k:Image\r\n        ImageName=/i/k.png\r\n      end\r\n"
       "    end\r\n  end\r\n  object b:Image\r\n    ImageName=/i/b.png\r\n  end\r\nend\r\n",
       true, false, {{u"a", u"/i/a.png"}, {u"k", u"/i/k.png"}, {u"b", u"/i/b.png"}}},
  };
  for (const TCase& c : cases) {
    // Labels any failure with the case name, since all cases share one test.
    SCOPED_TRACE(c.Name);
    const TRef<TIniFile> document = testing::ParseDocument("[Slide1]\r\n" + c.Objects + kClipStore);
    TRecorder recorder;
    const TRef<TZylFileScanner> scanner = ScannerFor(recorder);
    // Without the store, even a video whose GUID would match reports nothing, as the "no clip
    // store" case expects.
    scanner->Scan(IniFindSection(document.Get(), u"Slide1"),
                  c.WithClipStore ? IniFindSection(document.Get(), u"Tracks") : nullptr, c.CheckLoadFromDisk);
    EXPECT_EQ(recorder.Reports, c.Expected);
  }
}

// Replacing paths: which objects take the new file's name, and what is
// written back.
TEST(ZylFileScanner, ReplacementsTable) {
  struct TCase {
    const char* Name;
    // Type-dependent key: ImageName for Image, FileName for the music item.
    std::string Object;  // one object of [Slide1], whose path is "/old/<...>"
    UString NewPath;     // empty: the handler replaces without a new path
    UString NameAfter;
    UString ValueAfter;
  };
  // Rename rule as expected here: the key "Beach" equals the bare name of "/old/Beach.jpg", so it
  // becomes "Sea". "IMG_01" against "img_01" and the user-chosen "Sunset" keep their keys. A new
  // path with no extension still yields the bare name "tune".
  const std::vector<TCase> cases = {
      {"named after its file", "object Beach:Image\r\n  ImageName=/old/Beach.jpg\r\nend\r\n", u"/new/Sea.png",
       u"Sea", u"/new/Sea.png"},
      {"name differs in case", "object IMG_01:Image\r\n  ImageName=/old/img_01.jpg\r\nend\r\n", u"/new/b.jpg",
       u"IMG_01", u"/new/b.jpg"},
      {"named by the user", "object Sunset:Image\r\n  ImageName=/old/dsc1.jpg\r\nend\r\n", u"/new/dsc2.jpg",
       u"Sunset", u"/new/dsc2.jpg"},
      {"replace without a new path", "object Beach:Image\r\n  ImageName=/old/Beach.jpg\r\nend\r\n", u"", u"Beach",
       u"/old/Beach.jpg"},
      {"new file without extension", "object song:TMusicItem\r\n  FileName=/old/song.mp3\r\nend\r\n", u"/new/tune",
       u"tune", u"/new/tune"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A second object after it shows that the walk goes on past a rename.
    const TRef<TIniFile> document =
        testing::ParseDocument("[Slide1]\r\n" + c.Object + "object z:Image\r\n  ImageName=/i/z.png\r\nend\r\n");
    TIniList* slide = IniFindSection(document.Get(), u"Slide1");
    TIniObject* object = IniFirstObject(slide);
    TRecorder recorder;
    // Reads the same item the scanner reports for these two classes, so the map key equals the
    // reported path exactly.
    const UString oldPath = IniGetString(IniFindItem(object, object->Value().ToText() == u"Image" ? u"ImageName"
                                                                                                 : u"FileName"));
    if (c.NewPath.empty())
      recorder.ReplaceUnchanged = true;
    else
      recorder.Replacements[oldPath] = c.NewPath;
    ScannerFor(recorder)->Scan(slide, nullptr, false);
    // Two reports mean the scan also reached "z" after rewriting the first object.
    ASSERT_EQ(recorder.Reports.size(), 2u);
    EXPECT_EQ(recorder.Reports[1].Object, u"z");
    EXPECT_EQ(IniGetKey(object), c.NameAfter);
    // Looking up by the new name must find the very same object, so the rename happens in place.
    EXPECT_EQ(IniFindObject(slide, c.NameAfter), object);  // found under its new name
    EXPECT_EQ(IniGetString(IniFindItem(object, object->Value().ToText() == u"Image" ? u"ImageName" : u"FileName")),
              c.ValueAfter);
  }
}

// The video named "long" reports the clip's file. Replacing it rewrites the clip in [Tracks],
// renaming it because its key matched the old bare name. The video keeps its key and its own
// FileName.
TEST(ZylFileScanner, ReplacedClipFileRenamesTheClipNeverTheVideo) {
  const TRef<TIniFile> document =
      testing::ParseDocument("[Slide1]\r\nobject long:Video\r\n  FileName=/v/long.mp4\r\n  ClipGUID={AB-12}\r\nend\r\n"
                             "object after:Image\r\n  ImageName=/i/after.png\r\nend\r\n" +
                             std::string(kClipStore));
  TIniList* slide = IniFindSection(document.Get(), u"Slide1");
  TIniList* store = IniFindSection(document.Get(), u"Tracks");
  TRecorder recorder;
  recorder.Replacements[u"/v/long.mp4"] = u"/w/short.mov";
  ScannerFor(recorder)->Scan(slide, store, false);

  // The GUID survives the rename, so the clip is still found by it.
  TIniObject* clip = FindVideoClipByGUID(store, u"{AB-12}");
  EXPECT_EQ(IniGetKey(clip), u"short");
  EXPECT_EQ(IniReadString(clip, u"FileName", u""), u"/w/short.mov");
  TIniObject* video = IniFindObjectByClass(slide, u"Video");
  EXPECT_EQ(IniGetKey(video), u"long");
  EXPECT_EQ(IniReadString(video, u"FileName", u""), u"/v/long.mp4");
  // The walk went on past the replaced reference.
  EXPECT_EQ(recorder.Reports.back(), (TReport{u"after", u"/i/after.png"}));
}

TEST(ZylUtils, LookupsTable) {
  // The extra objects follow the clip store text and so land in [Tracks], where the GUID tests
  // below look for them.
  const TRef<TIniFile> document = testing::ParseDocument(
      "[Main]\r\nobject Songs:music\r\nend\r\nobject lib:anEffect\r\n  time=900\r\nend\r\n"
      "[Slide1]\r\nSlideID=One\r\nobject a:Image\r\nend\r\n"
      "[Slide2]\r\nobject Main:ROOT\r\nend\r\n"
      "[Effect_Fade]\r\nx=1\r\n" +
      std::string(kClipStore) +
      "object nested:Container\r\n  object deep:VideoClip\r\n    ClipGUID={DEEP}\r\n  end\r\nend\r\n"
      "object notaclip:Image\r\n  ClipGUID={IMG}\r\nend\r\nobject noid:VideoClip\r\nend\r\n");
  TIniFile* doc = document.Get();
  TIniList* store = IniFindSection(doc, u"Tracks");

  // GUID matching ignores case.
  EXPECT_EQ(IniGetKey(FindVideoClipByGUID(store, u"{ab-12}")), u"long");
  EXPECT_EQ(FindVideoClipByGUID(store, u"{DEEP}"), nullptr);  // direct children only
  EXPECT_EQ(FindVideoClipByGUID(store, u"{IMG}"), nullptr);   // class "VideoClip" only
  EXPECT_EQ(FindVideoClipByGUID(nullptr, u"{AB-12}"), nullptr);
  EXPECT_EQ(FindVideoClipByGUID(store, u""), nullptr);  // a clip without "ClipGUID" is no match
  EXPECT_EQ(IniGetKey(FindMusicObject(IniFindSection(doc, u"Main"))), u"Songs");
  EXPECT_EQ(FindMusicObject(nullptr), nullptr);
  // With false nothing is created, so a slide without an effect yields null below.
  EXPECT_EQ(IniGetKey(FindTheEffect(IniFindSection(doc, u"Main"), false)), u"lib");
  EXPECT_EQ(FindTheEffect(IniFindSection(doc, u"Slide1"), false), nullptr);
  EXPECT_EQ(FindTheEffect(nullptr, true), nullptr);
  // The lower-case name "fade" finds the section [Effect_Fade].
  EXPECT_EQ(FindEffectSection(doc, u"fade"), IniFindSection(doc, u"Effect_Fade"));
  EXPECT_EQ(FindEffectSection(doc, u"wipe"), nullptr);

  TIniItem* item = nullptr;
  // Key lookup ignores case.
  EXPECT_TRUE(FindKeyItem(IniFindSection(doc, u"Slide1"), u"slideid", item));
  EXPECT_EQ(IniGetString(item), u"One");
  // On a miss the out parameter is reset to null, even though the previous call had set it.
  EXPECT_FALSE(FindKeyItem(nullptr, u"slideid", item));
  EXPECT_EQ(item, nullptr);
  UString value = u"kept";
  // A missing key leaves the caller's value untouched.
  EXPECT_FALSE(TryGetKeyValue(IniFindSection(doc, u"Slide1"), u"Picture", value));
  EXPECT_EQ(value, u"kept");
  EXPECT_TRUE(TryGetKeyValue(IniFindSection(doc, u"Slide1"), u"SLIDEID", value));
  EXPECT_EQ(value, u"One");

  struct TBare {
    UString Path;
    UString Bare;
  };
  // Cases: only the last extension is cut ("arch.tar.gz" gives "arch.tar"), a dot in a folder is
  // ignored, a trailing slash yields the folder name, a path without folders works, and empty
  // stays empty.
  const TBare bares[] = {{u"/a/Beach.jpg", u"Beach"}, {u"/a/b.c/file", u"file"}, {u"/a/arch.tar.gz", u"arch.tar"},
                         {u"/a/folder/", u"folder"},  {u"name.png", u"name"},     {u"", u""}};
  for (const TBare& b : bares) EXPECT_EQ(ExtractBareName(b.Path), b.Bare);
}

TEST(ZylUtils, RootContainerAndEffectAreMadeOnce) {
  const TRef<TIniFile> document =
      testing::ParseDocument("[Slide1]\r\nSlideID=One\r\nobject a:Image\r\nend\r\nobject b:Music\r\nend\r\n"
                             "[Slide2]\r\nobject Main:ROOT\r\nend\r\n");
  TIniList* slide = IniFindSection(document.Get(), u"Slide1");
  // Slide1 has no root yet, so one is created with key "Container" and class "Root".
  TIniObject* root = GetOrCreateRootContainer(slide);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(IniGetKey(root), u"Container");
  EXPECT_EQ(root->Value().ToText(), u"Root");
  EXPECT_EQ(GetOrCreateRootContainer(slide), root);
  // Three objects, a, b and the new root, so the second call added nothing.
  EXPECT_EQ(IniObjectListCount(slide->ChildObjects()), 3);
  EXPECT_EQ(IniObjectListItem(slide->ChildObjects(), 2), root);  // after the slide's other objects
  // An existing root is reused whatever its key, here "Main" with class "ROOT".
  EXPECT_EQ(IniGetKey(GetOrCreateRootContainer(IniFindSection(document.Get(), u"Slide2"))), u"Main");
  EXPECT_EQ(GetOrCreateRootContainer(nullptr), nullptr);

  // Creating the effect fills in ref "default" and stdidx "0"; a second call returns the same
  // object and adds no fourth child beyond it.
  TIniObject* effect = FindTheEffect(slide, true);
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(IniGetKey(effect), u"TheEffect");
  EXPECT_EQ(effect->Value().ToText(), u"AnEffect");
  EXPECT_EQ(IniReadString(effect, u"ref", u""), u"default");
  EXPECT_EQ(IniReadString(effect, u"stdidx", u""), u"0");
  EXPECT_EQ(FindTheEffect(slide, true), effect);
  EXPECT_EQ(IniObjectListCount(slide->ChildObjects()), 4);
}

}  // namespace
}  // namespace tamrel
