// BT.601 limited-range Y, U and V of a full-range colour.
vec4 ToYuv601(vec4 c) {
  float y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
  return vec4(0.8588 * y + 0.0625, (c.b - y) * 0.4955 + 0.5, (c.r - y) * 0.6266 + 0.5, c.a);
}
