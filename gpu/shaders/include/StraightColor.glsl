// Straight colour of a premultiplied texel (transparent stays black instead
// of dividing by zero).
vec3 Unpremultiplied(vec4 c) { return c.a > 0.0 ? c.rgb / c.a : vec3(0.0); }
