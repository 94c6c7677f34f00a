// Effect "colorgradevideo2": a cross-fade between two frames (planes 0-2 and
// 3-5) by u1.y, mixed in YUV before the conversion and grading.
//! sampler 0 linear
//! sampler 1 linear
//! sampler 2 linear
//! sampler 3 linear
//! sampler 4 linear
//! sampler 5 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;  // Y, U, V of the first frame
layout(binding = 1) uniform sampler2D Texture1;
layout(binding = 2) uniform sampler2D Texture2;
layout(binding = 3) uniform sampler2D Texture3;  // Y, U, V of the second frame
layout(binding = 4) uniform sampler2D Texture4;
layout(binding = 5) uniform sampler2D Texture5;
layout(binding = 6) uniform sampler3D Texture6;  // colour cubes
layout(binding = 7) uniform sampler3D Texture7;
layout(std140, binding = 8) uniform U0 { vec4 k; };  // StudioToRgb's coefficients
layout(std140, binding = 9) uniform U1 { vec4 mixes; };  // x: cube mix, y: frame mix
//! use YuvGrading
void main() {
  vec2 p = vin.texpos.xy;
  vec3 a = vec3(texture(Texture0, p).r, ChromaAt(Texture1, Texture2, p));
  vec3 b = vec3(texture(Texture3, p).r, ChromaAt(Texture4, Texture5, p));
  vec3 yuv = mix(a, b, mixes.y);
  outColor0 = vec4(Graded(Texture6, Texture7, StudioToRgb(yuv.x, yuv.y, yuv.z, k), mixes.x), vin.color.a);
}
#endif
