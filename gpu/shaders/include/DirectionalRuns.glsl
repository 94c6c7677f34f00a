// Runs of samples along a step vector, the directional filters' passes.

// Samples at p + i x step for i = 0 ... while i <= count - 1, plus the one
// at p + (last - 1) x step weighted by frac(count); the sum over count.
vec4 DirectionalAverage(sampler2D picture, vec2 p, vec2 stepVector, float count, float last) {
  vec4 sum = vec4(0.0);
  for (float i = 0.0; i <= count - 1.0; i += 1.0) sum += texture(picture, p + i * stepVector);
  sum += fract(count) * texture(picture, p + (last - 1.0) * stepVector);
  return sum / count;
}

// The per-channel maximum of the samples at i = 0 ... count - 2 and at
// count - 1.
vec4 DirectionalMaximum(sampler2D picture, vec2 p, vec2 stepVector, float count) {
  vec4 m = texture(picture, p + (count - 1.0) * stepVector);
  for (float i = 0.0; i <= count - 2.0; i += 1.0) m = max(m, texture(picture, p + i * stepVector));
  return m;
}
