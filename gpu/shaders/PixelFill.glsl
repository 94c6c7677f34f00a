// The renderer's fill (Clear): the interpolated colour in pixel space.
#ifdef VERTEX
void main() { PixelSpaceVertex(); }
#endif
#ifdef FRAGMENT
void main() { outColor0 = vin.color; }
#endif
