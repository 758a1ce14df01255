#include "core/single_instance.h"

#include <fcntl.h>
#include <qcoro/qcorosignal.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "core/clock.h"
#include "core/log.h"
#include "core/notifier.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const QByteArray kVerb = QByteArrayLiteral("forward");
const QByteArray kAnswer = QByteArrayLiteral("ok\n");
const QByteArray kTokenVariables[] = {QByteArrayLiteral("XDG_ACTIVATION_TOKEN"),
                                      QByteArrayLiteral("DESKTOP_STARTUP_ID")};

// A token travels as one word of printable ASCII.
bool isTokenText(const QByteArray& text) {
  if (text.isEmpty() || text.size() > 512) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 127; });
}

std::chrono::milliseconds until(Clock::time_point deadline) {
  return std::max(0ms,
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

}  // namespace

std::optional<OvActivation> OvActivation::fromEnvironment() {
  for (const QByteArray& name : kTokenVariables) {
    const QByteArray value = qgetenv(name.constData());
    if (isTokenText(value))
      return OvActivation{QString::fromLatin1(name), QString::fromLatin1(value)};
  }
  return std::nullopt;
}

OvSingleInstance::OvSingleInstance(QString folder, QObject* parent)
    : QObject(parent), _folder(std::move(folder)) {}

OvSingleInstance::~OvSingleInstance() {
  if (_server) _server->close();
  if (_fd >= 0) ::close(_fd);  // the kernel lets go of the lock with the descriptor
}

QString OvSingleInstance::lockPath() const { return _folder + QStringLiteral("/orvanta.lock"); }

QString OvSingleInstance::socketPathFor(const QString& folder) {
  QString canonical = QFileInfo(folder).canonicalFilePath();
  if (canonical.isEmpty()) canonical = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  const QByteArray hash =
      QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  const QString base =
      !runtime.isEmpty() && QFileInfo(runtime).isDir() ? runtime : QDir::tempPath();
  return base + QStringLiteral("/orvanta-") + QString::fromLatin1(hash);
}

void OvSingleInstance::runUnguarded(const QString& why) {
  if (!_unguarded) {
    qCWarning(lcOvCore).noquote() << QStringLiteral(
                                         "Running without the one-copy guard: the lock file %1 "
                                         "could not be made (%2).")
                                         .arg(lockPath(), why);
  }
  _unguarded = true;
}

bool OvSingleInstance::tryTake() {
  if (_fd >= 0 || _unguarded) return true;
  if (!QDir().mkpath(_folder)) {
    runUnguarded(QStringLiteral("the folder could not be made"));
    return true;
  }
  const QByteArray path = QFile::encodeName(lockPath());
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    runUnguarded(QString::fromLocal8Bit(std::strerror(errno)));
    return true;
  }
  // The kernel holds the lock for the process and drops it however the process ends: a lock
  // file is stale exactly when the copy that locked it no longer runs, whatever its age.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
      readHolder();
      return false;
    }
    runUnguarded(QString::fromLocal8Bit(std::strerror(error)));
    return true;
  }
  _fd = fd;
  _holderPid = QCoreApplication::applicationPid();
  // Process id and program, for the word a later start gives when this copy does not answer.
  const QByteArray program =
      QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLocal8Bit();
  const QByteArray text = QByteArray::number(_holderPid) + '\n' + program + '\n';
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.constData(), size_t(text.size()), 0) < 0) {
    qCDebug(lcOvCore) << "the lock file's holder could not be written";
  }
  _socketPath = socketPathFor(_folder);
  return true;
}

void OvSingleInstance::readHolder() {
  QFile file(lockPath());
  if (!file.open(QIODevice::ReadOnly)) return;
  bool ok = false;
  const qint64 pid = file.readLine(32).trimmed().toLongLong(&ok);
  if (ok && pid > 0) _holderPid = pid;
}

bool OvSingleInstance::listen() {
  if (_fd < 0) return false;
  if (_server) return true;
  // Only the lock's holder may clear what a copy that ended without closing left behind.
  QLocalServer::removeServer(_socketPath);
  auto* server = new QLocalServer(this);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(_socketPath)) {
    ovLogFailure(lcOvCore(), QStringLiteral("one-copy listener"), server->errorString());
    delete server;
    return false;
  }
  connect(server, &QLocalServer::newConnection, this, &OvSingleInstance::accept);
  _server = server;
  return true;
}

void OvSingleInstance::accept() {
  while (_server && _server->hasPendingConnections()) serve(_server->nextPendingConnection());
}

void OvSingleInstance::serve(QLocalSocket* socket) {
  // One line of at most kLineLimit bytes within kLineTime; anything else is closed unheard.
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  auto* limit = new QTimer(socket);
  limit->setSingleShot(true);
  connect(limit, &QTimer::timeout, socket, [socket] { socket->abort(); });
  limit->start(kLineTime);
  auto read = [this, socket, limit] {
    if (!limit->isActive()) return;
    const QByteArray held = socket->peek(kLineLimit + 1);
    const qsizetype end = held.indexOf('\n');
    if (end < 0) {
      if (held.size() > kLineLimit) socket->abort();
      return;
    }
    limit->stop();
    const QByteArray line = socket->readAll();
    const auto request = end + 1 == line.size() ? parseRequest(line.left(end)) : std::nullopt;
    if (!request) {
      socket->abort();
      return;
    }
    socket->write(kAnswer);
    socket->flush();
    socket->disconnectFromServer();
    emit comeForward(*request);
  };
  connect(socket, &QLocalSocket::readyRead, this, read);
  if (socket->bytesAvailable() > 0) read();
}

QByteArray OvSingleInstance::requestLine(const std::optional<OvActivation>& activation) {
  QByteArray line = kVerb;
  if (activation && isTokenText(activation->token.toLatin1()))
    line += ' ' + activation->variable.toLatin1() + '=' + activation->token.toLatin1();
  return line + '\n';
}

std::optional<std::optional<OvActivation>> OvSingleInstance::parseRequest(const QByteArray& line) {
  const QList<QByteArray> words = line.split(' ');
  if (words.isEmpty() || words.size() > 2 || words[0] != kVerb) return std::nullopt;
  if (words.size() == 1) return std::optional<OvActivation>();
  const qsizetype equals = words[1].indexOf('=');
  if (equals < 0) return std::nullopt;
  const QByteArray name = words[1].left(equals);
  const QByteArray token = words[1].mid(equals + 1);
  if (std::find(std::begin(kTokenVariables), std::end(kTokenVariables), name) ==
          std::end(kTokenVariables) ||
      !isTokenText(token))
    return std::nullopt;
  return std::optional<OvActivation>(
      OvActivation{QString::fromLatin1(name), QString::fromLatin1(token)});
}

QCoro::Task<OvSingleInstance::Claim> OvSingleInstance::claim(std::optional<OvActivation> activation,
                                                             std::chrono::milliseconds patience) {
  QPointer<OvSingleInstance> self(this);
  const Clock::time_point deadline = Clock::now() + patience;
  const QByteArray line = requestLine(activation);
  for (;;) {
    if (tryTake()) co_return _unguarded ? Claim::unguarded : Claim::first;
    const bool answered = co_await _ask(line, deadline);
    if (!self) co_return Claim::noAnswer;
    if (answered) co_return Claim::handedOver;
    if (holds()) co_return Claim::first;
    if (Clock::now() >= deadline) co_return Claim::noAnswer;
    co_await OvClock::system().delay(std::min<std::chrono::milliseconds>(150ms, until(deadline)));
    if (!self) co_return Claim::noAnswer;
  }
}

// One attempt: connects, sends the line and waits for the answer until `deadline`, looking
// at the lock between waits. False when nobody answered or the lock came free (holds()).
QCoro::Task<bool> OvSingleInstance::_ask(QByteArray line, Clock::time_point deadline) {
  QPointer<OvSingleInstance> self(this);
  auto socket = std::make_unique<QLocalSocket>();
  OvNotifier wake;
  connect(socket.get(), &QLocalSocket::connected, &wake, &OvNotifier::notifyListeners);
  connect(socket.get(), &QLocalSocket::readyRead, &wake, &OvNotifier::notifyListeners);
  connect(socket.get(), &QLocalSocket::disconnected, &wake, &OvNotifier::notifyListeners);
  connect(socket.get(), &QLocalSocket::errorOccurred, &wake, &OvNotifier::notifyListeners);
  socket->connectToServer(socketPathFor(_folder));
  const Clock::time_point connectBy = Clock::now() + 250ms;
  bool sent = false;
  while (Clock::now() < deadline) {
    if (sent && socket->canReadLine()) co_return socket->readLine(16) == kAnswer;
    const auto state = socket->state();
    if (state == QLocalSocket::UnconnectedState) co_return false;
    if (!sent && state != QLocalSocket::ConnectedState && Clock::now() >= connectBy)
      co_return false;
    if (state == QLocalSocket::ConnectedState && !sent) {
      socket->write(line);
      socket->flush();
      sent = true;
    }
    co_await qCoro(&wake, &OvNotifier::changed,
                   std::min<std::chrono::milliseconds>(200ms, until(deadline)));
    if (!self) co_return false;
    // The holder may be quitting: its lock coming free ends the wait.
    if (tryTake()) co_return false;
  }
  co_return false;
}
