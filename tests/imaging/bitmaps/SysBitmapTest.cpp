#include "imaging/bitmaps/SysBitmap.h"

#include <gtest/gtest.h>

#include <vector>

#include "imaging/dib/FastDIB.h"
#include "imaging/pixels/SysPixelFormat.h"

namespace tamrel {
namespace {

TRef<TSysBitmap> NumberedSys(int32_t w, int32_t h, TColor alpha = 200) {
  TRef<TSysBitmap> b = NewSysBitmap(w, h, FormatA8R8G8B8);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      b->Row32(y)[x] = ColorToFColorA(MakeColor(uint8_t(x + 1), uint8_t(y + 1), 7, uint8_t(alpha)));
  return b;
}

TColor SysPixel(const TSysBitmap& b, int32_t x, int32_t y) { return FColorAToColor(b.Row32(y)[x]); }

// Records the progress reports and answers false from a chosen call on.
struct TSysProgressLog {
  std::vector<float> Fractions;
  int32_t StopAt = -1;
  bool Report(float fraction) {
    Fractions.push_back(fraction);
    return StopAt < 0 || static_cast<int32_t>(Fractions.size()) <= StopAt;
  }
  TOnBitmapProgress Method() { return TOnBitmapProgress::Bind<&TSysProgressLog::Report>(this); }
};

TEST(SysBitmap, TypedRowsByPixelWidthViewTheirOwnRow) {
  struct TCase {
    TPixelFormat** Format;
    bool R16, R24, R32;
  } cases[] = {
      {&FormatY8, false, false, false},      {&FormatB5G6R5, true, false, false},
      {&FormatR8G8B8, false, true, false},   {&FormatA8R8G8B8, false, false, true},
      {&FormatA16R16G16B16, true, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE((*c.Format)->BytesPerPixel());
    TRef<TSysBitmap> b = NewSysBitmap(3, 2, *c.Format);
    auto* row = static_cast<void*>(b->Row(1));
    EXPECT_EQ(static_cast<void*>(b->Row16(1)), c.R16 ? row : nullptr);
    EXPECT_EQ(static_cast<void*>(b->Row24(1)), c.R24 ? row : nullptr);
    EXPECT_EQ(static_cast<void*>(b->Row32(1)), c.R32 ? row : nullptr);
  }
}

TEST(SysBitmap, FactoryChainServesClassesByDescent) {
  struct TCase {
    TBitmapClass Asked;
    TBitmapClass Made;  // nil: no bitmap
  } cases[] = {
      {nullptr, BitmapClassOf<TSysDirectWrapper>()},
      // The DIB link, installed last, serves TBitmap and TSysBitmap.
      {BitmapClassOf<TBitmap>(), BitmapClassOf<TDibBitmap>()},
      {BitmapClassOf<TDirectBitmap>(), BitmapClassOf<TDirectBitmap>()},
      {BitmapClassOf<TSysBitmap>(), BitmapClassOf<TDibBitmap>()},
      {BitmapClassOf<TSysDirectWrapper>(), BitmapClassOf<TSysDirectWrapper>()},
      {BitmapClassOf<TRefBitmap>(), nullptr},
      {BitmapClassOf<TCropBitmap>(), nullptr},
  };
  for (const TCase& c : cases) {
    TRef<TBitmap> b = AllocBitmapHook(3, 2, FormatR8G8B8, c.Asked, nullptr, {});
    if (!c.Made) {
      EXPECT_EQ(b, nullptr) << c.Asked->Name;
      continue;
    }
    ASSERT_NE(b, nullptr) << (c.Asked ? c.Asked->Name : "no class");
    EXPECT_EQ(b->BitmapClass(), c.Made);
    EXPECT_EQ(b->Size().X, 3);
    EXPECT_EQ(b->PixelFormat(), FormatR8G8B8);
    EXPECT_TRUE(BitmapMatches(b.Get(), FormatR8G8B8, c.Asked));
  }
  EXPECT_EQ(NewBitmap(2, 2, FormatY8)->BitmapClass(), BitmapClassOf<TSysDirectWrapper>());
}

// A later unit's link: it serves TSysBitmap requests with its own product
// (here a marked wrapper) and passes the rest on.
TAllocBitmapFunc gSavedLink;
int gThirdLinkServed = 0;
TRef<TBitmap> AllocThirdLink(int32_t w, int32_t h, TPixelFormat* f, TBitmapClass cls, TBitmap* src,
                             TOnBitmapProgress progress) {
  if (cls == BitmapClassOf<TSysBitmap>()) {
    ++gThirdLinkServed;
    return FinishNewBitmap(NewSysDirectWrapper(w, h, f), src, progress);
  }
  return gSavedLink(w, h, f, cls, src, progress);
}

TEST(SysBitmap, FactoryChainTakesAThirdLink) {
  gSavedLink = InstallHook(AllocBitmapHook, TAllocBitmapFunc::Of<&AllocThirdLink>());
  EXPECT_NE(NewSysBitmap(1, 1, FormatY8), nullptr);
  EXPECT_EQ(gThirdLinkServed, 1);
  EXPECT_EQ(AllocBitmapHook(1, 1, FormatY8, BitmapClassOf<TDirectBitmap>(), nullptr, {})->BitmapClass(),
            BitmapClassOf<TDirectBitmap>());
  EXPECT_EQ(NewBitmap(1, 1, FormatY8)->BitmapClass(), BitmapClassOf<TSysDirectWrapper>());
  EXPECT_EQ(gThirdLinkServed, 1);
  AllocBitmapHook = gSavedLink;
}

TEST(SysBitmap, CloneCopiesThroughTheHook) {
  TRef<TSysBitmap> src = NumberedSys(4, 3);
  TSysProgressLog log;
  src->OnProgress = log.Method();
  TRef<TBitmap> copy = src->Clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->BitmapClass(), src->BitmapClass());
  auto* sys = static_cast<TSysBitmap*>(copy.Get());
  EXPECT_EQ(SysPixel(*sys, 3, 2), SysPixel(*src, 3, 2));
  EXPECT_EQ(copy->OnProgress, src->OnProgress);
  EXPECT_FALSE(log.Fractions.empty());

  TRef<TBitmap> direct = CloneBitmap(src.Get(), FormatR8G8B8, BitmapClassOf<TDirectBitmap>());
  auto* d = static_cast<TDirectBitmap*>(direct.Get());
  EXPECT_EQ(d->Row24(2)[3].R, 4);
  TRef<TBitmap> none = CloneBitmap(src.Get(), nullptr, BitmapClassOf<TRefBitmap>());
  EXPECT_EQ(none, nullptr);
}

TEST(SysBitmap, CopyRectReportsProgressAndStops) {
  TRef<TSysBitmap> src = NumberedSys(4, 4);
  TRef<TSysBitmap> dst = NewSysBitmap(4, 4, FormatA8R8G8B8);
  TSysProgressLog log;
  log.StopAt = 0;  // false at the first row
  dst->OnProgress = log.Method();
  dst->CopyRect(dst->Bounds(), src.Get(), {0, 0});
  EXPECT_EQ(log.Fractions, (std::vector<float>{0.0f, 1.0f}));
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(SysPixel(*dst, x, y), 0u);

  TSysProgressLog full;
  full.StopAt = 2;  // two rows, then stop
  dst->OnProgress = full.Method();
  dst->CopyRect(dst->Bounds(), src.Get(), {0, 0});
  EXPECT_EQ(full.Fractions, (std::vector<float>{0.0f, 0.25f, 0.5f, 1.0f}));
  EXPECT_EQ(SysPixel(*dst, 3, 1), SysPixel(*src, 3, 1));
  EXPECT_EQ(SysPixel(*dst, 0, 2), 0u);
}

TEST(SysBitmap, CopyRectConvertsAndPremultiplies) {
  TRef<TSysBitmap> src = NumberedSys(3, 3, 128);
  struct TCase {
    TPixelFormat** Format;
    int32_t Mode;
    TColor Expected;  // pixel (2, 1), from (3, 2, 7, 128)
  } cases[] = {
      {&FormatA8R8G8B8, 0, MakeColor(3, 2, 7, 128)},
      {&FormatA8R8G8B8, 255, MakeColor(1, 1, 3, 128)},   // x * 128 div 255
      {&FormatA8R8G8B8, 256, MakeColor(1, 1, 3, 128)},   // x * 128 shr 8
      {&FormatA8r8g8b8, 0, MakeColor(1, 1, 3, 128)},     // the converter premultiplies
      {&FormatX8B8G8R8, 255, MakeColor(7, 2, 3, 0)},     // no alpha: mode ignored
  };
  for (const TCase& c : cases) {
    TRef<TSysBitmap> dst = NewSysBitmap(3, 3, *c.Format);
    dst->CopyRect(dst->Bounds(), src.Get(), {0, 0}, c.Mode);
    EXPECT_EQ(SysPixel(*dst, 2, 1), c.Expected) << c.Mode;
  }
  // Mode 255 and 256 differ where the division and the shift do.
  TRef<TSysBitmap> bright = NumberedSys(1, 1, 255);
  bright->Row32(0)[0] = {255, 255, 255, 128};
  TRef<TSysBitmap> exact = NewSysBitmap(1, 1, FormatA8R8G8B8);
  TRef<TSysBitmap> fast = NewSysBitmap(1, 1, FormatA8R8G8B8);
  exact->CopyRect(exact->Bounds(), bright.Get(), {0, 0}, 255);
  fast->CopyRect(fast->Bounds(), bright.Get(), {0, 0}, 256);
  EXPECT_EQ(SysPixel(*exact, 0, 0), 0x80808080u);
  EXPECT_EQ(SysPixel(*fast, 0, 0), 0x807F7F7Fu);

  // A direct source, same format and converted.
  auto direct = MakeRef<TDirectBitmap>(2, 2, FormatR8G8B8);
  direct->FillRect(direct->Bounds(), MakeColor(1, 2, 3, 0));
  TRef<TSysBitmap> a = NewSysBitmap(3, 3, FormatA8R8G8B8);
  a->CopyRect({1, 1, 3, 3}, direct.Get(), {0, 0});
  EXPECT_EQ(SysPixel(*a, 2, 2), MakeColor(1, 2, 3, 255));
  EXPECT_EQ(SysPixel(*a, 0, 0), 0u);
  TRef<TSysBitmap> b = NewSysBitmap(2, 2, FormatR8G8B8);
  b->CopyFromBitmap(direct.Get());
  EXPECT_EQ(b->Row24(1)[1].G, 2);
}

TEST(SysBitmap, FillRectWithThePattern) {
  for (int32_t width : {1, 767, 1025}) {
    TRef<TSysBitmap> b = NewSysBitmap(width + 2, 3, FormatA8r8g8b8);
    TSysProgressLog log;
    b->OnProgress = log.Method();
    EXPECT_TRUE(b->FillRect({1, 1, width + 1, 2}, MakeColor(255, 0, 0, 128)));
    EXPECT_EQ(log.Fractions, std::vector<float>{1.0f});
    for (int32_t x = 0; x < width + 2; ++x) {
      const bool inside = x >= 1 && x <= width;
      EXPECT_EQ(SysPixel(*b, x, 1), inside ? MakeColor(127, 0, 0, 128) : 0u) << width << " x " << x;
      EXPECT_EQ(SysPixel(*b, x, 0), 0u);
      EXPECT_EQ(SysPixel(*b, x, 2), 0u);
    }
  }
  // 3-byte pixels: the pattern holds 1024 whole pixels.
  TRef<TSysBitmap> rgb = NewSysBitmap(1500, 1, FormatB8G8R8);
  EXPECT_TRUE(rgb->FillRect(rgb->Bounds(), MakeColor(1, 2, 3, 4)));
  for (int32_t x : {0, 1023, 1024, 1499}) {
    const TFColor p = rgb->Row24(0)[x];
    EXPECT_EQ(p.B, 1);  // red first in memory: "B8G8R8"
    EXPECT_EQ(p.R, 3);
  }
  TSysProgressLog stop;
  stop.StopAt = 0;
  rgb->OnProgress = stop.Method();
  EXPECT_FALSE(rgb->FillRect({0, 0, 1, 1}, 0));
  EXPECT_FALSE(rgb->FillRect({5, 0, 5, 1}, 0));  // empty
  EXPECT_EQ(stop.Fractions.size(), 1u);
}

TEST(SysBitmap, CropClipsAndWritesThrough) {
  TRef<TSysBitmap> src = NumberedSys(5, 4);
  auto crop = MakeRef<TCropBitmap>(TRect{3, -1, 9, 2}, src.Get(), false);
  EXPECT_EQ(crop->Size().X, 2);
  EXPECT_EQ(crop->Size().Y, 2);
  EXPECT_EQ(crop->Owner(), src.Get());
  EXPECT_EQ(SysPixel(*crop, 0, 0), SysPixel(*src, 3, 0));
  EXPECT_EQ(SysPixel(*crop, 1, 1), SysPixel(*src, 4, 1));
  crop->FillRect(crop->Bounds(), 0xFF010203u);
  EXPECT_EQ(SysPixel(*src, 4, 1), 0xFF010203u);
  EXPECT_EQ(SysPixel(*src, 2, 1), MakeColor(3, 2, 7, 200));

  EXPECT_THROW(MakeRef<TCropBitmap>(TRect{0, 0, 1, 1}, nullptr, false), EBitmapError);
  auto empty = MakeRef<TCropBitmap>(TRect{7, 7, 9, 9}, src.Get(), false);
  EXPECT_EQ(empty->Size().X, 0);
  EXPECT_EQ(empty->Size().Y, 0);

  // With releaseOwner the crop holds the reference handed to it.
  const int32_t before = src->RefCount();
  TRefObject::AddReference(src.Get());
  {
    auto owning = MakeRef<TCropBitmap>(TRect{0, 0, 1, 1}, src.Get(), true);
    EXPECT_EQ(src->RefCount(), before + 1);
  }
  EXPECT_EQ(src->RefCount(), before);
}

TEST(SysBitmap, WrapperSharesTheDirectRows) {
  TRef<TSysDirectWrapper> w = NewSysDirectWrapperOfSize({3, 2}, FormatA8R8G8B8);
  ASSERT_NE(w->Direct(), nullptr);
  w->FillRect({0, 0, 3, 2}, 0x11223344u);
  EXPECT_EQ(FColorAToColor(w->Direct()->Row32(1)[2]), 0x11223344u);
  EXPECT_EQ(w->Row(1), w->Direct()->RowBytes(1));
  EXPECT_EQ(w->RowStride(), 0);

  std::vector<uint8_t> memory(2 * 8);
  auto over = MakeRef<TSysBitmap>(TPoint{2, 2}, FormatA8R8G8B8, TScanLines{memory.data() + 8, memory.data()}, -8);  // bottom-up
  over->FillRect({0, 0, 2, 1}, 0xFFFFFFFFu);
  EXPECT_EQ(memory[8], 0xFF);
  EXPECT_EQ(memory[0], 0);
  EXPECT_THROW(MakeRef<TSysBitmap>(TPoint{2, 3}, FormatY8, TScanLines{memory.data()}, 0), EBitmapError);
}

}  // namespace
}  // namespace tamrel
