/*
 * Merges stations that lie close together on screen into groups, draws each group as a bubble with
 * its mean value, and finds the group under a tap. Groups depend on the zoom, so _regroup()
 * rebuilds them when the camera's zoom differs from _groupedAt, while panning only projects the
 * stored points again. _groups, _units and _sizes share one index and must be rebuilt together.
 * Bubble images are kept in a cache under a key made of everything that changes their look.
 */
#include "screens/radar_map/layers/station_layer.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "core/number_text.h"
#include "core/on_globe.h"
#include "mapkit/layer_host.h"
#include "state/station_feed.h"
#include "theme/colors.h"
#include "theme/palette.h"
#include "theme/record_colors.h"
#include "theme/text_styles.h"

namespace {

constexpr double kBubbleHeight = 20;
constexpr double kBadgePadding = 7;
constexpr double kCountGap = 3;

QFont figureFont() { return OvTextStyle{{OvText::kSans}, 13, 600, 0, 1.0, QColor(), true}.font(); }

QFont countFont() { return OvTextStyle{{OvText::kSans}, 10, 400, 0, 1.0, QColor(), false}.font(); }

// Turns an sRGB channel of 0 to 255 into linear light from 0 to 1, with the standard's straight
// segment for very dark values. For example, 128 gives about 0.216.
double channel(int c) {
  const double v = c / 255.0;
  return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

}  // namespace

// NaN and infinite readings count as missing, since one of them would spoil the mean of a whole
// group. A buoy without a usable water temperature falls back to its air temperature.
std::optional<double> stationValue(const OvStation& station, bool buoys) {
  const auto finite = [](std::optional<double> v) {
    return v && std::isfinite(*v) ? v : std::nullopt;
  };
  if (buoys)
    if (auto water = finite(station.waterTemperature)) return water;
  return finite(station.temperature);
}

// Works in one pass, so the result depends on the order of the stations. The anchor stays at the
// group's first station and does not move to the middle. With stations at x = 0, 40 and 80 on one
// line, the second joins the first, but the third is 80 from that anchor and starts its own group.
std::vector<StationGroup> groupStations(const std::vector<OvStation>& stations,
                                        const mapkit::Camera& camera, bool buoys) {
  std::vector<StationGroup> groups;
  std::vector<QPointF> anchors;
  std::vector<double> sums;
  std::vector<int> counted;
  for (const OvStation& s : stations) {
    if (!onGlobe(s.position)) continue;
    const QPointF p = camera.project(s.position);
    size_t g = 0;
    for (; g < anchors.size(); ++g)
      if (std::abs(anchors[g].x() - p.x()) < StationLayer::kGroupDx &&
          std::abs(anchors[g].y() - p.y()) < StationLayer::kGroupDy)
        break;
    // No anchor was near enough. The four lists grow together, so g is a valid index into each of
    // them from here on.
    if (g == anchors.size()) {
      groups.push_back(StationGroup{s, {}, s.position, std::nullopt});
      anchors.push_back(p);
      sums.push_back(0);
      counted.push_back(0);
    }
    groups[g].stations.push_back(s);
    // A station without a value still belongs to the group but stays out of the mean: 20, none and
    // 24 give 22 with a count of 3.
    if (const auto v = stationValue(s, buoys)) {
      sums[g] += *v;
      ++counted[g];
    }
  }
  // A group without any value keeps an empty one, which also avoids dividing by zero; its bubble
  // shows a dash.
  for (size_t g = 0; g < groups.size(); ++g)
    if (counted[g] > 0) groups[g].value = sums[g] / counted[g];
  return groups;
}

QString stationBubbleText(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return QStringLiteral("–");
  return QString::number(ovRoundToInt(*value).value_or(0));
}

// Weighs the channels by their share in perceived brightness. Yellow (255, 255, 0) comes to about
// 0.93 and gets dark ink; a mid grey of 128 comes to about 0.22 and gets white.
QColor stationBubbleInk(const QColor& background) {
  const double l = 0.2126 * channel(background.red()) + 0.7152 * channel(background.green()) +
                   0.0722 * channel(background.blue());
  return l > 0.5 ? QColor::fromRgba(0xFF10131C) : QColor(Qt::white);
}

// Only copies the feed's data. There are no groups, and so nothing to tap, until a camera is
// known.
StationLayer::StationLayer(const StationFeed& feed, std::function<void(const StationGroup&)> onTap,
                           std::optional<QString> selectedId, QString key)
    : mapkit::Layer(std::move(key)),
      _stations(feed.stations()),
      _unit(feed.temperatureUnit()),
      _buoys(feed.buoys()),
      _selected(std::move(selectedId)),
      _onTap(std::move(onTap)) {}

bool StationLayer::_selectedIn(const StationGroup& group) const {
  if (!_selected) return false;
  for (const OvStation& s : group.stations)
    if (s.stationId == *_selected) return true;
  return false;
}

void StationLayer::adopt(mapkit::Layer& newer) {
  mapkit::Layer::adopt(newer);
  auto& n = static_cast<StationLayer&>(newer);
  // Taken over before the comparison, because functions cannot be compared and the old action must
  // not stay in use when the data is equal.
  _onTap = n._onTap;
  const bool same = n._stations == _stations && n._unit == _unit && n._buoys == _buoys &&
                    n._selected == _selected;
  if (same) return;
  _stations = n._stations;
  _unit = n._unit;
  _buoys = n._buoys;
  _selected = n._selected;
  // Marks the groups as stale, so that without a host the next paint or camera change rebuilds
  // them. With a host they are rebuilt at once, and taps before the next paint already meet the
  // new groups.
  _groupedAt = -1;
  if (host()) _regroup(host()->camera());
  markDirty();
}

void StationLayer::cameraChanged(const mapkit::Camera& camera) {
  // Screen distances between stations change only with the zoom.
  if (camera.zoom() != _groupedAt) _regroup(camera);
}

void StationLayer::_regroup(const mapkit::Camera& camera) {
  _groupedAt = camera.zoom();
  _groups = groupStations(_stations, camera, _buoys);
  _units.clear();
  _sizes.clear();
  for (const StationGroup& g : _groups) {
    _units.push_back(mapkit::mercator::toUnit(g.position));
    // Only the size is needed here, and it does not depend on the pixel ratio, so a ratio of 1
    // will do.
    _sizes.push_back(_bubble(g, 1).size);
  }
}

// The reference points into the cache, where the next call may insert or clear, so use it before
// calling again.
const StationLayer::Bubble& StationLayer::_bubble(const StationGroup& group, qreal dpr) {
  const QColor fill = stationTempColor(group.value, _unit);
  const QString text = stationBubbleText(group.value);
  const bool selected = _selectedIn(group);
  const int count = group.grouped() ? int(group.stations.size()) : 0;
  // Whatever changes the picture must be part of this key, or a bubble would be shown with an
  // outdated look.
  const QString key = text + QLatin1Char('|') + QString::number(count) + QLatin1Char('|') +
                      QString::number(fill.rgba()) + QLatin1Char('|') + QString::number(selected) +
                      QString::number(_buoys) + QLatin1Char('|') + QString::number(dpr) +
                      QLatin1Char('|') + QString::number(OvColors::text().rgba());
  auto it = _bubbles.constFind(key);
  if (it != _bubbles.constEnd()) return *it;
  // Bounds the memory: once more than 4096 images are held, all are dropped and drawn again as
  // needed.
  if (_bubbles.size() > 4096) _bubbles.clear();

  const QFont figure = figureFont();
  const QFont small = countFont();
  const QString countText = count ? QStringLiteral("·") + QString::number(count) : QString();
  const double figureW = QFontMetricsF(figure).horizontalAdvance(text);
  const double countW = count ? kCountGap + QFontMetricsF(small).horizontalAdvance(countText) : 0;
  // A figure 16 wide and a count 12 wide give 16 + 3 + 12 + 14 = 45. The cap keeps the bubble
  // inside its box.
  const double width = std::min(kBox.width(), figureW + countW + 2 * kBadgePadding);
  const QSizeF size(width, kBubbleHeight);

  // Each image has the size of the whole box, whatever the bubble's width, so paint() can centre
  // them all alike. At a ratio of 1.5 it is 99 x 39 pixels.
  QImage image(QSize(int(std::ceil(kBox.width() * dpr)), int(std::ceil(kBox.height() * dpr))),
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  // A new QImage holds undefined pixels, so it has to be cleared first.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRectF body((kBox.width() - width) / 2, (kBox.height() - kBubbleHeight) / 2, width,
                    kBubbleHeight);
  const double radius = _buoys ? 3 : kBubbleHeight / 2;
  const double stroke = selected ? 1.6 : 1;
  p.setPen(QPen(selected ? OvColors::text() : QColor::fromRgba(0x33000000), stroke));
  p.setBrush(ovWithAlpha(fill, 0.92));
  // Inset by half the stroke, so the outline stays within the body.
  p.drawRoundedRect(body.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2), radius,
                    radius);
  const QColor ink = stationBubbleInk(fill);
  const double left = body.left() + (width - figureW - countW) / 2;
  p.setPen(ink);
  p.setFont(figure);
  p.drawText(QRectF(left, body.top(), figureW + 1, body.height()), Qt::AlignLeft | Qt::AlignVCenter,
             text);
  if (count) {
    p.setFont(small);
    p.setPen(ovWithAlpha(ink, 0.6));
    p.drawText(QRectF(left + figureW + kCountGap, body.top(), countW, body.height()),
               Qt::AlignLeft | Qt::AlignVCenter, countText);
  }
  // Painting must end before the image goes into the cache, since Qt makes a deep copy of an image
  // that is still being painted on.
  p.end();
  return *_bubbles.insert(key, Bubble{image, size});
}

void StationLayer::paint(QPainter& painter, const mapkit::Camera& camera) {
  if (camera.zoom() != _groupedAt) _regroup(camera);
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // Widened by one box on each side, so a bubble whose centre is just outside but which reaches
  // into view is still drawn.
  const QRectF area = drawnArea(painter, camera)
                          .adjusted(-kBox.width(), -kBox.height(), kBox.width(), kBox.height());
  for (size_t i = 0; i < _groups.size(); ++i) {
    const QPointF p = camera.projectUnit(_units[i]);
    if (!area.contains(p)) continue;
    const Bubble& b = _bubble(_groups[i], dpr);
    painter.drawImage(QPointF(p.x() - kBox.width() / 2, p.y() - kBox.height() / 2), b.image);
  }
}

// Runs backwards because paint() draws later groups on top. It tests the bubble's own size and not
// the box, so a tap on the transparent margin misses.
int StationLayer::groupAt(QPointF screen, const mapkit::Camera& camera) const {
  for (int i = int(_groups.size()) - 1; i >= 0; --i) {
    const QPointF p = camera.projectUnit(_units[size_t(i)]);
    const QSizeF s = _sizes[size_t(i)];
    if (QRectF(p.x() - s.width() / 2, p.y() - s.height() / 2, s.width(), s.height())
            .contains(screen))
      return i;
  }
  return -1;
}

bool StationLayer::tap(QPointF screen, const mapkit::Camera& camera) {
  const int i = groupAt(screen, camera);
  if (i < 0) return false;
  // The tap counts as taken even without an action, in line with takesTapAt().
  if (_onTap) _onTap(_groups[size_t(i)]);
  return true;
}
