// A small CPU rasteriser of value triangles (x, y and a value of 0 to 255),
// so that transition geometry is checked as what it covers: every pixel
// records how many triangles cover its sample point and the value the last
// of them interpolates there. A partition of an area covers each pixel once.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/transitions/kxTriangler2.h"

namespace tamrel {

class TTriangleRaster {
 public:
  TTriangleRaster(int32_t width, int32_t height, float left = 0, float top = 0)
      : Width(width), Height(height), Left(left), Top(top),
        fValues(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0.0f),
        fCounts(fValues.size(), 0) {}

  void Add(const TValuePoint& a, const TValuePoint& b, const TValuePoint& c) {
    const double area = Edge(a, b, c.X, c.Y);
    if (area == 0) return;
    const int32_t x0 = std::max(0, static_cast<int32_t>(std::floor(std::min({a.X, b.X, c.X}) - Left)));
    const int32_t x1 = std::min(Width - 1, static_cast<int32_t>(std::ceil(std::max({a.X, b.X, c.X}) - Left)));
    const int32_t y0 = std::max(0, static_cast<int32_t>(std::floor(std::min({a.Y, b.Y, c.Y}) - Top)));
    const int32_t y1 = std::min(Height - 1, static_cast<int32_t>(std::ceil(std::max({a.Y, b.Y, c.Y}) - Top)));
    for (int32_t y = y0; y <= y1; ++y)
      for (int32_t x = x0; x <= x1; ++x) {
        const TSample s = SampleOf(x, y);
        const double wa = Edge(b, c, s.X, s.Y) / area, wb = Edge(c, a, s.X, s.Y) / area;
        const double wc = 1 - wa - wb;
        if (wa < 0 || wb < 0 || wc < 0) continue;
        const std::size_t i = Index(x, y);
        ++fCounts[i];
        fValues[i] = static_cast<float>(wa * a.V + wb * b.V + wc * c.V);
      }
  }
  void Add(std::span<const TValuePoint, 3> t) { Add(t[0], t[1], t[2]); }

  int32_t Count(int32_t x, int32_t y) const { return fCounts[Index(x, y)]; }
  float Value(int32_t x, int32_t y) const { return fValues[Index(x, y)]; }
  // The value as the slide's alpha: 0 where nothing covers the pixel.
  float Alpha(int32_t x, int32_t y) const { return Count(x, y) ? Value(x, y) : 0.0f; }

  // The sample point of pixel (x, y): just off its centre, so that edges
  // through pixel centres (common at integer and half coordinates) never
  // hit one exactly.
  struct TSample {
    double X, Y;
  };
  TSample SampleOf(int32_t x, int32_t y) const {
    return {Left + x + 0.5 + 1.234e-3, Top + y + 0.5 + 2.345e-3};
  }

  const int32_t Width, Height;
  const float Left, Top;

 private:
  static double Edge(const TValuePoint& p, const TValuePoint& q, double x, double y) {
    return (static_cast<double>(q.X) - p.X) * (y - p.Y) - (static_cast<double>(q.Y) - p.Y) * (x - p.X);
  }
  std::size_t Index(int32_t x, int32_t y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(x);
  }

  std::vector<float> fValues;
  std::vector<int32_t> fCounts;
};

// A triangle as a generator emits it, and the event handler that keeps it.
struct TTriangle {
  TValuePoint A, B, C;
};

inline void Collect(std::vector<TTriangle>* out, const TValuePoint& a, const TValuePoint& b, const TValuePoint& c) {
  out->push_back({a, b, c});
}

}  // namespace tamrel
