// Encoder frame conversion 7: two fields interleaved row by row.
//! sampler 0 linear mip
//! sampler 1 linear mip
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
layout(binding = 1) uniform sampler2D Texture1;
layout(std140, binding = 8) uniform U0 { vec2 textureSize; };
//! use FieldInterleave
void main() {
  vec2 p = vin.texpos.xy;
  outColor0 = FromFirstField(p, textureSize) ? texture(Texture0, p) : texture(Texture1, p);
}
#endif
