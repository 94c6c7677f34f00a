// Textured drawing with a matrix: texture 0 at texpos.xy, linear between
// texels and mip levels.
//! sampler 0 linear mip
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
void main() { outColor0 = texture(Texture0, vin.texpos.xy); }
#endif
