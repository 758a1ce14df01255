// OvSecureStore: the in-memory store, and the platform store's fall-back to memory when
// the keychain cannot be used.
#include "core/secure_store.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QTest>

#include "platform/secure_storage.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "platform/platform_secure_store.h"

namespace {

// Runs a store call to its end on the event loop.
template <typename T>
T run(QCoro::Task<T> task) {
  // The task is moved because a QCoro task has a single owner and cannot be copied.
  return ovRunTask(std::move(task));
}
void run(QCoro::Task<> task) { ovRunTask(std::move(task)); }

// A keychain plugin that answers later on the event loop, or fails every call.
class FakeStorage : public QObject, public OvSecureStorage {
 public:
  // Read when the queued answer runs, not when the call is made, so a change also reaches calls
  // still waiting on the event loop.
  bool failing = false;
  // Counted on entry, so a call that goes on to fail counts too.
  int calls = 0;
  QHash<QString, QString> values;

  void read(const QString& key, ReadDone done) override {
    ++calls;
    // The key and the callback are captured by value: the caller's references may be gone when the
    // event loop runs this.
    answer([this, key, done] {
      if (failing)
        return done(std::nullopt, OvPluginStatus::failure("The name is not activatable"));
      // A key that is not there is a success with no value; only `failing` gives an error, so a
      // caller can tell the two apart.
      done(values.contains(key) ? std::optional(values.value(key)) : std::nullopt,
           OvPluginStatus::success());
    });
  }
  void write(const QString& key, const QString& value, Done done) override {
    ++calls;
    answer([this, key, value, done] {
      if (failing) return done(OvPluginStatus::failure("The name is not activatable"));
      values.insert(key, value);
      done(OvPluginStatus::success());
    });
  }
  void remove(const QString& key, Done done) override {
    ++calls;
    answer([this, key, done] {
      if (failing) return done(OvPluginStatus::failure("The name is not activatable"));
      values.remove(key);
      done(OvPluginStatus::success());
    });
  }

 private:
  // Queued even on the same thread, so `done` never runs inside the call that was given it, and
  // nothing is answered until the event loop turns.
  void answer(std::function<void()> f) { QMetaObject::invokeMethod(this, f, Qt::QueuedConnection); }
};

// The log check below searches for the tail of this value, "secret-token", so the two must change
// together.
const QString kSecret = QStringLiteral("eyJhbGciOiJSUzI1NiJ9.secret-token");

}  // namespace

TEST(SecureStore, MemoryStoreReadsWritesAndDeletes) {
  OvMemorySecureStore store;
  EXPECT_EQ(run(store.read("ov.auth.access_token")), std::nullopt);
  run(store.write("ov.auth.access_token", kSecret));
  EXPECT_EQ(run(store.read("ov.auth.access_token")), kSecret);
  run(store.write("ov.auth.access_token", QString()));  // an empty value is still a value
  EXPECT_EQ(run(store.read("ov.auth.access_token")), QString());
  // Writing nullopt is how a value is deleted; the next read finds nothing.
  run(store.write("ov.auth.access_token", std::nullopt));
  EXPECT_EQ(run(store.read("ov.auth.access_token")), std::nullopt);
}

TEST(SecureStore, PlatformStoreGoesThroughTheKeychain) {
  FakeStorage storage;
  OvPlatformSecureStore store(&storage);
  run(store.write("ov.auth.refresh_token", kSecret));
  // Looks into the plugin itself, since a store that had only kept the value in memory would pass
  // the read below.
  EXPECT_EQ(storage.values.value("ov.auth.refresh_token"), kSecret);
  EXPECT_EQ(run(store.read("ov.auth.refresh_token")), kSecret);
  run(store.write("ov.auth.refresh_token", std::nullopt));
  EXPECT_FALSE(storage.values.contains("ov.auth.refresh_token"));
  EXPECT_FALSE(store.inMemoryOnly());
}

TEST(SecureStore, UnreachableKeychainKeepsSecretsInMemoryAndSaysSo) {
  FakeStorage storage;
  storage.failing = true;
  OvLogCapture log;
  OvPlatformSecureStore store(&storage);
  run(store.write("ov.auth.access_token", kSecret));
  EXPECT_TRUE(store.inMemoryOnly());
  EXPECT_EQ(run(store.read("ov.auth.access_token")), kSecret);
  run(store.write("ov.auth.access_token", std::nullopt));
  // Two writes and two reads have now gone through the store, yet only the first write may have
  // reached the plugin.
  EXPECT_EQ(run(store.read("ov.auth.access_token")), std::nullopt);
  // The keychain is asked once; then the session's memory answers.
  EXPECT_EQ(storage.calls, 1);
  const QStringList said = log.matching("in memory");
  // An assert, because the next line indexes the first entry.
  ASSERT_EQ(said.size(), 1);
  EXPECT_TRUE(said[0].contains("The name is not activatable"));
  for (const auto& entry : log.entries()) EXPECT_FALSE(entry.text.contains("secret-token"));
}

TEST(SecureStore, NoPluginMeansMemoryFromTheStart) {
  OvLogCapture log;
  OvPlatformSecureStore store(nullptr);
  // True before any read or write, so the constructor alone decides it; the log capture has to
  // exist before the store to see the message.
  EXPECT_TRUE(store.inMemoryOnly());
  EXPECT_EQ(log.matching("in memory").size(), 1);
  run(store.write("k", kSecret));
  EXPECT_EQ(run(store.read("k")), kSecret);
}
