// Effect "heightmap": the surface normal of a height picture (its blue
// channel) as a colour.
//! sampler 0 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
layout(std140, binding = 8) uniform U0 { vec2 offsets; };
void main() {
  vec2 p = vin.texpos.xy;
  float l = texture(Texture0, p - vec2(offsets.x, 0.0)).b, r = texture(Texture0, p + vec2(offsets.x, 0.0)).b;
  float u = texture(Texture0, p - vec2(0.0, offsets.y)).b, d = texture(Texture0, p + vec2(0.0, offsets.y)).b;
  vec3 normal = normalize(vec3((l - r) * 0.5, (d - u) * 0.5, offsets.y));
  outColor0 = vec4(normal * 0.5 + 0.5, texture(Texture0, p).a);
}
#endif
