// Directional filter: the maximum along a run of samples.
//! sampler 0 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
layout(std140, binding = 8) uniform U0 { vec2 stepVector; };
layout(std140, binding = 9) uniform U1 { vec2 run; };  // count, last position (or mix)
// The per-channel maximum of the samples at i = 0 ... count - 2 and at
// count - 1.
vec4 DirectionalMaximum(sampler2D picture, vec2 p, float count) {
  vec4 m = texture(picture, p + (count - 1.0) * stepVector);
  for (float i = 0.0; i <= count - 2.0; i += 1.0) m = max(m, texture(picture, p + i * stepVector));
  return m;
}
void main() { outColor0 = DirectionalMaximum(Texture0, vin.texpos.xy, run.x); }
#endif
