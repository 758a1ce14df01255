#pragma once
// The radar map destination. It owns the map's one controller and one ConsoleMap, which move
// between the wide layout (rail, header, side list, map region) and the narrow one at 900.

#include <QMargins>
#include <QRect>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "core/after_frame.h"
#include "models/alert.h"
#include "widgets/screen.h"

namespace mapkit {
class MapController;
}
class ConsoleList;
class ConsoleListHead;
class ConsoleMap;
class FollowLocationButton;
class LayerBar;
class ListSourceRow;
class MapFollow;
class OvIconButton;
class OvAppLifecycle;
class OvNavScaffold;
class PhoneLayout;
class MapPicker;
class RadarConsole;

// The alert detail panel's frame: surface at 0.96, 1 px border, radius 8, clipped content.
class _DetailFrame : public QWidget {
  Q_OBJECT
 public:
  _DetailFrame(const QString& key, QWidget* parent);
  QString key() const { return _key; }
  void setContent(QWidget* content);
  QWidget* content() const { return _content; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QString _key;
  QPointer<QWidget> _content;
};

// The map region of the wide layout: the views stacked over the map, placed on resize.
class _MapRegion : public QWidget {
  Q_OBJECT
 public:
  enum class Card { strike, storm, report, lsr, spotterPosition, station };
  static constexpr int kCardWidth = 314;
  static constexpr int kCardMargin = 14;
  static constexpr int kDetailWidth = 380;
  static constexpr int kDetailMargin = 16;

  explicit _MapRegion(QWidget* parent);
  void setMap(QWidget* map);
  void setFollowButton(QWidget* button);
  void setCorner(QWidget* corner);
  QWidget* corner() const { return _corner; }
  // A card at the bottom right; null clears it. Later kinds lie above earlier ones.
  void setCard(Card kind, QWidget* card);
  QWidget* card(Card kind) const;
  void setPopup(QWidget* popup);
  QWidget* popup() const { return _popup; }
  // Shows the detail frame for `key` ("cap/" + id), fresh when the key changes; empty: none.
  _DetailFrame* showDetail(const QString& key);
  _DetailFrame* detail() const { return _detail; }
  void setPicker(QWidget* picker);
  // What comes after the region in the Tab order (the layer bar): views made later than the
  // region's own controls are put before it.
  void setTabEnd(QWidget* next);
  void place();

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void restack();
  QPointer<QWidget> _map;
  QPointer<QWidget> _corner;
  QPointer<QWidget> _follow;
  std::map<Card, QPointer<QWidget>> _cards;
  QPointer<QWidget> _popup;
  QWidget* _shadow;
  QPointer<_DetailFrame> _detail;
  QPointer<QWidget> _picker;
  QPointer<QWidget> _tabEnd;
};

// Fills the map card slots from the console's selection, at `width` (none: the slot's):
// `shown` tells what a slot holds, `set` puts a card in it or clears it (null). A card is
// built again only when what it shows changes.
struct MapCardSlots {
  std::function<QWidget*(_MapRegion::Card)> shown;
  std::function<void(_MapRegion::Card, QWidget*)> set;
};
void refreshMapCards(RadarConsole* console, std::optional<int> width, const MapCardSlots& cardSlots);
// The popup of the selected storm cell in `shown`'s place: made, given the cell again, or
// cleared (`set` with null) when the selection names no cell of the scan.
void refreshStormPopup(RadarConsole* console, mapkit::MapController* controller, int width,
                       QMargins margin, QWidget* shown, const std::function<void(QWidget*)>& set);

// The map's Tab cycle holds only what the user can see: a stop covered by a sheet or a panel
// above it, or cut away by the part of its sheet that shows, leaves the cycle until it shows
// again.
// A sheet or panel over the map area: the widget and the box it stands in (area coordinates;
// for a sheet on its way to a stop, the box it is heading for).
struct MapCover {
  QWidget* widget = nullptr;
  QRect box;
};

// Weighs every stop inside `area` again. `covers` go bottom to top: a stop is covered by the
// covers above its own (a stop outside every cover lies under all of them). A stop stays in
// the cycle when it shows whole inside the area (cut by its ancestors and its own cover's box;
// one inside a scroll area whose view shows whole counts as shown, as Tab scrolls it in) and no
// cover above it overlaps it. A stop inside `kept` stays in unless a cover above it overlaps
// it: the search field, whose focus raises its sheet.
void weighMapStops(QWidget* area, const std::vector<MapCover>& covers,
                   const std::vector<QWidget*>& kept = {});

class DesktopLayout : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeaderHeight = 52;
  static constexpr int kListWidth = 340;
  static constexpr int kLogoWidth = 112;

  DesktopLayout(RadarConsole* console, mapkit::MapController* controller, MapFollow* follow,
                ConsoleMap* map, QWidget* parent = nullptr);
  void refresh();
  void refreshHover();
  // Before the map moves to the other layout.
  void releaseMap();

  QWidget* header() const { return _header; }
  QWidget* chipSlot() const { return _chipSlot; }
  QWidget* listPanel() const { return _list; }
  QWidget* layerBarSlot() const { return _layerBar; }
  LayerBar* layerBar() const;
  _MapRegion* region() const { return _region; }
  FollowLocationButton* followButton() const { return _followButton; }
  ConsoleListHead* listHead() const { return _head; }
  ListSourceRow* sourceRow() const { return _sourceRow; }
  ConsoleList* consoleList() const { return _consoleList; }
  MapPicker* picker() const { return _picker; }
  void _openTypes();

 private:
  QPointer<RadarConsole> _console;
  QPointer<mapkit::MapController> _controller;
  QWidget* _header;
  QWidget* _chipSlot;
  QWidget* _list;
  QWidget* _layerBar;
  _MapRegion* _region;
  FollowLocationButton* _followButton;
  ConsoleListHead* _head;
  ListSourceRow* _sourceRow;
  ConsoleList* _consoleList;
  MapPicker* _picker;
};

class RadarMapScreen : public OvScreen {
  Q_OBJECT
 public:
  static constexpr char32_t kMenuGlyph = 58096;

  // `lifecycle`: the app's, which the wind flow follows; none counts as resumed.
  RadarMapScreen(RadarConsole* console, MapFollow* follow, int warningCount,
                 QWidget* parent = nullptr, OvAppLifecycle* lifecycle = nullptr);
  ~RadarMapScreen() override;

  void setWarningCount(int count) override;
  bool wide() const;
  OvNavScaffold* nav() const { return _nav; }
  DesktopLayout* desktop() const;
  PhoneLayout* narrow() const;

  RadarConsole* const radar;
  MapFollow* const follow;
  mapkit::MapController* const controller;
  ConsoleMap* const map;

 protected:
  void leaving() override;
  void paintEvent(QPaintEvent*) override;

 private:
  void _refresh();
  QPointer<MapFollow> _follow;
  OvNavScaffold* _nav;
  int _warningCount;
  OvAfterFrameOnce _refreshOnce;
  std::optional<long long> _hoverShown;
  bool _left = false;
};
