#pragma once
// Registers the bundled fonts with Qt, once per process.

// True when every bundled font loaded. Later calls return the first answer.
bool ovLoadFonts();
