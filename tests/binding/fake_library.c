/* A tiny shared object that stands in for a codec library lacking its entry
   points: it exports one unrelated function only. */
int vexlune_fake_library_marker(void) { return 42; }
