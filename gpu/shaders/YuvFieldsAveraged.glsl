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
layout(std140, binding = 9) uniform U1 { vec2 texelSize; };
// (output width - 1, output height - 1) over the allocated size.
layout(std140, binding = 10) uniform U2 { vec2 outputExtent; };
//! use FieldInterleave
//! use RowAverage
void main() {
  vec2 p = vin.texpos.xy;
  vec4 c = FromFirstField(p, textureSize) ? RowAveraged(Texture0, p, texelSize, outputExtent)
                                          : RowAveraged(Texture1, p, texelSize, outputExtent);
  outColor0 = c;
}
#endif
