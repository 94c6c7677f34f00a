// The transformer over the glyph pieces of a real text picture, as a text
// object feeds them: one glyph per piece, with its place, line, word and
// picture size.
#include <gtest/gtest.h>

#include "imaging/pixels/kxPixelFormat.h"
#include "tests/text/images/TestFileAccessor.h"
#include "text/animation/kxTextTransformer.h"
#include "text/images/kxTextImage.h"

namespace tamrel {
namespace {

struct TransformerOnTextPictureTest : ::testing::Test {
  void SetUp() override { GlyphCaches()->Clear(); }
  void TearDown() override { GlyphCaches()->Clear(); }

  TRef<TTextBitmapStore> PiecesOf(const TTextLines& lines) {
    const UString key = EncodeTextImageKey(EncodeCasePreservingText(lines), true, DefaultTextParams);
    TRef<TVectorText> text;
    TTextParams params;
    bool transform = false;
    const TPoint size = LoadVectorTextForKey(key, fAccessor.Get(), text, params, transform);
    auto store = MakeRef<TTextBitmapStore>(key, size, FormatA8R8G8B8, std::move(text), TLoadFilter(), params, transform);
    TImage image(store.Get());
    EXPECT_TRUE(image.DirectBitmap());
    return store;
  }

  TRef<TFileAccessor> fAccessor = MakeRef<TTestFileAccessor>();
};

TEST_F(TransformerOnTextPictureTest, WordRuleOverTheGlyphPiecesOfATwoLineText) {
  TRef<TTextBitmapStore> store = PiecesOf({u"ab c", u"de"});
  ASSERT_EQ(store->Pieces().GetCount(), 5);
  auto transformer = NewTextTransformerFromText(u"{mod:1,in:{ord:2,dur:100,wd:{g1:{time:100}}}}");
  for (int32_t j = 0; j < store->Pieces().GetCount(); ++j) {
    const TTxtBmpItem* piece = store->Pieces().GetItem(j);
    TImage* image = store->PieceImages()[static_cast<size_t>(j)].Get();
    const TFloatPoint size = PieceImageSize(image);
    EXPECT_EQ(size.X, image->Params().Size.X);
    EXPECT_GT(size.X, 0);
    EXPECT_GT(size.Y, 0);
    transformer->AddGlyph(piece->Position.X, piece->Position.Y, piece->Line, piece->Word, size);
  }
  transformer->UpdateRanges();
  EXPECT_EQ(transformer->LineRanges.Count, 2);
  EXPECT_EQ(transformer->WordRanges.Count, 3);
  // Words "ab", "c", "de": a third of the span each.
  const double word[] = {0, 0, 1, 2, 2};
  for (int32_t j = 0; j < 5; ++j) {
    EXPECT_NEAR(transformer->Glyphs[j]->Ranges[kPhaseIn].From, word[j] / 3, 1e-9) << j;
    EXPECT_NEAR(transformer->Glyphs[j]->Ranges[kPhaseIn].To, (word[j] + 1) / 3, 1e-9) << j;
  }
  EXPECT_EQ(transformer->Glyphs[4]->IndexInLine, 1);
  // Mid-way through the second word its glyph is half faded in about its
  // centre; the others rest at their corners.
  transformer->SetTime(0.5f);
  const TGlyphDrawParams params = transformer->DrawParams[2];
  EXPECT_NEAR(params.Opacity, 0.5, 1e-5);
  EXPECT_FLOAT_EQ(params.Position.X, store->Pieces().GetItem(2)->Position.X + PieceImageSize(store->PieceImages()[2].Get()).X / 2);
  EXPECT_EQ(transformer->DrawParams[0].Opacity, 1);
  EXPECT_EQ(transformer->DrawParams[0].Position.X, store->Pieces().GetItem(0)->Position.X);
  EXPECT_EQ(transformer->DrawParams[4].Opacity, 0);
}

}  // namespace
}  // namespace tamrel
