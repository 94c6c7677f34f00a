// The encoder's 4:2:0 planes straight from a video frame's own planes, for a
// frame that is only that video laid texel for texel over black, its 2 x 2
// blocks on the frame's: Y copied, Cb and Cr the decoded chroma samples,
// every block outside the video video black. Fragments and attachments as
// in PlanesPass.
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;  // Y
layout(binding = 1) uniform sampler2D Texture1;  // U
layout(binding = 2) uniform sampler2D Texture2;  // V
// The video's rectangle in the frame (left, top, right, bottom), all even.
layout(std140, binding = 11) uniform U3 { ivec4 video; };
// The luma texel at the rectangle's top-left, even.
layout(std140, binding = 12) uniform U4 { ivec4 firstTexel; };

layout(location = 2) out vec4 outColor2;
layout(location = 3) out vec4 outColor3;

const vec3 kVideoBlack = vec3(16.0, 128.0, 128.0) / 255.0;

void main() {
  ivec2 corner = ivec2(gl_FragCoord.xy) * 2;
  vec4 top = vec4(kVideoBlack.xx, 0.0, 1.0), bottom = top;
  vec2 chroma = kVideoBlack.yz;
  if (all(greaterThanEqual(corner, video.xy)) && all(lessThan(corner, video.zw))) {
    ivec2 t = corner - video.xy + firstTexel.xy;
    top.xy = vec2(texelFetch(Texture0, t, 0).r, texelFetch(Texture0, t + ivec2(1, 0), 0).r);
    bottom.xy = vec2(texelFetch(Texture0, t + ivec2(0, 1), 0).r, texelFetch(Texture0, t + ivec2(1, 1), 0).r);
    chroma = vec2(texelFetch(Texture1, t / 2, 0).r, texelFetch(Texture2, t / 2, 0).r);
  }
  outColor0 = top;
  outColor1 = bottom;
  outColor2 = vec4(chroma.x, 0.0, 0.0, 1.0);
  outColor3 = vec4(chroma.y, 0.0, 0.0, 1.0);
}
#endif
