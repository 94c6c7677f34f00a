// Directional filter, a later pass: the average so far (stage 0, xy) averaged
// on to attachment 0, the maximum so far (stage 1, zw) to attachment 1.
//! sampler 0 linear
//! sampler 1 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
layout(binding = 1) uniform sampler2D Texture1;
layout(std140, binding = 8) uniform U0 { vec2 stepVector; };
layout(std140, binding = 9) uniform U1 { vec2 run; };  // count, last position (or mix)
// Samples at p + i x step for i = 0 ... while i <= count - 1, plus the one
// at p + (last - 1) x step weighted by frac(count); the sum over count.
vec4 DirectionalAverage(sampler2D picture, vec2 p, float count, float last) {
  vec4 sum = vec4(0.0);
  for (float i = 0.0; i <= count - 1.0; i += 1.0) sum += texture(picture, p + i * stepVector);
  sum += fract(count) * texture(picture, p + (last - 1.0) * stepVector);
  return sum / count;
}
// The per-channel maximum of the samples at i = 0 ... count - 2 and at
// count - 1.
vec4 DirectionalMaximum(sampler2D picture, vec2 p, float count) {
  vec4 m = texture(picture, p + (count - 1.0) * stepVector);
  for (float i = 0.0; i <= count - 2.0; i += 1.0) m = max(m, texture(picture, p + i * stepVector));
  return m;
}
void main() {
  outColor0 = DirectionalAverage(Texture0, vin.texpos.xy, run.x, run.y);
  outColor1 = DirectionalMaximum(Texture1, vin.texpos.zw, run.x);
}
#endif
