// Effect "premul_interval": as "premul3", each map channel first cut to the
// interval: 0 below low, 1 above high, else (value - low) x scale.
//! sampler 0 linear
//! sampler 1 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
layout(binding = 1) uniform sampler2D Texture1;
layout(std140, binding = 8) uniform U0 { vec4 interval; };  // low, high, scale
// The map colour lifted towards white by its greyness, with alpha the
// largest of its channels, applied to the premultiplied picture; the result
// is straight colour.
vec4 ApplyMap(vec4 map, vec4 picture) {
  float grey = (1.0 - abs(map.r - map.g)) * (1.0 - abs(map.g - map.b)) * (1.0 - abs(map.b - map.r));
  vec4 m = vec4(map.rgb + (1.0 - map.rgb) * grey, max(map.r, max(map.g, map.b)));
  vec4 r = m * picture;
  // A transparent texel stays black instead of dividing by zero.
  r.rgb = picture.a > 0.0 ? r.rgb / picture.a : vec3(0.0);
  return vec4(r.rgb, r.a * vin.color.a);
}
void main() {
  vec4 map = texture(Texture0, vin.texpos.xy);
  vec3 v = (map.rgb - interval.x) * interval.z;
  v = mix(v, vec3(0.0), lessThan(map.rgb, vec3(interval.x)));
  v = mix(v, vec3(1.0), greaterThan(map.rgb, vec3(interval.y)));
  outColor0 = ApplyMap(vec4(v, map.a), texture(Texture1, vin.texpos.zw));
}
#endif
