// Effect "video_chroma_deinter": field reading (u2) and chroma key (u3)
// together. Ungraded: no cube.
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
layout(std140, binding = 10) uniform U2 { vec4 field; };
layout(std140, binding = 11) uniform U3 { vec4 key; };
//! use YuvGrading
//! use FieldLines
//! use ChromaKey
void main() {
  vec2 p = vin.texpos.xy;
  float U = texture(Texture1, p).r, V = texture(Texture2, p).r;
  outColor0 = vec4(StudioToRgb(FieldY(Texture0, p, field), U, V, k), KeyedAlpha(U, V, vin.color.a, key));
}
#endif
