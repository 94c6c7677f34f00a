// Effect "video_reduced_narrow": "video_reduced" for a frame drawn at most
// 1.5 times smaller, whose cubic reaches six taps: nine gathers a pixel
// instead of sixteen.
//! sampler 0 linear
//! sampler 1 linear
//! sampler 2 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;  // Y
layout(binding = 1) uniform sampler2D Texture1;  // U
layout(binding = 2) uniform sampler2D Texture2;  // V
layout(std140, binding = 8) uniform U0 { vec4 k; };  // StudioToRgb's coefficients
//! use YuvGrading
#define REDUCED_TAPS 6
#define MAX_REDUCTION 1.5
//! use ReducedSampling
void main() {
  vec2 p = vin.texpos.xy;
  vec3 rgb = StudioToRgb(ReducedSample(Texture0, p), texture(Texture1, p).r, texture(Texture2, p).r, k);
  // Unclipped, as in "video".
  outColor0 = vec4(rgb, vin.color.a);
}
#endif
