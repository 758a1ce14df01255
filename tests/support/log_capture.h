#pragma once
// Collects the Qt log messages written while it lives (tests that check what was logged).

#include <QString>
#include <QStringList>
#include <QtGlobal>

class OvLogCapture {
 public:
  struct Entry {
    QtMsgType type;
    QString category;
    QString text;
  };

  OvLogCapture();
  ~OvLogCapture();
  OvLogCapture(const OvLogCapture&) = delete;
  OvLogCapture& operator=(const OvLogCapture&) = delete;

  const QList<Entry>& entries() const { return _entries; }
  // Texts of the entries that contain `part`.
  QStringList matching(const QString& part) const;

 private:
  static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text);
  QList<Entry> _entries;
  QtMessageHandler _previous = nullptr;
};
