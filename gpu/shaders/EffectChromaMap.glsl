// Effect "chromamap": as "normalmap", each of red, green and blue displaced
// by its own factor of u1; alpha from the undisplaced texel.
//! sampler 0 linear
//! sampler 1 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
layout(binding = 1) uniform sampler2D Texture1;
layout(std140, binding = 8) uniform U0 { vec2 strength; };
layout(std140, binding = 9) uniform U1 { vec4 factors; };
void main() {
  vec2 p = vin.texpos.zw;
  vec2 shift = (texture(Texture0, vin.texpos.xy).rg - 0.5) * strength;
  float alpha = texture(Texture1, p).a;
  vec3 rgb = vec3(texture(Texture1, p + shift * factors.r).r, texture(Texture1, p + shift * factors.g).g,
                  texture(Texture1, p + shift * factors.b).b);
  outColor0 = vec4(alpha > 0.0 ? rgb / alpha : vec3(0.0), alpha * vin.color.a);
}
#endif
