#pragma once
// LightningFeed: the flashes the backend's MQTT broker publishes for the geohash cells that
// cover a box. It follows the box with batched subscribes, keeps the recent flashes (one per
// key, at most maxFlashes, none older than ttl) and says whether it is connected and, when
// it is not, why. Listeners hear of every change. UI thread only.

#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <nlohmann/json_fwd.hpp>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/clock.h"
#include "core/instant.h"
#include "core/mqtt.h"
#include "core/notifier.h"
#include "core/geo.h"
#include "core/geodesy.h"

struct OvFlash {
  QString key;  // "<t as received>:<lat>:<lon>"
  LatLng position;
  OvInstant time;
  OvInstant receivedAt;
  std::optional<double> energyJ;

  // The map symbol's size in logical pixels: 14 without a usable energy, else 11 at
  // 2e-15 J or less up to 26 at 2e-12 J or more, on a log scale.
  double sizePx() const;
};

// Tells the client to drop its record of each topic it still holds as pending or active,
// so that the next subscribe of that topic reaches the broker.
void forgetGhostSubscriptions(OvMqtt& client, const QStringList& topics);

class LightningFeed : public OvNotifier {
  Q_OBJECT
 public:
  static constexpr int kDefaultMaxFlashes = 600;
  static constexpr std::chrono::seconds kDefaultTtl{600};
  static constexpr std::chrono::milliseconds kDebounce{500};
  static constexpr std::chrono::seconds kSweepEvery{5};
  // Pacing of new attempts while the first connection has not been made: doubles up to the
  // last. The client's own reconnection covers only connections that once succeeded.
  static constexpr std::chrono::milliseconds kFirstRetry{2000};
  static constexpr std::chrono::milliseconds kLastRetry{60000};

  explicit LightningFeed(int maxFlashes = kDefaultMaxFlashes,
                         std::chrono::seconds ttl = kDefaultTtl, OvClock& clock = OvClock::system(),
                         QObject* parent = nullptr);
  ~LightningFeed() override;

  void setEnabled(bool on);
  void setBounds(const GeoBounds& box);

  bool enabled() const { return _enabled; }
  bool connected() const;
  std::optional<QString> error() const;
  // Failed attempts since the last accepted connection (or since switching on).
  int failures() const { return _failures; }
  // In arrival order.
  const std::vector<OvFlash>& flashes() const { return _flashes; }
  int flashCount() const { return int(_flashes.size()); }
  bool capped() const { return flashCount() >= _maxFlashes; }
  // The flash time of the youngest flash the cap has dropped since the feed last emptied;
  // none when it dropped nothing. The cap drops the oldest, so every held flash is at least
  // this young: a window that starts at or before it is missing flashes.
  std::optional<OvInstant> youngestDropped() const { return _youngestDropped; }
  const QStringList& topics() const { return _topics; }
  int maxFlashes() const { return _maxFlashes; }
  std::chrono::seconds ttl() const { return _ttl; }
  std::optional<GeoBounds> bounds() const { return _box; }
  // Connected and subscribed to the topics of the current box: flashes in it arrive.
  bool covering() const;
  // The client of the moment (tests).
  OvMqtt* client() const { return _client; }

  // Off for good, whatever enabled says; listeners hear nothing more.
  void dispose();

  // Hears the flashes each message adds, before the cap drops any of them: an owner that
  // must not lose a flash to the cap (a strike inside an alarm radius) keeps what it needs.
  using AcceptedFlashes = std::function<void(std::span<const OvFlash>)>;
  void setOnAccepted(AcceptedFlashes hear) { _onAccepted = std::move(hear); }

  // The refusal text of a CONNACK return code, or none.
  static std::optional<QString> reasonFor(std::optional<int> returnCode);
  // Where the broker is: the configured broker address with "/mqtt".
  static QString serverUri();
  // The flashes of one message's payload in order, as read (repeats kept); throws
  // OvFormatError for a payload that is not JSON text.
  static std::vector<OvFlash> flashesIn(const QByteArray& payload, OvInstant receivedAt);

 private:
  QCoro::Task<void> _connect();
  // One connection attempt on the kept client; after a failure the next waits longer.
  QCoro::Task<void> _attempt();
  void _disconnect();
  void _onConnected();
  void _onDisconnected();
  void _resubscribe();
  void _onMessages(const QList<OvMqttMessage>& messages);
  // Flashes taken from one payload.
  int _add(std::vector<OvFlash> flashes);
  void _sweep();

  const int _maxFlashes;
  const std::chrono::seconds _ttl;
  OvClock& _clock;
  std::vector<OvFlash> _flashes;
  QSet<QString> _keys;
  QPointer<OvMqtt> _client;
  QStringList _topics;
  OvTimer* _debounce;
  OvTimer* _sweepTimer;
  OvTimer* _retryTimer;
  std::chrono::milliseconds _retryWait = kFirstRetry;
  std::optional<GeoBounds> _box;
  std::optional<GeoBounds> _subscribedBox;  // the box of the last subscribe on this connection
  bool _enabled = false;
  bool _disposed = false;
  bool _connectedFlag = false;
  int _failures = 0;
  std::optional<QString> _lastError;
  std::optional<OvInstant> _youngestDropped;
  AcceptedFlashes _onAccepted;
};
