#pragma once
// The values that pass between the spotter session and whoever files through it: the
// outcome of filing one report, the photo chosen for a report, and the device's fix.
// Plain values, no I/O.

#include <QString>
#include <optional>
#include <vector>

#include "core/instant.h"
#include "core/geodesy.h"
#include "models/notes_check.h"
#include "models/spotter_draft.h"

// What happened to a report's photo, in this order.
enum class OvPhotoOutcome {
  none,      // no photo, or the report was not filed
  attached,  // the photo went up
  failed,    // the upload reached no usable answer
  refused,   // the server would not take the photo
};

// The outcome of filing one report.
struct OvFileOutcome {
  std::optional<QString> reason;           // the server's refusal reason
  std::vector<OvRemarksProblem> problems;  // refused spans in the remarks
  std::optional<OvFiledReport> filed;      // the server's acknowledgement
  std::optional<QString> message;          // the sentence for the user; none when filed
  OvPhotoOutcome photo = OvPhotoOutcome::none;
  bool photoServerFault = false;  // the photo failed on a server error, not on the way
  bool queued = false;            // the report went to the outbox

  bool refused() const { return !filed && !queued; }
  bool remarksRejected() const { return refused() && reason == QLatin1String("remarks_rejected"); }
};

// A photo chosen for a report. A picked file has no point or accuracy and is not live.
struct OvSpotterPhoto {
  QString path;
  OvInstant capturedAt{};
  std::optional<LatLng> point;
  std::optional<double> accuracyM;
  bool liveCapture = false;

  friend bool operator==(const OvSpotterPhoto&, const OvSpotterPhoto&) = default;
};

// The receiver's current point and its accuracy in metres; both none without a fix.
struct OvSpotterFix {
  std::optional<double> accuracyM;
  std::optional<LatLng> point;
};
