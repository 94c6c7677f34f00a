// The encoder's 4:2:0 planes in one pass over the frame's 2 x 2 blocks, one
// fragment each: attachment 0 takes the Y pair of the block's top row, 1
// that of its bottom row, 2 the block's Cb and 3 its Cr, each the mean of
// the block's four samples. The program defines PictureAt, the drawn
// picture at a texel of its render target, and YuvOf, a colour's
// limited-range Y, U and V.
vec4 PictureAt(ivec2 texel);
vec3 YuvOf(vec4 colour);

// The picture's rectangle in the frame: left, top, right, bottom.
layout(std140, binding = 11) uniform U3 { ivec4 placement; };
// The frame's last column and row, then the render target's.
layout(std140, binding = 12) uniform U4 { ivec4 lastTexel; };

layout(location = 2) out vec4 outColor2;
layout(location = 3) out vec4 outColor3;

const vec3 kVideoBlack = vec3(16.0, 128.0, 128.0) / 255.0;

// A block cut by an odd side repeats the frame's last column or row; around
// the picture lies video black. Clamped as each byte of the frame would be.
vec3 FrameYuv(ivec2 pixel) {
  pixel = min(pixel, lastTexel.xy);
  if (any(lessThan(pixel, placement.xy)) || any(greaterThanEqual(pixel, placement.zw))) return kVideoBlack;
  return clamp(YuvOf(PictureAt(min(pixel - placement.xy, lastTexel.zw))), 0.0, 1.0);
}

void main() {
  ivec2 corner = ivec2(gl_FragCoord.xy) * 2;
  vec3 a = FrameYuv(corner), b = FrameYuv(corner + ivec2(1, 0));
  vec3 c = FrameYuv(corner + ivec2(0, 1)), d = FrameYuv(corner + ivec2(1, 1));
  vec2 chroma = (a.yz + b.yz + c.yz + d.yz) * 0.25;
  outColor0 = vec4(a.x, b.x, 0.0, 1.0);
  outColor1 = vec4(c.x, d.x, 0.0, 1.0);
  outColor2 = vec4(chroma.x, 0.0, 0.0, 1.0);
  outColor3 = vec4(chroma.y, 0.0, 0.0, 1.0);
}
