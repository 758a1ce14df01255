#include "core/single_instance.h"

#include <fcntl.h>
#include <qcoro/qcorosignal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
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

// The entry itself, not what a link names; none when it cannot be read.
std::optional<struct stat> entryOf(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
  return st;
}

// The user at the other end of a connected local socket; none when it cannot be told.
std::optional<uid_t> peerUser(qintptr descriptor) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  if (descriptor < 0 || ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
      size != sizeof(peer))
    return std::nullopt;
  return peer.uid;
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
    : OvSingleInstance(std::move(folder), ::geteuid(), parent) {}

OvSingleInstance::OvSingleInstance(QString folder, uid_t trusted, QObject* parent)
    : QObject(parent), _folder(std::move(folder)), _trusted(trusted) {}

OvSingleInstance::~OvSingleInstance() {
  if (_server) _server->close();
  if (_fd >= 0) ::close(_fd);  // the kernel lets go of the lock with the descriptor
}

QString OvSingleInstance::lockPath() const { return _folder + QStringLiteral("/orvanta.lock"); }

std::optional<QString> OvSingleInstance::privateFolder(uid_t trusted) {
  // The session's own folder is taken on its owner alone: sessions make it with modes of
  // their own.
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty()) {
    struct stat st {};
    if (::stat(QFile::encodeName(runtime).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == trusted)
      return runtime;
  }
  // Without it (su, some remote sessions) the toolkit makes runtime-<user> in the shared temp
  // folder, where anyone may have made that name first: it is checked again here, for the
  // user this guard trusts.
  const QString made = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (made.isEmpty()) return std::nullopt;
  const auto st = entryOf(made);
  if (!st || !S_ISDIR(st->st_mode) || st->st_uid != trusted || (st->st_mode & 077) != 0)
    return std::nullopt;
  return made;
}

QString OvSingleInstance::socketPathFor(const QString& folder, uid_t trusted) {
  const std::optional<QString> base = privateFolder(trusted);
  if (!base) return {};
  QString canonical = QFileInfo(folder).canonicalFilePath();
  if (canonical.isEmpty()) canonical = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  const QByteArray hash =
      QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  return *base + QStringLiteral("/orvanta-") + QString::fromLatin1(hash);
}

QString OvSingleInstance::ownSocketPath() {
  // Looked for once: the folder is made on the first look, and a start that waits asks often.
  if (!_placed) {
    _placed = true;
    _ownSocketPath = socketPathFor(_folder, _trusted);
  }
  return _ownSocketPath;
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
  _socketPath = ownSocketPath();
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
  if (_fd < 0 || _listenFailed) return false;
  if (_server) return true;
  // This copy runs as usual without its listener; later starts say they cannot reach it.
  const auto fail = [this](const QString& why) {
    ovLogFailure(lcOvCore(), QStringLiteral("one-copy listener"), why);
    _listenFailed = true;
    return false;
  };
  if (_socketPath.isEmpty())
    return fail(QStringLiteral("no folder for its socket that only this user may enter"));
  // Only the lock's holder may clear what a copy that ended without closing left behind.
  QLocalServer::removeServer(_socketPath);
  auto* server = new QLocalServer(this);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(_socketPath)) {
    const QString why = server->errorString();
    delete server;
    return fail(why);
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
    const Asked asked = co_await _ask(line, deadline);
    if (!self) co_return Claim::noAnswer;
    if (asked == Asked::answered) co_return Claim::handedOver;
    if (holds()) co_return Claim::first;
    if (asked == Asked::untrusted) co_return Claim::unreachable;
    if (Clock::now() >= deadline) co_return Claim::noAnswer;
    co_await OvClock::system().delay(std::min<std::chrono::milliseconds>(150ms, until(deadline)));
    if (!self) co_return Claim::noAnswer;
  }
}

// One attempt: connects, sends the line and waits for the answer until `deadline`, looking
// at the lock between waits. Unanswered when nobody answered or the lock came free (holds());
// untrusted, without a word sent, when the folder, the socket file or the peer is not the
// trusted user's.
QCoro::Task<OvSingleInstance::Asked> OvSingleInstance::_ask(QByteArray line,
                                                            Clock::time_point deadline) {
  QPointer<OvSingleInstance> self(this);
  const QString path = ownSocketPath();
  if (path.isEmpty()) co_return Asked::untrusted;
  if (const auto st = entryOf(path)) {
    if (!S_ISSOCK(st->st_mode) || st->st_uid != _trusted) co_return Asked::untrusted;
  } else {
    co_return Asked::unanswered;  // not listening yet, or gone
  }
  auto socket = std::make_unique<QLocalSocket>();
  OvNotifier wake;
  connect(socket.get(), &QLocalSocket::connected, &wake, &OvNotifier::notifyListeners);
  connect(socket.get(), &QLocalSocket::readyRead, &wake, &OvNotifier::notifyListeners);
  connect(socket.get(), &QLocalSocket::disconnected, &wake, &OvNotifier::notifyListeners);
  connect(socket.get(), &QLocalSocket::errorOccurred, &wake, &OvNotifier::notifyListeners);
  socket->connectToServer(path);
  const Clock::time_point connectBy = Clock::now() + 250ms;
  bool sent = false;
  while (Clock::now() < deadline) {
    if (sent && socket->canReadLine())
      co_return socket->readLine(16) == kAnswer ? Asked::answered : Asked::unanswered;
    const auto state = socket->state();
    if (state == QLocalSocket::UnconnectedState) co_return Asked::unanswered;
    if (!sent && state != QLocalSocket::ConnectedState && Clock::now() >= connectBy)
      co_return Asked::unanswered;
    if (state == QLocalSocket::ConnectedState && !sent) {
      if (peerUser(socket->socketDescriptor()) != std::optional<uid_t>(_trusted)) {
        socket->abort();
        co_return Asked::untrusted;
      }
      socket->write(line);
      socket->flush();
      sent = true;
    }
    co_await qCoro(&wake, &OvNotifier::changed,
                   std::min<std::chrono::milliseconds>(200ms, until(deadline)));
    if (!self) co_return Asked::unanswered;
    // The holder may be quitting: its lock coming free ends the wait.
    if (tryTake()) co_return Asked::unanswered;
  }
  co_return Asked::unanswered;
}
