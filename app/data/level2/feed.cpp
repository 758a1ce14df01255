/*
 * Feeds one radar site's chunks to a decoder from two sources: notices arriving over MQTT, and a
 * listing of recent chunks read when the site or the wanted sweeps change. Live notices pass an
 * address check, wait in a trimmed queue and are downloaded a few at a time; backfill workers
 * share one plan. Both paths meet in _firstRead, which lets a chunk through once, and in _accept,
 * which publishes the result. Every coroutine resumes into a feed that may have been deleted,
 * disposed or moved to another site, so state is checked again after an await before members are
 * changed.
 */
#include "data/level2/feed.h"

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <cstdlib>

#include "core/clock.h"
#include "core/endpoints.h"
#include "core/json_reader.h"
#include "core/log.h"
#include "core/mqtt_client_id.h"
#include "core/spawn.h"
#include "data/level2/fetch.h"

namespace {

std::vector<std::uint8_t> toVector(const QByteArray& bytes) {
  return std::vector<std::uint8_t>(bytes.constBegin(), bytes.constEnd());
}

// The "/mqtt" path is added only to the default endpoint; a given URI is used exactly as it
// stands. The constructor stores the outcome, so a later change of endpoints does not reach an
// existing feed.
QString brokerOr(const QString& uri) {
  return uri.isEmpty() ? OvEndpoints::current().mqtt + QStringLiteral("/mqtt") : uri;
}

QString edgeOr(const QString& base) {
  return base.isEmpty() ? OvEndpoints::current().level2 : base;
}

}  // namespace

// One backfill run, shared by its workers through a shared_ptr so it outlives whichever of them
// ends first. It is current only while its generation equals the feed's _generation.
struct Level2Feed::Backfill {
  std::vector<Level2Notice> plan;
  size_t cursor = 0;
  std::optional<int> newestVolume;
  quint64 generation = 0;
};

Level2Feed::Level2Feed(Fetch fetch, List list, Attach attach, Level2FeedOptions options,
                       QObject* parent)
    : OvNotifier(parent),
      _fetch(std::move(fetch)),
      _list(std::move(list)),
      _attachDecoder(std::move(attach)),
      _options(options),
      _brokerUri(brokerOr(options.brokerUri)),
      _edgeBase(edgeOr(options.edgeBase)),
      _clock(options.clock ? *options.clock : OvClock::system()),
      _retryWait(options.firstAttemptRetry) {
  // The timer comes from the feed's clock, so a clock given in the options also drives the
  // retries. It is single-shot: _attempt starts it again after each failure.
  _retryTimer = _clock.createTimer(this);
  _retryTimer->setSingleShot(true);
  connect(_retryTimer, &OvTimer::timeout, this, [this] { ovSpawn(this, _attempt()); });
}

Level2Feed::~Level2Feed() { dispose(); }

void Level2Feed::_notify() {
  if (!_disposed) notifyListeners();
}

QCoro::Task<> Level2Feed::watch(QString siteIn, SweepKeys wanted) {
  if (_disposed) co_return;
  // A refused id returns before anything is changed, so the site already being watched carries on.
  if (!level2SiteIdOk(siteIn)) {
    ovLogFailure(lcOvCore(), QStringLiteral("Level II watch"),
                 QStringLiteral("not a radar site id"));
    co_return;
  }
  // The site is kept in upper case because _offer compares it directly with the site of each
  // notice.
  const QString site = siteIn.toUpper();
  // Must be worked out before _wanted is overwritten on the next line.
  const bool wantedChanged = wanted != _wanted;
  _wanted = wanted;
  // Becomes null when the feed is deleted. After an await it has to be tested before any member,
  // _disposed included, since reading a member of a deleted feed is undefined.
  QPointer<Level2Feed> self(this);

  if (site != _site) {
    // Set before the attach is awaited, so notices still arriving for the previous site fail the
    // site test in _offer.
    _site = site;
    _cuts.clear();
    _queue.clear();
    _dirty.clear();
    _backfilled = 0;
    _backfillFailure.reset();
    _cache.clear();
    // Raised before the await: backfills of the old site stop being current at once, and a watch
    // that resumes late can tell that a newer one has overtaken it.
    const quint64 generation = ++_generation;
    if (_decoder) _decoder->dispose();
    _decoder.reset();

    std::shared_ptr<Level2Decoder> decoder;
    try {
      auto attaching = _attachDecoder(site, wanted);
      decoder = co_await std::move(attaching);
    } catch (const std::exception& e) {
      if (self) ovLogFailure(lcOvCore(), QStringLiteral("Level II decoder"), e.what());
    }
    if (!self || _disposed || generation != _generation) {
      // A later watch (or dispose) took over while this one waited.
      if (decoder) decoder->dispose();
      co_return;
    }
    _decoder = decoder;
    // The keys hold only volume and chunk number, not the site, so entries left from the previous
    // radar would make _firstRead turn away chunks of the new one.
    _read.clear();
    // A client that is still connected from the previous site only changes its topic.
    _state = _client && _client->isConnected() ? FeedState::waiting : FeedState::connecting;
    _notify();
    ovSpawn(this, _backfill(site, generation));
    ovSpawn(this, _connect());
    co_return;
  }

  if (!wantedChanged) co_return;
  if (auto decoder = _decoder) {
    try {
      auto wanting = decoder->want(wanted);
      co_await std::move(wanting);
    } catch (const std::exception& e) {
      if (self) ovLogFailure(lcOvCore(), QStringLiteral("Level II decoder"), e.what());
    }
    if (!self || _disposed || site != _site) co_return;
  }
  // Raised once the decoder has answered, which ends the backfill in progress; the one started
  // below goes through the listing again. _cache is kept here, unlike on a change of site, because
  // the chunks are still those of the same radar.
  const quint64 generation = ++_generation;
  _backfilled = 0;
  _backfillFailure.reset();
  // The decoder wants the new sweeps from every chunk again.
  _read.clear();
  _notify();
  ovSpawn(this, _backfill(site, generation));
}

SweepKeys Level2Feed::takeDirty() {
  // Swapping hands over the gathered keys and leaves _dirty empty in one step, so each change is
  // reported to one caller only.
  SweepKeys out;
  out.swap(_dirty);
  return out;
}

QCoro::Task<> Level2Feed::sweepStale() {
  // The local copy keeps the decoder alive across the await even if watch or dispose drops
  // _decoder meanwhile. No member is touched after the await, so no check of the feed is needed.
  if (auto decoder = _decoder) {
    try {
      auto expiring = decoder->expire();
      co_await std::move(expiring);
    } catch (const std::exception& e) {
      ovLogFailure(lcOvCore(), QStringLiteral("Level II expiry"), e.what());
    }
  }
}

void Level2Feed::dispose() {
  if (_disposed) return;
  // Set first, so that a second call, such as the destructor's, returns at once and _notify stays
  // silent during the teardown.
  _disposed = true;
  _queue.clear();
  _cache.clear();
  _retryTimer->stop();
  if (_client) {
    OvMqtt* client = _client;
    // Cleared before the client is shut down: an _attempt still waiting then finds that its client
    // is no longer the feed's and stops. The signals are cut before disconnectFromBroker so that
    // closing does not run _onDisconnected, and deletion is deferred because dispose may be
    // running inside one of the client's own signals.
    _client = nullptr;
    client->disconnect(this);
    client->disconnectFromBroker();
    client->deleteLater();
  }
  _topic.clear();
  if (_decoder) _decoder->dispose();
  _decoder.reset();
  disconnect(this, &OvNotifier::changed, nullptr, nullptr);
}

bool Level2Feed::subscribed() const {
  return _client && !_topic.isEmpty() &&
         _client->subscriptionStatus(_topic) == OvMqttSubscriptionStatus::active;
}

// ---- broker

QCoro::Task<> Level2Feed::_connect() {
  // One client serves every site. When it already exists, a change of site needs only a change of
  // topic.
  if (_client || _disposed) {
    _resubscribe();
    co_return;
  }
  OvMqttOptions options;
  options.serverUri = _brokerUri;
  options.clientId = _clientId = ovMqttClientId(QStringLiteral("orvanta-l2-"));
  options.keepAlive = std::chrono::seconds(30);
  options.connectTimeout = _options.connectTimeout;
  options.autoReconnect = true;
  options.reconnectFirstWait = _options.reconnectFirstWait;
  options.reconnectLastWait = _options.reconnectLastWait;
  options.cleanSession = true;
  _client = new OvMqtt(options, this);
  // Connected before the first attempt, so that no signal from it is missed.
  connect(_client, &OvMqtt::connected, this, &Level2Feed::_onConnected);
  connect(_client, &OvMqtt::connectionLost, this, [this] { _onDisconnected(); });
  connect(_client, &OvMqtt::disconnected, this, [this] { _onDisconnected(); });
  connect(_client, &OvMqtt::messagesReceived, this, &Level2Feed::_onMessages);
  co_await _attempt();
}

// The broker's own reconnection covers only connections that once succeeded: until the first
// one does, the feed tries again itself, waiting longer each time.
QCoro::Task<> Level2Feed::_attempt() {
  QPointer<Level2Feed> self(this);
  QPointer<OvMqtt> client = _client;
  if (!client || _disposed) co_return;
  bool failed = false;
  try {
    auto connecting = client->connectToBroker();
    co_await std::move(connecting);
  } catch (const OvMqttError& e) {
    failed = true;
    if (self) ovLogFailure(lcOvCore(), QStringLiteral("Level II broker"), e.what());
  }
  // A client that differs from _client means dispose ran during the await; the outcome then
  // belongs to nobody.
  if (!self || _disposed || client != _client) co_return;
  if (failed) {
    _state = FeedState::failed;
    _notify();
    // The wait is used first and doubled afterwards, up to lastAttemptRetry. With a first wait of
    // 2 s and a last of 10 s, the waits would be 2, 4, 8, 10, 10.
    _retryTimer->start(_retryWait);
    _retryWait = std::min(_retryWait * 2, _options.lastAttemptRetry);
    co_return;
  }
  _retryWait = _options.firstAttemptRetry;
  // Harmless if _onConnected has already subscribed, because _resubscribe does nothing when the
  // topic is unchanged.
  _resubscribe();
}

void Level2Feed::_onConnected() {
  if (_disposed) return;
  // With a clean session the broker keeps no subscriptions between connections. Forgetting the
  // topic makes _resubscribe subscribe again instead of taking it as already done.
  _topic.clear();
  _state = FeedState::waiting;
  _resubscribe();
  _notify();
}

void Level2Feed::_onDisconnected() {
  if (_disposed) return;
  _topic.clear();
  if (!_site.isEmpty()) {
    _state = FeedState::connecting;
    _notify();
  }
}

void Level2Feed::_resubscribe() {
  if (!_client || _site.isEmpty() || !_client->isConnected()) return;
  const QString wanted = level2TopicFor(_site);
  // _topic is what was last asked for on this connection, so repeated calls for one site send
  // nothing.
  if (wanted == _topic) return;
  if (!_topic.isEmpty()) _client->unsubscribe({_topic});
  _client->subscribe({wanted}, 0);
  _topic = wanted;
}

void Level2Feed::_onMessages(const QList<OvMqttMessage>& messages) {
  for (const OvMqttMessage& message : messages) {
    // Tested for each message, since _offer notifies listeners and one of them may dispose the
    // feed in the middle of a batch.
    if (_disposed) return;
    // Each byte is one character code.
    const QByteArray text = QString::fromLatin1(message.payload).toUtf8();
    nlohmann::json value;
    try {
      value = ovParseJson(text);
    } catch (const OvFormatError& e) {
      ovLogFailure(lcOvCore(), QStringLiteral("Level II notice"), QString::fromUtf8(e.what()));
      continue;
    }
    if (auto notice = Level2Notice::tryParse(value)) _offer(std::move(*notice));
  }
}

// ---- live notices

void Level2Feed::_offer(Level2Notice notice) {
  if (_site.isEmpty() || notice.site != _site) return;
  // The broker is not the edge: a chunk address anywhere else is never fetched.
  if (!level2NoticeUrlOk(notice.url, _site, _edgeBase)) {
    ovLogFailure(lcOvCore(), QStringLiteral("Level II notice"),
                 QStringLiteral("chunk address is not on the edge"));
    return;
  }
  _queue.push_back(std::move(notice));
  _pump();
  _notify();
}

void Level2Feed::_pump() {
  // Trimming comes before taking, so download slots are not spent on notices that a backlog has
  // made stale.
  _dropped += level2TrimQueue(_queue);
  while (_inFlight < kLiveDownloads && !_queue.empty()) {
    // The notice is taken out and the slot counted before the spawn. A coroutine can run straight
    // away and come back into _pump, which must then find the queue and the count already up to
    // date.
    Level2Notice notice = std::move(_queue.front());
    _queue.pop_front();
    ++_inFlight;
    ovSpawn(this, _run(std::move(notice)));
  }
}

QCoro::Task<> Level2Feed::_run(Level2Notice notice) {
  QPointer<Level2Feed> self(this);
  std::optional<QByteArray> bytes;
  try {
    auto download = _cache.fetchCached(notice, _fetch);
    bytes = co_await std::move(download);
  } catch (const std::exception& e) {
    if (self && !_disposed) {
      ++_failures;
      ovLogFailure(lcOvCore(), "Level II chunk " + notice.text(), e.what());
    }
  }
  if (!self || _disposed) co_return;
  // _firstRead stands last because it also records the chunk: one that arrives with no decoder, or
  // for a site no longer watched, must not be marked as read.
  if (bytes && _decoder && notice.site == _site && _firstRead(notice)) {
    // Held locally so that a change of site during the ingest cannot destroy the decoder being
    // awaited.
    const auto decoder = _decoder;
    try {
      auto ingesting = decoder->ingest(toVector(*bytes), notice.chunk, false);
      const IngestResult result = co_await std::move(ingesting);
      if (!self || _disposed) co_return;
      if (_site == notice.site && result.site == notice.site.toStdString()) {
        if (result.error) {
          ++_failures;
          ovLogFailure(lcOvCore(), "Level II decode " + notice.text(),
                       QString::fromStdString(*result.error));
        } else {
          _accept(result);
        }
      }
    } catch (const std::exception& e) {
      if (!self || _disposed) co_return;
      ++_failures;
      ovLogFailure(lcOvCore(), "Level II decode " + notice.text(), e.what());
    }
  }
  // Reached after success, failure and a skipped chunk alike, so the slot is given back and the
  // next notice can start.
  --_inFlight;
  _pump();
  _notify();
}

bool Level2Feed::_firstRead(const Level2Notice& notice) {
  // Marked before decoding, so the same chunk coming from both the live path and the backfill is
  // not decoded twice. A chunk that then fails to decode stays marked until _read is cleared.
  if (!_read.insert({notice.volume, notice.chunk}).second) return false;
  // Only the last few volumes can come again; volume numbers wrap after 999.
  std::erase_if(_read, [&](const std::pair<int, int>& key) {
    // The distance is measured around the wrap. For a notice of volume 2, key 998 gives d = 996
    // and a distance of 4, so it stays; key 997 gives a distance of 5 and goes.
    const int d = std::abs(notice.volume - key.first);
    return std::min(d, 1000 - d) > 4;
  });
  return true;
}

void Level2Feed::_accept(const IngestResult& result) {
  ++_ingested;
  // Touched keys pile up until takeDirty collects them, while the list of available cuts is
  // replaced by each result.
  _dirty.insert(result.touched.begin(), result.touched.end());
  _cuts = result.available;
  _state = FeedState::streaming;
}

// ---- backfill

QCoro::Task<> Level2Feed::_backfill(QString site, quint64 generation) {
  QPointer<Level2Feed> self(this);
  std::vector<Level2Notice> listing;
  try {
    auto listingTask = _list(site);
    listing = co_await std::move(listingTask);
  } catch (...) {
    if (self && !_disposed && generation == _generation) {
      _backfillFailure = level2DescribeFetchFailure(std::current_exception());
      _notify();
    }
    co_return;
  }
  if (!self || _disposed || generation != _generation) co_return;

  auto run = std::make_shared<Backfill>();
  run->plan = level2BackfillPlan(listing);
  // The listing is taken to run from oldest to newest, so its last entry names the newest volume.
  if (!listing.empty()) run->newestVolume = listing.back().volume;
  run->generation = generation;
  _backfilled = 0;
  _backfillFailure.reset();
  _notify();

  std::vector<QCoro::Task<>> workers;
  // QCoro tasks start when called, so the workers already run side by side here; the loop below
  // only waits for them to finish.
  for (int i = 0; i < kBackfillWorkers; ++i) workers.push_back(_backfillWorker(run));
  for (auto& worker : workers) co_await std::move(worker);
}

QCoro::Task<> Level2Feed::_backfillWorker(std::shared_ptr<Backfill> run) {
  QPointer<Level2Feed> self(this);
  // Counts only for the backfill still current; an old one's results are dropped.
  auto current = [&] { return self && !_disposed && run->generation == _generation; };
  while (current() && run->cursor < run->plan.size()) {
    // Taking a notice and moving the cursor happen with no suspension between them, so two workers
    // never get the same one.
    const Level2Notice notice = run->plan[run->cursor++];
    std::optional<QByteArray> bytes;
    try {
      auto download = _cache.fetchCached(notice, _fetch);
      bytes = co_await std::move(download);
    } catch (...) {
      if (!self || _disposed) co_return;
      ++_failures;
      // Only the first failure of a run is kept as its reason, while _failures counts each one.
      if (current() && !_backfillFailure)
        _backfillFailure = level2DescribeFetchFailure(std::current_exception());
    }
    if (!current()) co_return;
    if (bytes && _firstRead(notice)) {
      const auto decoder = _decoder;
      if (!decoder) {
        ++_backfilled;
        _notify();
        co_return;
      }
      // Chunk numbers place radials within the newest volume only.
      const std::optional<int> number = run->newestVolume && notice.volume == *run->newestVolume
                                            ? std::optional(notice.chunk)
                                            : std::nullopt;
      try {
        auto ingesting = decoder->ingest(toVector(*bytes), number, true);
        const IngestResult result = co_await std::move(ingesting);
        if (!current()) co_return;
        if (result.error) {
          ++_failures;
          ovLogFailure(lcOvCore(), "Level II decode " + notice.text(),
                       QString::fromStdString(*result.error));
        } else {
          _accept(result);
        }
      } catch (...) {
        if (!self || _disposed) co_return;
        ++_failures;
        if (current() && !_backfillFailure)
          _backfillFailure = level2DescribeFetchFailure(std::current_exception());
        if (!current()) co_return;
      }
    }
    // Counts notices dealt with, not chunks decoded: failed downloads, failed decodes and chunks
    // read before are included.
    ++_backfilled;
    _notify();
  }
}

// ---- pure rules

std::vector<Level2Notice> level2BackfillPlan(const std::vector<Level2Notice>& listing) {
  if (listing.empty()) return {};
  const int newest = listing.back().volume;
  std::vector<Level2Notice> volume;
  for (const auto& n : listing)
    if (n.volume == newest) volume.push_back(n);
  // A volume with fewer than kYoungVolume chunks holds too little to show, so the whole listing is
  // used and older volumes fill in. Either way the plan is the tail of the source, at most
  // kBackfillCap notices.
  const std::vector<Level2Notice>& source =
      int(volume.size()) < Level2Feed::kYoungVolume ? listing : volume;
  const size_t take = std::min<size_t>(source.size(), Level2Feed::kBackfillCap);
  std::vector<Level2Notice> plan(source.end() - std::ptrdiff_t(take), source.end());
  return level2PlanFirst(std::move(plan), listing);
}

std::vector<Level2Notice> level2PlanFirst(std::vector<Level2Notice> plan,
                                          const std::vector<Level2Notice>& listing) {
  // Searches from the back, so the newest start chunk is the one moved to the front; without any,
  // the plan keeps its order.
  const auto start = std::find_if(plan.rbegin(), plan.rend(),
                                  [](const Level2Notice& n) { return n.kind == ChunkKind::start; });
  if (start == plan.rend()) return plan;
  std::vector<Level2Notice> out{*start};
  // The start chunk was copied above because this erase removes it. The base of a reverse iterator
  // points one element further on, hence the std::next.
  plan.erase(std::next(start).base());
  const bool restHasEnd = std::any_of(
      plan.begin(), plan.end(), [](const Level2Notice& n) { return n.kind == ChunkKind::end; });
  // With no end chunk left in the plan, the newest one in the listing goes second. A plan of S5 I6
  // I7 whose listing also holds an earlier E4 becomes S5 E4 I6 I7.
  if (!restHasEnd) {
    const auto end = std::find_if(listing.rbegin(), listing.rend(),
                                  [](const Level2Notice& n) { return n.kind == ChunkKind::end; });
    if (end != listing.rend()) out.push_back(*end);
  }
  out.insert(out.end(), plan.begin(), plan.end());
  return out;
}

int level2TrimQueue(std::deque<Level2Notice>& queue, int limit) {
  // Within the limit nothing is touched, not even notices of older volumes.
  if (int(queue.size()) <= limit) return 0;
  const size_t before = queue.size();
  const OvInstant latest =
      std::max_element(queue.begin(), queue.end(), [](const auto& a, const auto& b) {
        return a.stamp < b.stamp;
      })->stamp;
  // Over the limit, only notices with the latest stamp survive, however many others that removes.
  // With a limit of 3 and stamps 1 1 2 2 2 2, where the third is a start chunk, this leaves four;
  // the loop below then drops the first that is not a start, and the result is 3 dropped.
  std::erase_if(queue, [&](const Level2Notice& n) { return n.stamp < latest; });
  while (int(queue.size()) > limit) {
    auto it = std::find_if(queue.begin(), queue.end(),
                           [](const Level2Notice& n) { return n.kind != ChunkKind::start; });
    // Start chunks go last: one is removed only when nothing else is left, and then the one at the
    // front.
    queue.erase(it == queue.end() ? queue.begin() : it);
  }
  return int(before - queue.size());
}

QString level2DescribeFetchFailure(const QString& text) {
  // A plain search of the text, in this order, so a text holding both 403 and 429 is reported as
  // blocked.
  if (text.contains(QLatin1String("403")))
    return QStringLiteral("the edge has blocked this device");
  if (text.contains(QLatin1String("429"))) return QStringLiteral("the edge is rate limiting");
  if (text.contains(QLatin1String("404")))
    return QStringLiteral("those chunks have aged off the edge");
  static const QRegularExpression unreachable(
      QStringLiteral("socket|time-?out|timed out|connection refused|host not found|unreachable"),
      QRegularExpression::CaseInsensitiveOption);
  if (unreachable.match(text).hasMatch()) return QStringLiteral("the edge is unreachable");
  return QStringLiteral("the edge could not be read");
}

QString level2DescribeFetchFailure(std::exception_ptr error) {
  try {
    // The pointer must not be null, as rethrowing a null one is undefined. The callers pass
    // std::current_exception() from inside a catch block.
    std::rethrow_exception(error);
  } catch (const Level2HttpException& e) {
    // By the status, not the text: a chunk address holds digits of its own.
    switch (e.status) {
      case 403:
        return QStringLiteral("the edge has blocked this device");
      case 429:
        return QStringLiteral("the edge is rate limiting");
      case 404:
        return QStringLiteral("those chunks have aged off the edge");
      case 0:
        return QStringLiteral("the edge is unreachable");
      default:
        return QStringLiteral("the edge could not be read");
    }
  } catch (const Level2UnauthorisedException&) {
    // This type and the next are caught ahead of std::exception so that their text is not searched
    // for status digits.
    return QStringLiteral("the edge could not be read");
  } catch (const Level2FetchException&) {
    return QStringLiteral("the edge could not be read");
  } catch (const std::exception& e) {
    return level2DescribeFetchFailure(QString::fromUtf8(e.what()));
  } catch (...) {
    return QStringLiteral("the edge could not be read");
  }
}

bool level2NoticeUrlOk(const QString& url, const QString& site, const QString& edgeBase) {
  const QUrl u(url, QUrl::StrictMode);
  const QUrl edge(edgeBase);
  if (!u.isValid() || u.hasQuery() || u.hasFragment() || !level2SiteIdOk(site)) return false;
  if (!level2OnEdge(url, edgeBase)) return false;
  const QString scheme = u.scheme();
  // Plain http passes only when the configured edge itself is a loopback host, as with a local
  // server.
  if (scheme != QLatin1String("https") &&
      !(scheme == QLatin1String("http") && OvEndpoints::isLoopbackHost(edge.host())))
    return false;
  const QString prefix = QUrl(level2ListingUrl(site, edgeBase)).path();
  // Decoded before the comparison, so an escaped slash counts as a slash: a name of a%2Fb is seen
  // as a/b and refused.
  const QString path = u.path(QUrl::FullyDecoded);
  if (!path.startsWith(prefix)) return false;
  // One file name, never "." or "..", no further folders.
  static const QRegularExpression file(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$"));
  return file.match(path.mid(prefix.size())).hasMatch();
}
