#include "core/spawn.h"

#include "core/log.h"

namespace ov_detail {
void logEscapedException(const char* contextName, std::exception_ptr error) {
  QString text;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    text = QString::fromUtf8(e.what());
  } catch (...) {
    text = QStringLiteral("unknown exception");
  }
  qCWarning(lcOvCore).noquote() << ovFailureText(QString::fromUtf8(contextName) + " task", text);
}
}  // namespace ov_detail
