// Effect "videomask": a grey whose alpha follows the luminance of Y;
// u0 = 1 inverts it.
//! sampler 0 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
layout(std140, binding = 8) uniform U0 { float invert; };
void main() {
  float m = (texture(Texture0, vin.texpos.xy).r - 0.0625) * 1.164384;
  m = invert + (1.0 - 2.0 * invert) * m;
  outColor0 = vec4(m, m, m, vin.color.a * m);
}
#endif
