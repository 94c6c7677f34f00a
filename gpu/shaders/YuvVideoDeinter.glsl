// Effect "video_deinter": as "video" with Y read from one field (u2: rows
// per unit, texel height, field offset, row offset). Ungraded: no cube.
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
//! use YuvGrading
//! use FieldLines
void main() {
  vec2 p = vin.texpos.xy;
  outColor0 = vec4(StudioToRgb(FieldY(Texture0, p, field), texture(Texture1, p).r, texture(Texture2, p).r, k),
                   vin.color.a);
}
#endif
