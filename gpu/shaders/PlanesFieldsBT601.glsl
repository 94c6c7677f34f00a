// The encoder's 4:2:0 planes of conversion 8: two fields interleaved row by
// row, then BT.601 limited range.
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
layout(binding = 1) uniform sampler2D Texture1;
#define FIELD_ROWS
//! use PlanesPass
//! use PlanesFields
//! use LimitedRangeYuv
vec4 PictureAt(ivec2 texel) { return FieldTexel(Texture0, Texture1, texel); }
vec3 YuvOf(vec4 colour) { return ToYuv601(colour).rgb; }
#endif
