// The encoder's 4:2:0 planes in one pass over the frame's 2 x 2 blocks, one
// fragment each: attachment 0 takes the Y pair of the block's top row, 1
// that of its bottom row, 2 the block's Cb and 3 its Cr. The program
// defines PictureAt, the drawn picture at a texel of its render target, and
// YuvOf, a colour's limited-range Y, U and V; a program of interleaved
// fields defines FIELD_ROWS before its use line.
//
// Chroma lies where an untagged H.264 stream puts it: on the block's left
// column, halfway down its rows. The site's column is filtered over four
// rows (-1 3 3 -1, quarters), and the block's two rows, averaged, over five
// columns (-1 2 6 2 -1, eighths) less the site's own average: weights that
// undo the bilinear upsampling of the video programs, sited alike, so a
// clip drawn texel for texel keeps its decoded chroma, and that weigh
// luma's finest columns to nothing, as a 2:1 reduction must. Twelve pixels
// a block (the block's four among them) where the whole 5 x 4 filter
// would read twenty: a software rasteriser pays for each.
//
// The picture is filtered alone, its edges repeated, and the black around
// it set apart, as a scale before a pad: a block whose site lies outside
// the picture is video black, and bars on even columns and rows meet the
// picture sharply.
vec4 PictureAt(ivec2 texel);
vec3 YuvOf(vec4 colour);

// The picture's rectangle in the frame: left, top, right, bottom.
layout(std140, binding = 11) uniform U3 { ivec4 placement; };
// The frame's last column and row, then the render target's.
layout(std140, binding = 12) uniform U4 { ivec4 lastTexel; };

layout(location = 2) out vec4 outColor2;
layout(location = 3) out vec4 outColor3;

const vec3 kVideoBlack = vec3(16.0, 128.0, 128.0) / 255.0;
const float kRowWeights[4] = float[](-0.25, 0.75, 0.75, -0.25);
// Five columns' weights, the site's less its own average.
const float kSideWeights[5] = float[](-0.125, 0.25, -0.25, 0.25, -0.125);

// The picture's first and last pixel in the frame (the frame's last column
// and row repeat past an odd side).
ivec2 low, high;

// The picture's colour at a frame pixel, clamped into the picture and as
// each byte of the frame would be.
vec3 Tap(ivec2 pixel) {
  pixel = clamp(pixel, low, high);
  return clamp(YuvOf(PictureAt(min(pixel - placement.xy, lastTexel.zw))), 0.0, 1.0);
}

// A row above or below the block's: clamped into the picture, a field's
// kept to its own.
int OuterRow(int y) {
#ifdef FIELD_ROWS
  if (y < low.y) y += 2;
  if (y > high.y) y -= 2;
#endif
  return y;
}

// The chroma of a column's pixels in the block's two rows, summed.
vec2 ColumnPair(ivec2 top) { return Tap(top).yz + Tap(top + ivec2(0, 1)).yz; }

// The Y of a block pixel whose tap is given: video black around the picture.
float LumaOf(ivec2 pixel, vec3 tap) {
  pixel = min(pixel, lastTexel.xy);
  return any(lessThan(pixel, placement.xy)) || any(greaterThanEqual(pixel, placement.zw)) ? kVideoBlack.x : tap.x;
}

void main() {
  low = max(placement.xy, ivec2(0));
  high = min(placement.zw - 1, lastTexel.xy);
  ivec2 corner = ivec2(gl_FragCoord.xy) * 2;
  vec3 a = Tap(corner), b = Tap(corner + ivec2(1, 0)), c = Tap(corner + ivec2(0, 1)), d = Tap(corner + ivec2(1, 1));
  vec2 chroma = kVideoBlack.yz;
  if (corner.x >= low.x && corner.x <= high.x && corner.y + 1 >= low.y && corner.y <= high.y) {
    vec2 column = kRowWeights[0] * Tap(ivec2(corner.x, OuterRow(corner.y - 1))).yz +
                  kRowWeights[1] * a.yz + kRowWeights[2] * c.yz +
                  kRowWeights[3] * Tap(ivec2(corner.x, OuterRow(corner.y + 2))).yz;
    vec2 side = kSideWeights[0] * ColumnPair(corner + ivec2(-2, 0)) + kSideWeights[1] * ColumnPair(corner + ivec2(-1, 0)) +
                kSideWeights[2] * (a.yz + c.yz) + kSideWeights[3] * (b.yz + d.yz) +
                kSideWeights[4] * ColumnPair(corner + ivec2(2, 0));
    chroma = column + 0.5 * side;
  }
  outColor0 = vec4(LumaOf(corner, a), LumaOf(corner + ivec2(1, 0), b), 0.0, 1.0);
  outColor1 = vec4(LumaOf(corner + ivec2(0, 1), c), LumaOf(corner + ivec2(1, 1), d), 0.0, 1.0);
  outColor2 = vec4(chroma.x, 0.0, 0.0, 1.0);
  outColor3 = vec4(chroma.y, 0.0, 0.0, 1.0);
}
