#pragma once
// The app-wide text scale factor: 1.0 on the desktop; tests set others. The one source
// for views that size themselves by their text (sheets, pickers, strips, segmented controls).

double ovTextScale();
void ovSetTextScale(double factor);
