// Effect "video_deinter": as "video" with Y read from one field (u2: rows
// per unit, texel height, field offset, row offset). Ungraded: no cube.
//! sampler 0 linear
//! sampler 1 linear
//! sampler 2 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(std140, binding = 10) uniform U2 { vec4 field; };
//! use FieldLines
#define LUMA_SAMPLE(plane, p) FieldY(plane, p, field)
//! use UngradedVideo
#endif
