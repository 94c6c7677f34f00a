// Built-in drawing mode 6: the vertex colour, no texture.
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
void main() { outColor0 = vin.color; }
#endif
