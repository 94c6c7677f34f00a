// A plane read through a cubic filter widened over the texels one output
// pixel covers when the picture is drawn reduced: bilinear sampling would
// read two texels of the several that fall under a pixel, and alias the
// detail of the others. The cubic is the one of B = 0, C = 0.6, the ffmpeg
// scaler's default, so a reduced frame matches the tool's scaling of it.

// Taps along one axis at the widest stretch (2 texels a pixel, 2 pixels
// each side); past that the filter stays at that width. A fixed count: a
// software rasteriser runs loops of a varying count far slower, and taps
// past the cubic's reach weigh 0. (Reading taps two by two through the
// bilinear sampler is cheaper but wrong where a pair straddles the cubic's
// zero: fine stripes then alias again.)
const int kReducedTaps = 8;
const float kMaxReduction = 2.0;

float CubicWeight(float x) {
  x = abs(x);
  if (x < 1.0) return (1.4 * x - 2.4) * x * x + 1.0;
  if (x < 2.0) return ((-0.6 * x + 3.0) * x - 4.8) * x + 2.4;
  return 0.0;
}

// The texels per output pixel along the texture's x and y at texel
// position t (so also under a rotation).
vec2 TexelsPerPixel(vec2 t) {
  return vec2(length(vec2(dFdx(t.x), dFdy(t.x))), length(vec2(dFdx(t.y), dFdy(t.y))));
}

// The first channel of the plane at p (normalised) through the cubic,
// widened along an axis where a pixel covers more than one texel. Texels
// left of and above the texture repeat its edge; those on the right and
// below are the plane's edge fill.
float ReducedSample(sampler2D plane, vec2 p) {
  ivec2 size = textureSize(plane, 0);
  vec2 t = p * vec2(size);
  vec2 stretch = clamp(TexelsPerPixel(t), 1.0, kMaxReduction);
  vec2 centre = t - 0.5;
  ivec2 first = ivec2(floor(centre - 2.0 * stretch)) + 1;
  float wx[kReducedTaps];
  float sumX = 0.0;
  for (int i = 0; i < kReducedTaps; ++i) {
    wx[i] = CubicWeight((float(first.x + i) - centre.x) / stretch.x);
    sumX += wx[i];
  }
  float sum = 0.0, sumY = 0.0;
  for (int j = 0; j < kReducedTaps; ++j) {
    float wy = CubicWeight((float(first.y + j) - centre.y) / stretch.y);
    int y = clamp(first.y + j, 0, size.y - 1);
    float row = 0.0;
    for (int i = 0; i < kReducedTaps; ++i)
      row += wx[i] * texelFetch(plane, ivec2(clamp(first.x + i, 0, size.x - 1), y), 0).r;
    sum += wy * row;
    sumY += wy;
  }
  // The taps' weights sum to one, as the tool's normalised filter's do.
  return sum / (sumX * sumY);
}
