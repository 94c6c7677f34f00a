/*
 * Checks the image-loader registry: extension normalisation at registration, choosing loaders from
 * a name's extension, the PNG-signature detour for ".bmp" names, handing over stream references,
 * and turning loader failures into null images. The fixture appends four fake loaders after
 * whatever is already registered and truncates back to the saved count in TearDown, so loaders a
 * test registers itself are removed too. Each fake loader appends its letter to gCalls, reads one
 * byte, and either restores the stream position and returns null or wraps a fresh 1 x 1 bitmap.
 * Tests compare gCalls with the loader order they expect.
 */
#include "imaging/images/kxImage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/streams/kxStream.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/images/SysImage.h"

namespace tamrel {
namespace {

// Which loaders saw the stream, in order.
std::vector<std::string> gCalls;

// Accepts streams that start with its letter; a store over a 1 x 1 bitmap.
template <char Letter>
TRef<TBitmapStore> LetterLoader(TStream* src, const UString& name, bool takeOwnership, const TLoadFilter&) {
  // Recorded before the byte is checked, so rejecting loaders also appear in the call order.
  gCalls.push_back(std::string(1, Letter));
  // Saved so that a rejection leaves the stream where the registry handed it over, ready for the
  // next loader; BmpNameOverPngBytesGoesToThePngLoaders checks the position is back at 0.
  int64_t start = src->GetPosition();
  uint8_t first = 0;
  // A failed read, such as on an empty stream, counts as a rejection just like a wrong first byte.
  if (src->Read(std::span<uint8_t>(&first, 1), 1) != 1 || first != Letter) {
    src->SetPosition(start);
    return nullptr;
  }
  // Only an accepting loader releases a handed-over reference; OwnershipKeptOrReleased shows the
  // count also ends at the caller's single reference after a rejection.
  if (takeOwnership) TRefObject::DropReference(src);  // decoded at once, nothing kept
  TRef<TSysBitmap> bitmap = NewSysBitmap(1, 1, FormatR8G8B8);
  return MakeRef<TWrapperBitmapStore>(name, bitmap.Detach(), true);
}

// Lets DataAndFileLoadsTurnFailuresIntoNil check that an exception from a loader ends as a null
// image.
TRef<TBitmapStore> Throwing(TStream*, const UString&, bool, const TLoadFilter&) {
  gCalls.push_back("throw");
  throw std::runtime_error("bad data");
}

class LoaderRegistryTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Loaders registered before this fixture keep their places; TearDown cuts the list back to
    // this count, which also removes any loader a test adds.
    fKept = static_cast<int32_t>(ImageLoaders().size());
    gCalls.clear();
    // The spellings "jpg", "*.jpeg", ".bmp" and " .png" go through the normalisation that
    // ExtensionsAreNormalisedAtRegistration checks.
    RegisterImageLoader(&LetterLoader<'J'>, {u"jpg", u"*.jpeg"});
    RegisterImageLoader(&LetterLoader<'B'>, {u".bmp"});
    RegisterImageLoader(&LetterLoader<'P'>, {u" .png"});
    // The "|framesatlas" suffix is registered as a second extension of its own, so a name ending
    // in it reaches this loader.
    RegisterImageLoader(&LetterLoader<'G'>, {u".gif", u".gif|framesatlas"});
  }
  void TearDown() override { TruncateImageLoaders(fKept); }

  // The calls made to this fixture's loaders only.
  std::vector<std::string> Calls() const { return gCalls; }

  int32_t fKept = 0;
};

TEST(NormaliseExtensionTest, Table) {
  const std::pair<UString, UString> cases[] = {
      {u"jpg", u".jpg"}, {u"*.jpg", u".jpg"}, {u" .jpg", u".jpg"}, {u"*", u""},
      {u"", u""},        {u"JPG", u".JPG"},   {u"\t*jpg ", u".jpg "}, {u"**", u".*"},
  };
  // Traced from the table: "\t*jpg " loses the leading tab and one star and gains a dot, giving
  // ".jpg " with the trailing space kept; "**" becomes ".*", so only one star goes; "*" and ""
  // stay empty without a dot; case is kept.
  for (const auto& [in, out] : cases) EXPECT_EQ(NormaliseExtension(in), out);
}

TEST(LowerAsciiTextTest, CapitalsLowerAndWideUnitsBecomeQuestionMarks) {
  // Each UTF-16 unit gives one byte: "AbZ-9" lowers to "abz-9", and U+00E9 and U+4E2D each become
  // '?'.
  EXPECT_EQ(LowerAsciiText(u"AbZ-9\u00e9\u4e2d"), "abz-9??");
  EXPECT_EQ(LowerAsciiText(u""), "");
}

TEST_F(LoaderRegistryTest, ExtensionsAreNormalisedAtRegistration) {
  auto loaders = ImageLoaders();
  ASSERT_GE(loaders.size(), 4u);
  // Registration appends, so the fixture's first loader sits at index fKept.
  const TImageLoader& jpeg = loaders[static_cast<std::size_t>(fKept)];
  EXPECT_EQ(jpeg.Extensions, (std::vector<UString>{u".jpg", u".jpeg"}));
}

TEST_F(LoaderRegistryTest, ExtensionPicksLoadersIgnoringCase) {
  TRef<TStream> stream = MakeRef<TStringStream>("G89a");
  // The dot in the directory "a.b" is not taken as the extension; ".GIF" from the last segment
  // still picks the ".gif" loader.
  TRef<TImage> image = LoadImageFromBorrowedStream(stream.Get(), u"/a.b/pic.GIF");
  ASSERT_TRUE(image);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"G"}));
  gCalls.clear();
  TRef<TStream> atlas = MakeRef<TStringStream>("G");
  EXPECT_TRUE(LoadImageFromBorrowedStream(atlas.Get(), u"x.gif|framesatlas"));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"G"}));
}

TEST_F(LoaderRegistryTest, BmpNameOverPngBytesGoesToThePngLoaders) {
  const std::string png("\x89PNG\r\n\x1a\n", 8);
  TRef<TStream> stream = MakeRef<TStringStream>(png);
  // The name says BMP but the bytes carry the PNG signature, so only the P loader is asked; it
  // rejects because the first byte is 0x89, not 'P', and the stream is back at 0.
  EXPECT_FALSE(LoadImageFromBorrowedStream(stream.Get(), u"photo.bmp"));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"P"}));
  EXPECT_EQ(stream->GetPosition(), 0);
  // The renaming is case-sensitive: ".BMP" stays with the BMP loaders.
  gCalls.clear();
  EXPECT_FALSE(LoadImageFromBorrowedStream(stream.Get(), u"photo.BMP"));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"B"}));
  // Fewer than 8 bytes: the position still comes back.
  gCalls.clear();
  // Three bytes, fewer than the eight-byte signature: the registry's look at the start must not
  // move the position, and the B loader then accepts.
  TRef<TStream> shortStream = MakeRef<TStringStream>("B\x89P");
  shortStream->SetPosition(0);
  EXPECT_TRUE(LoadImageFromBorrowedStream(shortStream.Get(), u"s.bmp"));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"B"}));
}

TEST_F(LoaderRegistryTest, NoExtensionTriesEveryLoaderInOrder) {
  TRef<TStream> stream = MakeRef<TStringStream>("P");
  // "noext" has no dot, so there is no extension; the dot in "dir.x" does not count.
  TRef<TImage> image = LoadImageFromBorrowedStream(stream.Get(), u"/dir.x/noext");
  ASSERT_TRUE(image);
  // Loaders registered before this fixture's may see it first.
  std::vector<std::string> mine;
  for (const std::string& call : Calls()) mine.push_back(call);
  ASSERT_GE(mine.size(), 3u);
  // G is never called because P accepts first.
  EXPECT_EQ(std::vector<std::string>(mine.end() - 3, mine.end()), (std::vector<std::string>{"J", "B", "P"}));
  // The image keeps the whole name passed in, directory included.
  EXPECT_EQ(image->Params().Name, u"/dir.x/noext");
}

// Each case adds one reference and drops it again; DropReference returns the count left, so 1
// means only the local TRef holds the stream.
TEST_F(LoaderRegistryTest, OwnershipKeptOrReleased) {
  // Borrowed and rejected: the caller's reference stays.
  TRef<TStream> stream = MakeRef<TStringStream>("X");
  EXPECT_FALSE(LoadImageFromStream(stream.Get(), u"x.png", false));
  TRefObject::AddReference(stream.Get());
  EXPECT_EQ(TRefObject::DropReference(stream.Get()), 1);
  // Borrowed and accepted: still ours alone.
  TRef<TStream> accepted = MakeRef<TStringStream>("P");
  EXPECT_TRUE(LoadImageFromStream(accepted.Get(), u"x.png", false));
  TRefObject::AddReference(accepted.Get());
  EXPECT_EQ(TRefObject::DropReference(accepted.Get()), 1);
  // Handed over and rejected: released.
  TRef<TStream> watched = MakeRef<TStringStream>("X");
  // This extra reference stands for the one given away with takeOwnership set; a count of 1
  // afterwards shows the load consumed it.
  TRefObject::AddReference(watched.Get());  // the reference handed over
  EXPECT_FALSE(LoadImageFromStream(watched.Get(), u"x.png", true));
  TRefObject::AddReference(watched.Get());
  EXPECT_EQ(TRefObject::DropReference(watched.Get()), 1);
  // Handed over and accepted: the loader took it.
  TRef<TStream> taken = MakeRef<TStringStream>("P");
  TRefObject::AddReference(taken.Get());
  EXPECT_TRUE(LoadImageFromStream(taken.Get(), u"x.png", true));
  TRefObject::AddReference(taken.Get());
  EXPECT_EQ(TRefObject::DropReference(taken.Get()), 1);
}

TEST_F(LoaderRegistryTest, DataAndFileLoadsTurnFailuresIntoNil) {
  EXPECT_TRUE(LoadImageFromData("J", u"a.jpg"));
  EXPECT_FALSE(LoadImageFromData("Z", u"a.jpg"));
  // A file that cannot be opened gives null rather than an exception.
  EXPECT_FALSE(LoadImageFromFile(u"/nonexistent/dir/a.jpg"));
  RegisterImageLoader(&Throwing, {u".bad"});
  EXPECT_FALSE(LoadImageFromData("J", u"a.bad"));
  // Shows the throwing loader was reached, so the null result comes from the caught exception
  // rather than from no loader being tried.
  EXPECT_EQ(gCalls.back(), "throw");
}

TEST_F(LoaderRegistryTest, TheFormatsLibraryReachesTheRegistry) {
  // The overload taking a TRef<TStream> returns a TImageRoot; the dynamic_cast checks it is a
  // TImage underneath.
  TRef<TImageRoot> image = tamrel::LoadImageFromStream(TRef<TStream>(MakeRef<TStringStream>("B")), u"f.bmp");
  ASSERT_TRUE(image);
  EXPECT_NE(dynamic_cast<TImage*>(image.Get()), nullptr);
  // Width 1 comes from the bitmap the fake loader creates.
  EXPECT_EQ(image->GetDirectBitmap()->Width(), 1);
  EXPECT_FALSE(tamrel::LoadImageFromStream(TRef<TStream>(MakeRef<TStringStream>("Z")), u"f.bmp"));
}

}  // namespace
}  // namespace tamrel
