/*
 * Turns path text into drawing calls in two passes: a regular expression cuts it into letters and
 * numbers, then one loop feeds those tokens to the command in force. The loop carries the current
 * point, the start of the subpath and the last control points from one command to the next,
 * because relative coordinates, closing and the smooth curves depend on them. Arcs are converted
 * to cubics on the way.
 */
#include "widgets/svg_path.h"

#include <QRegularExpression>
#include <cmath>
#include <numbers>
#include <optional>

std::vector<SvgPathToken> _svgPathTokens(const QString& data) {
  // A number ends where the next can begin, so "10-5" gives 10 and -5, and "1.5.5" gives 1.5 and
  // .5. An exponent is matched as part of its number, so the e in "1e-5" does not become a
  // command.
  static const QRegularExpression pattern(
      QStringLiteral(R"([a-zA-Z]|-?(?:\d+\.?\d*|\.\d+)(?:e-?\d+)?)"));
  std::vector<SvgPathToken> tokens;
  auto it = pattern.globalMatch(data);
  while (it.hasNext()) {
    const QStringView text = it.next().capturedView();
    if (text.size() == 1 && text[0].isLetter())
      tokens.push_back({text[0], 0});
    else
      tokens.push_back({QChar(), text.toDouble()});
  }
  return tokens;
}

namespace {

// Returns how many numbers one run of the command takes; 0 is a valid answer (close), -1 marks a
// letter that is no command.
int numbersOf(QChar upper) {
  switch (upper.unicode()) {
    case 'M':
    case 'L':
    case 'T':
      return 2;
    case 'H':
    case 'V':
      return 1;
    case 'C':
      return 6;
    case 'S':
    case 'Q':
      return 4;
    case 'A':
      return 7;
    case 'Z':
      return 0;
    default:
      return -1;
  }
}

// One arc as SVG 1.1 defines it (endpoint to centre form), drawn as cubics of at most 90°.
void arcTo(QPainterPath& path, QPointF from, double rx, double ry, double phiDeg, bool large,
           bool sweep, QPointF to) {
  if (from == to) return;
  rx = std::abs(rx);
  ry = std::abs(ry);
  // A flat or non-finite radius has no ellipse to follow and would divide by zero below, so the
  // arc becomes a straight line.
  if (rx == 0 || ry == 0 || !std::isfinite(rx) || !std::isfinite(ry)) {
    path.lineTo(to);
    return;
  }
  const double phi = phiDeg * std::numbers::pi / 180;
  const double cosP = std::cos(phi), sinP = std::sin(phi);
  // Half the chord, turned into the ellipse's own axes; the centre is found in that frame and
  // turned back afterwards.
  const double dx = (from.x() - to.x()) / 2, dy = (from.y() - to.y()) / 2;
  const double x1 = cosP * dx + sinP * dy;
  const double y1 = -sinP * dx + cosP * dy;
  // Radii too small for the chord grow until the arc just spans it.
  const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  // With both radii 1 and a chord 4 long, lambda is 4, so the radii double to 2 and the arc is a
  // half circle.
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // After the radii were scaled up the numerator should be zero, and rounding can leave it
  // slightly negative; the clamp keeps the root from becoming NaN.
  double k = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
  // Two ellipses pass through both ends; the sign chooses between their centres, and equal flags
  // take the negative root.
  if (large == sweep) k = -k;
  const double cx1 = k * rx * y1 / ry;
  const double cy1 = -k * ry * x1 / rx;
  const double cx = cosP * cx1 - sinP * cy1 + (from.x() + to.x()) / 2;
  const double cy = sinP * cx1 + cosP * cy1 + (from.y() + to.y()) / 2;

  const auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double theta = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
  double delta = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
  // atan2 gives the shorter way round, so a full turn is added or taken off when its direction
  // disagrees with the sweep flag: 90° without sweep becomes -270°.
  if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
  if (sweep && delta < 0) delta += 2 * std::numbers::pi;
  if (!std::isfinite(theta) || !std::isfinite(delta)) {
    path.lineTo(to);
    return;
  }

  // The small subtraction stops rounding from splitting an exact quarter turn in two; 270° gives
  // three pieces.
  const int segments = std::max(1, int(std::ceil(std::abs(delta) / (std::numbers::pi / 2) - 1e-9)));
  const double step = delta / segments;
  // Handle length for a cubic that approximates an arc of this step, about 0.552 for 90°. It takes
  // the sign of the step, so the handles also point the right way on a negative sweep.
  const double t = 4.0 / 3.0 * std::tan(step / 4);
  const auto point = [&](double a) {
    const double ex = rx * std::cos(a), ey = ry * std::sin(a);
    return QPointF(cosP * ex - sinP * ey + cx, sinP * ex + cosP * ey + cy);
  };
  const auto tangent = [&](double a) {
    const double ex = -rx * std::sin(a), ey = ry * std::cos(a);
    return QPointF(cosP * ex - sinP * ey, sinP * ex + cosP * ey);
  };
  double a = theta;
  for (int i = 0; i < segments; ++i) {
    const double b = a + step;
    // The last piece ends on the given point itself, not on a computed one, so rounding leaves no
    // gap before the next command.
    const QPointF p0 = point(a), p1 = i + 1 == segments ? to : point(b);
    path.cubicTo(p0 + t * tangent(a), p1 - t * tangent(b), p1);
    a = b;
  }
}

}  // namespace

QPainterPath parseSvgPath(const QString& data) {
  const std::vector<SvgPathToken> tokens = _svgPathTokens(data);
  QPainterPath path;
  QPointF current(0, 0), start(0, 0);
  std::optional<QPointF> lastCubic, lastQuad;
  QChar command;
  std::size_t i = 0;
  const std::size_t n = tokens.size();
  // Each pass consumes at least one token or returns, so the loop ends. Numbers left over after a
  // full set run the same command again: "L 1 1 2 2" draws two lines.
  while (i < n) {
    if (tokens[i].isCommand()) {
      const QChar c = tokens[i].command;
      ++i;
      // An unknown letter leaves the command in force as it was.
      if (numbersOf(c.toUpper()) < 0) continue;
      command = c;
      // A close takes no numbers and must run at once; other commands wait for the next pass to
      // read theirs.
      if (command.toUpper() != 'Z') continue;
    } else if (command.isNull() || command.toUpper() == 'Z') {
      ++i;  // a number with no command to take it
      continue;
    }
    const QChar upper = command.toUpper();
    const bool relative = command.isLower();
    const int count = numbersOf(upper);
    double v[7] = {};
    for (int k = 0; k < count; ++k) {
      if (i >= n || tokens[i].isCommand()) return path;  // short of numbers: the path ends
      v[k] = tokens[i++].number;
    }
    const auto at = [&](double x, double y) {
      return relative ? QPointF(current.x() + x, current.y() + y) : QPointF(x, y);
    };
    std::optional<QPointF> cubic, quad;
    switch (upper.unicode()) {
      case 'M':
        current = start = at(v[0], v[1]);
        path.moveTo(current);
        // Further pairs after a move draw lines.
        command = relative ? QChar('l') : QChar('L');
        break;
      case 'L':
        current = at(v[0], v[1]);
        path.lineTo(current);
        break;
      case 'H':
        current = QPointF(relative ? current.x() + v[0] : v[0], current.y());
        path.lineTo(current);
        break;
      case 'V':
        current = QPointF(current.x(), relative ? current.y() + v[0] : v[0]);
        path.lineTo(current);
        break;
      case 'C': {
        const QPointF c1 = at(v[0], v[1]), c2 = at(v[2], v[3]), end = at(v[4], v[5]);
        path.cubicTo(c1, c2, end);
        cubic = c2;
        current = end;
        break;
      }
      case 'S': {
        // The first handle mirrors the previous cubic's second one about the current point: from
        // (10,0), a handle at (8,3) gives (12,-3). Without a cubic just before, it is the current
        // point.
        const QPointF c1 = lastCubic ? 2 * current - *lastCubic : current;
        const QPointF c2 = at(v[0], v[1]), end = at(v[2], v[3]);
        path.cubicTo(c1, c2, end);
        cubic = c2;
        current = end;
        break;
      }
      case 'Q': {
        const QPointF c = at(v[0], v[1]), end = at(v[2], v[3]);
        path.quadTo(c, end);
        quad = c;
        current = end;
        break;
      }
      case 'T': {
        const QPointF c = lastQuad ? 2 * current - *lastQuad : current;
        const QPointF end = at(v[0], v[1]);
        path.quadTo(c, end);
        // The mirrored control point is kept, so a chain of these commands goes on reflecting from
        // one to the next.
        quad = c;
        current = end;
        break;
      }
      case 'A': {
        const QPointF end = at(v[5], v[6]);
        arcTo(path, current, v[0], v[1], v[2], v[3] != 0, v[4] != 0, end);
        current = end;
        break;
      }
      case 'Z':
        path.closeSubpath();
        // Relative commands after a close are measured from the subpath's start.
        current = start;
        break;
    }
    // Overwritten on every command, so anything other than a matching curve clears them and the
    // next smooth curve has nothing to mirror.
    lastCubic = cubic;
    lastQuad = quad;
  }
  return path;
}
