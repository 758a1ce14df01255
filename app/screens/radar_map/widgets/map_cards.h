#pragma once
// The cards of one selected map object (a lightning flash, a station or buoy, an NWS storm
// report, another spotter's report) and the pieces every map card shares: the frame with its
// shadow, the close button, clamped text and the wrapping facts.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/instant.h"
#include "models/lsr.h"
#include "models/map_station.h"
#include "models/other_spotters.h"
#include "state/lightning_feed.h"
#include "theme/text_styles.h"
#include "widgets/tap_box.h"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;
struct OvBoxShadow;

// A label and its value, as the facts of a card show them.
using MapCardFact = std::pair<QString, QString>;

// The card's × button in neutral500.
class MapCardClose : public OvTapBox {
 public:
  static constexpr int kSize = 22;
  explicit MapCardClose(std::function<void()> onClose, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 6}; }
};

// Paints the shared frame: surface at 0.97, a 1-wide neutral800 border, radius 8.
void paintMapCardFrame(QPainter& p, const QRectF& box);
// A shadow for `target`, painted by a sibling under it that follows its box, stacking and
// visibility, so that the target's own box holds nothing but the card.
void ovFollowWithShadow(QWidget* target, QList<OvBoxShadow> (*shadow)());

// Plain text cut to `maxLines` lines with an ellipsis (0: no limit), as tall as its lines.
class MapCardText : public QWidget {
 public:
  MapCardText(OvTextStyle style, const QString& text, int maxLines, QWidget* parent = nullptr);
  QString text() const { return _text; }
  // What is painted at the current width.
  QString shown() const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  OvTextStyle _style;
  QString _text;
  int _maxLines;
};

// Facts in a line that wraps, 16 apart and lines 8 apart: each a capitalised label above
// its value.
class MapCardFacts : public QWidget {
 public:
  explicit MapCardFacts(const std::vector<MapCardFact>& facts, QWidget* parent = nullptr);
  const std::vector<MapCardFact>& facts() const { return _facts; }

 private:
  std::vector<MapCardFact> _facts;
};

// The shared card: a frame holding a header row (badge, a column of texts, the close button)
// and a body under it. Without a width the card takes the width it is given.
class MapCard : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kPadding = 12;

  MapCard(QWidget* badge, std::function<void()> onClose, std::optional<int> width,
          QList<OvBoxShadow> (*shadow)(), QWidget* parent = nullptr);
  QVBoxLayout* texts() const { return _texts; }
  QVBoxLayout* body() const { return _body; }
  MapCardClose* closeButton() const { return _close; }
  // The texts of the column and the body in order, for tests and accessibility.
  QStringList lines() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

  QLabel* addLine(const QString& text, const OvTextStyle& style, bool selectable = false);
  MapCardText* addClamped(const QString& text, const OvTextStyle& style, int maxLines);

 private:
  std::optional<int> _width;
  QVBoxLayout* _texts;
  QVBoxLayout* _body;
  MapCardClose* _close;
};

// A 17-pixel lightning bolt in accent300 with a soft accent400 glow.
class BoltIcon : public QWidget {
 public:
  static constexpr int kSize = 17;
  explicit BoltIcon(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

// "59s ago", "1m ago": whole seconds since the flash, minutes from 60 s on.
QString strikeAge(const OvFlash& flash, OvInstant now);
// The energy in fJ (or "energy unreported"), the position and the satellite.
QString strikeMeta(const OvFlash& flash);

class StrikeCard : public MapCard {
  Q_OBJECT
 public:
  StrikeCard(OvFlash flash, std::function<void()> onClose, std::optional<int> width = {},
             OvClock& clock = OvClock::system(), QWidget* parent = nullptr);
  const OvFlash& flash() const { return _flash; }

 private:
  OvFlash _flash;
};

// A buoy: a station with a water temperature or a wave height.
bool stationIsBuoy(const OvStation& station);
// The short id, the network and the observation's age, joined by " · ".
QString stationSubtitle(const OvStation& station);
// The badge's colour: the buoy's water temperature when it has one, else the air's.
QColor stationSwatchColor(const OvStation& station, const QString& unit);
std::vector<MapCardFact> stationFacts(const OvStation& station, const QString& unitLabel,
                                      const std::optional<QString>& speedUnit);

class StationCard : public MapCard {
  Q_OBJECT
 public:
  StationCard(OvStation station, QString unitLabel, QString unit, std::function<void()> onClose,
              std::optional<int> width = {}, std::optional<QString> speedUnit = {},
              QWidget* parent = nullptr);
  const OvStation& station() const { return _station; }
  QColor swatchColor() const { return stationSwatchColor(_station, _unit); }
  // A buoy's swatch is square.
  bool squareSwatch() const { return stationIsBuoy(_station); }

 private:
  OvStation _station;
  QString _unit;
};

class LsrCard : public MapCard {
  Q_OBJECT
 public:
  LsrCard(OvLsrReport report, std::function<void()> onClose, std::optional<int> width = {},
          OvClock& clock = OvClock::system(), QWidget* parent = nullptr);
  const OvLsrReport& report() const { return _report; }

 private:
  OvLsrReport _report;
};

// The headline, with ", on the ground" for a tornado that was.
QString spotterCardHeadline(const OvSpotterReport& report);

class SpotterReportCard : public MapCard {
  Q_OBJECT
 public:
  SpotterReportCard(OvSpotterReport report, std::function<void()> onClose,
                    std::optional<int> width = {}, OvClock& clock = OvClock::system(),
                    QWidget* parent = nullptr);
  const OvSpotterReport& report() const { return _report; }

 private:
  OvSpotterReport _report;
};
