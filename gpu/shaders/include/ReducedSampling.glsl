// A plane read through a cubic filter widened over the texels one output
// pixel covers when the picture is drawn reduced: bilinear sampling would
// read two texels of the several that fall under a pixel, and alias the
// detail of the others. The cubic is the one of B = 0, C = 0.6, the ffmpeg
// scaler's default, so a reduced frame matches the tool's scaling of it.

// Taps along one axis at the widest stretch (2 texels a pixel, 2 pixels
// each side); past that the filter stays at that width. A fixed count: a
// software rasteriser runs loops of a varying count far slower, and taps
// past the cubic's reach weigh 0. Texels are gathered four at a time.
// (Reading taps two by two through the bilinear sampler is cheaper still
// but wrong where a pair straddles the cubic's zero: fine stripes alias.)
// A program for frames reduced less defines both before its use line: at
// 1.5 texels a pixel six taps reach as far as the cubic does.
#ifndef REDUCED_TAPS
#define REDUCED_TAPS 8
#define MAX_REDUCTION 2.0
#endif
const int kReducedTaps = REDUCED_TAPS;
const float kMaxReduction = MAX_REDUCTION;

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
// left of and above the texture repeat its edge (the sampler clamps);
// those on the right and below are the plane's edge fill.
float ReducedSample(sampler2D plane, vec2 p) {
  vec2 size = vec2(textureSize(plane, 0));
  vec2 t = p * size;
  // Reciprocals once: a division per tap costs a software rasteriser
  // several multiplications.
  vec2 perTexel = 1.0 / size;
  vec2 stretch = clamp(TexelsPerPixel(t), 1.0, kMaxReduction);
  vec2 perStretch = 1.0 / stretch;
  vec2 centre = t - 0.5;
  ivec2 first = ivec2(floor(centre - 2.0 * stretch)) + 1;
  vec2 offset = (vec2(first) - centre) * perStretch;
  float wx[kReducedTaps];
  float sumX = 0.0;
  for (int i = 0; i < kReducedTaps; ++i) {
    wx[i] = CubicWeight(offset.x + float(i) * perStretch.x);
    sumX += wx[i];
  }
  float sum = 0.0, sumY = 0.0;
  for (int j = 0; j < kReducedTaps; j += 2) {
    float top = CubicWeight(offset.y + float(j) * perStretch.y);
    float bottom = CubicWeight(offset.y + float(j + 1) * perStretch.y);
    for (int i = 0; i < kReducedTaps; i += 2) {
      // The 2 x 2 texels round the shared corner of texels (i, j) and
      // (i + 1, j + 1): w (i, j), z (i + 1, j), x (i, j + 1), y (i + 1, j + 1).
      vec4 g = textureGather(plane, vec2(first + ivec2(i + 1, j + 1)) * perTexel, 0);
      sum += top * (wx[i] * g.w + wx[i + 1] * g.z) + bottom * (wx[i] * g.x + wx[i + 1] * g.y);
    }
    sumY += top + bottom;
  }
  // The taps' weights sum to one, as the tool's normalised filter's do.
  return sum / (sumX * sumY);
}
