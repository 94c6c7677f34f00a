// One blur pass: 7 taps at -3 ... +3 distances d, weights (w0, w1, w2, w3,
// w2, w1, w0) with weights = (w0, w1, w2, w3).
vec4 BlurTaps(sampler2D picture, vec2 p, vec2 d, vec4 weights) {
  vec4 sum = weights.w * texture(picture, p);
  sum += weights.z * (texture(picture, p - d) + texture(picture, p + d));
  sum += weights.y * (texture(picture, p - 2.0 * d) + texture(picture, p + 2.0 * d));
  sum += weights.x * (texture(picture, p - 3.0 * d) + texture(picture, p + 3.0 * d));
  return sum;
}
