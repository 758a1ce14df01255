#pragma once
// The app's shared time texts. They do no zone conversion: callers pass UTC times and
// the fields of the given time are printed as they are.

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

#include "core/instant.h"
#include "models/alert.h"

// A duration in whole minutes and hours: "now" under a minute (and when negative),
// "45m", "1h", "1h 30m", "26h 5m". No unit above hours.
QString formatSpan(std::chrono::microseconds span);
// "No end time", "Ends in 1h 5m", "Expired 3m ago"; under a minute "Ends now" and
// "Expired just now".
QString remainingLabel(const OvAlert& alert, OvInstant now);
// "Issued 1h 5m ago"; under a minute "Issued just now".
QString issuedAgo(OvInstant issued, OvInstant now);

// "07:05Z"; "–" for none.
QString clockZ(std::optional<OvInstant> time);
// "2025-05-03 07:05Z"; "–" for none.
QString stampZ(std::optional<OvInstant> time);
// clockZ on the day of listClock, else "5/4 07:05Z"; "–" for none.
QString untilZ(std::optional<OvInstant> time);
// "now", "5m", "3h", "2d" before the reference (listClock by default); empty for none.
QString timeAgo(std::optional<OvInstant> time, std::optional<OvInstant> reference = std::nullopt);

// The process-wide clock of the list texts; tests replace it.
std::function<OvInstant()>& listClock();
