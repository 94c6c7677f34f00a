// Reading one field of an interlaced frame.

// Y from one field: the two lines of the field around the row, mixed by the
// distance between them. field = (rows per unit, texel height, field offset,
// row offset).
float FieldY(sampler2D luma, vec2 p, vec4 field) {
  float r = field.x * p.y + field.w;
  float a = floor(r / 2.0) * 2.0 + 0.5;
  float y0 = texture(luma, vec2(p.x, (a + field.z) * field.y)).r;
  float y1 = texture(luma, vec2(p.x, (a + field.z + 2.0) * field.y)).r;
  return mix(y0, y1, (r - a) / 2.0);
}
