#pragma once
// A one-line search for places and ZIP codes with a "Use my location" button. Typing asks
// the backend after a pause and lists the answers in a dropdown under the field; a pick, or
// the machine's own position, goes to the owner as a point and a zoom level.

#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "core/geodesy.h"
#include "data/api.h"

class OvClock;
class OvGeolocation;
class OvResultKeys;
class OvTimer;
class QAbstractButton;
class QStackedLayout;

class LocationSearch : public QWidget {
  Q_OBJECT
 public:
  using Picked = std::function<void(LatLng, double zoom)>;
  static constexpr std::chrono::milliseconds kSearchDelay{220};
  static constexpr std::chrono::milliseconds kMessageFor{6000};
  static constexpr int kFixLimitMs = 20000;
  static constexpr int kDropdownGap = 42;  // the dropdown's top under the field's top
  static constexpr int kDropdownMaxHeight = 280;
  static constexpr double kLocatedZoom = 9;

  // `geolocation` null: location is off on this machine. `onFocus` runs when the field
  // takes the keyboard focus.
  LocationSearch(OvApi* api, OvGeolocation* geolocation, Picked onPicked,
                 std::function<void()> onFocus = {}, OvClock* clock = nullptr,
                 QWidget* parent = nullptr);
  ~LocationSearch() override;

  QLineEdit* field() const { return _field; }
  const std::vector<OvLocation>& results() const { return _results; }
  std::optional<QString> message() const { return _message; }
  bool locating() const { return _locating; }
  // The dropdown while it is up, else null.
  QWidget* dropdown() const { return _dropdown; }
  // The trailing control in force: the spinner, the clear button or the locate button.
  QWidget* trailing() const;
  QAbstractButton* locateButton() const { return _locate; }
  QAbstractButton* clearButton() const { return _clear; }

  // What the field's Enter and buttons do.
  void submit();
  void clear();
  void locate();

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void hideEvent(QHideEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  void _restyle();
  void _onChanged(const QString& text);
  QCoro::Task<void> _search(QString text, quint64 sequence);
  QCoro::Task<void> _locateTask();
  void _fixFailed(const QString& error);
  void _pick(const OvLocation& location);
  void _say(const QString& sentence);
  void _show();
  void _hide();
  void _place();
  void _syncTrailing();
  void _stopTimer(OvTimer*& timer);
  void _watchAncestors();
  bool _shown() const;
  bool _keepsDropdown() const;

  OvApi* _api;
  OvGeolocation* _geolocation;
  Picked _onPicked;
  std::function<void()> _onFocus;
  OvClock& _clock;
  QLineEdit* _field;
  QStackedLayout* _trailing;
  QWidget* _spinner;
  QAbstractButton* _clear;
  QAbstractButton* _locate;
  std::vector<OvLocation> _results;
  std::optional<QString> _message;
  bool _locating = false;
  // Answers to searches older than the latest one are dropped, not shown over it.
  quint64 _sequence = 0;
  quint64 _fix = 0;
  OvTimer* _searchTimer = nullptr;
  OvTimer* _messageTimer = nullptr;
  OvTimer* _fixTimer = nullptr;
  QPointer<QWidget> _dropdown;
  OvResultKeys* _keys;
  QList<QPointer<QWidget>> _watched;
};
