/* A stand-in for the program in installer tests: prints the version it was built as. */
#include <stdio.h>

int main(void) {
  puts(STAND_IN_VERSION);
  return 0;
}
