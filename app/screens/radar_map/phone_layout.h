#pragma once
// The radar map below 900 wide: the map fills the area under a floating top bar, the alerts
// and storm cells of the view live in a sheet that rises from the bottom and snaps to two or
// three heights, an opened alert stands in a second sheet, and the layer bar closes the
// layout at the bottom. The screen's one map view moves in here.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "screens/radar_map/radar_map_screen.h"
#include "screens/radar_map/widgets/side_list.h"
#include "widgets/focus_ring.h"

class AlertDetail;
class LayerBar;
class MapPicker;
class QVariantAnimation;

// The stops of the list sheet for a map area h high over a layer bar `bar` high, with the
// peek height and the layout height H: one to three heights, ascending. A peek taller than
// the map area gives the one stop h.
std::vector<double> sheetStops(double h, double bar, double peek, double H);

// A sheet's ground: surface, a top border, top corners of 14, its content clipped to them.
class _SheetGround : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kRadius = 14;
  explicit _SheetGround(QWidget* parent = nullptr);
  void setChild(QWidget* child);
  QWidget* child() const { return _child; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QPointer<QWidget> _child;
};

// The sheet's sheet shadow, painted under a sheet's box; takes no input.
class _SheetShadow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kReach = 32;
  explicit _SheetShadow(QWidget* parent);
  // Follows a sheet whose box (in the parent) is `sheet`.
  void follow(const QRect& sheet);

 protected:
  void paintEvent(QPaintEvent*) override;
};

// The list sheet's grab row: one button "Alerts and storm cells" that takes taps and
// vertical drags.
class _GrabRow : public OvFocusButton {
  Q_OBJECT
 public:
  _GrabRow(std::function<void()> onCycle, std::function<void()> onDragStart,
           std::function<void(double)> onDragUpdate, std::function<void()> onDragEnd,
           QWidget* parent = nullptr);
  void setExpanded(bool expanded) { _expanded = expanded; }
  bool expanded() const { return _expanded; }

 protected:
  void paintEvent(QPaintEvent*) override;
  // It heads the sheet: rounded as the sheet's top corners.
  OvRingShape focusRingShape() const override { return {QRectF(rect()), _SheetGround::kRadius}; }
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  std::function<void()> _onCycle;
  std::function<void()> _onDragStart;
  std::function<void(double)> _onDragUpdate;
  std::function<void()> _onDragEnd;
  bool _expanded = false;
  bool _pressed = false;
  bool _dragging = false;
  double _lastY = 0;
};

// The list sheet: laid out at the full height, top-aligned, and shown as high as the
// layout says; the rest is clipped.
class _ListSheet : public QWidget {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void()> onCycle;
    std::function<void()> onDragStart;
    std::function<void(double)> onDragUpdate;
    std::function<void()> onDragEnd;
    std::function<void()> onSearchFocus;
    std::function<void()> onOpenTypes;
    ConsoleListHead::PlaceAction onPlace;
    std::function<void(const OvStormCell&)> onCell;
  };
  _ListSheet(RadarConsole* console, Actions actions, QWidget* parent = nullptr);
  // Lays the content out at `fullHeight` with a grab row `handleHeight` high.
  void setBuild(double fullHeight, bool expanded, double handleHeight);
  void refresh();

  _SheetGround* ground() const { return _ground; }
  _GrabRow* grabRow() const { return _grab; }
  ConsoleListHead* listHead() const { return _head; }
  ListSourceRow* sourceRow() const { return _sourceRow; }
  ConsoleList* consoleList() const { return _list; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  _SheetGround* _ground;
  _GrabRow* _grab;
  ConsoleListHead* _head;
  ListSourceRow* _sourceRow;
  ConsoleList* _list;
  int _fullHeight = 38;
};

// The top bar: menu, the count chip's slot, the theme toggle and the account button's slot.
class _Header : public QWidget {
  Q_OBJECT
 public:
  _Header(RadarConsole* console, std::function<void()> onMenu, QWidget* parent = nullptr);
  OvIconButton* menuButton() const { return _menu; }
  QWidget* chipSlot() const { return _chipSlot; }
  QWidget* accountSlot() const { return _accountSlot; }

 private:
  OvIconButton* _menu;
  QWidget* _chipSlot;
  QWidget* _accountSlot;
};

class PhoneLayout : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kPeek = 38;
  static constexpr int kSheetMs = 260;
  static constexpr double kDragSnapTravel = 6;
  static constexpr int kCardWidthStorm = 300;

  PhoneLayout(RadarConsole* console, mapkit::MapController* controller,
              std::function<void()> openMenu, MapFollow* follow, ConsoleMap* map,
              QWidget* parent = nullptr);

  // Reads the console and places everything again (the build).
  void refresh();

  // The sheet's state.
  int stopIndex = 0;
  std::optional<double> dragHeight;
  double dragTravel = 0;
  std::vector<double> stops{kPeek};
  std::optional<long long> detailAlertId;

  void _snap(double height);
  void _cycle();
  void _raiseFull();
  void _openTypes();
  void _dragStart();
  void _dragUpdate(double dy);
  void _dragEnd();

  static double peekHeight();
  // The list sheet's height of the last build: the drag's, else the stop's.
  double current() const;
  // The detail sheet's height, and the line the cards and the picker stand on.
  double detailHeight() const;
  double baseLine() const;
  bool detailOpen() const;

  QWidget* mapArea() const { return _area; }
  LayerBar* layerBar() const { return _layerBar; }
  _Header* header() const { return _header; }
  OvIconButton* menuButton() const;
  FollowLocationButton* followButton() const { return _followButton; }
  _ListSheet* listSheet() const { return _sheet; }
  _SheetGround* detailSheet() const { return _detail; }
  AlertDetail* alertDetail() const;
  MapPicker* picker() const { return _picker; }
  QWidget* shade() const { return _shade; }
  // A card over the map, 12 above the front sheet; null clears it.
  void setCard(_MapRegion::Card kind, QWidget* card);
  QWidget* card(_MapRegion::Card kind) const;
  void setCorner(QWidget* corner);
  void setCredits(QWidget* credits);
  QWidget* corner() const { return _corner; }
  QWidget* credits() const { return _credits; }
  // Stops the sheet's animation where it is heading (tests, benchmarks).
  void finishSheet();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void place();
  // Takes what the sheets cover out of the Tab cycle, and puts back what shows again.
  void _weighStops();
  void placeSheet(double height, bool animate);
  void applySheet(double height);
  void placeCards();
  void restack();
  QMargins _popupMargin() const;

  QPointer<RadarConsole> _console;
  QPointer<mapkit::MapController> _controller;
  QPointer<ConsoleMap> _map;
  QWidget* _area;
  LayerBar* _layerBar;
  QWidget* _shade;
  _Header* _header;
  FollowLocationButton* _followButton;
  QPointer<QWidget> _corner;
  QPointer<QWidget> _credits;
  std::map<_MapRegion::Card, QPointer<QWidget>> _cards;
  _SheetShadow* _sheetShadow;
  _ListSheet* _sheet;
  _SheetShadow* _detailShadow;
  QPointer<_SheetGround> _detail;
  QString _detailKey;
  MapPicker* _picker;
  QVariantAnimation* _animation;
  double _shownHeight = -1;
  // The map area the sheet was last placed in: the bottom of that area is the sheet's.
  QSize _sheetArea;
};
