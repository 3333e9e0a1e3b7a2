// fontconfig loses a few bytes once while it parses its configuration (the
// first font lookup of the process); that is not ours to fix, and the leak
// check must still see every leak of our own.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
