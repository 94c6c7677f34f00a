// Reading the drawn picture for the planes pass (after PlanesPass): two
// fields interleaved row by row, even rows from the first; a row averaged
// with the one below, never below the render target's last row.

vec4 FieldTexel(sampler2D first, sampler2D second, ivec2 texel) {
  return (texel.y & 1) == 0 ? texelFetch(first, texel, 0) : texelFetch(second, texel, 0);
}

vec4 RowAveragedTexel(sampler2D picture, ivec2 texel) {
  ivec2 below = ivec2(texel.x, min(texel.y + 1, lastTexel.w));
  return (texelFetch(picture, texel, 0) + texelFetch(picture, below, 0)) * 0.5;
}
