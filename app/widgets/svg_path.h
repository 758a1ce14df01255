#pragma once
// Reads SVG path data (the "d" attribute) into a QPainterPath in the data's own coordinates.
// The glyphs of the layer bar and the map's place pin are drawn from it.

#include <QChar>
#include <QPainterPath>
#include <QString>
#include <vector>

// One token of path data: a command letter or a number.
struct SvgPathToken {
  QChar command;  // null for a number
  double number = 0;
  bool isCommand() const { return !command.isNull(); }
};

// The tokens of `data`, left to right; blanks, commas and anything else unmatched are dropped.
std::vector<SvgPathToken> _svgPathTokens(const QString& data);

// Numbers before the first command or after a close, and unknown letters, are skipped; a
// command short of numbers ends the path there.
QPainterPath parseSvgPath(const QString& data);
