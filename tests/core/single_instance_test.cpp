// OvSingleInstance on a test folder, with the runtime folder in the test's own: the lock, the
// hand-over to the copy that holds it, where its socket may live, and what its listener makes
// of what a client sends.
#include "core/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <functional>
#include <memory>

#include "support/log_capture.h"
#include "support/run_task.h"

using namespace std::chrono_literals;
using Claim = OvSingleInstance::Claim;

namespace {

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(base.isValid());
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"})
      _saved.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
    ASSERT_TRUE(QDir().mkpath(base.filePath("run")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(base.filePath("run")));
  }
  void TearDown() override {
    for (const Saved& v : _saved) {
      if (v.set)
        qputenv(v.name, v.value);
      else
        qunsetenv(v.name);
    }
  }

  // A copy on the test store that recorded each request to come forward.
  std::unique_ptr<OvSingleInstance> copy(QList<std::optional<OvActivation>>* requests = nullptr,
                                         uid_t trusted = ::geteuid()) {
    auto guard = std::make_unique<OvSingleInstance>(folder, trusted);
    if (requests) {
      QObject::connect(guard.get(), &OvSingleInstance::comeForward,
                       [requests](const std::optional<OvActivation>& a) { requests->append(a); });
    }
    return guard;
  }

  QTemporaryDir base;
  QString folder = base.filePath("config/orvanta");

 private:
  struct Saved {
    const char* name;
    bool set;
    QByteArray value;
  };
  QList<Saved> _saved;
};

const OvActivation kToken{QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("tok-1")};

// What a raw client that sends `bytes` gets back once the listener is done with it.
QByteArray sendRaw(const QString& path, const QByteArray& bytes, bool& closed) {
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(1000)) return "not connected";
  socket.write(bytes);
  socket.flush();
  QByteArray got;
  closed = QTest::qWaitFor(
      [&] {
        got += socket.readAll();
        return socket.state() == QLocalSocket::UnconnectedState;
      },
      3000);
  return got + socket.readAll();
}

}  // namespace

TEST_F(SingleInstanceTest, ASecondStartHandsOverOrTakesTheLockWhenItComesFree) {
  struct Case {
    const char* name;
    std::function<void(std::unique_ptr<OvSingleInstance>&)> first;  // after it took the lock
    Claim claim;
    int requests;
  };
  const QList<Case> cases = {
      {"the first answering", [](auto& first) { first->listen(); }, Claim::handedOver, 1},
      {"the first still starting",
       [](auto& first) {
         QTimer::singleShot(600, first.get(), [g = first.get()] { g->listen(); });
       },
       Claim::handedOver, 1},
      {"the first quitting while the second waits",
       [](auto& first) { QTimer::singleShot(600, [&first] { first.reset(); }); }, Claim::first, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QList<std::optional<OvActivation>> requests;
    auto first = copy(&requests);
    ASSERT_TRUE(first->tryTake());
    ASSERT_TRUE(first->holds());
    c.first(first);
    auto second = copy();
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(ovRunTask(second->claim(kToken), 8000), c.claim);
    EXPECT_LT(took.elapsed(), 3000);
    EXPECT_EQ(second->holds(), c.claim == Claim::first);
    if (c.claim == Claim::first) {
      EXPECT_TRUE(second->listen());
    }
    QTest::qWait(50);
    ASSERT_EQ(requests.size(), c.requests);
    if (c.requests) {
      EXPECT_EQ(requests[0], kToken);
    }
    second.reset();
    first.reset();
  }
}

// A holder that takes connections and never answers, as a frozen copy does.
TEST_F(SingleInstanceTest, AHolderThatDoesNotAnswerIsGivenUpAfterFiveSeconds) {
  auto first = copy();
  ASSERT_TRUE(first->tryTake());
  QLocalServer frozen;
  ASSERT_TRUE(frozen.listen(OvSingleInstance::socketPathFor(folder)));
  auto second = copy();
  QElapsedTimer took;
  took.start();
  EXPECT_EQ(ovRunTask(second->claim(std::nullopt), 9000), Claim::noAnswer);
  EXPECT_GE(took.elapsed(), 4900);
  EXPECT_LT(took.elapsed(), 7000);
  EXPECT_FALSE(second->holds());
  EXPECT_EQ(second->holderPid(), QCoreApplication::applicationPid());
}

// Stale only when the holder no longer runs: a lock file naming a process that is gone, and
// a lock whose holder was killed with SIGKILL, are taken over, a leftover socket file with it.
TEST_F(SingleInstanceTest, ALockWhoseHolderNoLongerRunsIsTakenOver) {
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString lockPath = folder + "/orvanta.lock";
  const QString socketPath = OvSingleInstance::socketPathFor(folder);
  // A socket file nobody listens on, as a copy that ended without closing leaves it.
  const int leftover = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, QFile::encodeName(socketPath).constData(),
               sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(leftover, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(leftover);
  ASSERT_TRUE(QFileInfo::exists(socketPath));

  {
    SCOPED_TRACE("a lock file naming a process that is gone");
    QFile stale(lockPath);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("2147483000\norvanta\n");
    stale.close();
    auto guard = copy();
    EXPECT_TRUE(guard->tryTake());
    EXPECT_TRUE(guard->holds());
    QFile held(lockPath);
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    EXPECT_EQ(held.readLine().trimmed().toLongLong(), QCoreApplication::applicationPid());
  }
  {
    SCOPED_TRACE("a holder killed with SIGKILL");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const QByteArray path = QFile::encodeName(lockPath);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Only async-signal-safe calls in the child of a threaded process.
      const int fd = ::open(path.constData(), O_RDWR);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
      (void)!::write(ready[1], "x", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    auto guard = copy();
    EXPECT_FALSE(guard->tryTake());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(guard->tryTake());
    EXPECT_TRUE(guard->holds());
    // Only now, holding the lock, is the leftover socket cleared for its own.
    EXPECT_TRUE(guard->listen());
    QList<std::optional<OvActivation>> requests;
    QObject::connect(guard.get(), &OvSingleInstance::comeForward,
                     [&](const std::optional<OvActivation>& a) { requests.append(a); });
    auto second = copy();
    EXPECT_EQ(ovRunTask(second->claim(std::nullopt)), Claim::handedOver);
    QTest::qWait(50);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0], std::nullopt);
  }
}

TEST_F(SingleInstanceTest, TheStoreFolderIsMadeOrTheCopyRunsUnguarded) {
  {
    SCOPED_TRACE("missing: made");
    auto guard = copy();
    EXPECT_TRUE(guard->tryTake());
    EXPECT_TRUE(guard->holds());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // Another store (another home) runs beside it.
    OvSingleInstance other(base.filePath("other/orvanta"));
    EXPECT_EQ(ovRunTask(other.claim(std::nullopt)), Claim::first);
    EXPECT_NE(other.socketPath(), guard->socketPath());
  }
  {
    SCOPED_TRACE("blocked by a file: unguarded");
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile plain(folder);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly) && plain.write("not a folder") > 0);
    plain.close();
    auto guard = copy();
    EXPECT_TRUE(guard->tryTake());
    EXPECT_TRUE(guard->unguarded());
    EXPECT_FALSE(guard->holds());
    EXPECT_FALSE(guard->listen());
    EXPECT_EQ(ovRunTask(copy()->claim(std::nullopt)), Claim::unguarded);
  }
}

// One line of at most 1 KiB within a second is a request; anything else is closed unheard.
TEST_F(SingleInstanceTest, TheListenerTakesOneShortLineAndNothingElse) {
  auto guard = copy();
  ASSERT_TRUE(guard->tryTake());
  ASSERT_TRUE(guard->listen());
  QList<std::optional<OvActivation>> requests;
  QObject::connect(guard.get(), &OvSingleInstance::comeForward,
                   [&](const std::optional<OvActivation>& a) { requests.append(a); });
  struct Case {
    const char* name;
    QByteArray sent;
    std::optional<std::optional<OvActivation>> request;  // none: closed, nothing changed
  };
  const QList<Case> cases = {
      {"plain", "forward\n", std::optional<OvActivation>()},
      {"a Wayland token", "forward XDG_ACTIVATION_TOKEN=abc-1\n",
       std::optional<OvActivation>(OvActivation{"XDG_ACTIVATION_TOKEN", "abc-1"})},
      {"a startup id", "forward DESKTOP_STARTUP_ID=host-1_TIME42\n",
       std::optional<OvActivation>(OvActivation{"DESKTOP_STARTUP_ID", "host-1_TIME42"})},
      {"another word", "hello\n", std::nullopt},
      {"another variable", "forward PATH=/bin\n", std::nullopt},
      {"an empty token", "forward XDG_ACTIVATION_TOKEN=\n", std::nullopt},
      {"two lines", "forward\nforward\n", std::nullopt},
      {"over 1 KiB", QByteArray(1100, 'f'), std::nullopt},
      {"a line longer than 1 KiB", "forward DESKTOP_STARTUP_ID=" + QByteArray(1000, 'x') + "\n",
       std::nullopt},
      {"no end of line within a second", "forward", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    requests.clear();
    bool closed = false;
    QElapsedTimer took;
    took.start();
    const QByteArray answer = sendRaw(guard->socketPath(), c.sent, closed);
    EXPECT_TRUE(closed);
    EXPECT_LT(took.elapsed(), 2500);
    EXPECT_EQ(answer, c.request ? QByteArray("ok\n") : QByteArray());
    ASSERT_EQ(requests.size(), c.request ? 1 : 0);
    if (c.request) {
      EXPECT_EQ(requests[0], *c.request);
    }
  }
}

namespace {

QString userName() {
  const passwd* user = ::getpwuid(::geteuid());
  return user ? QString::fromLocal8Bit(user->pw_name) : QString();
}

mode_t modeOf(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

bool chownTo(const QString& path, uid_t user) {
  return ::lchown(QFile::encodeName(path).constData(), user, gid_t(-1)) == 0;
}

// A user id that is not this process's.
uid_t anotherUser() { return ::geteuid() == 65534 ? 65533 : 65534; }

}  // namespace

// Where the socket may live. Without a session folder of its own the copy uses runtime-<user>
// in the temp folder, only when that is a real folder of its user's closed to others; a
// socket, a folder or a peer of another user's is never talked to: the first copy then runs
// without its listener, and a later start says at once that it cannot reach it.
TEST_F(SingleInstanceTest, TheSocketLivesWhereOnlyItsUserMayEnter) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    // Sets the place up in `tmp` (the temp folder); false when it cannot be made here.
    std::function<bool(const QString& tmp, const QString& own)> prepare;
    bool runtime;     // XDG_RUNTIME_DIR stays set to the test's own folder
    bool handedOver;  // else the first copy runs without a listener, the second is turned away
    uid_t trusted = ::geteuid();  // the user the second start trusts
  };
  const uid_t stranger = anotherUser();
  const QString socketName = QFileInfo(OvSingleInstance::socketPathFor(folder)).fileName();
  ASSERT_FALSE(socketName.isEmpty());
  const QList<Case> cases = {
      {"no runtime folder, the private folder missing: made closed to others",
       [](const QString&, const QString&) { return true; }, false, true},
      {"the private folder present and the user's",
       [](const QString&, const QString& own) {
         return QDir().mkdir(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
       },
       false, true},
      {"the private folder open to others",
       [](const QString&, const QString& own) {
         return QDir().mkpath(own) && ::chmod(QFile::encodeName(own).constData(), 0755) == 0;
       },
       false, false},
      {"the private folder a link to a folder closed to others",
       [](const QString& tmp, const QString& own) {
         return QDir().mkdir(tmp + "/elsewhere",
                             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) &&
                QFile::link(tmp + "/elsewhere", own);
       },
       false, false},
      {"the runtime folder another user's: the private folder instead",
       [&](const QString& tmp, const QString&) {
         // Only root can give a folder away; "/" is someone else's for anyone else.
         const QString theirs = root ? tmp + "/theirs" : QStringLiteral("/");
         if (root && !(QDir().mkdir(theirs) && chownTo(theirs, stranger))) return false;
         qputenv("XDG_RUNTIME_DIR", QFile::encodeName(theirs));
         return true;
       },
       false, true},
      {"the second start trusting another user: the first's folder and socket are a stranger's",
       [](const QString&, const QString&) { return true; }, true, false, stranger},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString tmp = base.filePath(QStringLiteral("tmp-%1").arg(&c - cases.data()));
    ASSERT_TRUE(QDir().mkpath(tmp));
    qputenv("TMPDIR", QFile::encodeName(tmp));
    if (c.runtime)
      qputenv("XDG_RUNTIME_DIR", QFile::encodeName(base.filePath("run")));
    else
      qunsetenv("XDG_RUNTIME_DIR");
    const QString own = tmp + "/runtime-" + userName();
    ASSERT_TRUE(c.prepare(tmp, own));

    OvLogCapture log;
    QList<std::optional<OvActivation>> requests;
    auto first = copy(&requests);
    ASSERT_TRUE(first->tryTake());
    const bool listens = c.handedOver || c.runtime;
    EXPECT_EQ(first->listen(), listens);
    // What a stranger made listen where a guard that trusts the place would knock.
    QLocalServer planted;
    if (!listens) {
      EXPECT_TRUE(first->socketPath().isEmpty());
      EXPECT_FALSE(first->listen());
      EXPECT_EQ(log.matching("one-copy listener failed").size(), 1) << "logged once";
      ASSERT_TRUE(planted.listen(own + "/" + socketName));
    }

    auto second = copy(nullptr, c.trusted);
    QElapsedTimer took;
    took.start();
    const Claim claim = ovRunTask(second->claim(kToken), 8000);
    QTest::qWait(50);
    if (c.handedOver) {
      EXPECT_EQ(claim, Claim::handedOver);
      EXPECT_EQ(requests.size(), 1);
      EXPECT_EQ(QFileInfo(first->socketPath()).path(), own);
      EXPECT_EQ(modeOf(own), mode_t(S_IFDIR | 0700));
    } else {
      EXPECT_EQ(claim, Claim::unreachable);
      EXPECT_LT(took.elapsed(), 4000) << "at once, not after the wait for an answer";
      EXPECT_FALSE(second->holds());
      EXPECT_EQ(second->holderPid(), QCoreApplication::applicationPid());
      EXPECT_TRUE(requests.isEmpty());
      EXPECT_FALSE(planted.isListening() && planted.waitForNewConnection(100));
    }
    second.reset();
    first.reset();
  }
}

// In a folder of the trusted user's, a socket file of someone else's is not connected to, and
// a peer of someone else's behind a file of the trusted user's is told nothing.
TEST_F(SingleInstanceTest, ASocketOrAPeerOfAnotherUsersIsToldNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder and a socket away";
  const uid_t trusted = anotherUser();
  const QString theirs = base.filePath("theirs");
  ASSERT_TRUE(QDir().mkdir(theirs) && chownTo(theirs, trusted));
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(theirs));
  const QString path = OvSingleInstance::socketPathFor(folder, trusted);
  ASSERT_EQ(QFileInfo(path).path(), theirs);

  auto first = copy();
  ASSERT_TRUE(first->tryTake());
  QLocalServer planted;  // root's, in the trusted user's folder
  ASSERT_TRUE(planted.listen(path));
  {
    SCOPED_TRACE("the socket file another user's");
    EXPECT_EQ(ovRunTask(copy(nullptr, trusted)->claim(kToken)), Claim::unreachable);
    EXPECT_FALSE(planted.waitForNewConnection(100));
  }
  {
    SCOPED_TRACE("the file the trusted user's, the peer another user's");
    ASSERT_TRUE(chownTo(path, trusted));
    EXPECT_EQ(ovRunTask(copy(nullptr, trusted)->claim(kToken)), Claim::unreachable);
    ASSERT_TRUE(planted.waitForNewConnection(1000));
    QLocalSocket* peer = planted.nextPendingConnection();
    ASSERT_NE(peer, nullptr);
    EXPECT_FALSE(peer->waitForReadyRead(100));
    EXPECT_EQ(peer->readAll(), QByteArray());
  }
}
