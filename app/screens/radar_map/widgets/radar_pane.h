#pragma once
// The radar layer's settings: what the radar draws (off, a tile product or a Level II
// moment), the Level II tilt, the drawn radar and the radars near it, and the legend of the
// tile product. Every part reads the radar console and refreshes in place when it notifies.

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "data/radar_catalog.h"
#include "widgets/tap_box.h"

class OvLineText;
class QLabel;
class QVBoxLayout;
class RadarChoiceRow;
class RadarConsole;
class RadarTilts;

// A colour scale of radar values: how a value reads, its stops and its unit.
struct RadarRamp {
  std::function<QString(double)> format;
  std::vector<std::pair<double, QColor>> stops;
  QString unit;

  // Velocity for the velocity tile products, reflectivity for everything else.
  static const RadarRamp& forProduct(const RadarProduct& product);
  static const RadarRamp& velocity();
  static const RadarRamp& reflectivity();
};

// A section heading with an optional note beside it on the same line.
class _RadarLabel : public QWidget {
 public:
  _RadarLabel(const QString& text, std::optional<QString> note = {}, QMargins insets = {},
              QWidget* parent = nullptr);
  void setNote(std::optional<QString> note);
  QString text() const;
  QString note() const;

 private:
  OvLineText* _text;
  OvLineText* _note;
};

// The small box at the end of the site line: ticked while the drawn radar is the user's choice.
class _SiteCheck : public OvTapBox {
 public:
  explicit _SiteCheck(std::function<void()> onPress, QWidget* parent = nullptr);
  void setTicked(bool ticked);
  bool ticked() const { return _ticked; }
  QSize sizeHint() const override { return {28, 28}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 6}; }

 private:
  bool _ticked = false;
};

// The drawn radar: its id and name (or the combined ids), a box to choose or release it, and
// the notes on a combined view and a passed-over silent radar.
class _SiteLine : public QWidget {
 public:
  static inline const QString kCombinedNote = QStringLiteral(
      "Live only. The radars in a combined view do not share a time axis, since each finishes "
      "a volume scan on its own pattern, so there is no loop to play.");
  explicit _SiteLine(RadarConsole* console, QMargins insets = {}, QWidget* parent = nullptr);
  void refresh();
  QString heading() const;
  QString line() const;
  _SiteCheck* check() const { return _check; }
  QLabel* combinedNote() const { return _combined; }
  QLabel* silentNote() const { return _silent; }

 private:
  QPointer<RadarConsole> _console;
  OvLineText* _heading;
  OvLineText* _line;
  _SiteCheck* _check;
  QLabel* _combined;
  QLabel* _silent;
};

// The radars to add or remove: the drawn ones, then the nearest of the same network.
class _NearbySites : public QWidget {
 public:
  explicit _NearbySites(RadarConsole* console, QMargins insets = {}, QWidget* parent = nullptr);
  void refresh();
  // The note of a listed radar.
  static QString _note(const RadarConsole& console, const RadarSite& site);
  std::vector<RadarChoiceRow*> rows() const { return _rows; }
  _RadarLabel* heading() const { return _heading; }

 private:
  QPointer<RadarConsole> _console;
  _RadarLabel* _heading;
  QVBoxLayout* _list;
  std::vector<RadarChoiceRow*> _rows;
  std::vector<QString> _ids;
};

// The choices of the radar layer, top to bottom.
class RadarSection : public QWidget {
 public:
  static inline const QString kOffNote =
      QStringLiteral("No radar underlay, so the alert polygons read cleanly.");
  static inline const QString kSignInNote = QStringLiteral("Sign in to use Level II");
  explicit RadarSection(RadarConsole* console, QMargins insets = {}, QWidget* parent = nullptr);
  void refresh();

  RadarChoiceRow* offRow() const { return _off; }
  std::vector<RadarChoiceRow*> productRows() const { return _products; }
  std::vector<RadarChoiceRow*> level2Rows() const { return _level2; }
  _RadarLabel* level2Heading() const { return _level2Heading; }
  RadarTilts* tilts() const { return _tilts; }
  _SiteLine* siteLine() const { return _siteLine; }
  _NearbySites* nearby() const { return _nearby; }

 private:
  void _buildProducts();

  QPointer<RadarConsole> _console;
  RadarChoiceRow* _off;
  QVBoxLayout* _productColumn;
  std::vector<RadarChoiceRow*> _products;
  std::vector<QString> _slugs;
  _RadarLabel* _level2Heading;
  std::vector<RadarChoiceRow*> _level2;
  RadarTilts* _tilts;
  _SiteLine* _siteLine;
  _NearbySites* _nearby;
};

// The legend of a tile product: title and unit, a gradient bar through the ramp's stops and
// its low, middle and high values.
class RadarLegend : public QWidget {
 public:
  RadarLegend(RadarProduct product, int width, QWidget* parent = nullptr);
  void setProduct(const RadarProduct& product);
  const RadarProduct& product() const { return _product; }
  QString title() const;
  // Low, middle and high labels.
  std::vector<QString> labels() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  RadarProduct _product;
  int _width;
};

// The radar layer's pane: the section, and under it the tile product's legend while radar is
// on and no Level II product is held.
class RadarPane : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kLegendWidth = 196;
  explicit RadarPane(RadarConsole* console, QWidget* parent = nullptr);
  void refresh();
  RadarSection* section() const { return _section; }
  RadarLegend* legend() const { return _legend; }

 private:
  QPointer<RadarConsole> _console;
  RadarSection* _section;
  RadarLegend* _legend;
};
