// Encoder frame conversion 4: BT.601 limited-range Y from the compressed
// colour; U and V from the full-range colour, since their factors already
// hold the chroma range (taking them from the compressed colour would weaken
// the chroma a second time).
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
  vec3 r = c.rgb * 0.8588 + 0.0625;
  float yr = 0.299 * r.r + 0.587 * r.g + 0.114 * r.b;
  float y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
  outColor0 = vec4(yr, (c.b - y) * 0.4955 + 0.5, (c.r - y) * 0.6266 + 0.5, 1.0);
}
#endif
