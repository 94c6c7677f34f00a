// Encoder frame conversion 8: two fields interleaved row by row, then BT.601
// limited-range Y, U and V.
//! sampler 0 linear mip
//! sampler 1 linear mip
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
layout(binding = 1) uniform sampler2D Texture1;
layout(std140, binding = 8) uniform U0 { vec2 textureSize; };
// Rows with even index from the top come from texture 0, odd ones from
// texture 1 (row = floor(v x height + 0.501) is odd at even-row centres).
bool FromFirstField(vec2 p) {
  float row = floor(p.y * textureSize.y + 0.501);
  return fract(row * 0.5) >= 0.5;
}
// BT.601 limited-range Y, U and V of a full-range colour.
vec4 ToYuv601(vec4 c) {
  float y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
  return vec4(0.8588 * y + 0.0625, (c.b - y) * 0.4955 + 0.5, (c.r - y) * 0.6266 + 0.5, c.a);
}
void main() {
  vec2 p = vin.texpos.xy;
  outColor0 = ToYuv601(FromFirstField(p) ? texture(Texture0, p) : texture(Texture1, p));
}
#endif
