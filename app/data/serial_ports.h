#pragma once
// Serial port access for the GPS receiver: a port list for the user and sessions that
// read an open port on a worker thread. OvLibSerialPorts is the product's provider;
// tests drive the same interface over pseudo-terminals.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

// One port offered to the user.
struct OvSerialPortChoice {
  QString name;
  QString description;  // "" when the system gives none
  std::optional<QString> manufacturer;
  std::optional<QString> product;
  bool usb = false;  // USB transport with a readable vendor id

  // What the user sees: the USB product and maker when known, else the description or name.
  QString label() const;
  // Whether the port looks like a GPS receiver: orders the list and tags it "LIKELY".
  bool likelyGps() const;

  friend bool operator==(const OvSerialPortChoice&, const OvSerialPortChoice&) = default;
};

// A failure of the system while listing or opening ports; what() is its message.
class OvSerialError : public std::runtime_error {
 public:
  explicit OvSerialError(const QString& message)
      : std::runtime_error(message.toStdString()), _message(message) {}
  const QString& message() const { return _message; }

 private:
  QString _message;
};

// An open port. Its byte stream: chunk() for every read that returned bytes, failed()
// once when a read fails, ended() when the reader stops (also after a failure).
class OvSerialSession : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Stops the reader and waits for its stream to end, then closes and frees the port.
  // Yields the failure of closing the port, if any (the port is freed regardless).
  virtual QCoro::Task<std::optional<QString>> close() = 0;

 signals:
  void chunk(const QByteArray& bytes);
  void failed(const QString& error);
  void ended();
};

class OvSerialPorts {
 public:
  virtual ~OvSerialPorts() = default;
  // Throws OvSerialError when the system cannot list its ports.
  virtual QList<OvSerialPortChoice> list() = 0;
  // Opens the port for reading at `baud` and starts its reader. Throws OvSerialError
  // with the system's message when the port cannot be opened or set up.
  virtual std::unique_ptr<OvSerialSession> open(const QString& port, int baud) = 0;
};

// A session whose reader runs blocking reads on its own thread and posts what it reads
// to the session's (UI) thread. Subclasses supply the read and the closing of the port.
class OvThreadedSerialSession : public OvSerialSession {
  Q_OBJECT
 public:
  struct Read {
    int count = 0;  // bytes read; 0 after a time-out; negative on failure
    QString error;  // the failure, when count is negative
  };

  explicit OvThreadedSerialSession(QObject* parent = nullptr);
  ~OvThreadedSerialSession() override;

  QCoro::Task<std::optional<QString>> close() final;

 protected:
  static constexpr int kMaxRead = 1024;
  static constexpr std::chrono::milliseconds kReadTimeout{100};
  static constexpr std::chrono::milliseconds kReadGap{5};

  // Call once the port is open and set up.
  void startReader();
  // On the reader thread: at most `max` bytes, waiting at most kReadTimeout.
  virtual Read readSome(char* buffer, int max) = 0;
  // On the session's thread, after the reader stopped: close and free the port.
  virtual std::optional<QString> closePort() = 0;

 private:
  void run();

  std::thread _reader;
  std::atomic<bool> _stop{false};
  bool _ended = false;  // the reader's end has been delivered
  bool _closed = false;
};
