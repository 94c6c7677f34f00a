// Effect "video": Y, U and V planes (filtered where drawn reduced) to
// RGB, ungraded. A frame without a grade needs no colour cube: an identity
// lookup would cost a 3-D read per pixel and change nothing.
//! sampler 0 linear
//! sampler 1 linear
//! sampler 2 linear
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;  // Y
layout(binding = 1) uniform sampler2D Texture1;  // U
layout(binding = 2) uniform sampler2D Texture2;  // V
layout(std140, binding = 8) uniform U0 { vec4 k; };  // StudioToRgb's coefficients
//! use YuvGrading
void main() {
  vec3 rgb = PlanesToRgb(Texture0, Texture1, Texture2, vin.texpos.xy, k);
  // Unclipped: a float target keeps colours outside the cube for the
  // conversion back to YUV; an 8-bit one clips them as it stores.
  outColor0 = vec4(rgb, vin.color.a);
}
#endif
