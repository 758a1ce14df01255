#include "data/serial_ports.h"

#include <qcoro/qcorosignal.h>

#include <QRegularExpression>

#include "data/serial_log.h"

Q_LOGGING_CATEGORY(lcOvSerial, "orvanta.serial")

namespace {

// Removes web addresses and tidies white space in a maker or product text.
QString cleaned(const std::optional<QString>& text) {
  static const QRegularExpression webAddress(
      QStringLiteral("\\s*[-\u2013]?\\s*(https?://)?www\\.\\S+"),
      QRegularExpression::UseUnicodePropertiesOption);
  QString s = text.value_or(QString());
  s.remove(webAddress);
  return s.simplified();
}

// Whether the product text already names the maker (by the maker's first word).
bool saysWho(const QString& maker, const QString& product) {
  static const QRegularExpression separators(QStringLiteral("[\\s,]+"),
                                             QRegularExpression::UseUnicodePropertiesOption);
  const QString first = maker.split(separators, Qt::SkipEmptyParts).value(0).toLower();
  return first.size() > 2 && product.toLower().contains(first);
}

}  // namespace

QString OvSerialPortChoice::label() const {
  const QString m = cleaned(manufacturer);
  const QString p = cleaned(product);
  if (!p.isEmpty()) return !m.isEmpty() && !saysWho(m, p) ? m + ' ' + p : p;
  if (!m.isEmpty()) return m;
  if (!description.isEmpty() && description != name) return description;
  return name;
}

bool OvSerialPortChoice::likelyGps() const {
  if (!usb) return false;
  const QString text = (label() + ' ' + description).toLower();
  for (const char* word : {"gps", "gnss", "glonass", "u-blox", "ublox"}) {
    if (text.contains(QLatin1String(word))) return true;
  }
  // A USB serial port that names no receiver is more often a modem, a board or a
  // programming cable than a GPS: it is not put first.
  return false;
}

OvThreadedSerialSession::OvThreadedSerialSession(QObject* parent) : OvSerialSession(parent) {}

OvThreadedSerialSession::~OvThreadedSerialSession() {
  // Normally close() has run; never leave a reader running on a freed session.
  _stop = true;
  if (_reader.joinable()) _reader.join();
}

void OvThreadedSerialSession::startReader() {
  _reader = std::thread([this] { run(); });
}

void OvThreadedSerialSession::run() {
  char buffer[kMaxRead];
  QString failure;
  bool failedRead = false;
  while (!_stop.load()) {
    const Read read = readSome(buffer, kMaxRead);
    if (read.count < 0) {
      failedRead = true;
      failure = read.error;
      break;
    }
    if (read.count > 0) {
      QByteArray bytes(buffer, read.count);
      QMetaObject::invokeMethod(
          this, [this, bytes = std::move(bytes)] { emit chunk(bytes); }, Qt::QueuedConnection);
    }
    std::this_thread::sleep_for(kReadGap);
  }
  if (failedRead) {
    QMetaObject::invokeMethod(
        this, [this, failure] { emit failed(failure); }, Qt::QueuedConnection);
  }
  QMetaObject::invokeMethod(
      this,
      [this] {
        _ended = true;
        emit ended();
      },
      Qt::QueuedConnection);
}

QCoro::Task<std::optional<QString>> OvThreadedSerialSession::close() {
  if (_closed) co_return std::nullopt;
  _closed = true;
  _stop = true;
  // Wait for the reader's end to come through the event loop, so no chunk of this
  // session is still on its way when the port closes.
  if (_reader.joinable() && !_ended) co_await qCoro(this, &OvSerialSession::ended);
  if (_reader.joinable()) _reader.join();
  co_return closePort();
}
