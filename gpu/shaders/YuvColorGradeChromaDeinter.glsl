// Effect "color_grade_chroma_deinter": field reading (u2) and chroma key
// (u3) together.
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
layout(binding = 3) uniform sampler3D Texture3;  // colour cubes
layout(binding = 4) uniform sampler3D Texture4;
layout(std140, binding = 8) uniform U0 { vec4 k; };  // StudioToRgb's coefficients
layout(std140, binding = 9) uniform U1 { vec4 mixes; };  // x: cube mix
layout(std140, binding = 10) uniform U2 { vec4 field; };
layout(std140, binding = 11) uniform U3 { vec4 key; };
//! use YuvGrading
//! use FieldLines
//! use ChromaKey
void main() {
  vec2 p = vin.texpos.xy;
  vec2 uv = ChromaAt(Texture1, Texture2, p);
  float U = uv.x, V = uv.y;
  vec3 rgb = StudioToRgb(FieldY(Texture0, p, field), U, V, k);
  outColor0 = vec4(Graded(Texture3, Texture4, rgb, mixes.x), KeyedAlpha(U, V, vin.color.a, key));
}
#endif
