/*
 * Runs the application; its result becomes the process's exit status.
 */
#include "lib/run.h"

int main() { return velmo::lib::run(); }
