// The encoder's 4:2:0 planes of conversion 4: BT.601 limited range.
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
//! use PlanesPass
//! use LimitedRangeYuv
vec4 PictureAt(ivec2 texel) { return texelFetch(Texture0, texel, 0); }
vec3 YuvOf(vec4 colour) { return ToYuv601(colour).rgb; }
#endif
