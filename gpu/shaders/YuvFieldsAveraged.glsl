// Encoder frame conversion 9: two fields interleaved row by row, each field
// row the mean of itself and the row below.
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
layout(std140, binding = 9) uniform U1 { vec2 texelSize; };
// (output width - 1, output height - 1) over the allocated size.
layout(std140, binding = 10) uniform U2 { vec2 outputExtent; };
// The row below, but never below the last output row: the target's rows
// past the frame hold no picture, so the last row is averaged with itself.
vec2 RowBelow(vec2 p) { return vec2(p.x, min(p.y + texelSize.y, outputExtent.y + 0.5 * texelSize.y)); }
// The mean of a field row and the field row below it.
vec4 Averaged(sampler2D field, vec2 p) {
  return (texture(field, p) + texture(field, RowBelow(p))) * 0.5;
}
void main() {
  vec2 p = vin.texpos.xy;
  outColor0 = FromFirstField(p) ? Averaged(Texture0, p) : Averaged(Texture1, p);
}
#endif
