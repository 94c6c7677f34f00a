// Effect "premul4": a premultiplied picture tinted by the vertex colour,
// premultiplied again.
//! sampler 0 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
void main() {
  vec4 c = texture(Texture0, vin.texpos.xy);
  vec3 rgb = (c.a > 0.0 ? c.rgb / c.a : vec3(0.0)) * vin.color.rgb;
  float alpha = c.a * vin.color.a;
  outColor0 = vec4(rgb * alpha, alpha);
}
#endif
