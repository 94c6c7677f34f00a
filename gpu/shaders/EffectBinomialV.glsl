// Binomial filter along y, u0.y apart.
//! sampler 0 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
layout(std140, binding = 8) uniform U0 { vec4 taps; };
// 5 taps at -2 ... +2 distances with weights 1, 4, 6, 4, 1 over 16.
vec4 Binomial(sampler2D picture, vec2 p, vec2 d) {
  return (texture(picture, p - 2.0 * d) + 4.0 * texture(picture, p - d) + 6.0 * texture(picture, p) +
          4.0 * texture(picture, p + d) + texture(picture, p + 2.0 * d)) / 16.0;
}
void main() { outColor0 = Binomial(Texture0, vin.texpos.xy, vec2(0.0, taps.y)); }
#endif
