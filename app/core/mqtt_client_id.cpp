#include "core/mqtt_client_id.h"

#include <chrono>
#include <mutex>

QString ovMqttClientId(const QString& prefix) {
  static std::mutex mutex;
  static long long last = 0;
  const long long now = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  std::lock_guard lock(mutex);
  // The same microsecond again (or a clock stepped back): the next free value.
  last = now > last ? now : last + 1;
  return prefix + QString::number(last);
}
