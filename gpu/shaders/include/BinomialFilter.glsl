// 5 taps at -2 ... +2 distances d with weights 1, 4, 6, 4, 1 over 16.
vec4 Binomial(sampler2D picture, vec2 p, vec2 d) {
  return (texture(picture, p - 2.0 * d) + 4.0 * texture(picture, p - d) + 6.0 * texture(picture, p) +
          4.0 * texture(picture, p + d) + texture(picture, p + 2.0 * d)) / 16.0;
}
