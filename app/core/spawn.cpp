/*
 * Writes one warning for an exception that escaped a spawned task, headed by the context's name.
 */
#include "core/spawn.h"

#include "core/log.h"

namespace ov_detail {
void logEscapedException(const char* contextName, std::exception_ptr error) {
  qCWarning(lcOvCore).noquote() << ovFailureText(QString::fromUtf8(contextName) + " task",
                                                 ovExceptionText(error));
}
}  // namespace ov_detail
