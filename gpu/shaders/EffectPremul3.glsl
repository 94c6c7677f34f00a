// Effect "premul3": a colour map (stage 0, xy) over a premultiplied picture
// (stage 1, zw).
//! sampler 0 linear
//! sampler 1 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
layout(binding = 1) uniform sampler2D Texture1;
//! use ColorMap
void main() {
  outColor0 = ApplyMap(texture(Texture0, vin.texpos.xy), texture(Texture1, vin.texpos.zw), vin.color.a);
}
#endif
