#pragma once
// What the report form knows about each event kind: how it is offered, the questions asked
// about it, its magnitude rule and the hail reference objects; and the two texts composed
// from the answers: the report text with its values, and the paragraph read before sending.
// Constant tables and pure functions: the current time is always an argument.

#include <QString>
#include <QStringList>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "core/instant.h"
#include "core/geodesy.h"
#include "models/event_type.h"

// The order in which the kinds are offered when the server gives none.
extern const std::array<OvEventType, 24> kOvEventDefaultOrder;
// All 24 kinds, tornado first, then the server's popularity slugs, then the default order.
std::vector<OvEventType> ovOrderedBy(const QStringList& slugs);

// How a kind is shown for choosing.
struct OvEventPresentation {
  char16_t icon;  // Phosphor code point
  const char* hint;
  const char* shortHint;
  const char* magnitudeShortLabel;
};
const OvEventPresentation& ovPresentation(OvEventType t);
inline char16_t icon(OvEventType t) { return ovPresentation(t).icon; }
std::optional<QString> hint(OvEventType t);
std::optional<QString> shortHint(OvEventType t);
std::optional<QString> magnitudeShortLabel(OvEventType t);
std::optional<QString> magnitudeUnit(OvEventType t);
double magnitudeStep(OvEventType t);

struct OvMagnitudeSpec {
  QString unit;
  bool required = false;
  double min = 0;  // both bounds inclusive
  double max = 0;
};
std::optional<OvMagnitudeSpec> ovMagnitudeSpec(OvEventType t);

// The answers of one report, by question key. A number is a double, a single choice or
// a method a text, picked chips the texts in the order they were picked, a confirmation
// true.
using OvAnswer = std::variant<double, QString, QStringList, bool>;
using OvAnswers = std::map<QString, OvAnswer>;

enum class OvReportFieldKind { number, choice, chips, confirm, method, hailReference };

// One question about a kind; the subclass of each kind adds its own fields.
class OvReportField {
 public:
  virtual ~OvReportField() = default;
  OvReportFieldKind kind() const { return _kind; }
  const QString key;
  const QString label;
  const bool required;

 protected:
  OvReportField(OvReportFieldKind kind, QString key, QString label, bool required)
      : key(std::move(key)), label(std::move(label)), required(required), _kind(kind) {}

 private:
  const OvReportFieldKind _kind;
};

class OvNumberField : public OvReportField {
 public:
  OvNumberField(QString key, QString label, bool required, QString unit, double step,
                bool isMagnitude = false, std::optional<double> min = std::nullopt,
                std::optional<double> max = std::nullopt)
      : OvReportField(OvReportFieldKind::number, std::move(key), std::move(label), required),
        unit(std::move(unit)),
        step(step),
        isMagnitude(isMagnitude),
        min(min),
        max(max) {}
  const QString unit;
  const double step;
  const bool isMagnitude;
  const std::optional<double> min;
  const std::optional<double> max;
};

class OvChoiceField : public OvReportField {
 public:
  OvChoiceField(QString key, QString label, bool required, QStringList options)
      : OvReportField(OvReportFieldKind::choice, std::move(key), std::move(label), required),
        options(std::move(options)) {}
  const QStringList options;
};

class OvChipsField : public OvReportField {
 public:
  OvChipsField(QString key, QString label, bool required, QStringList options)
      : OvReportField(OvReportFieldKind::chips, std::move(key), std::move(label), required),
        options(std::move(options)) {}
  const QStringList options;
};

class OvConfirmField : public OvReportField {
 public:
  OvConfirmField(QString key, QString label, bool required)
      : OvReportField(OvReportFieldKind::confirm, std::move(key), std::move(label), required) {}
};

// "Measured" or "Estimated"; no answer reads as estimated.
class OvMethodField : public OvReportField {
 public:
  OvMethodField(QString key, QString label, bool required)
      : OvReportField(OvReportFieldKind::method, std::move(key), std::move(label), required) {}
};

// Picking a reference object sets the "magnitude" answer to its size.
class OvHailReferenceField : public OvReportField {
 public:
  OvHailReferenceField(QString key, QString label, bool required)
      : OvReportField(OvReportFieldKind::hailReference, std::move(key), std::move(label),
                      required) {}
};

using OvReportFields = std::vector<std::shared_ptr<const OvReportField>>;
// The questions of a kind in the order asked; empty for kinds with none.
const OvReportFields& ovReportFields(OvEventType t);

struct OvHailReference {
  const char* name;
  double inches;
};
extern const std::array<OvHailReference, 12> ovHailReferences;
// The reference object of that size ("Penny" for 0.75), or none.
std::optional<QString> ovHailReferenceName(std::optional<double> inches);

struct OvReportComposition {
  std::optional<double> magnitude;  // only within the kind's limits
  bool measured = false;
  std::optional<bool> onGround;
  bool damageSeen = false;
  QString text;         // one sentence per answered question
  QStringList missing;  // what is still needed; empty when complete
};

OvReportComposition composeReport(const OvAnswers& answers, OvEventType type, bool placeSet,
                                  bool hasPhoto);

struct OvNarrativeInput {
  std::optional<OvEventType> type;
  std::optional<LatLng> spotterPoint;
  std::optional<LatLng> eventPoint;
  bool hasPhoto = false;
  bool metric = false;
  bool use24h = false;
  OvInstant now{};
  OvInstant seenAt{};
  std::optional<QString> relayOrgName;
  std::optional<QString> observerName;
};
// The plain-English paragraph the spotter reads before sending; empty without a kind.
QString composeNarrative(const OvAnswers& answers, const OvNarrativeInput& input);

// One of the eight lower-case compass words for a bearing of any value.
QString ovCompassWord(double bearingDeg);
// The form's number text: two decimals at most, no trailing zeros ("0.25", "12.5", "600").
QString ovNum(double value);
