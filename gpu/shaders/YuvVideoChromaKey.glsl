// Effect "video_chromakey": as "video", transparent near the key colour
// (u2: key U, key V, threshold, scale). Ungraded: no cube.
//! sampler 0 linear
//! sampler 1 linear
//! sampler 2 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(std140, binding = 10) uniform U2 { vec4 key; };
//! use ChromaKey
#define LUMA_SAMPLE(plane, p) texture(plane, p).r
#define VIDEO_ALPHA(U, V) KeyedAlpha(U, V, vin.color.a, key)
//! use UngradedVideo
#endif
