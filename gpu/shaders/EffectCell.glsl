// Pixelization: every pixel takes the box-averaged texel at the origin of
// its cell. Texture0 holds at each texel the mean of the cell x cell texels
// starting there; u0 = the number of cells across and down the texture.
//! sampler 0 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
layout(std140, binding = 8) uniform U0 { vec2 cells; };
void main() {
  vec2 size = vec2(textureSize(Texture0, 0));
  vec2 origin = floor(floor(vin.texpos.xy * cells) / cells * size + 0.001);
  outColor0 = texture(Texture0, (origin + 0.5) / size);
}
#endif
