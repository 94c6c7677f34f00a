// Effect "video_reduced_narrow": "video_reduced" for a frame drawn at most
// 1.5 times smaller, whose cubic reaches six taps: nine gathers a pixel
// instead of sixteen.
//! sampler 0 linear
//! sampler 1 linear
//! sampler 2 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
#define REDUCED_TAPS 6
#define MAX_REDUCTION 1.5
//! use ReducedSampling
#define LUMA_SAMPLE ReducedSample
//! use UngradedVideo
#endif
