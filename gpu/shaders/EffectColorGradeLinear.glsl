// Effect "color_grade_linear": each channel through its curve (a 256-texel
// row) of two curve textures, mixed by u0.
//! sampler 0 linear
//! sampler 1 linear
//! sampler 2 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
layout(binding = 1) uniform sampler2D Texture1;
layout(binding = 2) uniform sampler2D Texture2;
layout(std140, binding = 8) uniform U0 { float curveMix; };
// Straight colour of a premultiplied texel (transparent stays black).
vec3 Unpremultiplied(vec4 c) { return c.a > 0.0 ? c.rgb / c.a : vec3(0.0); }
void main() {
  vec4 c = texture(Texture0, vin.texpos.xy);
  vec3 rgb = c.rgb * vin.color.rgb;
  rgb = rgb * 0.99609375 + 0.001953125;
  vec3 first = vec3(texture(Texture1, vec2(rgb.r, 0.0)).r, texture(Texture1, vec2(rgb.g, 0.0)).g,
                    texture(Texture1, vec2(rgb.b, 0.0)).b);
  vec3 second = vec3(texture(Texture2, vec2(rgb.r, 0.0)).r, texture(Texture2, vec2(rgb.g, 0.0)).g,
                     texture(Texture2, vec2(rgb.b, 0.0)).b);
  vec3 graded = first + (second - first) * curveMix;
  float alpha = c.a * vin.color.a;
  outColor0 = vec4(graded, alpha);
}
#endif
