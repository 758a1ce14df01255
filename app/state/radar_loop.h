#pragma once
// RadarLoop: animates the last scans of the drawn tile-radar product. The console hands it a
// ladder of frames (oldest first) and opens or closes it; while open it mounts one tile layer
// per frame, newest first and one every 120 ms, counts each frame's tiles as they arrive and
// steps through the frames only when the next one has loaded, holding the newest longer.

#include <QHash>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/clock.h"
#include "core/instant.h"
#include "core/notifier.h"
#include "mapkit/raster_tile_layer.h"

class OvHttpTileFetcher;

// One scan of the ladder.
struct RadarFrame {
  QString key;
  OvInstant time;
  QString urlTemplate;
  QHash<QString, QString> urlOptions;
  friend bool operator==(const RadarFrame&, const RadarFrame&) = default;
};

// The tile counters of one mounted frame, fed by its tile layer's own requests, so counting
// and drawing follow one download per tile.
struct _FrameTiles {
  int requested = 0;
  int settled = 0;
  std::shared_ptr<OvHttpTileFetcher> client;
  std::function<void()> notify;

  // The layer's tile events: a request counts as settled by its image, its failure or its
  // cancellation, once.
  void onTileEvent(mapkit::TileEvent event);
  bool ready() const { return requested > 0 && settled >= requested; }
};

struct RadarFrameLayer {
  RadarFrame frame;
  std::shared_ptr<_FrameTiles> tiles;
  bool ready() const { return tiles && tiles->ready(); }
};

struct RadarLoopStatus {
  bool ready = false;
  bool open = false;
  bool playing = false;
  int index = 0;
  int frames = 0;
  int loaded = 0;
  std::optional<OvInstant> time;
  bool atNewest = false;
  int spanMinutes = 0;
};

class RadarLoop : public OvNotifier {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kStep{500};
  static constexpr std::chrono::milliseconds kNewestHold{1500};
  static constexpr std::chrono::milliseconds kMountEvery{120};

  explicit RadarLoop(OvClock& clock = OvClock::system(), QObject* parent = nullptr);
  ~RadarLoop() override;

  void configure(std::vector<RadarFrame> ladder);
  void setOpen(bool open);
  void play();
  void pause();
  void toggle();
  void seek(int i);
  RadarLoopStatus status() const;
  // The mounted layers in ladder order, oldest first.
  std::vector<RadarFrameLayer> mounted() const;
  void dispose();

  const std::vector<RadarFrame>& frames() const { return _frames; }
  int index() const { return _index; }
  bool isOpen() const { return _open; }
  bool playing() const { return _playing; }
  bool chasing() const { return _chasing; }
  bool disposed() const { return _disposed; }
  // The loop's own HTTP client, shared by its frame layers.
  const std::shared_ptr<OvHttpTileFetcher>& client() const { return _client; }

 private:
  static bool _sameLadder(const std::vector<RadarFrame>& a, const std::vector<RadarFrame>& b);
  void _reconcile();
  void _mount(const RadarFrame& frame);
  void _mountTick();
  void _queueNotify();
  void _catchUpToLive();
  void _advance();
  void _startStep(std::chrono::milliseconds after);
  void _dropMounted();
  const RadarFrameLayer* _layerOf(const QString& key) const;
  bool _inLadder(const QString& key) const;

  OvClock& _clock;
  std::vector<RadarFrame> _frames;
  int _index = 0;
  bool _open = false;
  bool _playing = false;
  bool _chasing = false;
  bool _disposed = false;
  bool _notifyQueued = false;
  // Insertion order.
  std::vector<RadarFrameLayer> _mounted;
  std::vector<RadarFrame> _pending;
  std::shared_ptr<OvHttpTileFetcher> _client;
  OvTimer* _stepTimer;
  OvTimer* _mountTimer;
};
