// Encoder frame conversion 2: BT.709 limited-range Y, U and V in red, green
// and blue.
// Read texel for texel: nearest sampling gives the filter's value at a
// fraction of its cost on a software rasteriser.
//! sampler 0 nearest
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
//! use LimitedRangeYuv
void main() { outColor0 = ToYuv709(texture(Texture0, vin.texpos.xy)); }
#endif
