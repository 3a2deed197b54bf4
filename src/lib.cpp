#include "lib.h"

#include <cstdlib>

namespace orvu {

void run() { std::exit(0); }

}  // namespace orvu
