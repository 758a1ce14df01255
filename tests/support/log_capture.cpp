/*
 * Gathers Qt's process-wide log messages into the live capture through a file-level pointer, as
 * Qt's handler is a plain function with no user data; nothing is passed on to the previous
 * handler.
 */
#include "support/log_capture.h"

namespace {
OvLogCapture* g_capture = nullptr;
}

OvLogCapture::OvLogCapture() {
  g_capture = this;
  _previous = qInstallMessageHandler(&OvLogCapture::handler);
}

OvLogCapture::~OvLogCapture() {
  // Before the pointer is cleared: in the other order a message logged in between would be
  // dropped.
  qInstallMessageHandler(_previous);
  g_capture = nullptr;
}

QStringList OvLogCapture::matching(const QString& part) const {
  QStringList out;
  for (const Entry& e : _entries) {
    if (e.text.contains(part)) out << e.text;
  }
  return out;
}

void OvLogCapture::handler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (g_capture) {
    g_capture->_entries.push_back(
        {type, QString::fromUtf8(context.category ? context.category : ""), text});
  }
}
