/*
 * Holds one MQTT client while switched on and keeps the recent flashes it brings for one box. Each
 * accepted connection and each settled change of the box ends in _resubscribe, which moves the
 * subscriptions to the topics that cover the box. Messages go through flashesIn to _add, which
 * skips known keys, tells the owner of the new flashes and then applies the cap, while a timer
 * sweeps out the ones that grew too old. The flash list and the key set must change together.
 * Switching off empties all of this but keeps the box for the next start.
 */
#include "state/lightning_feed.h"

#include <QLoggingCategory>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <numeric>

#include "core/endpoints.h"
#include "core/json_reader.h"
#include "core/log.h"
#include "core/mqtt.h"
#include "core/mqtt_client_id.h"
#include "core/number_text.h"
#include "core/spawn.h"

using nlohmann::json;

namespace {

// Shown when failures were counted but no message came with them, as _onDisconnected does.
const QString kUnreachable = QStringLiteral("the feed is unreachable");

// A number as it was written: whole numbers without a fraction, others in their shortest
// form with at least one digit after the point.
QString numberText(const json& number) {
  // The library counts unsigned numbers as integers too, so the inner test keeps values above the
  // signed 64-bit range intact.
  if (number.is_number_integer()) {
    return number.is_number_unsigned() ? QString::number(number.get<unsigned long long>())
                                       : QString::number(number.get<long long>());
  }
  return ovShortestWithFraction(number.get<double>());
}

// A flash of a message: none when its time or place does not read. Its key spells the
// time and place as they were written, so one flash sent twice is one flash.
std::optional<OvFlash> flashOf(const json& element, OvInstant receivedAt) {
  const auto lat = ovLenientDouble(element, "lat");
  const auto lon = ovLenientDouble(element, "lon");
  if (!lat || !lon) return std::nullopt;
  // Off the globe: no distance or bearing could be worked out from it.
  if (!(std::abs(*lat) <= 90 && std::abs(*lon) <= 180)) return std::nullopt;
  const auto timeText = ovLenientString(element, "t");
  const std::optional<OvInstant> time = timeText ? ovParseIso8601(*timeText) : std::nullopt;
  if (!time) return std::nullopt;
  // The key takes the time text as received, so the same instant spelt another way, or a latitude
  // of 35 against 35.0, makes a different flash.
  const QString key = *timeText + u':' + numberText(element.at("lat")) + u':' +
                      numberText(element.at("lon"));
  OvFlash flash{key, LatLng{*lat, *lon}, *time, receivedAt, {}};
  // A flash with an unreadable or infinite energy is still a flash; it just carries no energy.
  if (const auto energy = ovLenientDouble(element, "energy_j"); energy && std::isfinite(*energy))
    flash.energyJ = *energy;
  return flash;
}

}  // namespace

// The scale spans three decades, so each tenfold rise in energy adds 5 pixels: 2e-14 J lies a
// third of the way up and gives 11 + 15/3 = 16. Zero and negative energies have no logarithm and
// take the fixed size.
double OvFlash::sizePx() const {
  if (!energyJ || !std::isfinite(*energyJ) || *energyJ <= 0) return 14;
  static const double low = std::log10(2e-15);
  static const double high = std::log10(2e-12);
  const double t = std::clamp((std::log10(*energyJ) - low) / (high - low), 0.0, 1.0);
  return 11 + 15 * t;
}

void forgetGhostSubscriptions(OvMqtt& client, const QStringList& topics) {
  for (const QString& topic : topics) {
    const OvMqttSubscriptionStatus status = client.subscriptionStatus(topic);
    if (status == OvMqttSubscriptionStatus::pending || status == OvMqttSubscriptionStatus::active)
      client.unsubscribe({topic});
  }
}

LightningFeed::LightningFeed(int maxFlashes, std::chrono::seconds ttl, OvClock& clock,
                             QObject* parent)
    : OvNotifier(parent),
      _maxFlashes(maxFlashes),
      _ttl(ttl),
      _clock(clock),
      _debounce(clock.createTimer(this)),
      _sweepTimer(clock.createTimer(this)),
      _retryTimer(clock.createTimer(this)) {
  // One shot: setBounds starts it, and its end leads to a single _resubscribe.
  _debounce->setSingleShot(true);
  connect(_debounce, &OvTimer::timeout, this, [this] { _resubscribe(); });
  connect(_sweepTimer, &OvTimer::timeout, this, [this] { _sweep(); });
  _retryTimer->setSingleShot(true);
  connect(_retryTimer, &OvTimer::timeout, this, [this] { ovSpawn(this, _attempt()); });
}

// The child timers still exist here, because QObject deletes children in its own destructor, so
// _disconnect may stop them.
LightningFeed::~LightningFeed() {
  _disposed = true;
  _disconnect();
}

QString LightningFeed::serverUri() { return OvEndpoints::current().mqtt + QStringLiteral("/mqtt"); }

// Codes outside 1 to 5 give none, and _attempt then falls back to another text.
std::optional<QString> LightningFeed::reasonFor(std::optional<int> returnCode) {
  if (!returnCode) return std::nullopt;
  switch (*returnCode) {
    case 1:
      return QStringLiteral("the broker rejected the protocol version");
    case 2:
      return QStringLiteral("the broker rejected the client id");
    case 3:
      return QStringLiteral("the broker is unavailable");
    case 4:
      return QStringLiteral("the broker rejected the credentials");
    case 5:
      return QStringLiteral("the broker refused this account");
    default:
      return std::nullopt;
  }
}

bool LightningFeed::connected() const { return _client && _client->isConnected(); }

// setBounds changes _box at once while _subscribedBox follows in _resubscribe, so a new box reads
// as not covered in between. _box is tested by itself because two empty boxes would compare equal.
bool LightningFeed::covering() const {
  return _enabled && connected() && _box && _subscribedBox == _box;
}

std::optional<QString> LightningFeed::error() const {
  if (connected() || _failures == 0) return std::nullopt;
  return _lastError.value_or(kUnreachable);
}

// A repeated value or a disposed feed is ignored without a notification.
void LightningFeed::setEnabled(bool on) {
  if (_disposed || on == _enabled) return;
  _enabled = on;
  if (on) {
    ovSpawn(this, _connect());
  } else {
    _disconnect();
  }
  notifyListeners();
}

// The box is stored even while off or not yet connected; _onConnected then subscribes to it, and a
// debounce that ends without a connection does nothing.
void LightningFeed::setBounds(const GeoBounds& box) {
  _box = box;
  if (_enabled) _debounce->start(kDebounce);
}

void LightningFeed::dispose() {
  _disposed = true;
  // setBounds looks at _enabled and not at _disposed, so this also keeps it from starting the
  // debounce again.
  _enabled = false;
  _disconnect();
  disconnect(this, &OvNotifier::changed, nullptr, nullptr);
}

QCoro::Task<void> LightningFeed::_connect() {
  if (_client) co_return;
  OvMqttOptions options;
  options.serverUri = serverUri();
  options.clientId = ovMqttClientId(QStringLiteral("orvanta-app-"));
  options.keepAlive = std::chrono::seconds(30);
  options.connectTimeout = std::chrono::milliseconds(15000);
  options.autoReconnect = true;
  options.mqttVersion = 3;
  // With a clean session the broker keeps no subscriptions from an earlier connection, so
  // _onConnected has to subscribe to everything again.
  options.cleanSession = true;
  OvMqtt* client = new OvMqtt(options, this);
  _client = client;
  connect(client, &OvMqtt::connected, this, [this] { _onConnected(); });
  connect(client, &OvMqtt::disconnected, this, [this] { _onDisconnected(); });
  // A drop that the client reconnects by itself: nothing arrives until it has subscribed
  // again.
  connect(client, &OvMqtt::connectionLost, this, [this] {
    // _topics is kept on purpose: _onConnected needs the list to clear the client's records of
    // those topics first.
    _subscribedBox.reset();
    notifyListeners();
  });
  // Listening from the start loses nothing that arrives before the attempt returns.
  connect(client, &OvMqtt::messagesReceived, this,
          [this](const QList<OvMqttMessage>& messages) { _onMessages(messages); });
  // The sweep runs as long as the client exists, connected or not, so flashes also age out during
  // an outage.
  _sweepTimer->start(kSweepEvery);
  co_await _attempt();
}

QCoro::Task<void> LightningFeed::_attempt() {
  // The guard outlives the wait. It is tested before _client because the client is a child of the
  // feed: if the feed has gone, so has the client, and no member may be read.
  QPointer<OvMqtt> guard(_client);
  if (!guard) co_return;
  std::optional<OvMqttError> failure;
  try {
    auto connecting = guard->connectToBroker();
    co_await connecting;
  } catch (const OvMqttError& e) {
    failure = e;
  }
  // Switched off (or switched off and on) while the attempt ran: that attempt is over.
  if (!guard || _client != guard) co_return;
  if (!failure) {
    // The rest of the state, and the news to listeners, is left to _onConnected.
    _retryWait = kFirstRetry;
    co_return;
  }
  const std::optional<QString> reason = reasonFor(failure->returnCode());
  // A refusal with a known code wins; otherwise an earlier message stays, and the error's own text
  // is used when there is none.
  _lastError = reason ? *reason : _lastError.value_or(QString::fromUtf8(failure->what()));
  ++_failures;
  // A broker that is down at the start (or refuses for now) may come back: the same client
  // tries again, while the error stays set for the screens.
  _retryTimer->start(_retryWait);
  // Waits run 2, 4, 8, 16 and 32 seconds, then stay at 60.
  _retryWait = std::min(_retryWait * 2, kLastRetry);
  notifyListeners();
}

void LightningFeed::_disconnect() {
  _sweepTimer->stop();
  _debounce->stop();
  _retryTimer->stop();
  _retryWait = kFirstRetry;
  if (OvMqtt* client = _client) {
    // Cleared first, so that an _attempt still waiting on this client finds another one, or none,
    // and ends without counting a failure.
    _client = nullptr;
    // Its last signals would only describe the switching off.
    client->disconnect(this);
    client->disconnectFromBroker();
    // Deleted later, since a listener called from one of the client's own signals can switch the
    // feed off.
    client->deleteLater();
  }
  _topics.clear();
  _subscribedBox.reset();
  _connectedFlag = false;
  _failures = 0;
  _lastError.reset();
  // List and keys go together: a key left behind would make _add refuse that flash as already
  // held.
  _flashes.clear();
  _keys.clear();
  _youngestDropped.reset();
}

void LightningFeed::_onConnected() {
  _retryTimer->stop();
  _retryWait = kFirstRetry;
  _connectedFlag = true;
  _failures = 0;
  _lastError.reset();
  _subscribedBox.reset();
  // With _topics empty, _resubscribe sees each wanted topic as new and subscribes to it.
  const QStringList taken = std::exchange(_topics, {});
  if (_client) forgetGhostSubscriptions(*_client, taken);
  _resubscribe();
}

void LightningFeed::_onDisconnected() {
  // Losing an accepted connection is not a failed attempt; a disconnect with none accepted before
  // it is.
  if (!_connectedFlag) ++_failures;
  _connectedFlag = false;
  _subscribedBox.reset();
  notifyListeners();
}

// Sends just the difference: with A and B taken and B and C wanted, A is dropped, C is added and B
// runs on undisturbed. Without a connection it returns, and _onConnected calls it again.
void LightningFeed::_resubscribe() {
  if (!_client || !_box || !_client->isConnected()) return;
  QStringList wanted;
  for (const std::string& cell : geohashCoverAdaptive(*_box))
    wanted << QString::fromStdString(glmTopicFor(cell));
  QStringList dropped, added;
  for (const QString& topic : _topics)
    if (!wanted.contains(topic)) dropped << topic;
  for (const QString& topic : wanted)
    if (!_topics.contains(topic)) added << topic;
  if (!dropped.isEmpty()) _client->unsubscribe(dropped);
  if (!added.isEmpty()) {
    forgetGhostSubscriptions(*_client, added);
    _client->subscribe(added, 0);
  }
  _topics = wanted;
  // Set even when the topics did not change, since covering() compares boxes and not topics.
  _subscribedBox = _box;
  notifyListeners();
}

void LightningFeed::_onMessages(const QList<OvMqttMessage>& messages) {
  int added = 0;
  for (const OvMqttMessage& message : messages) {
    if (message.topic.endsWith(QStringLiteral("/status"))) continue;
    // Caught per message, so one bad payload does not cost the others in the batch.
    try {
      added += _add(flashesIn(message.payload, _clock.now()));
    } catch (const std::exception& e) {
      // Not JSON, or not of the expected shape: this message only.
      ovLogFailure(lcOvCore(), QStringLiteral("Lightning message"), QString::fromUtf8(e.what()));
    }
  }
  if (added > 0) notifyListeners();
}

std::vector<OvFlash> LightningFeed::flashesIn(const QByteArray& payload, OvInstant receivedAt) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(payload);
  // Stateless decoding counts a sequence cut off at the end as an error too. The emptied text then
  // fails as JSON, so a damaged payload is refused as a whole.
  if (utf8.hasError()) text.clear();
  const json value = ovParseJson(text.toStdString());
  return ovMapObjects(ovLenientList(value, "flashes"), [&](const json& element) {
    return flashOf(element, receivedAt);
  });
}

// Returns the number of new flashes, including those the cap drops again before it returns.
int LightningFeed::_add(std::vector<OvFlash> flashes) {
  int added = 0;
  for (OvFlash& flash : flashes) {
    // Keys are entered one by one, so a repeat within the same payload is caught too. A flash that
    // was swept or capped has lost its key and would be taken again.
    if (_keys.contains(flash.key)) continue;
    _keys.insert(flash.key);
    _flashes.push_back(std::move(flash));
    ++added;
  }
  // The new flashes are the last ones in the list. The span points into _flashes and holds for
  // this call alone, since the cap below rebuilds the list.
  if (added > 0 && _onAccepted)
    _onAccepted(std::span<const OvFlash>(_flashes).subspan(_flashes.size() - size_t(added)));
  const qsizetype surplus = qsizetype(_flashes.size()) - _maxFlashes;
  if (surplus > 0) {
    // The oldest by flash time go; the rest keep their arrival order.
    std::vector<size_t> order(_flashes.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // With 4003 flashes and a cap of 4000, this puts the indexes of the three oldest in the first
    // three places, in no set order, without sorting the rest.
    std::nth_element(order.begin(), order.begin() + (surplus - 1), order.end(),
                     [this](size_t a, size_t b) { return _flashes[a].time < _flashes[b].time; });
    std::vector<bool> drop(_flashes.size(), false);
    for (qsizetype i = 0; i < surplus; ++i) drop[order[size_t(i)]] = true;
    std::vector<OvFlash> kept;
    kept.reserve(size_t(_maxFlashes));
    for (size_t i = 0; i < _flashes.size(); ++i) {
      if (drop[i]) {
        _keys.remove(_flashes[i].key);
        // The maximum runs over all the drops since the list was last emptied, not just this one.
        if (!_youngestDropped || _flashes[i].time > *_youngestDropped)
          _youngestDropped = _flashes[i].time;
      } else {
        kept.push_back(std::move(_flashes[i]));
      }
    }
    _flashes = std::move(kept);
  }
  return added;
}

// Age is counted from the flash time, not from arrival, and a flash of exactly the ttl stays.
// _youngestDropped is left alone, as it speaks of the cap.
void LightningFeed::_sweep() {
  const OvInstant oldest = _clock.now() - _ttl;
  std::erase_if(_flashes, [&](const OvFlash& flash) {
    if (flash.time >= oldest) return false;
    _keys.remove(flash.key);
    return true;
  });
  // Sent even when nothing was removed, so listeners hear from each sweep.
  notifyListeners();
}
