// Encoder frame conversion 3: RGB compressed to the limited range; alpha
// stays as it is, so an opaque frame stays opaque.
// Read texel for texel: nearest sampling gives the filter's value at a
// fraction of its cost on a software rasteriser.
//! sampler 0 nearest
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
void main() {
  vec4 c = texture(Texture0, vin.texpos.xy);
  outColor0 = vec4(c.rgb * 0.8588 + 0.0625, c.a);
}
#endif
