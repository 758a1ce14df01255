#pragma once
// The app's logging categories and the one-line form every failure is logged in:
// what failed, then " failed: ", then the error.

#include <QLoggingCategory>
#include <QString>
#include <exception>

Q_DECLARE_LOGGING_CATEGORY(lcOvCore)

// A failure that carries a sentence for the user: its text is that sentence.
class OvSentenceError : public std::exception {
 public:
  virtual QString sentence() const = 0;
};

// The text of a caught failure: its sentence, else its message, else "unknown exception".
QString ovExceptionText(const std::exception_ptr& error);

// "what failed: error", as one text.
QString ovFailureText(const QString& what, const QString& error);

// Logs one debug line on the category: ovLogFailure(lcOvApi(), "alertsAt", reply error).
void ovLogFailure(const QLoggingCategory& category, const QString& what, const QString& error);
