// Directional filter: the average of a run to attachment 0, its maximum to
// attachment 1.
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
  outColor0 = DirectionalAverage(Texture0, p, stepVector, run.x, run.y);
  outColor1 = DirectionalMaximum(Texture0, p, stepVector, run.x);
}
#endif
