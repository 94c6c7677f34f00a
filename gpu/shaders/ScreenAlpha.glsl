// Built-in drawing mode 5, straight texels: the texel's colour, its alpha
// times the vertex alpha.
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
void main() {
  vec4 texel = texture(Texture0, vin.texpos.xy);
  outColor0 = vec4(texel.rgb, texel.a * vin.color.a);
}
#endif
