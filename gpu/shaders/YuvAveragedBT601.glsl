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
//! use RowAverage
//! use LimitedRangeYuv
void main() {
  vec2 p = vin.texpos.xy;
  outColor0 = ToYuv601(RowAveraged(Texture0, p, texelSize, outputExtent));
}
#endif
