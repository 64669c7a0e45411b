// The smallest program built like the installer: the floor for whole-process start-up timings.
#include <cstdio>

int main() {
  std::fputs("hello\n", stdout);
  return 0;
}
