// Effect "motion_blur": (c0 + c1 x u0.x) x u0.y, both pictures at xy.
//! sampler 0 linear
//! sampler 1 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
layout(binding = 1) uniform sampler2D Texture1;
layout(std140, binding = 8) uniform U0 { vec2 factors; };
void main() {
  vec2 p = vin.texpos.xy;
  outColor0 = (texture(Texture0, p) + texture(Texture1, p) * factors.x) * factors.y;
}
#endif
