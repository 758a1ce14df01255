#pragma once
// OvSpotterPhotos: the photos of spotters on the map, fetched once each from the address a
// position record carries (only addresses that passed trustedSpotterPhoto ever get there),
// decoded off the UI thread and kept for the session. A photo that fails stays failed, and
// the badge keeps showing the initials. Listeners hear of every photo that arrives.

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>

#include "core/notifier.h"

class OvHttp;

class OvSpotterPhotos : public OvNotifier {
  Q_OBJECT
 public:
  static constexpr qint64 kMaxBytes = 4 * 1024 * 1024;
  static constexpr int kMaxSide = 4096;
  // Photos are drawn in a 34 px badge: kept no larger than this.
  static constexpr int kKeptSide = 128;

  explicit OvSpotterPhotos(QObject* parent = nullptr);
  ~OvSpotterPhotos() override;

  // The decoded photo of `url`, or null while it loads, after it failed, or before asked.
  const QImage* photo(const QString& url) const;
  bool failed(const QString& url) const { return _failed.contains(url); }
  int loadedCount() const { return int(_photos.size()); }
  bool pending(const QString& url) const { return _pending.contains(url); }
  // Starts fetching `url` unless it is held, pending or failed.
  void request(const QString& url);
  // Fetches and decodes `url`; what request() starts.
  QCoro::Task<void> load(QString url);

  // Decodes image bytes, refusing a declared size over kMaxSide either way before reading
  // the pixels; a null image with the error otherwise.
  static QImage decode(const QByteArray& bytes, QString* error);

  void dispose();

 private:
  OvHttp* _http;
  QHash<QString, QImage> _photos;
  QSet<QString> _pending;
  QSet<QString> _failed;
  bool _disposed = false;
};
