// Noise: each colour channel of a premultiplied picture moves by a hash of
// the pixel and one of three seeds, in [-0.5, 0.5) x u0.x (u0.x = 1 / amount),
// scaled by the texel's alpha and kept within it. Equal seeds give equal
// noise, so a frame is reproducible from its seeds.
//! sampler 0 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
layout(std140, binding = 8) uniform U0 { vec4 noise; };  // 1 / amount, three seeds 0 ... 9999
// An integer mix of the pixel and a seed, mapped to [-0.5, 0.5).
float Hash(uvec2 pixel, float seed) {
  uint h = pixel.x * 0x8da6b343u ^ pixel.y * 0xd8163841u ^ uint(seed) * 0xcb1ab31fu;
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  h ^= h >> 16;
  return float(h >> 8) / 16777216.0 - 0.5;
}
void main() {
  vec4 texel = texture(Texture0, vin.texpos.xy);
  uvec2 pixel = uvec2(gl_FragCoord.xy);
  vec3 n = vec3(Hash(pixel, noise.y), Hash(pixel, noise.z), Hash(pixel, noise.w)) * noise.x;
  outColor0 = vec4(clamp(texel.rgb + n * texel.a, 0.0, texel.a), texel.a);
}
#endif
