/* A stand-in libavutil for the loader tests: it reports the major version it
   is built with and exports nothing else. */
unsigned avutil_version(void) { return (FAKE_AVUTIL_MAJOR << 16) | (28 << 8) | 100; }
