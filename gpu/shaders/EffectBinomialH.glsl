// Binomial filter along x, u0.x apart.
//! sampler 0 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
layout(std140, binding = 8) uniform U0 { vec4 taps; };
//! use BinomialFilter
void main() { outColor0 = Binomial(Texture0, vin.texpos.xy, vec2(taps.x, 0.0)); }
#endif
