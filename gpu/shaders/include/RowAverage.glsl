// Rows averaged with the row below. outputExtent = (output width - 1,
// output height - 1) over the allocated size.

// The row below, but never below the last output row: the target's rows
// past the frame hold no picture, so the last row is averaged with itself.
vec2 RowBelow(vec2 p, vec2 texelSize, vec2 outputExtent) {
  return vec2(p.x, min(p.y + texelSize.y, outputExtent.y + 0.5 * texelSize.y));
}

// The mean of a row and the row below it.
vec4 RowAveraged(sampler2D picture, vec2 p, vec2 texelSize, vec2 outputExtent) {
  return (texture(picture, p) + texture(picture, RowBelow(p, texelSize, outputExtent))) * 0.5;
}
