// Two-texture mix: stage 0 at xy towards stage 1 at zw by u0.
//! sampler 0 linear
//! sampler 1 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
layout(binding = 1) uniform sampler2D Texture1;
layout(std140, binding = 8) uniform U0 { float weight; };
void main() {
  vec4 c0 = texture(Texture0, vin.texpos.xy);
  outColor0 = c0 + weight * (texture(Texture1, vin.texpos.zw) - c0);
}
#endif
