/* A stand-in for the program in installer tests: prints the version it was built as, and
   when VELMO_STAND_IN_RECORD names a file, adds a line with that version to it, so that a
   test sees which version an installer opened. */
#include <stdio.h>
#include <stdlib.h>

int main(void) {
  const char *record = getenv("VELMO_STAND_IN_RECORD");
  if (record != NULL && record[0] != '\0') {
    FILE *file = fopen(record, "a");
    if (file != NULL) {
      fprintf(file, "started %s\n", STAND_IN_VERSION);
      fclose(file);
    }
  }
  puts(STAND_IN_VERSION);
  return 0;
}
