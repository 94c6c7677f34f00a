// Blur filter, horizontal pass: 7 taps along x at -3 ... +3 tap distances,
// weights (w0, w1, w2, w3, w2, w1, w0).
//! sampler 0 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
layout(std140, binding = 8) uniform U0 { vec4 weights; };
layout(std140, binding = 9) uniform U1 { float tapDistance; };
void main() {
  vec2 p = vin.texpos.xy, d = vec2(tapDistance, 0.0);
  vec4 sum = weights.w * texture(Texture0, p);
  sum += weights.z * (texture(Texture0, p - d) + texture(Texture0, p + d));
  sum += weights.y * (texture(Texture0, p - 2.0 * d) + texture(Texture0, p + 2.0 * d));
  sum += weights.x * (texture(Texture0, p - 3.0 * d) + texture(Texture0, p + 3.0 * d));
  outColor0 = sum;
}
#endif
