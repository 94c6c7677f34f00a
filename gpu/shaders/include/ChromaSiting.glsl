// Where a video's chroma is read for the luma at p (normalised, as the luma
// plane is read). Samples lie on the left column of each 2 x 2 block, halfway
// down its rows: the siting of MPEG-2, H.264 and HEVC and of every untagged
// video, and where the encoder's planes pass puts them. Normalised
// coordinates of a plane of half the luma's size put a sample at the
// block's centre: a quarter of a chroma texel further left.
vec2 ChromaPoint(sampler2D chroma, vec2 p) { return vec2(p.x + 0.25 / float(textureSize(chroma, 0).x), p.y); }

// A video's U and V for the luma at p, bilinear between the sited samples.
vec2 ChromaAt(sampler2D u, sampler2D v, vec2 p) {
  vec2 c = ChromaPoint(u, p);
  return vec2(texture(u, c).r, texture(v, c).r);
}
