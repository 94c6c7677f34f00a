// The map colour lifted towards white by its greyness, with alpha the
// largest of its channels, applied to the premultiplied picture; the result
// is straight colour, its alpha times alpha.
vec4 ApplyMap(vec4 map, vec4 picture, float alpha) {
  float grey = (1.0 - abs(map.r - map.g)) * (1.0 - abs(map.g - map.b)) * (1.0 - abs(map.b - map.r));
  vec4 m = vec4(map.rgb + (1.0 - map.rgb) * grey, max(map.r, max(map.g, map.b)));
  vec4 r = m * picture;
  // A transparent texel stays black instead of dividing by zero.
  r.rgb = picture.a > 0.0 ? r.rgb / picture.a : vec3(0.0);
  return vec4(r.rgb, r.a * alpha);
}
