#pragma once
// The logging category of the serial GPS receiver and its port access.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcOvSerial)
