/*
 * Animates a ladder of radar frames, ordered oldest to newest, by mounting a tile layer for each
 * and stepping an index through them. configure replaces the ladder and setOpen starts or ends the
 * mounting, which goes newest first and is spaced out by a timer. Tile events come back through
 * each layer's counters and are gathered into one notification per rendered frame. Playback steps
 * only onto layers that are ready. While _chasing is set, the loop stays on the former newest
 * frame until the new newest has loaded, yet still reports itself as being at the newest.
 */
#include "state/radar_loop.h"

#include <QPointer>
#include <algorithm>

#include "core/after_frame.h"
#include "core/app_identity.h"
#include "data/tile_fetcher.h"

void _FrameTiles::onTileEvent(mapkit::TileEvent event) {
  if (event == mapkit::TileEvent::Requested) {
    ++requested;
    return;
  }
  // Every event other than a request counts as settled, and the counter moves before notify so
  // that a listener reads the new value.
  ++settled;
  if (notify) notify();
}

RadarLoop::RadarLoop(OvClock& clock, QObject* parent)
    : OvNotifier(parent),
      _clock(clock),
      _client(std::make_shared<OvHttpTileFetcher>(nullptr, QByteArray(kOvAppIdentifier))),
      _stepTimer(clock.createTimer(this)),
      _mountTimer(clock.createTimer(this)) {
  _stepTimer->setSingleShot(true);
  connect(_stepTimer, &OvTimer::timeout, this, [this] { _advance(); });
  connect(_mountTimer, &OvTimer::timeout, this, [this] { _mountTick(); });
}

RadarLoop::~RadarLoop() = default;

// Compares keys only, so a ladder that differs in other fields counts as unchanged and configure
// ignores it.
bool RadarLoop::_sameLadder(const std::vector<RadarFrame>& a, const std::vector<RadarFrame>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const RadarFrame& x, const RadarFrame& y) { return x.key == y.key; });
}

const RadarFrameLayer* RadarLoop::_layerOf(const QString& key) const {
  for (const RadarFrameLayer& l : _mounted)
    if (l.frame.key == key) return &l;
  return nullptr;
}

bool RadarLoop::_inLadder(const QString& key) const {
  return std::any_of(_frames.begin(), _frames.end(),
                     [&](const RadarFrame& f) { return f.key == key; });
}

// Keeps the frame on screen by key, not by index. Showing B in A, B, C and receiving B, C, D moves
// the index from 1 to 0. A viewer on the newest frame follows to the new newest, as does one whose
// frame has left the ladder.
void RadarLoop::configure(std::vector<RadarFrame> ladder) {
  if (_disposed || _sameLadder(ladder, _frames)) return;
  const int oldCount = int(_frames.size());
  // A loop still chasing counts as being on the newest, so a second new ladder does not strand it
  // on an older frame.
  const bool wasNewest = _chasing || (oldCount > 0 && _index == oldCount - 1);
  const bool hadShown = _index >= 0 && _index < oldCount;
  const QString shownKey = hadShown ? _frames[_index].key : QString();
  _frames = std::move(ladder);
  const int n = int(_frames.size());
  const int newest = std::max(n - 1, 0);
  int at = -1;
  if (hadShown)
    for (int i = 0; i < n; ++i)
      if (_frames[i].key == shownKey) at = i;
  _index = wasNewest || at < 0 ? newest : at;
  // Runs before the readiness test below, because it is what mounts a layer for the new newest
  // frame when the loop is open.
  _reconcile();
  _chasing = false;
  if (_open && wasNewest && at >= 0 && at != newest) {
    const RadarFrameLayer* layer = _layerOf(_frames[newest].key);
    if (!layer || !layer->ready()) {
      // The old newest stays on screen until the new newest has loaded.
      _index = at;
      _chasing = true;
    }
  }
  notifyListeners();
}

void RadarLoop::setOpen(bool open) {
  if (_disposed || (open && _frames.size() < 2) || open == _open) return;
  _open = open;
  _chasing = false;
  if (open) {
    _index = int(_frames.size()) - 1;
    _reconcile();
  } else {
    _stepTimer->stop();
    _playing = false;
    _mountTimer->stop();
    _pending.clear();
    _dropMounted();
  }
  notifyListeners();
}

void RadarLoop::_dropMounted() {
  // Tile counters are shared and can outlive their layer, so the callback is cut first and late
  // tiles no longer notify.
  for (RadarFrameLayer& l : _mounted)
    if (l.tiles) l.tiles->notify = nullptr;
  _mounted.clear();
}

void RadarLoop::_reconcile() {
  std::erase_if(_mounted, [this](const RadarFrameLayer& l) {
    if (_inLadder(l.frame.key)) return false;
    if (l.tiles) l.tiles->notify = nullptr;
    return true;
  });
  if (!_open) return;
  _mountTimer->stop();
  _pending.clear();
  // Walks backwards so that the newest frame is mounted at once and the others follow one per
  // kMountEvery, which spreads out the tile requests.
  for (auto it = _frames.rbegin(); it != _frames.rend(); ++it)
    if (!_layerOf(it->key)) _pending.push_back(*it);
  if (_pending.empty()) return;
  _mount(_pending.front());
  _pending.erase(_pending.begin());
  if (!_pending.empty()) _mountTimer->start(kMountEvery);
}

void RadarLoop::_mountTick() {
  if (_disposed || !_open || _pending.empty()) {
    _mountTimer->stop();
    _pending.clear();
    return;
  }
  const RadarFrame next = _pending.front();
  _pending.erase(_pending.begin());
  // A frame that left the ladder meanwhile is skipped for this tick.
  if (_inLadder(next.key) && !_layerOf(next.key)) {
    _mount(next);
    notifyListeners();
  }
  if (_pending.empty()) _mountTimer->stop();
}

void RadarLoop::_mount(const RadarFrame& frame) {
  auto tiles = std::make_shared<_FrameTiles>();
  tiles->client = _client;
  // The guarded pointer lets a tile that arrives after the loop is destroyed do nothing.
  tiles->notify = [self = QPointer<RadarLoop>(this)] {
    if (self) self->_queueNotify();
  };
  _mounted.push_back(RadarFrameLayer{frame, std::move(tiles)});
}

// Many tiles can settle within one frame; the flag folds them into a single notification.
void RadarLoop::_queueNotify() {
  if (_disposed || _notifyQueued) return;
  _notifyQueued = true;
  ovAfterFrame(this, [this] {
    _notifyQueued = false;
    if (_disposed) return;
    _catchUpToLive();
    notifyListeners();
  });
}

void RadarLoop::_catchUpToLive() {
  if (!_chasing || _frames.empty()) return;
  const RadarFrameLayer* newest = _layerOf(_frames.back().key);
  if (newest && newest->ready()) {
    _chasing = false;
    _index = int(_frames.size()) - 1;
  }
}

void RadarLoop::play() {
  if (_disposed || _playing || !_open || _frames.size() < 2) return;
  _playing = true;
  _startStep(kStep);
  notifyListeners();
}

void RadarLoop::_startStep(std::chrono::milliseconds after) {
  _stepTimer->stop();
  _stepTimer->start(after);
}

// Wraps from the last frame to the first: with 5 frames, index 4 goes to 0. Landing on index 4
// waits kNewestHold before the next step, the other frames kStep.
void RadarLoop::_advance() {
  if (_disposed || !_playing || _frames.empty()) return;
  // Playback takes over the index, so a pending jump to the newest must not move it later.
  _chasing = false;
  const int n = int(_frames.size());
  const int next = (_index + 1) % n;
  const RadarFrameLayer* layer = _layerOf(_frames[next].key);
  if (layer && layer->ready()) {
    _index = next;
    _startStep(next == n - 1 ? kNewestHold : kStep);
    notifyListeners();
    return;
  }
  // The next frame has not loaded: hold here and try again.
  _startStep(kStep);
}

void RadarLoop::pause() {
  if (!_playing) return;
  _playing = false;
  _stepTimer->stop();
  notifyListeners();
}

void RadarLoop::toggle() {
  if (_playing)
    pause();
  else
    play();
}

void RadarLoop::seek(int i) {
  if (_disposed || _frames.empty()) return;
  const int c = std::clamp(i, 0, int(_frames.size()) - 1);
  if (c == _index) return;
  // The index moves after the pause, so one notification carries both.
  _playing = false;
  _stepTimer->stop();
  _chasing = false;
  _index = c;
  notifyListeners();
}

RadarLoopStatus RadarLoop::status() const {
  RadarLoopStatus s;
  const int n = int(_frames.size());
  s.ready = n >= 2;
  s.open = _open;
  s.playing = _playing;
  s.index = _index;
  s.frames = n;
  s.loaded = int(std::count_if(_mounted.begin(), _mounted.end(),
                               [](const RadarFrameLayer& l) { return l.ready(); }));
  if (n > 0 && _index >= 0 && _index < n) s.time = _frames[_index].time;
  // Chasing counts as newest although the index is still one or more frames behind.
  s.atNewest = _chasing || _index == n - 1;
  // The span is cut to whole minutes, so 9 minutes 40 seconds gives 9.
  if (n >= 2)
    s.spanMinutes = int(std::chrono::duration_cast<std::chrono::minutes>(_frames.back().time -
                                                                         _frames.front().time)
                            .count());
  return s;
}

// _mounted is in mounting order, newest first; this returns the layers in ladder order and skips
// frames not mounted yet.
std::vector<RadarFrameLayer> RadarLoop::mounted() const {
  std::vector<RadarFrameLayer> out;
  for (const RadarFrame& f : _frames)
    if (const RadarFrameLayer* l = _layerOf(f.key)) out.push_back(*l);
  return out;
}

void RadarLoop::dispose() {
  if (_disposed) return;
  // Set first, so that timers and queued frame callbacks which still fire return without touching
  // the loop.
  _disposed = true;
  _stepTimer->stop();
  _mountTimer->stop();
  _pending.clear();
  _playing = false;
  _dropMounted();
  _client->close();
  disconnect(this, SIGNAL(changed()), nullptr, nullptr);
}
