// Blur filter, vertical pass: 7 taps along y at -3 ... +3 tap distances,
// weights (w0, w1, w2, w3, w2, w1, w0).
//! sampler 0 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
layout(std140, binding = 8) uniform U0 { vec4 weights; };
layout(std140, binding = 9) uniform U1 { float tapDistance; };
//! use BlurTaps
void main() { outColor0 = BlurTaps(Texture0, vin.texpos.xy, vec2(0.0, tapDistance), weights); }
#endif
