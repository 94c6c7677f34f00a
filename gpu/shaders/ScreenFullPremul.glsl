// Built-in drawing mode 7, premultiplied texels: the straight texel x
// vertex colour, premultiplied again. A transparent texel stays 0.
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
//! use StraightColor
void main() {
  vec4 texel = texture(Texture0, vin.texpos.xy);
  vec3 straight = Unpremultiplied(texel);
  vec4 result = vec4(straight, texel.a) * vin.color;
  outColor0 = vec4(result.rgb * result.a, result.a);
}
#endif
