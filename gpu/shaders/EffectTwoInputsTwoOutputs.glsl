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
//! use DirectionalRuns
void main() {
  outColor0 = DirectionalAverage(Texture0, vin.texpos.xy, stepVector, run.x, run.y);
  outColor1 = DirectionalMaximum(Texture1, vin.texpos.zw, stepVector, run.x);
}
#endif
