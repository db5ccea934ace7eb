// The application's entry point. The window and tray shell is not built yet;
// until it is, the program says so and exits.
#include <cstdio>

int main() {
  std::fputs("korvanel: the application window is not available in this build yet\n", stderr);
  return 1;
}
