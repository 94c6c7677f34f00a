// Built-in drawing mode 1, straight texels: texel x vertex colour.
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
void main() { outColor0 = texture(Texture0, vin.texpos.xy) * vin.color; }
#endif
