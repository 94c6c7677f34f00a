#include "imaging/affine/kxAffineRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {

namespace {

// Float to int without undefined behaviour for huge or invalid values.
int32_t SaturatedInt(float x) {
  if (!(x > -2147483648.0f)) return INT32_MIN;
  if (x >= 2147483648.0f) return INT32_MAX;
  return static_cast<int32_t>(x);
}
int32_t FloorInt(float x) { return SaturatedInt(std::floor(x)); }
int32_t CeilInt(float x) { return SaturatedInt(std::ceil(x)); }

uint8_t Byte(uint64_t x) { return static_cast<uint8_t>(x > 255 ? 255 : x); }

enum class TSourceKind { Opaque, Straight, Premultiplied };

TSourceKind KindOf(const TSysBitmap* source) {
  const TPixelFormat* f = source->PixelFormat();
  if (!f || !f->HasAlpha() || source->BytesPerPixel() != 4) return TSourceKind::Opaque;
  return f->Premultiplied() ? TSourceKind::Premultiplied : TSourceKind::Straight;
}

// What a span needs: the source, its last sample-able column and row for
// four-neighbour sampling, the 16.16 step per target pixel and the opacity
// clamped to 0..255.
struct TSpan {
  const TSysBitmap* Source;
  int32_t SourceBpp;
  TSourceKind Kind;
  uint32_t U, V;
  uint32_t Du, Dv;
  int32_t O;
};

// Four neighbouring source pixels and their bilinear weights (summing to
// 65536).
struct TQuad {
  const uint8_t *P00, *P10, *P01, *P11;
  uint32_t W00, W10, W01, W11;

  // One channel in 16.16.
  uint32_t Sum(int c) const { return W00 * P00[c] + W10 * P10[c] + W01 * P01[c] + W11 * P11[c]; }
  // A colour channel weighted by the pixels' alpha: each source row's sum
  // shifted right by 8, the two added; the 8-bit value is this >> 16.
  uint32_t AlphaWeighted(int c) const {
    const uint32_t top = (W00 * (P00[c] * P00[3]) + W10 * (P10[c] * P10[3])) >> 8;
    const uint32_t bottom = (W01 * (P01[c] * P01[3]) + W11 * (P11[c] * P11[3])) >> 8;
    return top + bottom;
  }
};

void SetWeights(TQuad& q, uint32_t u, uint32_t v) {
  const uint32_t fx = u & 0xFFFF, fy = v & 0xFFFF;
  const uint32_t p = (fx * fy) >> 16;
  q.W00 = 65536 - fx - fy + p;
  q.W10 = fx - p;
  q.W01 = fy - p;
  q.W11 = p;
}

// All four neighbours exist: (u >> 16) < U and (v >> 16) < V.
[[gnu::always_inline]] inline TQuad InnerQuad(const TSpan& s, uint32_t u, uint32_t v) {
  TQuad q;
  const uint8_t* row0 = s.Source->Row(static_cast<int32_t>(v >> 16));
  const uint8_t* row1 = s.Source->Row(static_cast<int32_t>(v >> 16) + 1);
  const std::size_t x0 = static_cast<std::size_t>(u >> 16) * static_cast<std::size_t>(s.SourceBpp);
  q.P00 = row0 + x0;
  q.P10 = q.P00 + s.SourceBpp;
  q.P01 = row1 + x0;
  q.P11 = q.P01 + s.SourceBpp;
  SetWeights(q, u, v);
  return q;
}

// An index below 0 becomes 0 and so does its neighbour; a neighbour beyond
// the last one is the last one, so border pixels repeat.
void ClampSampleIndex(int32_t& i0, int32_t& i1, int32_t last) {
  if (i0 < 0) {
    i0 = 0;
    i1 = 0;
  }
  i0 = std::min(i0, last);
  i1 = std::min(i1, last);
}

TQuad EdgeQuad(const TSpan& s, uint32_t u, uint32_t v) {
  int32_t x0 = static_cast<int32_t>(u) >> 16, x1 = x0 + 1;
  int32_t y0 = static_cast<int32_t>(v) >> 16, y1 = y0 + 1;
  ClampSampleIndex(x0, x1, s.Source->Width() - 1);
  ClampSampleIndex(y0, y1, s.Source->Height() - 1);
  TQuad q;
  q.P00 = s.Source->Row(y0) + x0 * s.SourceBpp;
  q.P10 = s.Source->Row(y0) + x1 * s.SourceBpp;
  q.P01 = s.Source->Row(y1) + x0 * s.SourceBpp;
  q.P11 = s.Source->Row(y1) + x1 * s.SourceBpp;
  SetWeights(q, u, v);
  return q;
}

// The bytes (blue, green, red, alpha) of a sample, premultiplied by its
// alpha and scaled by the opacity: what the border path composites, and
// what the faded alpha variants composite inside too.
void Sample(const TQuad& q, TSourceKind kind, int32_t o, uint8_t out[4]) {
  const auto scale = [o](uint64_t sum) { return Byte(o >= 255 ? sum >> 16 : (sum * static_cast<uint64_t>(o)) >> 24); };
  switch (kind) {
    case TSourceKind::Opaque:
      for (int c = 0; c < 3; ++c) out[c] = scale(q.Sum(c));
      out[3] = static_cast<uint8_t>(o >= 255 ? 255 : o);
      break;
    case TSourceKind::Premultiplied:
      for (int c = 0; c < 4; ++c) out[c] = scale(q.Sum(c));
      break;
    case TSourceKind::Straight:
      for (int c = 0; c < 3; ++c) out[c] = scale(q.AlphaWeighted(c));
      out[3] = scale(q.Sum(3));
      break;
  }
}

// d := (d * (255 - m)) >> 8 + s for every byte.
void OverPremultiplied32(uint8_t* d, const uint8_t s[4]) {
  const uint32_t keep = 255u - s[3];
  for (int c = 0; c < 4; ++c) d[c] = Byte(((d[c] * keep) >> 8) + s[c]);
}

// d := c + ((65536 - 256 t) * d) >> 16 for the colours of a premultiplied
// sample of alpha t.
void OverPremultiplied24(uint8_t* d, const uint8_t s[4]) {
  const uint32_t keep = 65536u - 256u * s[3];
  for (int c = 0; c < 3; ++c) d[c] = Byte(s[c] + ((keep * d[c]) >> 16));
}

// --- Pixel operations of the bilinear spans ---

void Premultiplied32(uint8_t* d, const TQuad& q, int32_t) {
  const uint32_t m = q.Sum(3) >> 16;
  if (m == 0) return;
  const uint8_t s[4] = {static_cast<uint8_t>(q.Sum(0) >> 16), static_cast<uint8_t>(q.Sum(1) >> 16),
                        static_cast<uint8_t>(q.Sum(2) >> 16), static_cast<uint8_t>(m)};
  if (m >= 255)
    std::memcpy(d, s, 4);
  else
    OverPremultiplied32(d, s);
}

void Premultiplied32Faded(uint8_t* d, const TQuad& q, int32_t o) {
  uint8_t s[4];
  Sample(q, TSourceKind::Premultiplied, o, s);
  if (s[3] != 0) OverPremultiplied32(d, s);
}

void Straight32(uint8_t* d, const TQuad& q, int32_t o) {
  const uint32_t m = q.Sum(3) >> 16;
  if (m == 0) return;
  const uint64_t k = o == 255 ? m : (m * static_cast<uint32_t>(o)) >> 8;
  uint8_t c[4];
  for (int i = 0; i < 3; ++i) c[i] = Byte((k * q.Sum(i)) >> 24);
  c[3] = Byte(m);
  if (m == 255 && o == 255) {
    std::memcpy(d, c, 4);
  } else if (m == 255) {
    const uint32_t keep = 255u - static_cast<uint32_t>(o);
    for (int i = 0; i < 4; ++i) d[i] = Byte(((d[i] * keep) >> 8) + c[i]);
  } else {
    const uint32_t keep = o == 255 ? 65536u - 256u * m : 65536u - m * static_cast<uint32_t>(o);
    for (int i = 0; i < 4; ++i) d[i] = Byte(((static_cast<uint64_t>(d[i]) * keep) >> 16) + c[i]);
  }
}

void Opaque32(uint8_t* d, const TQuad& q, int32_t o) {
  if (o == 255) {
    for (int i = 0; i < 3; ++i) d[i] = Byte(q.Sum(i) >> 16);
    d[3] = 255;
  } else {
    for (int i = 0; i < 3; ++i) d[i] = Byte((static_cast<uint64_t>(o) * q.Sum(i)) >> 24);
    d[3] = static_cast<uint8_t>(o);
  }
}

void Opaque24(uint8_t* d, const TQuad& q, int32_t o) {
  if (o == 255) {
    for (int i = 0; i < 3; ++i) d[i] = Byte(q.Sum(i) >> 16);
  } else {
    for (int i = 0; i < 3; ++i) {
      const int32_t c = static_cast<int32_t>((q.Sum(i) >> 16) & 255);
      d[i] = static_cast<uint8_t>((c + (((255 - o) * (d[i] - c)) >> 8)) & 255);
    }
  }
}

template <TSourceKind Kind>
void Alpha24(uint8_t* d, const TQuad& q, int32_t o) {
  uint8_t s[4];
  if (o == 255) {
    const uint32_t t = q.Sum(3) >> 16;
    if (t == 0) return;
    for (int i = 0; i < 3; ++i) s[i] = Byte((Kind == TSourceKind::Straight ? q.AlphaWeighted(i) : q.Sum(i)) >> 16);
    if (t >= 255) {
      std::memcpy(d, s, 3);
      return;
    }
    s[3] = Byte(t);
  } else {
    Sample(q, Kind, o, s);
    if (s[3] == 0) return;
  }
  OverPremultiplied24(d, s);
}

using TPixelOp = void (*)(uint8_t* d, const TQuad& q, int32_t o);
using TSpanOp = int32_t (*)(const TSpan& s, uint8_t* dst, int32_t count, uint32_t u, uint32_t v);

// Draws pixel after pixel until count are drawn or the next position leaves
// the four-neighbour area; answers the pixels drawn.
template <int DstBpp, TPixelOp Op>
int32_t RunSpan(const TSpan& s, uint8_t* dst, int32_t count, uint32_t u, uint32_t v) {
  int32_t n = 0;
  for (;;) {
    Op(dst, InnerQuad(s, u, v), s.O);
    ++n;
    dst += DstBpp;
    u += s.Du;
    v += s.Dv;
    if (n >= count || (u >> 16) >= s.U || (v >> 16) >= s.V) return n;
  }
}

TSpanOp ChooseSpan(int32_t dstBpp, TSourceKind kind, int32_t o) {
  if (dstBpp == 4) {
    switch (kind) {
      case TSourceKind::Opaque: return RunSpan<4, Opaque32>;
      case TSourceKind::Straight: return RunSpan<4, Straight32>;
      case TSourceKind::Premultiplied: return o == 255 ? RunSpan<4, Premultiplied32> : RunSpan<4, Premultiplied32Faded>;
    }
  }
  switch (kind) {
    case TSourceKind::Opaque: return RunSpan<3, Opaque24>;
    case TSourceKind::Straight: return RunSpan<3, Alpha24<TSourceKind::Straight>>;
    case TSourceKind::Premultiplied: return RunSpan<3, Alpha24<TSourceKind::Premultiplied>>;
  }
  return nullptr;
}

// The border path's composite, with the caller's unclamped opacity.
void BlendBorder(uint8_t* d, int32_t dstBpp, const uint8_t s[4], int32_t opacity) {
  const int64_t a = s[3];
  if (a == 0) return;
  if (opacity * a >= 255 * 255) {
    std::memcpy(d, s, static_cast<std::size_t>(dstBpp));
    return;
  }
  const int64_t keep = std::max<int64_t>(0, 65536 - opacity * a);
  for (int i = 0; i < 3; ++i) d[i] = Byte(static_cast<uint64_t>((d[i] * keep) >> 16) + s[i]);
  if (dstBpp == 4) d[3] = s[3];
}

TRect ClipToTarget(const TRect& clip, const TSysBitmap* target) {
  return {std::max(clip.Left, 0), std::max(clip.Top, 0), std::min(clip.Right, target->Width()),
          std::min(clip.Bottom, target->Height())};
}

TFloatPoint PixelCentreInSource(const TAffineRenderer& r, int32_t x, int32_t y) {
  return PointToBasis(r.Basis, {static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f});
}

// Calls row(y, left, right) for every target row of the clipped box with an
// extent inside the clip.
template <class Row>
void ForEachRow(const TAffineRenderer& r, const TRect& c, Row row) {
  const int32_t y0 = std::max(r.Box.Top, c.Top), y1 = std::min(r.Box.Bottom, c.Bottom);
  for (int32_t y = y0; y < y1; ++y) {
    int32_t l, rr;
    if (!AffineRowSpan(r, y, l, rr)) continue;
    l = std::max(l, c.Left);
    rr = std::min(rr, c.Right - 1);
    if (l <= rr) row(y, l, rr);
  }
}

bool SourceFits(const TAffineRenderer& r, const TSysBitmap* source) {
  const int32_t bpp = source->BytesPerPixel();
  return r.SourceWidth > 0 && r.SourceHeight > 0 && source->Width() >= r.SourceWidth &&
         source->Height() >= r.SourceHeight && (bpp == 3 || bpp == 4);
}

void DrawBilinear(const TAffineRenderer& r, TSysBitmap* target, TSysBitmap* source, const TRect& clip,
                  int32_t opacity, int32_t dstBpp) {
  if (opacity < 1 || !target || !source || target->BytesPerPixel() != dstBpp || !SourceFits(r, source)) return;
  TSpan s{};
  s.Source = source;
  s.SourceBpp = source->BytesPerPixel();
  s.Kind = KindOf(source);
  s.U = static_cast<uint32_t>(r.SourceWidth - 1);
  s.V = static_cast<uint32_t>(r.SourceHeight - 1);
  s.O = std::min(opacity, 255);
  const TFloatPoint step = PointToBasis(r.Basis, {r.Basis.Origin.X + 1.0f, r.Basis.Origin.Y});
  s.Du = static_cast<uint32_t>(AffineFixed(step.X));
  s.Dv = static_cast<uint32_t>(AffineFixed(step.Y));
  const TSpanOp span = ChooseSpan(dstBpp, s.Kind, s.O);
  const uint32_t w = static_cast<uint32_t>(r.SourceWidth), h = static_cast<uint32_t>(r.SourceHeight);

  ForEachRow(r, ClipToTarget(clip, target), [&](int32_t y, int32_t l, int32_t rr) {
    uint8_t* row = target->Row(y);
    int32_t x = l;
    while (x <= rr) {
      const TFloatPoint p = PixelCentreInSource(r, x, y);
      uint32_t u = static_cast<uint32_t>(AffineFixed(p.X)), v = static_cast<uint32_t>(AffineFixed(p.Y));
      if (((u >> 16) & 0xFFFF) >= w || ((v >> 16) & 0xFFFF) >= h) {
        ++x;
        continue;
      }
      // Sample around pixel corners from here on.
      u -= 0x8000;
      v -= 0x8000;
      uint8_t* dst = row + static_cast<std::size_t>(x) * static_cast<std::size_t>(dstBpp);
      if ((u >> 16) < s.U && (v >> 16) < s.V) {
        x += span(s, dst, rr - x + 1, u, v);
        continue;
      }
      uint8_t sample[4];
      Sample(EdgeQuad(s, u, v), s.Kind, s.O, sample);
      BlendBorder(dst, dstBpp, sample, opacity);
      ++x;
    }
  });
}

// d := d + (f * (s - d)) div scale, truncating toward zero.
uint8_t Toward(uint8_t d, uint8_t s, int32_t f, int32_t scale) {
  return static_cast<uint8_t>(d + (f * (s - d)) / scale);
}

void NearestPixel(uint8_t* d, const uint8_t* s, TSourceKind kind, int32_t o) {
  const int32_t a = kind == TSourceKind::Opaque ? 255 : s[3];
  if (a == 255 && o == 255) {
    std::memcpy(d, s, 3);
  } else if (a == 255) {
    for (int i = 0; i < 3; ++i) d[i] = Toward(d[i], s[i], o, 256);
  } else {
    const int32_t e = o == 255 ? 256 * a : a * o;
    for (int i = 0; i < 3; ++i) d[i] = Toward(d[i], s[i], e, 65536);
  }
}

bool CentreInsideSource(const TAffineRenderer& r, int32_t x, int32_t y) {
  const TFloatPoint p = PixelCentreInSource(r, x, y);
  const float iu = std::nearbyint(p.X - 0.5f), iv = std::nearbyint(p.Y - 0.5f);
  return iu >= 0.0f && iu <= static_cast<float>(r.SourceWidth - 1) && iv >= 0.0f &&
         iv <= static_cast<float>(r.SourceHeight - 1);
}

}  // namespace

int32_t AffineFixed(float s) {
  const float t = 65536.0f * s - 0.5f;
  return SaturatedInt(std::nearbyint(t));
}

void AffineEdgeInit(AffineEdge& e, TFloatPoint a, TFloatPoint b) {
  if (a.Y < b.Y) {
    e.Top = a;
    e.MinY = FloorInt(a.Y);
    e.MaxY = CeilInt(b.Y);
  } else {
    e.Top = b;
    e.MinY = FloorInt(b.Y);
    e.MaxY = CeilInt(a.Y);
  }
  e.Slope = a.Y == b.Y ? 0.0f : (b.X - a.X) / (b.Y - a.Y);
  e.MinX = FloorInt(std::min(a.X, b.X));
  e.MaxX = CeilInt(std::max(a.X, b.X));
}

bool AffineRendererInit(TAffineRenderer& r, int32_t sourceWidth, int32_t sourceHeight, TFloatPoint origin,
                        TFlatVector axisX, TFlatVector axisY) {
  if (!InitBasis(r.Basis, origin, axisX, axisY)) return false;
  r.SourceWidth = sourceWidth;
  r.SourceHeight = sourceHeight;
  const float w = static_cast<float>(sourceWidth), h = static_cast<float>(sourceHeight);
  const TFloatPoint corners[4] = {BasisToPoint(r.Basis, 0, 0), BasisToPoint(r.Basis, w, 0),
                                  BasisToPoint(r.Basis, w, h), BasisToPoint(r.Basis, 0, h)};
  for (int k = 0; k < 4; ++k) AffineEdgeInit(r.Edges[k], corners[k], corners[(k + 1) % 4]);
  // Edge boxes are often empty (an axis-parallel side), so they are united
  // by their bounds, not skipped as empty rectangles.
  r.Box = {r.Edges[0].MinX, r.Edges[0].MinY, r.Edges[0].MaxX, r.Edges[0].MaxY};
  for (int k = 1; k < 4; ++k) {
    r.Box.Left = std::min(r.Box.Left, r.Edges[k].MinX);
    r.Box.Top = std::min(r.Box.Top, r.Edges[k].MinY);
    r.Box.Right = std::max(r.Box.Right, r.Edges[k].MaxX);
    r.Box.Bottom = std::max(r.Box.Bottom, r.Edges[k].MaxY);
  }
  return true;
}

bool AffineRowSpan(const TAffineRenderer& r, int32_t y, int32_t& left, int32_t& right) {
  if (r.Box.Top >= y + 1 || y >= r.Box.Bottom) return false;
  bool any = false;
  for (const AffineEdge& e : r.Edges) {
    if (y >= e.MaxY || e.MinY >= y + 1) continue;
    const float xa = (static_cast<float>(y) - e.Top.Y) * e.Slope + e.Top.X;
    const float xb = (static_cast<float>(y + 1) - e.Top.Y) * e.Slope + e.Top.X;
    const int32_t l = std::max(FloorInt(std::min(xa, xb)), e.MinX);
    const int32_t rr = std::min(CeilInt(std::max(xa, xb)) - 1, e.MaxX - 1);
    left = any ? std::min(left, l) : l;
    right = any ? std::max(right, rr) : rr;
    any = true;
  }
  return any;
}

void AffineDraw32(const TAffineRenderer& r, TSysBitmap* target, TSysBitmap* source, const TRect& clip,
                  int32_t opacity) {
  DrawBilinear(r, target, source, clip, opacity, 4);
}

void AffineDraw24(const TAffineRenderer& r, TSysBitmap* target, TSysBitmap* source, const TRect& clip,
                  int32_t opacity) {
  DrawBilinear(r, target, source, clip, opacity, 3);
}

void AffineDraw24Nearest(const TAffineRenderer& r, TSysBitmap* target, TSysBitmap* source, const TRect& clip,
                         int32_t opacity) {
  if (opacity < 1 || !target || !source || target->BytesPerPixel() != 3 || !SourceFits(r, source)) return;
  const int32_t o = std::min(opacity, 255);
  const TSourceKind kind = KindOf(source);
  const std::size_t bpp = static_cast<std::size_t>(source->BytesPerPixel());
  const uint32_t w = static_cast<uint32_t>(r.SourceWidth), h = static_cast<uint32_t>(r.SourceHeight);
  const TFloatPoint step = PointToBasis(r.Basis, {r.Basis.Origin.X + 1.0f, r.Basis.Origin.Y});
  const uint32_t du = static_cast<uint32_t>(AffineFixed(step.X)), dv = static_cast<uint32_t>(AffineFixed(step.Y));

  ForEachRow(r, ClipToTarget(clip, target), [&](int32_t y, int32_t l, int32_t rr) {
    uint8_t* row = target->Row(y);
    for (int32_t x = l; x <= rr; ++x) {
      const TFloatPoint p = PixelCentreInSource(r, x, y);
      uint32_t u = static_cast<uint32_t>(AffineFixed(p.X)), v = static_cast<uint32_t>(AffineFixed(p.Y));
      if ((u >> 16) >= w || (v >> 16) >= h) continue;
      // One span runs from the first pixel inside to where the source ends.
      uint8_t* dst = row + static_cast<std::size_t>(x) * 3;
      for (int32_t n = rr - x + 1; n > 0 && (u >> 16) < w && (v >> 16) < h; --n) {
        NearestPixel(dst, source->Row(static_cast<int32_t>(v >> 16)) + (u >> 16) * bpp, kind, o);
        dst += 3;
        u += du;
        v += dv;
      }
      return;
    }
  });
}

void AffineFill(const TAffineRenderer& r, TSysBitmap* target, const TRect& clip, TColor color) {
  if (!target || r.SourceWidth < 1 || r.SourceHeight < 1) return;
  const int32_t bpp = target->BytesPerPixel();
  const int32_t alpha = ColorAlpha(color);
  if (bpp != 4 && (bpp != 3 || alpha == 0)) return;
  const TFColorA c = ColorToFColorA(color);
  const uint8_t bytes[4] = {c.B, c.G, c.R, c.A};

  ForEachRow(r, ClipToTarget(clip, target), [&](int32_t y, int32_t l, int32_t rr) {
    while (l <= rr && !CentreInsideSource(r, l, y)) ++l;
    while (rr >= l && !CentreInsideSource(r, rr, y)) --rr;
    uint8_t* d = target->Row(y) + static_cast<std::size_t>(l) * static_cast<std::size_t>(bpp);
    for (int32_t x = l; x <= rr; ++x, d += bpp) {
      if (bpp == 4 || alpha == 255) {
        std::memcpy(d, bytes, static_cast<std::size_t>(bpp));
      } else {
        for (int i = 0; i < 3; ++i) d[i] = static_cast<uint8_t>(bytes[i] + ((255 - alpha) * (d[i] - bytes[i])) / 256);
      }
    }
  });
}

}  // namespace tamrel
