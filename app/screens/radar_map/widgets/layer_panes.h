#pragma once
// The settings panes of the observation fields, the wind, the radar sites, other spotters,
// the saved places, the outlook and the storm cells, as the layers dialog shows them. No pane
// keeps state of its own: each reads the radar console (or its feed) and refreshes in place
// whenever that notifies.

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "models/outlook.h"
#include "widgets/tap_box.h"

class OutlookFeed;
class QLabel;
class QVBoxLayout;
class RadarConsole;
class StormFeed;
struct ObsFieldEntry;

// "9.3 m/s", "21 mph": one decimal for m/s, whole numbers otherwise.
QString speedText(double value, const QString& unit);

// What a colour ramp key shows.
struct RampLook {
  std::vector<std::pair<double, QColor>> stops;
  QString low;
  QString high;
  std::optional<QString> caption;
  friend bool operator==(const RampLook&, const RampLook&) = default;
};

// A gradient bar through the ramp's stops with the low and high labels under its ends and
// the caption between them.
class RampKey : public QWidget {
 public:
  explicit RampKey(RampLook ramp, QWidget* parent = nullptr);
  void setRamp(RampLook ramp);
  const RampLook& ramp() const { return _ramp; }
  // Where each stop sits along the bar, 0 … 1 (the span is 1 when the ends are equal).
  static std::vector<double> _positions(const std::vector<std::pair<double, QColor>>& stops);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  RampLook _ramp;
};

// A pill-shaped choice: accent-filled when selected, outlined otherwise; always enabled.
class PaneChip : public OvTapBox {
 public:
  PaneChip(const QString& label, bool selected, std::function<void()> onPress,
           QWidget* parent = nullptr);
  void setSelected(bool selected);
  bool selected() const { return _selected; }
  QString label() const { return _label; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), height() / 2.0}; }
  void nextCheckState() override {}

 private:
  QString _label;
  bool _selected;
};

// A wrapping group of chips, 5 px apart.
class _ChipGroup : public QWidget {
 public:
  explicit _ChipGroup(QWidget* parent = nullptr);
  void add(QWidget* chip);
  void clear();
  std::vector<QWidget*> chips() const { return _chips; }

 private:
  std::vector<QWidget*> _chips;
};

// The status line of an observation layer: its note while the layer is on, amber while the
// feed reports the layer down.
class _FieldNote : public QWidget {
 public:
  _FieldNote(RadarConsole* console, const QString& layer, QWidget* parent = nullptr);
  void refresh();
  QString text() const;
  QColor color() const;

 private:
  QPointer<RadarConsole> _console;
  QString _layer;
  QLabel* _label;
};

// An underlined accent text that reads as a link.
class _Link : public OvTapBox {
  Q_OBJECT
 public:
  _Link(const QString& label, std::function<void()> onPress, QWidget* parent = nullptr);
  QString label() const { return _label; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString _label;
};

// A pane that reads the console and refreshes in place whenever it notifies.
class _LivePane : public QWidget {
 public:
  explicit _LivePane(RadarConsole* console, QWidget* parent = nullptr);
  virtual void refresh() = 0;

 protected:
  // Adds `w` with `top` pixels above it that go with it when it hides.
  template <class W>
  W* add(W* w, int top = 0);
  QPointer<RadarConsole> _console;
  QVBoxLayout* _column;
};

// The temperature, pressure, peak gust and rainfall panes.
class ObsFieldPane : public _LivePane {
 public:
  static inline const QString kPressureText = QStringLiteral(
      "Pressure reduced to sea level, smoothed between stations. Lines every 4 hPa (about 0.12 "
      "inHg). Closely packed lines mean a strong gradient and wind; blue is lower than average, "
      "orange higher.");
  static inline const QString kGustText = QStringLiteral(
      "Each station's latest gust, smoothed between stations. Turn on Wind as well to see which "
      "way it is blowing.");
  ObsFieldPane(RadarConsole* console, const QString& layer, QWidget* parent = nullptr);
  void refresh() override;
  // The ramp a field's entry gives, if any.
  static std::optional<RampLook> rampOf(const QString& layer,
                                        const std::optional<ObsFieldEntry>& entry);
  // The pressure pane's "On the map now" line.
  static std::optional<QString> onMapNowOf(const std::optional<ObsFieldEntry>& entry);

  QString layer() const { return _layer; }
  RampKey* rampKey() const { return _ramp; }
  _ChipGroup* chips() const { return _chips; }
  QLabel* onMapNow() const { return _now; }
  _FieldNote* note() const { return _note; }

 private:
  QString _layer;
  _ChipGroup* _chips = nullptr;
  RampKey* _ramp;
  QLabel* _now = nullptr;
  _FieldNote* _note;
};

class WindPane : public _LivePane {
 public:
  static inline const QString kReducedMotion =
      QStringLiteral(" Shown still because your device asks for reduced motion.");
  static inline const QString kFlowText = QStringLiteral(
      "Sustained wind at the stations, carried along as moving lines. Faster lines are brighter. "
      "Blank where too few stations report, which is most open water.");
  static inline const QString kBarbsText = QStringLiteral(
      "The staff points into the wind. Half barb 5, full barb 10, pennant 50; a circle is calm. "
      "Coloured by speed like the flow lines. Tap a station barb for its reading in your units.");
  explicit WindPane(RadarConsole* console, QWidget* parent = nullptr);
  void refresh() override;
  _ChipGroup* styleChips() const { return _styles; }
  QWidget* sourceRow() const { return _sourceRow; }
  _ChipGroup* sourceChips() const { return _sources; }
  RampKey* rampKey() const { return _ramp; }
  QLabel* explanation() const { return _text; }
  QLabel* status() const { return _status; }

 private:
  _ChipGroup* _styles;
  QWidget* _sourceRow;
  _ChipGroup* _sources;
  RampKey* _ramp;
  QLabel* _text;
  QLabel* _status;
};

class RadarSitesPane : public _LivePane {
 public:
  static inline const QString kText = QStringLiteral(
      "A circle is a NEXRAD WSR-88D and a small square a terminal Doppler. Tap a radar to draw "
      "it.");
  explicit RadarSitesPane(RadarConsole* console, QWidget* parent = nullptr);
  void refresh() override;
  QLabel* note() const { return _note; }

 private:
  QLabel* _note;
};

class SpotterPositionsPane : public _LivePane {
 public:
  static inline const QString kOffText = QStringLiteral(
      "Certified spotters who chose to share where they are, drawn roughly where they are. Only "
      "while their app is reporting.");
  explicit SpotterPositionsPane(RadarConsole* console, QWidget* parent = nullptr);
  void refresh() override;
  QLabel* text() const { return _text; }

 private:
  QLabel* _text;
};

class PlacesPane : public _LivePane {
 public:
  explicit PlacesPane(RadarConsole* console, QWidget* parent = nullptr);
  void refresh() override;
  QLabel* note() const { return _note; }
  _Link* link() const { return _link; }

 private:
  QLabel* _note;
  _Link* _link;
};

QWidget* temperaturePane(QWidget* context, RadarConsole* console);
QWidget* pressurePane(QWidget* context, RadarConsole* console);
QWidget* gustPane(QWidget* context, RadarConsole* console);
QWidget* windPane(QWidget* context, RadarConsole* console);
QWidget* rainfallPane(QWidget* context, RadarConsole* console);
QWidget* radarSitesPane(QWidget* context, RadarConsole* console);
QWidget* spotterPositionsPane(QWidget* context, RadarConsole* console);
QWidget* placesPane(QWidget* context, RadarConsole* console);

// ---- outlook ----

class _OutlookChip : public PaneChip {
 public:
  _OutlookChip(OvOutlookSummary summary, bool selected, std::function<void()> onPress,
               QWidget* parent = nullptr);
  const OvOutlookSummary& summary() const { return _summary; }

 private:
  OvOutlookSummary _summary;
};

// One row of outlook chips.
class _ChipRow : public _ChipGroup {
 public:
  _ChipRow(std::vector<OvOutlookSummary> summaries, OutlookFeed* feed, RadarConsole* console,
           QWidget* parent = nullptr);
  void refresh();
  std::vector<_OutlookChip*> outlookChips() const { return _outlookChips; }

 private:
  QPointer<OutlookFeed> _feed;
  std::vector<_OutlookChip*> _outlookChips;
};

// The hatch of a significant area's swatch; it never changes.
struct _HatchSwatch {
  static void paint(QPainter& p, const QRectF& box);
};

class _Swatch : public QWidget {
 public:
  explicit _Swatch(OvOutlookArea area, QWidget* parent = nullptr);
  static constexpr QRgb kNoColour = 0xFF7A8B96;
  // The fill and outline of a plain area's swatch.
  static QColor _fill(const OvOutlookArea& area);
  static QColor _outline(const OvOutlookArea& area);
  QSize sizeHint() const override { return {16, 12}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  OvOutlookArea _area;
};

class OutlookLegendRows : public QWidget {
 public:
  explicit OutlookLegendRows(OutlookFeed* feed, QWidget* parent = nullptr);
  void refresh();
  QStringList labels() const;

 private:
  QPointer<OutlookFeed> _feed;
  QVBoxLayout* _rows;
  std::vector<OvOutlookArea> _shown;
  QStringList _labels;
};

class OutlookMenu : public _LivePane {
 public:
  explicit OutlookMenu(RadarConsole* console, QWidget* parent = nullptr);
  void refresh() override;
  std::vector<_ChipRow*> rows() const;
  QWidget* gap() const { return _gap; }
  QLabel* note() const { return _note; }
  OutlookLegendRows* legend() const { return _legend; }
  QLabel* status() const { return _status; }

 private:
  QWidget* _rowsBox;
  QVBoxLayout* _rowsColumn;
  _ChipRow* _categorical = nullptr;
  QWidget* _gap;
  _ChipRow* _others = nullptr;
  std::vector<QString> _catalogueShown;
  QLabel* _note;
  OutlookLegendRows* _legend;
  QLabel* _status;
};

// ---- storms ----

class _LeadChip : public OvTapBox {
 public:
  _LeadChip(int minutes, bool selected, std::function<void()> onPress, QWidget* parent = nullptr);
  int minutes() const { return _minutes; }
  bool selected() const { return _selected; }
  void setSelected(bool selected);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 4}; }
  void nextCheckState() override {}

 private:
  int _minutes;
  bool _selected;
};

class StormControls : public QWidget {
 public:
  static constexpr int kLeads[] = {10, 20, 30, 45, 60};
  StormControls(StormFeed* feed, std::function<void(int)> onLead, QMargins padding = {},
                QWidget* parent = nullptr);
  void refresh();
  std::vector<_LeadChip*> leadChips() const { return _chips; }

 private:
  QPointer<StormFeed> _feed;
  std::vector<_LeadChip*> _chips;
};
