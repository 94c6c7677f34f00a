// Directional filter: the average along a run of samples.
//! sampler 0 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
layout(std140, binding = 8) uniform U0 { vec2 stepVector; };
layout(std140, binding = 9) uniform U1 { vec2 run; };  // count, last position (or mix)
//! use DirectionalRuns
void main() { outColor0 = DirectionalAverage(Texture0, vin.texpos.xy, stepVector, run.x, run.y); }
#endif
