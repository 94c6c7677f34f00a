// Stage 0 (xy) towards the horizontal binomial of stage 1 (zw, u0.x apart)
// by u0.z.
//! sampler 0 linear
//! sampler 1 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
layout(binding = 1) uniform sampler2D Texture1;
layout(std140, binding = 8) uniform U0 { vec4 taps; };
//! use BinomialFilter
void main() {
  vec4 c0 = texture(Texture0, vin.texpos.xy);
  outColor0 = c0 + (Binomial(Texture1, vin.texpos.zw, vec2(taps.x, 0.0)) - c0) * taps.z;
}
#endif
