// Effect "video_chroma_deinter": field reading (u2) and chroma key (u3)
// together. Ungraded: no cube.
//! sampler 0 linear
//! sampler 1 linear
//! sampler 2 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(std140, binding = 10) uniform U2 { vec4 field; };
layout(std140, binding = 11) uniform U3 { vec4 key; };
//! use FieldLines
//! use ChromaKey
#define LUMA_SAMPLE(plane, p) FieldY(plane, p, field)
#define VIDEO_ALPHA(U, V) KeyedAlpha(U, V, vin.color.a, key)
//! use UngradedVideo
#endif
