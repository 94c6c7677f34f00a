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
//! use ColorMap
void main() {
  vec4 map = texture(Texture0, vin.texpos.xy);
  vec3 v = (map.rgb - interval.x) * interval.z;
  v = mix(v, vec3(0.0), lessThan(map.rgb, vec3(interval.x)));
  v = mix(v, vec3(1.0), greaterThan(map.rgb, vec3(interval.y)));
  outColor0 = ApplyMap(vec4(v, map.a), texture(Texture1, vin.texpos.zw), vin.color.a);
}
#endif
