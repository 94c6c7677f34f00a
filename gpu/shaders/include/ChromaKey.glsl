// Keying out a chroma colour.

// Alpha fading near the key colour: with key = (key U, key V, threshold,
// scale), d below the threshold gives (d x scale) squared.
float KeyedAlpha(float U, float V, float alpha, vec4 key) {
  float d = abs((U - key.x) + (V - key.y)) / 2.0;
  return d < key.z ? (d * key.w) * (d * key.w) * alpha : alpha;
}
