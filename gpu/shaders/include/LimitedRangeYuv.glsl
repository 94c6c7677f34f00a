// Limited-range Y, U and V of a full-range colour.
vec4 ToYuv601(vec4 c) {
  float y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
  return vec4(0.8588 * y + 0.0625, (c.b - y) * 0.4955 + 0.5, (c.r - y) * 0.6266 + 0.5, c.a);
}

vec4 ToYuv709(vec4 c) {
  float y = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
  float u = (c.b - y) * 0.5389;
  float v = (c.r - y) * 0.635;
  return vec4(0.8588 * y + 0.0627, 0.8784 * u + 0.50196, 0.8784 * v + 0.50196, c.a);
}
