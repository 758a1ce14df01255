/*
 * Runs each keychain access as an asynchronous QtKeychain job and reports through the caller's
 * callback. Every job is set up and connected before it starts, is owned by this object, and
 * deletes itself after finishing. If this object goes first, the connection goes with it and the
 * callback is not called.
 */
#include "qt_secure_storage.h"

#include <qt6keychain/keychain.h>

QtSecureStorage::QtSecureStorage(QString service) : _service(std::move(service)) {}

void QtSecureStorage::read(const QString& key, ReadDone done) {
  auto* job = new QKeychain::ReadPasswordJob(_service, this);
  job->setInsecureFallback(false);
  job->setKey(key);
  connect(job, &QKeychain::Job::finished, this, [done = std::move(done)](QKeychain::Job* j) {
    auto* r = static_cast<QKeychain::ReadPasswordJob*>(j);
    // A key that was never stored is an ordinary answer: success without a value. Callers can thus
    // tell it from a keychain error, which carries a failure status.
    if (r->error() == QKeychain::EntryNotFound)
      return done(std::nullopt, OvPluginStatus::success());
    if (r->error() != QKeychain::NoError)
      return done(std::nullopt, OvPluginStatus::failure(r->errorString()));
    done(r->textData(), OvPluginStatus::success());
  });
  job->start();
}

void QtSecureStorage::write(const QString& key, const QString& value, Done done) {
  auto* job = new QKeychain::WritePasswordJob(_service, this);
  job->setInsecureFallback(false);
  job->setKey(key);
  job->setTextData(value);
  connect(job, &QKeychain::Job::finished, this, [done = std::move(done)](QKeychain::Job* j) {
    done(j->error() == QKeychain::NoError ? OvPluginStatus::success()
                                          : OvPluginStatus::failure(j->errorString()));
  });
  job->start();
}

void QtSecureStorage::remove(const QString& key, Done done) {
  auto* job = new QKeychain::DeletePasswordJob(_service, this);
  job->setInsecureFallback(false);
  job->setKey(key);
  connect(job, &QKeychain::Job::finished, this, [done = std::move(done)](QKeychain::Job* j) {
    // Removing a key that does not exist counts as done, so remove can be repeated without an
    // error.
    const bool ok = j->error() == QKeychain::NoError || j->error() == QKeychain::EntryNotFound;
    done(ok ? OvPluginStatus::success() : OvPluginStatus::failure(j->errorString()));
  });
  job->start();
}
