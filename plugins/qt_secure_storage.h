#pragma once
// Secure storage plugin over the desktop keychain (QtKeychain). Never falls
// back to a plain file: a keychain that cannot be reached reports a failure.

#include <QObject>

#include "platform/secure_storage.h"

class QtSecureStorage : public QObject, public OvSecureStorage {
  Q_OBJECT
 public:
  explicit QtSecureStorage(QString service = QStringLiteral("Orvanta"));

  void read(const QString& key, ReadDone done) override;
  void write(const QString& key, const QString& value, Done done) override;
  void remove(const QString& key, Done done) override;

 private:
  QString _service;
};
