#pragma once
// The places destination: the saved places as cards to filter, reorder, open and remove,
// and one place's detail. Wide (from 900 logical pixels): rail, toolbar and list, detail
// pane. Narrow: the list or the selected place's detail as a page, the drawer behind Menu.
// It starts the conditions console when shown and stops it when it goes; it syncs in place
// once per turn in which the places console notified.

#include <QHash>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "models/saved_location.h"
#include "widgets/screen.h"

class LocationCard;
class LocationDetail;
class LocationsConsole;
class OvAddPlaceButton;
class OvAddPlaceSquareButton;
class OvAfterFrameOnce;
class OvLineText;
class OvNavScaffold;
class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class RadarConsole;
class SettingsConsole;

// The drag's MIME type: the dragged place id as decimal text.
inline constexpr char kOvPlaceIdMime[] = "application/x-orvanta-place-id";

// What both layouts read and may do.
struct LocationsSources {
  LocationsConsole* places = nullptr;
  RadarConsole* radar = nullptr;
  SettingsConsole* settings = nullptr;
  std::function<void(const SavedLocation&)> showOnMap;
  std::function<void()> addPlace;
  std::function<void()> openDrawer;
};

// The filter: a magnifying glass and one line; every edit sets the console's query.
class _SearchField : public QLineEdit {
  Q_OBJECT
 public:
  static constexpr int kWidth = 230;
  explicit _SearchField(LocationsConsole* console, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

// A card that is a drag source for its place id and a drop target for the others.
class _Draggable : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kGhostWidth = 520;
  _Draggable(LocationsConsole* console, const SavedLocation& place, bool selected,
             QWidget* parent = nullptr);
  void sync(const SavedLocation& place, bool selected);
  LocationCard* card() const { return _card; }
  qint64 placeId() const { return _id; }
  bool dropHover() const { return _hover; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void dragEnterEvent(QDragEnterEvent*) override;
  void dragLeaveEvent(QDragLeaveEvent*) override;
  void dropEvent(QDropEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void _drag(QPoint at);
  bool _accepts(const class QMimeData* mime) const;

  LocationsConsole* _console;
  qint64 _id;
  LocationCard* _card;
  QPoint _pressAt;
  bool _pressed = false;
  bool _hover = false;
};

class LocationsDesktopLayout : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kToolbarHeight = 52;
  static constexpr int kPaneWidth = 392;
  static constexpr int kMapHeight = 168;

  explicit LocationsDesktopLayout(LocationsSources sources, QWidget* parent = nullptr);
  void sync();

  QWidget* toolbar() const { return _toolbar; }
  QString countText() const;
  _SearchField* searchField() const { return _search; }
  OvAddPlaceButton* addButton() const { return _add; }
  QScrollArea* list() const { return _list; }
  QList<_Draggable*> cards() const { return _cards; }
  QWidget* emptyState() const { return _empty; }
  QWidget* emptyAddButton() const { return _emptyAdd; }
  // Empty while some place matches.
  QString noMatchText() const;
  QWidget* pane() const { return _pane; }
  // Null when no place is shown.
  LocationDetail* detail() const { return _detail; }
  QWidget* selectNote() const { return _selectNote; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void _syncList();
  void _syncPane();

  LocationsSources _s;
  QWidget* _toolbar;
  OvLineText* _count;
  _SearchField* _search;
  OvAddPlaceButton* _add;
  QScrollArea* _list;
  QVBoxLayout* _cardColumn;
  QList<_Draggable*> _cards;
  QHash<int, _Draggable*> _cardsById;  // shown or waiting hidden, by place id
  QLabel* _noMatch;
  QWidget* _empty;
  QWidget* _emptyAdd;
  QWidget* _pane;
  QVBoxLayout* _paneColumn;
  LocationDetail* _detail = nullptr;
  QWidget* _selectNote;
};

class LocationsPhoneLayout : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMapHeight = 170;

  explicit LocationsPhoneLayout(LocationsSources sources, QWidget* parent = nullptr);
  void sync();

  bool showsDetail() const { return _detail != nullptr; }
  QWidget* header() const { return _header; }
  QWidget* menuButton() const { return _menu; }
  QWidget* backButton() const { return _back; }
  // Null while no place is saved or the detail is shown.
  QWidget* editButton() const { return _edit; }
  QString editText() const;
  OvAddPlaceSquareButton* addButton() const { return _add; }
  QList<LocationCard*> cards() const { return _cards; }
  QWidget* addRow() const { return _addRow; }
  QString addRowText() const;
  QWidget* emptyState() const { return _empty; }
  LocationDetail* detail() const { return _detail; }
  QString titleText() const;
  // The list page's count line, wrapped to the header's width; null on the detail page.
  QLabel* countLine() const { return _count; }

 private:
  void _build();
  void _buildList();
  void _buildDetail(const SavedLocation& place);
  // Where the focus goes in the page just made, when a key had it in the old one.
  QWidget* _landing(const QWidget* was, bool wasEditing, std::optional<qint64> wasShown,
                    const QList<qint64>& wasOrder) const;

  LocationsSources _s;
  QVBoxLayout* _column;
  QWidget* _page = nullptr;
  // What the page was built from: the shown place, or the list's ids and edit mode.
  QString _builtFrom;
  QWidget* _header = nullptr;
  QWidget* _menu = nullptr;
  QWidget* _back = nullptr;
  QWidget* _edit = nullptr;
  OvLineText* _title = nullptr;
  OvLineText* _subtitle = nullptr;
  QLabel* _count = nullptr;
  OvAddPlaceSquareButton* _add = nullptr;
  QList<LocationCard*> _cards;
  QWidget* _addRow = nullptr;
  QWidget* _empty = nullptr;
  LocationDetail* _detail = nullptr;
};

class LocationsScreen : public OvScreen {
  Q_OBJECT
 public:
  LocationsScreen(LocationsConsole* places, RadarConsole* radar, SettingsConsole* preferences,
                  std::function<void(const SavedLocation&)> placeAction, int warningCount,
                  QWidget* parent = nullptr);
  ~LocationsScreen() override;

  void setWarningCount(int count) override;
  int warningCount() const { return _warningCount; }
  void sync();
  bool wide() const;
  LocationsDesktopLayout* desktop() const;
  LocationsPhoneLayout* phone() const;
  OvNavScaffold* scaffold() const { return _scaffold; }
  int syncs() const { return _syncs; }
  bool started() const { return _started; }

  QPointer<LocationsConsole> const places;
  QPointer<RadarConsole> const radar;
  QPointer<SettingsConsole> const preferences;
  std::function<void(const SavedLocation&)> const placeAction;

 protected:
  void showEvent(QShowEvent*) override;

 private:
  void _addLocation();
  LocationsSources _sources();

  OvNavScaffold* _scaffold;
  std::unique_ptr<OvAfterFrameOnce> _syncOnce;
  int _warningCount;
  bool _started = false;
  int _syncs = 0;
};
