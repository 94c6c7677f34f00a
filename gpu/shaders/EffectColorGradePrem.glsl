// Effect "color_grade_prem": "color_grading" of a premultiplied picture,
// premultiplied again.
//! sampler 0 linear
//! sampler 1 linear
//! sampler 2 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
layout(binding = 1) uniform sampler3D Texture1;
layout(binding = 2) uniform sampler3D Texture2;
layout(std140, binding = 8) uniform U0 { float cubeMix; };
// Straight colour of a premultiplied texel (transparent stays black).
vec3 Unpremultiplied(vec4 c) { return c.a > 0.0 ? c.rgb / c.a : vec3(0.0); }
void main() {
  vec4 c = texture(Texture0, vin.texpos.xy);
  vec3 rgb = Unpremultiplied(c) * vin.color.rgb;
  rgb = rgb * 0.96875 + 0.015625;
  vec3 at = vec3(rgb.r, 1.0 - rgb.g, 1.0 - rgb.b);
  vec3 first = texture(Texture1, at).rgb, second = texture(Texture2, at).rgb;
  vec3 graded = first + (second - first) * cubeMix;
  float alpha = c.a * vin.color.a;
  outColor0 = vec4(graded * alpha, alpha);
}
#endif
