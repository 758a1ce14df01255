/*
 * Stands pseudo-terminals in for serial hardware: the test writes to a pty's master, and a session
 * opened through the link to its slave polls and reads those bytes. Unplugging closes the master
 * and removes the link, which an open session meets as a read error. Each successful open raises a
 * counter, and ovRunOutSilentProbes watches it to decide when to advance the fake clock.
 */
#include "support/pty_serial_ports.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QFile>
#include <QTest>
#include <cerrno>
#include <cstring>

#include "support/fake_clock.h"

namespace {

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

speed_t speedOf(int baud) {
  switch (baud) {
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      return B0;
  }
}

class PtySession final : public OvThreadedSerialSession {
 public:
  // The reader starts only once _fd is set and this class's overrides are in place.
  explicit PtySession(int fd) : _fd(fd) { startReader(); }

 protected:
  Read readSome(char* buffer, int max) override {
    pollfd p{_fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(kReadTimeout.count()));
    // A count of -1 carries an error text; an empty Read means nothing came this time, so a signal
    // or a timeout is no failure.
    if (ready < 0) return errno == EINTR ? Read{} : Read{-1, systemError(errno)};
    if (ready == 0) return {};
    const ssize_t n = ::read(_fd, buffer, static_cast<size_t>(max));
    if (n > 0) return {static_cast<int>(n), {}};
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return {};
    // The far end is gone (a pty reads end-of-file then): as an unplugged device, EIO.
    return {-1, systemError(n < 0 ? errno : EIO)};
  }

  std::optional<QString> closePort() override {
    if (_fd >= 0 && ::close(_fd) != 0) return systemError(errno);
    _fd = -1;
    return std::nullopt;
  }

 private:
  int _fd;
};

}  // namespace

OvPtyGps::OvPtyGps(QString port) : _port(std::move(port)) { plugIn(); }

OvPtyGps::~OvPtyGps() { vanish(); }

bool OvPtyGps::write(const QByteArray& bytes) {
  // A short write counts as failure too.
  return _master >= 0 &&
         ::write(_master, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
}

void OvPtyGps::vanish() {
  if (_master >= 0) ::close(_master);
  _master = -1;
  QFile::remove(_port);
}

void OvPtyGps::plugIn() {
  // Clears any old pty and leftover link first, as QFile::link does not replace an existing name.
  vanish();
  int slave = -1;
  char name[256] = {};
  if (::openpty(&_master, &slave, name, nullptr, nullptr) != 0) return;
  // Raw on both sides: no echo back into the receiver, no line editing.
  termios t{};
  ::tcgetattr(slave, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(slave, TCSANOW, &t);
  ::close(slave);
  QFile::link(QString::fromLocal8Bit(name), _port);
}

QList<OvSerialPortChoice> OvPtySerialPorts::list() {
  if (listFailure) throw OvSerialError(*listFailure);
  return choices;
}

std::unique_ptr<OvSerialSession> OvPtySerialPorts::open(const QString& port, int baud) {
  ++_attempts;
  const int fd = ::open(port.toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw OvSerialError(systemError(errno));
  termios t{};
  if (::tcgetattr(fd, &t) != 0) {
    // Kept before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    throw OvSerialError(systemError(error));
  }
  ::cfmakeraw(&t);
  ::cfsetispeed(&t, speedOf(baud));
  ::cfsetospeed(&t, speedOf(baud));
  ::tcsetattr(fd, TCSANOW, &t);
  // Only what arrives at this rate counts, as on a real line.
  ::tcflush(fd, TCIFLUSH);
  // Stored before the count rises, so whoever sees the new count also reads its rate.
  _openBaud = baud;
  ++_opens;
  return std::make_unique<PtySession>(fd);
}

bool ovRunOutSilentProbes(const OvPtySerialPorts& ports, OvFakeClock& clock, const bool& done,
                          std::chrono::milliseconds wait) {
  // With opened at 0, the first open makes it 1 and advances the clock once; the next round then
  // waits for a second open or done.
  for (int opened = 0; !done;) {
    if (!QTest::qWaitFor([&] { return ports.opens() > opened || done; }, 5000)) return false;
    opened = ports.opens();
    if (!done) clock.advance(wait);
  }
  return true;
}
