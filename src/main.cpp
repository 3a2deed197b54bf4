/*
 * Hands control to orvu::run, which ends the process itself.
 */
#include "lib.h"

int main() { orvu::run(); }
