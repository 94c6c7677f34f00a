// The encoder's 4:2:0 planes in one pass over the frame's 2 x 2 blocks, one
// fragment each: attachment 0 takes the Y pair of the block's top row, 1
// that of its bottom row, 2 the block's Cb and 3 its Cr. The program
// defines PictureAt, the drawn picture at a texel of its render target, and
// YuvOf, a colour's limited-range Y, U and V; a program of interleaved
// fields defines FIELD_ROWS before its use line.
//
// Chroma lies where an untagged H.264 stream puts it: on the block's left
// column, halfway down its rows. It is filtered at that site over five
// columns (-1 2 6 2 -1, eighths) and four rows (-1 3 3 -1, quarters): the
// weights undo the bilinear upsampling of the video programs, sited alike,
// so a clip drawn texel for texel keeps its decoded chroma, and weigh
// luma's finest stripes to nothing, as any 2:1 reduction must. The picture
// is filtered alone, its edge repeated, and the black around it set apart,
// as a scale before a pad: a block whose site lies outside the picture is
// video black, and bars on even columns and rows meet the picture sharply.
vec4 PictureAt(ivec2 texel);
vec3 YuvOf(vec4 colour);

// The picture's rectangle in the frame: left, top, right, bottom.
layout(std140, binding = 11) uniform U3 { ivec4 placement; };
// The frame's last column and row, then the render target's.
layout(std140, binding = 12) uniform U4 { ivec4 lastTexel; };

layout(location = 2) out vec4 outColor2;
layout(location = 3) out vec4 outColor3;

const vec3 kVideoBlack = vec3(16.0, 128.0, 128.0) / 255.0;
const float kColumnWeights[5] = float[](-0.125, 0.25, 0.75, 0.25, -0.125);
const float kRowWeights[4] = float[](-0.25, 0.75, 0.75, -0.25);

// The picture's colour at a frame pixel inside it, clamped as each byte of
// the frame would be.
vec3 PictureYuv(ivec2 pixel) { return clamp(YuvOf(PictureAt(min(pixel - placement.xy, lastTexel.zw))), 0.0, 1.0); }

// A block cut by an odd side repeats the frame's last column or row; around
// the picture lies video black.
vec3 FrameYuv(ivec2 pixel) {
  pixel = min(pixel, lastTexel.xy);
  if (any(lessThan(pixel, placement.xy)) || any(greaterThanEqual(pixel, placement.zw))) return kVideoBlack;
  return PictureYuv(pixel);
}

// Cb and Cr at the site of the block at corner: taps past the picture's
// edges (or the frame's) repeat them; a field's rows repeat its own.
vec2 SitedChroma(ivec2 corner) {
  ivec2 low = max(placement.xy, ivec2(0)), high = min(placement.zw - 1, lastTexel.xy);
  if (corner.x < low.x || corner.x > high.x || corner.y + 1 < low.y || corner.y > high.y) return kVideoBlack.yz;
  vec2 chroma = vec2(0.0);
  for (int j = 0; j < 4; ++j) {
    int y = corner.y + j - 1;
#ifdef FIELD_ROWS
    if (y < low.y) y += 2;
    if (y > high.y) y -= 2;
#endif
    y = clamp(y, low.y, high.y);
    vec2 row = vec2(0.0);
    for (int i = 0; i < 5; ++i) row += kColumnWeights[i] * PictureYuv(ivec2(clamp(corner.x + i - 2, low.x, high.x), y)).yz;
    chroma += kRowWeights[j] * row;
  }
  return chroma;
}

void main() {
  ivec2 corner = ivec2(gl_FragCoord.xy) * 2;
  vec3 a = FrameYuv(corner), b = FrameYuv(corner + ivec2(1, 0));
  vec3 c = FrameYuv(corner + ivec2(0, 1)), d = FrameYuv(corner + ivec2(1, 1));
  vec2 chroma = SitedChroma(corner);
  outColor0 = vec4(a.x, b.x, 0.0, 1.0);
  outColor1 = vec4(c.x, d.x, 0.0, 1.0);
  outColor2 = vec4(chroma.x, 0.0, 0.0, 1.0);
  outColor3 = vec4(chroma.y, 0.0, 0.0, 1.0);
}
