// Colour drawing with a matrix: the interpolated colour.
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
void main() { outColor0 = vin.color; }
#endif
