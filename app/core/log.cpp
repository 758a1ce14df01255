#include "core/log.h"

Q_LOGGING_CATEGORY(lcOvCore, "orvanta.core")

QString ovFailureText(const QString& what, const QString& error) {
  return what + QStringLiteral(" failed: ") + error;
}

void ovLogFailure(const QLoggingCategory& category, const QString& what, const QString& error) {
  QMessageLogger().debug(category).noquote() << ovFailureText(what, error);
}
