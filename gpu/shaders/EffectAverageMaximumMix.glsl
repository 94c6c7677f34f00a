// Directional filter: the average of a run towards its maximum by u1.y.
//! sampler 0 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
layout(std140, binding = 8) uniform U0 { vec2 stepVector; };
layout(std140, binding = 9) uniform U1 { vec2 run; };  // count, last position (or mix)
//! use DirectionalRuns
void main() {
  vec2 p = vin.texpos.xy;
  vec4 a = DirectionalAverage(Texture0, p, stepVector, run.x, run.x);
  outColor0 = a + run.y * (DirectionalMaximum(Texture0, p, stepVector, run.x) - a);
}
#endif
