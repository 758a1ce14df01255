/*
 * Turns the current state of the feeds and the preference store into sentences, empty when nothing
 * is wrong.
 */
#include "widgets/feed_trouble.h"

#include "core/prefs.h"
#include "state/radar_console.h"

QStringList feedTrouble(const RadarConsole& console) {
  QStringList out;
  if (console.stale()) out << QStringLiteral("Alerts are not updating");
  const LightningFeed& feed = *console.lightning();
  // A feed switched off is no trouble.
  if (feed.enabled() && !feed.connected()) {
    const auto error = feed.error();
    // A missing or empty error reads as reconnecting.
    out << (error && !error->isEmpty() ? QStringLiteral("Lightning is down")
                                       : QStringLiteral("Lightning is reconnecting"));
  }
  if (OvPrefs::instance().lastWriteFailed()) out << QStringLiteral("Changes are not being saved");
  return out;
}
