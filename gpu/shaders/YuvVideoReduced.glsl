// Effect "video_reduced": "video" for a frame drawn smaller than its
// texels, luma read through the widened cubic (chroma, at half the
// texels, stays bilinear). A program of its own: a software rasteriser
// pays for the filter's loops wherever they stand in a program.
//! sampler 0 linear
//! sampler 1 linear
//! sampler 2 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
//! use ReducedSampling
#define LUMA_SAMPLE ReducedSample
//! use UngradedVideo
#endif
