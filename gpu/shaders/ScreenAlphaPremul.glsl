// Built-in drawing mode 5, premultiplied texels: the straight texel, its
// alpha times the vertex alpha, premultiplied again. A transparent texel
// stays 0.
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
//! use StraightColor
void main() {
  vec4 texel = texture(Texture0, vin.texpos.xy);
  vec3 straight = Unpremultiplied(texel);
  float alpha = texel.a * vin.color.a;
  outColor0 = vec4(straight * alpha, alpha);
}
#endif
