// Two fields interleaved row by row: rows with even index from the top come
// from the first field, odd ones from the second (row = floor(v x height +
// 0.501) is odd at even-row centres).
bool FromFirstField(vec2 p, vec2 textureSize) {
  float row = floor(p.y * textureSize.y + 0.501);
  return fract(row * 0.5) >= 0.5;
}
