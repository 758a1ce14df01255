#pragma once
// The app's logging categories and the one-line form every failure is logged in:
// what failed, then " failed: ", then the error.

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcOvCore)

// "what failed: error", as one text.
QString ovFailureText(const QString& what, const QString& error);

// Logs one debug line on the category: ovLogFailure(lcOvApi(), "alertsAt", reply error).
void ovLogFailure(const QLoggingCategory& category, const QString& what, const QString& error);
