#pragma once
// MQTT client ids: a prefix and the microseconds since the Unix epoch, unique within the
// process (two clients made in the same microsecond would throw each other off the broker).

#include <QString>

QString ovMqttClientId(const QString& prefix);
