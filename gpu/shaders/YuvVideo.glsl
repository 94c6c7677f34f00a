// Effect "video": Y, U and V planes (chroma upsampled by the sampler) to
// RGB, ungraded. A frame without a grade needs no colour cube: an identity
// lookup would cost a 3-D read per pixel and change nothing.
//! sampler 0 linear
//! sampler 1 linear
//! sampler 2 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
#define LUMA_SAMPLE(plane, p) texture(plane, p).r
//! use UngradedVideo
#endif
