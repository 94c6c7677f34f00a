// Effect "premul4": a premultiplied picture tinted by the vertex colour,
// premultiplied again.
//! sampler 0 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
//! use StraightColor
void main() {
  vec4 c = texture(Texture0, vin.texpos.xy);
  vec3 rgb = Unpremultiplied(c) * vin.color.rgb;
  float alpha = c.a * vin.color.a;
  outColor0 = vec4(rgb * alpha, alpha);
}
#endif
