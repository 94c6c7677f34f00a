// The renderer's present: the back texture onto the window in pixel space,
// linear between texels, no mip levels.
//! sampler 0 linear
#ifdef VERTEX
void main() { PixelSpaceVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
void main() { outColor0 = texture(Texture0, vin.texpos.xy); }
#endif
