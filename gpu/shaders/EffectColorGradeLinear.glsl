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
//! use ColorGrading
void main() {
  vec4 c = texture(Texture0, vin.texpos.xy);
  vec3 rgb = c.rgb * vin.color.rgb;
  vec3 graded = CurveGraded(Texture1, Texture2, rgb, curveMix);
  float alpha = c.a * vin.color.a;
  outColor0 = vec4(graded, alpha);
}
#endif
