#version 120
// Draws a polar sweep into a square picture: nearest bin and gate, the palette's
// colour for the gate's code, transparent outside the disc. Rows run from the top.

uniform float uWidth;   // output width
uniform float uHeight;  // output height
uniform float uGates;   // data texture columns
uniform float uBins;    // data texture rows
uniform float uRim;     // the gate at the picture's rim
uniform sampler2D uData;     // red = raw code, one row per bin
uniform sampler2D uPalette;  // colour per code, 256 x 1

void main() {
  float px = gl_FragCoord.x;
  float py = uHeight - gl_FragCoord.y;
  float x = (px - uWidth * 0.5) / (uWidth * 0.5);
  float y = (py - uHeight * 0.5) / (uHeight * 0.5);
  float r = sqrt(x * x + y * y);
  if (r > 1.0) {
    gl_FragColor = vec4(0.0);
    return;
  }
  float t = atan(x, -y) / 6.28318530718;
  float f = t - floor(t);
  float gate = clamp(floor(r * uRim + 0.5), 0.0, uGates - 1.0);
  float bin = clamp(floor(f * uBins + 0.5), 0.0, uBins - 1.0);
  float code = floor(texture2D(uData, vec2((gate + 0.5) / uGates, (bin + 0.5) / uBins)).r * 255.0 + 0.5);
  gl_FragColor = texture2D(uPalette, vec2((code + 0.5) / 256.0, 0.5));
}
