// Effect "color_grade_video_one_cube": "color_grade_video" with a cube mix
// of 0. The mix then gives the first cube's colour exactly, so the second
// cube, a costly 3-D lookup on a software rasteriser, is not read.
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
layout(binding = 3) uniform sampler3D Texture3;  // the first colour cube
layout(std140, binding = 8) uniform U0 { vec4 k; };  // StudioToRgb's coefficients
//! use YuvGrading
void main() {
  vec2 p = vin.texpos.xy;
  vec2 uv = ChromaAt(Texture1, Texture2, p);
  vec3 rgb = StudioToRgb(texture(Texture0, p).r, uv.x, uv.y, k);
  outColor0 = vec4(GradedByFirstCube(Texture3, rgb), vin.color.a);
}
#endif
