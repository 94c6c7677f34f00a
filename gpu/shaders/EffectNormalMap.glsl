// Effect "normalmap": the picture (stage 1, zw) displaced by the shift map's
// red and green (stage 0, xy); straight colour out.
//! sampler 0 linear
//! sampler 1 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
layout(binding = 1) uniform sampler2D Texture1;
layout(std140, binding = 8) uniform U0 { vec2 strength; };
//! use StraightColor
void main() {
  vec2 shift = texture(Texture0, vin.texpos.xy).rg - 0.5;
  vec4 c = texture(Texture1, vin.texpos.zw + shift * strength);
  outColor0 = vec4(Unpremultiplied(c), c.a * vin.color.a);
}
#endif
