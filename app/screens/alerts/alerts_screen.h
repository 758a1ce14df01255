#pragma once
// The alerts destination: everything in effect for the watched places, narrowed by place
// and kind, the alerts that expired in the last hour, and the full product of one alert.
// Wide from 900 logical pixels (rail, list pane, detail pane), narrow below (header, kind
// bar, flat list, detail page over the column, the drawer). All list state lives in the
// console: the screen reads it once per notification, with one clock reading.

#include <QHash>
#include <QPointer>
#include <functional>
#include <optional>

#include "core/instant.h"
#include "state/alerts_console.h"
#include "widgets/screen.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;
class AlertCard;
class ExpiredAlertCard;
class ExpiredHeader;
class KindFilter;
class OvAddPlaceBase;
class OvNavScaffold;
class RadarConsole;
class RawProductText;
class ScopeChips;

// "3 in effect · 1 warning · all locations"; "No places watched".
QString alertsSubline(const AlertsConsole& console);
// The list's closing note; the wide one carries the time of the last refresh.
QString alertsFootNote(const AlertsConsole& console, bool withUpdated);
// The list's note when nothing is visible: none, not reached yet, or loading.
QString alertsEmptyNote(const AlertsConsole& console);
// "1 active warning for your places".
QString alertsBanner(int warnings);
// The narrow detail's last line: VTEC key, place, "CAP".
QString alertsSourceLine(const ScopedAlert& scoped);

// The list of one layout: group headers (wide) or banner and "IN EFFECT" row (narrow), the
// cards, the empty note, the expired section and the foot note. Cards are kept per alert id.
class _AlertList : public QWidget {
 public:
  _AlertList(AlertsConsole* console, bool wide, QWidget* parent = nullptr);
  void refresh(OvInstant now);
  QList<AlertCard*> cards() const;
  QList<ExpiredAlertCard*> expiredCards() const;
  ExpiredHeader* expiredHeader() const { return _expiredHeader; }
  QString noteText() const;  // empty while hidden
  QString footText() const;
  QString bannerText() const;  // empty while hidden
  QStringList groupHeaders() const;
  QScrollArea* scroll() const { return _scroll; }

 private:
  AlertsConsole* _console;
  bool _wide;
  QScrollArea* _scroll;
  QWidget* _body;
  QVBoxLayout* _col;
  QHash<long long, AlertCard*> _cards;
  QHash<long long, ExpiredAlertCard*> _expired;
  QList<QWidget*> _headers;
  QWidget* _banner;
  QLabel* _bannerLine;
  QWidget* _inEffect;
  QLabel* _updated;
  QLabel* _note;
  ExpiredHeader* _expiredHeader;
  QLabel* _foot;
};

// The product of the selected alert: the wide pane (header band, two columns) or the narrow
// page (back header, one column). Rebuilt when the selection or its time texts change.
class _AlertDetail : public QWidget {
 public:
  _AlertDetail(AlertsConsole* console, bool wide, std::function<void()> showOnMap,
               QWidget* parent = nullptr);
  void refresh(OvInstant now);
  std::optional<long long> shownId() const { return _id; }
  RawProductText* raw() const;
  // The scrolling body of the selected alert; none while the hint shows.
  QScrollArea* area() const;
  QStringList texts() const;  // every label's text, in order
  QColor color() const { return _color; }
  bool hint() const { return !_id; }

 protected:
  // The narrow page over the list holds the keyboard: Tab goes round its own controls.
  bool focusNextPrevChild(bool next) override;

 private:
  // `kept`: the raw text block of the content before, moved into this one.
  void _build(const ScopedAlert& scoped, OvInstant now, RawProductText* kept = nullptr);
  AlertsConsole* _console;
  bool _wide;
  std::function<void()> _showOnMap;
  QWidget* _content = nullptr;
  QPointer<QWidget> _raw;   // a RawProductText
  QPointer<QWidget> _area;  // a QScrollArea
  std::optional<long long> _id;
  QString _signature;
  QColor _color;
};

class _AlertsHeader : public QWidget {
 public:
  _AlertsHeader(AlertsConsole* console, RadarConsole* radar, bool wide,
                std::function<void()> openDrawer, QWidget* parent = nullptr);
  void refresh();
  QString subline() const;
  ScopeChips* chips() const { return _chips; }
  KindFilter* kinds() const { return _kinds; }

 private:
  AlertsConsole* _console;
  bool _wide;
  QLabel* _subline;
  OvAddPlaceBase* _add;
  QWidget* _filters = nullptr;
  ScopeChips* _chips = nullptr;
  KindFilter* _kinds = nullptr;
};

class AlertsDesktopLayout : public QWidget {
 public:
  static constexpr int kListWidth = 404;
  AlertsDesktopLayout(AlertsConsole* console, RadarConsole* radar, std::function<void()> showOnMap,
                      QWidget* parent = nullptr);
  void refresh(OvInstant now);
  _AlertList* list() const { return _list; }
  _AlertDetail* detail() const { return _detail; }
  _AlertsHeader* header() const { return _header; }

 private:
  AlertsConsole* _console;
  _AlertsHeader* _header;
  QWidget* _empty;
  _AlertList* _list;
  _AlertDetail* _detail;
};

class AlertsPhoneLayout : public QWidget {
 public:
  AlertsPhoneLayout(AlertsConsole* console, RadarConsole* radar, std::function<void()> openDrawer,
                    std::function<void()> showOnMap, QWidget* parent = nullptr);
  void refresh(OvInstant now);
  _AlertList* list() const { return _list; }
  _AlertDetail* detail() const { return _detail; }
  _AlertsHeader* header() const { return _header; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  AlertsConsole* _console;
  _AlertsHeader* _header;
  QWidget* _empty;
  _AlertList* _list;
  _AlertDetail* _detail;
  QPointer<QWidget> _focusBeforeDetail;  // where the focus goes back when the page closes
};

class AlertsScreen : public OvScreen {
  Q_OBJECT
 public:
  AlertsScreen(AlertsConsole* alerts, RadarConsole* radar, std::function<OvInstant()> clock,
               std::function<void(const ScopedAlert&)> showOnMap, QWidget* parent = nullptr);

  void setWarningCount(int count) override;
  bool handleBack() override;
  void refresh();
  bool wide() const;
  AlertsDesktopLayout* desktop() const;
  AlertsPhoneLayout* phone() const;
  OvNavScaffold* scaffold() const { return _scaffold; }

  AlertsConsole* const alerts;
  RadarConsole* const radar;
  const std::function<OvInstant()> clock;
  const std::function<void(const ScopedAlert&)> showOnMap;

 private:
  void _showSelected();
  OvNavScaffold* _scaffold;
};
