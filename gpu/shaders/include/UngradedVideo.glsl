// The fragment stage of the ungraded video programs: Y, U and V planes
// (chroma upsampled by the sampler between its sited samples) to RGB. The
// program defines LUMA_SAMPLE(plane, p), how luma is read, and may define
// VIDEO_ALPHA(U, V), the alpha from the chroma (the quad's alpha otherwise),
// before its use line.
layout(binding = 0) uniform sampler2D Texture0;  // Y
layout(binding = 1) uniform sampler2D Texture1;  // U
layout(binding = 2) uniform sampler2D Texture2;  // V
layout(std140, binding = 8) uniform U0 { vec4 k; };  // StudioToRgb's coefficients
//! use YuvGrading
#ifndef VIDEO_ALPHA
#define VIDEO_ALPHA(U, V) vin.color.a
#endif
void main() {
  vec2 p = vin.texpos.xy;
  vec2 uv = ChromaAt(Texture1, Texture2, p);
  float U = uv.x, V = uv.y;
  // Unclipped: a float target keeps colours outside the cube for the
  // conversion back to YUV; an 8-bit one clips them as it stores.
  outColor0 = vec4(StudioToRgb(LUMA_SAMPLE(Texture0, p), U, V, k), VIDEO_ALPHA(U, V));
}
