/*
 * Fetches, decodes and caches pictures by address. request() marks an address pending and starts
 * load(), which downloads it, decodes it on the thread pool and then files it under loaded or
 * failed. Since request() skips an address found in any of those sets, it starts each one at most
 * once.
 */
#include "data/spotter_photos.h"

#include <qcoro/qcorofuture.h>

#include <QBuffer>
#include <QImageReader>
#include <QPointer>
#include <QtConcurrent>

#include "core/http.h"
#include "core/log.h"
#include "core/spawn.h"
#include "data/spotter_api.h"

namespace {

struct Decoded {
  QImage image;
  QString error;
};

}  // namespace

OvSpotterPhotos::OvSpotterPhotos(QObject* parent)
    : OvNotifier(parent), _http(new OvHttp({}, {}, this)) {}

OvSpotterPhotos::~OvSpotterPhotos() = default;

// The pointer leads into the hash, so a later insert can invalidate it: use it at once, do not
// store it.
const QImage* OvSpotterPhotos::photo(const QString& url) const {
  const auto it = _photos.constFind(url);
  return it == _photos.constEnd() ? nullptr : &*it;
}

void OvSpotterPhotos::request(const QString& url) {
  if (_disposed || url.isEmpty() || _photos.contains(url) || _pending.contains(url) ||
      _failed.contains(url))
    return;
  _pending.insert(url);
  ovSpawn(this, load(url));
}

QImage OvSpotterPhotos::decode(const QByteArray& bytes, QString* error) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize declared = reader.size();
  if (!declared.isValid()) {
    if (error) *error = QStringLiteral("not an image");
    return {};
  }
  if (declared.width() > kMaxSide || declared.height() > kMaxSide) {
    if (error)
      *error = QStringLiteral("image of %1 x %2 is too large")
                   .arg(declared.width())
                   .arg(declared.height());
    return {};
  }
  QImage image = reader.read();
  if (image.isNull()) {
    if (error) *error = reader.errorString();
    return {};
  }
  // Expanding fits the shorter side to 128, so 1000 x 500 becomes 256 x 128 and still fills a
  // square.
  if (image.width() > kKeptSide || image.height() > kKeptSide)
    image = image.scaled(kKeptSide, kKeptSide, Qt::KeepAspectRatioByExpanding,
                         Qt::SmoothTransformation);
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QCoro::Task<void> OvSpotterPhotos::load(QString url) {
  QPointer<OvSpotterPhotos> self(this);
  auto sending = _http->send(OvHttpRequest::get(url).withBodyLimit(kMaxBytes));
  const OvHttpResponse response = co_await sending;
  if (!self || _disposed) co_return;
  QString error;
  QImage image;
  if (!response.ok()) {
    error = response.error;
  } else {
    // Captures the bytes but not this; decode() is static, so the worker touches no member if the
    // object goes away meanwhile.
    QFuture<Decoded> decoding = QtConcurrent::run([body = response.body] {
      Decoded d;
      d.image = decode(body, &d.error);
      return d;
    });
    const Decoded decoded = co_await decoding;
    if (!self || _disposed) co_return;
    image = decoded.image;
    error = decoded.error;
  }
  _pending.remove(url);
  // A failed download also arrives here with a null image, so both kinds of failure are recorded
  // and logged in one place.
  if (image.isNull()) {
    _failed.insert(url);
    ovLogFailure(lcOvSpotter(), QStringLiteral("Spotter photo"), error);
    co_return;
  }
  _photos.insert(url, image);
  notifyListeners();
}

void OvSpotterPhotos::dispose() {
  _disposed = true;
  _http->close();
}
