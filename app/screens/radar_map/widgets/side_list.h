#pragma once
// The column beside the radar map: list head (badges), source row and the list of alerts
// and storm cells with its footer. All state is the console's; the pieces are kept and
// refreshed in place, and a hover change repaints only the rows.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>

#include "core/geodesy.h"
#include "models/alert.h"
#include "models/storm.h"
#include "widgets/focus_ring.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;
class LocationSearch;
class RadarConsole;
class _MiniButton;

// One significance badge: stripe, count, plural label. Every control of the side list is a Tab
// stop with the focus ring that Space taps as a click does.
class _SeverityBadge : public OvSpaceTap<QWidget> {
  Q_OBJECT
 public:
  _SeverityBadge(AlertKind kind, std::function<void()> onTap, bool compact, QWidget* parent);
  // `known`: an answer backs the count; until then the box shows a dash.
  void setState(int count, bool active, bool known = true);
  int count() const { return _count; }
  bool known() const { return _known; }
  bool active() const { return _active; }
  AlertKind kind() const { return _kind; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void tap() override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 6}; }
  QColor focusRingInk() const override;

 private:
  AlertKind _kind;
  std::function<void()> _onTap;
  bool _compact;
  int _count = -1;  // the first state always names the box
  bool _active = false;
  bool _known = true;
};

class SeverityBadges : public QWidget {
  Q_OBJECT
 public:
  SeverityBadges(RadarConsole* console, bool compact, QWidget* parent = nullptr);
  void refresh();
  _SeverityBadge* badge(AlertKind kind) const;

 private:
  QPointer<RadarConsole> _console;
  std::vector<_SeverityBadge*> _badges;
};

// The place search slot over the badges.
class ConsoleListHead : public QWidget {
  Q_OBJECT
 public:
  using PlaceAction = std::function<void(LatLng, double)>;
  ConsoleListHead(RadarConsole* console, PlaceAction onPlace, std::function<void()> onSearchFocus,
                  bool compact, QWidget* parent = nullptr);
  void refresh();
  SeverityBadges* badges() const { return _badges; }
  // Holds the place search once the head is first shown.
  QWidget* searchSlot() const { return _searchSlot; }
  LocationSearch* search() const { return _search; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QPointer<RadarConsole> _console;
  PlaceAction _onPlace;
  std::function<void()> _onSearchFocus;
  SeverityBadges* _badges;
  QWidget* _searchSlot;
  LocationSearch* _search = nullptr;
};

class _MiniButton : public OvSpaceTap<QWidget> {
  Q_OBJECT
 public:
  _MiniButton(std::function<void()> onTap, QWidget* parent);
  void setText(const QString& text, const QString& tooltip);
  QString text() const { return _text; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void tap() override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 6}; }

 private:
  std::function<void()> _onTap;
  QString _text;
};

// One segment's Tab stop, laid over its part of the painted pill: on the selected segment's
// accent fill the ring takes the fill's text colour where the accent would not show.
class _SourceSegment : public OvKeyStopOver {
 public:
  _SourceSegment(std::function<void()> onChoose, QWidget* parent);
  void setState(const QString& label, bool selected, double radius);

 protected:
  QColor focusRingInk() const override;

 private:
  bool _selected = false;
};

class _Segments : public QWidget {
  Q_OBJECT
 public:
  _Segments(RadarConsole* console, QWidget* parent);
  void refresh();
  QStringList labels() const { return _labels; }
  int selected() const { return _selected; }
  // The Tab stops of the segments, in their order.
  const std::vector<_SourceSegment*>& segments() const { return _stops; }
  // The natural width; painted scaled down as a whole when given less.
  int naturalWidth() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {40, 32}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  double scaleFactor() const;
  // Lays the segments' stops over their painted parts.
  void placeStops();
  QPointer<RadarConsole> _console;
  QStringList _labels;
  int _selected = 0;
  std::vector<_SourceSegment*> _stops;
};

class ListSourceRow : public QWidget {
  Q_OBJECT
 public:
  ListSourceRow(RadarConsole* console, std::function<void()> onOpenTypes, bool compact,
                bool touch, QWidget* parent = nullptr);
  void refresh();
  _Segments* segments() const { return _segments; }
  _MiniButton* typesButton() const { return _types; }
  _MiniButton* sortButton() const { return _sort; }
  // "Choose which alert types to show" or the filter's summary with the hidden count.
  static QString typesTooltip(const RadarConsole& console);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void place();
  QPointer<RadarConsole> _console;
  int _inset;
  _Segments* _segments;
  _MiniButton* _types;
  _MiniButton* _sort;
};

class AlertRow : public OvSpaceTap<QWidget> {
  Q_OBJECT
 public:
  AlertRow(std::function<void(const OvAlert&)> onTap,
           std::function<void(std::optional<long long>)> onHover, int inset, QWidget* parent);
  void setAlert(const OvAlert& alert, bool selected, bool hovered);
  void setHovered(bool hovered);
  const OvAlert& alert() const { return _alert; }
  bool selected() const { return _selected; }
  bool hovered() const { return _hovered; }
  QString metaText() const;
  QString agoText() const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void tap() override;
  QColor focusRingInk() const override;

 private:
  int titleLines(int width) const;
  std::function<void(const OvAlert&)> _onTap;
  std::function<void(std::optional<long long>)> _onHover;
  int _inset;
  OvAlert _alert;
  bool _selected = false;
  bool _hovered = false;
};

class StormRow : public OvSpaceTap<QWidget> {
  Q_OBJECT
 public:
  StormRow(std::function<void(const OvStormCell&)> onTap, int inset, QWidget* parent);
  void setCell(const OvStormCell& cell, bool selected);
  const OvStormCell& cell() const { return _cell; }
  QString detailText() const;
  QString severeText() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void tap() override;
  QColor focusRingInk() const override;

 private:
  std::function<void(const OvStormCell&)> _onTap;
  int _inset;
  OvStormCell _cell;
  bool _selected = false;
  bool _pointer = false;
};

class ConsoleList : public QWidget {
  Q_OBJECT
 public:
  using CellAction = std::function<void(const OvStormCell&)>;
  ConsoleList(RadarConsole* console, CellAction onCell, bool compact, bool hover,
              QWidget* parent = nullptr);
  // Rebuilds the entries from the console; rows are kept by id.
  void refresh();
  // Only the rows' hovered flags.
  void refreshHover();
  QList<AlertRow*> alertRows() const;
  QList<StormRow*> stormRows() const;
  QStringList notes() const;
  QString footerText() const;
  bool sectionHeadShown() const;
  QScrollArea* scroll() const { return _scroll; }

 private:
  QLabel* note(int index, const QString& text, bool flagged);
  QPointer<RadarConsole> _console;
  CellAction _onCell;
  bool _compact;
  bool _hover;
  QScrollArea* _scroll;
  QWidget* _entries;
  QVBoxLayout* _column;
  QWidget* _sectionHead;
  QLabel* _footer;
  std::map<long long, AlertRow*> _alertRows;
  std::map<long long, StormRow*> _stormRows;
  std::vector<QLabel*> _notes;
  std::vector<QWidget*> _order;
};

// The storm rows' wording, for a cell at a time.
QString stormDetail(const OvStormCell& cell, OvInstant now);
