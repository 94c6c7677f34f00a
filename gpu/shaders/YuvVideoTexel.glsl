// Effect "video_texel": "video" for a frame drawn texel for texel. Every
// pixel centre falls on a luma texel's centre, where the nearest texel is
// what the linear filter gives, read at a fraction of its cost on a software
// rasteriser; chroma is still upsampled between its samples.
//! sampler 0 nearest
//! sampler 1 linear
//! sampler 2 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
#define LUMA_SAMPLE(plane, p) texture(plane, p).r
//! use UngradedVideo
#endif
