// Encoder frame conversion 6: rows averaged as in conversion 5, then BT.601
// limited-range Y, U and V.
//! sampler 0 linear mip
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
layout(std140, binding = 9) uniform U1 { vec2 texelSize; };
// (output width - 1, output height - 1) over the allocated size.
layout(std140, binding = 10) uniform U2 { vec2 outputExtent; };
// The row below, but never below the last output row: the target's rows
// past the frame hold no picture, so the last row is averaged with itself.
vec2 RowBelow(vec2 p) { return vec2(p.x, min(p.y + texelSize.y, outputExtent.y + 0.5 * texelSize.y)); }
// BT.601 limited-range Y, U and V of a full-range colour.
vec4 ToYuv601(vec4 c) {
  float y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
  return vec4(0.8588 * y + 0.0625, (c.b - y) * 0.4955 + 0.5, (c.r - y) * 0.6266 + 0.5, c.a);
}
void main() {
  vec2 p = vin.texpos.xy;
  outColor0 = ToYuv601((texture(Texture0, p) + texture(Texture0, RowBelow(p))) * 0.5);
}
#endif
