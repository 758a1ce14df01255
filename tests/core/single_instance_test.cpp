// OvSingleInstance on a test folder, with the runtime folder in the test's own: the lock, the
// hand-over to the copy that holds it, and what its listener makes of what a client sends.
#include "core/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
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

#include "support/run_task.h"

using namespace std::chrono_literals;
using Claim = OvSingleInstance::Claim;

namespace {

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(base.isValid());
    _runtime = qgetenv("XDG_RUNTIME_DIR");
    _hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    ASSERT_TRUE(QDir().mkpath(base.filePath("run")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(base.filePath("run")));
  }
  void TearDown() override {
    if (_hadRuntime)
      qputenv("XDG_RUNTIME_DIR", _runtime);
    else
      qunsetenv("XDG_RUNTIME_DIR");
  }

  // A copy on the test store that recorded each request to come forward.
  std::unique_ptr<OvSingleInstance> copy(QList<std::optional<OvActivation>>* requests = nullptr) {
    auto guard = std::make_unique<OvSingleInstance>(folder);
    if (requests) {
      QObject::connect(guard.get(), &OvSingleInstance::comeForward,
                       [requests](const std::optional<OvActivation>& a) { requests->append(a); });
    }
    return guard;
  }

  QTemporaryDir base;
  QString folder = base.filePath("config/orvanta");

 private:
  QByteArray _runtime;
  bool _hadRuntime = false;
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
