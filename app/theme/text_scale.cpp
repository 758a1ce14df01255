#include "theme/text_scale.h"

#include <cmath>

namespace {
double gTextScale = 1.0;
}

double ovTextScale() { return gTextScale; }

// A factor that is not a positive number keeps the text at its designed size.
void ovSetTextScale(double factor) {
  gTextScale = std::isfinite(factor) && factor > 0 ? factor : 1.0;
}
