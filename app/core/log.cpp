/*
 * Turns caught exceptions into text and writes failures as debug lines.
 */
#include "core/log.h"

Q_LOGGING_CATEGORY(lcOvCore, "orvanta.core")

QString ovExceptionText(const std::exception_ptr& error) {
  try {
    // error must hold an exception, as rethrowing a null pointer is undefined. OvSentenceError
    // derives from std::exception, so its handler has to come first.
    std::rethrow_exception(error);
  } catch (const OvSentenceError& e) {
    return e.sentence();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown exception");
  }
}

QString ovFailureText(const QString& what, const QString& error) {
  return what + QStringLiteral(" failed: ") + error;
}

void ovLogFailure(const QLoggingCategory& category, const QString& what, const QString& error) {
  QMessageLogger().debug(category).noquote() << ovFailureText(what, error);
}
