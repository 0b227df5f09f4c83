// Executables without child modes.
int run_child_mode(int, char**) {
  return -1;
}
