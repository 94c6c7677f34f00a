// Encoder frame conversion 2: BT.709 limited-range Y, U and V in red, green
// and blue.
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
  float y = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
  float u = (c.b - y) * 0.5389;
  float v = (c.r - y) * 0.635;
  outColor0 = vec4(0.8588 * y + 0.0627, 0.8784 * u + 0.50196, 0.8784 * v + 0.50196, c.a);
}
#endif
