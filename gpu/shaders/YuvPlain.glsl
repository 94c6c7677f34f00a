// Encoder frame conversion 1: the frame as it is.
// Read texel for texel: nearest sampling gives the filter's value at a
// fraction of its cost on a software rasteriser.
//! sampler 0 nearest
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
void main() { outColor0 = texture(Texture0, vin.texpos.xy); }
#endif
