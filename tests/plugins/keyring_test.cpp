// A secret round trip through the real desktop keychain: gnome-keyring in a private D-Bus
// session (tests/support/with-keyring.sh), reached through the secure storage plugin.
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QTest>

#include "core/secure_store.h"
#include "plugins/qt_secure_storage.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "platform/platform_secure_store.h"

namespace {

constexpr int kKeyringMs = 20000;  // the first unlock of a fresh keyring is slow

template <typename T>
T run(QCoro::Task<T> task) {
  return ovRunTask(std::move(task), kKeyringMs);
}
void run(QCoro::Task<> task) { ovRunTask(std::move(task), kKeyringMs); }

}  // namespace

TEST(Keyring, ThreeKilobyteSecretRoundTrip) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
      << "run through tests/support/with-keyring.sh";
  QString secret;
  for (int i = 0; secret.size() < 3072; ++i) secret += QString::number(i * 7919, 36) + u'.';
  secret.truncate(3072);
  secret[100] = QChar(0x00e9);  // not only ASCII

  OvLogCapture log;
  const QString key = QStringLiteral("ov.auth.refresh_token");
  {
    QtSecureStorage storage(QStringLiteral("OrvantaTest"));
    OvPlatformSecureStore store(&storage);
    run(store.write(key, secret));
    ASSERT_FALSE(store.inMemoryOnly()) << "the keyring was not reachable";
  }
  // A fresh store and plugin find it in the keyring, not in any memory.
  {
    QtSecureStorage storage(QStringLiteral("OrvantaTest"));
    OvPlatformSecureStore store(&storage);
    EXPECT_EQ(run(store.read(key)), secret);
    run(store.write(key, std::nullopt));
    EXPECT_EQ(run(store.read(key)), std::nullopt);
    EXPECT_FALSE(store.inMemoryOnly());
  }
  for (const auto& entry : log.entries()) EXPECT_FALSE(entry.text.contains(secret.left(40)));
}
