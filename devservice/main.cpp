// kestrelon-devservice: the loopback stand-in of the hosted service, run alone.
#include <cstdio>

int main() {
  std::printf("kestrelon-devservice %s\n", KESTRELON_VERSION);
  return 0;
}
