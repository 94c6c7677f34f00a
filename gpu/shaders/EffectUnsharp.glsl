// Effect "unsharp": the picture sharpened against its 3 x 3 binomial blur,
// only where the difference reaches the threshold.
//! sampler 0 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
layout(std140, binding = 8) uniform U0 { vec2 texelSize; };
layout(std140, binding = 9) uniform U1 { float threshold; };
layout(std140, binding = 10) uniform U2 { float amount; };
void main() {
  vec2 p = vin.texpos.xy;
  vec4 c = texture(Texture0, p);
  vec4 b = 4.0 * c;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      if (dx == 0 && dy == 0) continue;
      float weight = (dx == 0 || dy == 0) ? 2.0 : 1.0;
      b += weight * texture(Texture0, p + vec2(dx, dy) * texelSize);
    }
  b /= 16.0;
  vec3 d = c.rgb - b.rgb;
  vec3 sharpened = c.rgb + d * amount;
  outColor0 = vec4(mix(c.rgb, sharpened, step(vec3(threshold), abs(d))), c.a);
}
#endif
