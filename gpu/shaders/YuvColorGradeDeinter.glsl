// Effect "color_grade_deinter": as "color_grade_video" with Y read from one
// field (u2: rows per unit, texel height, field offset, row offset).
//! sampler 0 linear
//! sampler 1 linear
//! sampler 2 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;  // Y
layout(binding = 1) uniform sampler2D Texture1;  // U
layout(binding = 2) uniform sampler2D Texture2;  // V
layout(binding = 3) uniform sampler3D Texture3;  // colour cubes
layout(binding = 4) uniform sampler3D Texture4;
layout(std140, binding = 8) uniform U0 { vec4 k; };
layout(std140, binding = 9) uniform U1 { vec4 mixes; };  // x: cube mix
layout(std140, binding = 10) uniform U2 { vec4 field; };
// Studio-range YUV to RGB with the coefficient vector k (u0).
vec3 StudioToRgb(float Y, float U, float V, vec4 k) {
  float y = (Y - 0.0625) * 1.16438;
  float u = U - 0.50196, v = V - 0.50196;
  return vec3(y + v * k.x, y - v * k.y - u * k.z, y + u * k.w);
}
// Onto the texel centres of a 32-entry cube, looked up in both cubes and
// mixed by cubeMix. Colours beyond the range are clipped first: a cube
// bound with a repeating sampler would otherwise wrap them round.
vec3 Graded(vec3 rgb, float cubeMix) {
  rgb = clamp(rgb, 0.0, 1.0) * 0.96875 + 0.015625;
  vec3 at = vec3(rgb.r, 1.0 - rgb.g, 1.0 - rgb.b);
  vec3 first = texture(Texture3, at).rgb, second = texture(Texture4, at).rgb;
  return first + (second - first) * cubeMix;
}
// Y from one field of an interlaced frame: the two lines of the field
// around the row, mixed by the distance between them.
float FieldY(vec2 p) {
  float r = field.x * p.y + field.w;
  float a = floor(r / 2.0) * 2.0 + 0.5;
  float y0 = texture(Texture0, vec2(p.x, (a + field.z) * field.y)).r;
  float y1 = texture(Texture0, vec2(p.x, (a + field.z + 2.0) * field.y)).r;
  return mix(y0, y1, (r - a) / 2.0);
}
void main() {
  vec2 p = vin.texpos.xy;
  vec3 rgb = StudioToRgb(FieldY(p), texture(Texture1, p).r, texture(Texture2, p).r, k);
  outColor0 = vec4(Graded(rgb, mixes.x), vin.color.a);
}
#endif
