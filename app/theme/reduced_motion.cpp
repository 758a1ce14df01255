/*
 * Keeps the reduced-motion flag in one lazily created object and signals only real changes.
 */
#include "theme/reduced_motion.h"

OvReducedMotion& OvReducedMotion::instance() {
  static OvReducedMotion* one = new OvReducedMotion();
  return *one;
}

void OvReducedMotion::setEnabled(bool on) {
  OvReducedMotion& self = instance();
  if (self._enabled == on) return;
  self._enabled = on;
  emit self.changed(on);
}
