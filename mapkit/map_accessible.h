#pragma once
// Assistive technology sees a map view as a client area whose labelled, tappable painted
// markers are buttons: named by their label, placed at their box, pressed as a tap.

namespace mapkit {

// Installs the accessibility factory for map views once per process.
void installMapAccessibility();

}  // namespace mapkit
