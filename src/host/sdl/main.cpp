// intro: the show in real time.
#include <cstdio>

int main() {
  std::fputs("intro: the real-time host is not built yet\n", stderr);
  return 1;
}
