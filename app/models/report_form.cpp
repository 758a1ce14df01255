/*
 * Defines the questions, limits and hints for each event type and turns the answers into a report.
 * Field lists are built once and shared; composeReport walks them to collect the missing items,
 * magnitude, flags and a plain text, while composeNarrative walks the same list to write prose.
 * Answers are found by field key, and one of an unexpected type counts as not given. The
 * presentation and field tables are indexed by the numeric value of OvEventType, so a change to
 * that enum must be matched here.
 */
#include "models/report_form.h"

#include <QDateTime>
#include <QTimeZone>
#include <cmath>

#include "core/number_text.h"
#include "core/text_trim.h"
#include "core/geo.h"
#include "core/time_text.h"

using T = OvEventType;

// ovOrderedBy appends this whole list, so a type left out here would be offered only when a slug
// names it.
const std::array<OvEventType, 24> kOvEventDefaultOrder{
    T::tornado,    T::hail,        T::windDamage,      T::treeDown,      T::highWind,
    T::flashFlood, T::funnelCloud, T::wallCloud,       T::powerLineDown, T::structureDamage,
    T::flood,      T::waterspout,  T::heavySnow,       T::freezingRain,  T::iceAccumulation,
    T::sleet,      T::blizzard,    T::lightningDamage, T::denseFog,      T::dustStorm,
    T::debrisFlow, T::stormSurge,  T::wildfire,        T::other,
};

// Tornado comes first whatever the slugs say, then the known slugs in their order, then the rest
// in default order. Slugs for flood and hail give tornado, flood, hail, windDamage, treeDown and
// so on. Unknown slugs are skipped, and repeats are caught by add.
std::vector<OvEventType> ovOrderedBy(const QStringList& slugs) {
  std::vector<OvEventType> out{T::tornado};
  out.reserve(kOvEventTypes.size());
  const auto add = [&](OvEventType t) {
    if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  };
  for (const QString& s : slugs)
    if (const auto t = ovEventTypeFromSlug(s)) add(*t);
  for (const auto t : kOvEventDefaultOrder) add(t);
  return out;
}

namespace {

// A row's position must equal the numeric value of its event type, because ovPresentation indexes
// by it. A null text means there is none. A type whose form uses magnitudeField needs the last
// text, since that function dereferences it.
constexpr std::array<OvEventPresentation, 24> kPresentations{{
    {59532,
     "Rotating column in contact with the ground, or a debris or dust whirl beneath a funnel",
     "on the ground", nullptr},
    {57772, "Must be rotating. A lowered cloud that is not turning is not a funnel",
     "must be rotating", nullptr},
    {57770, "Persistent and organised, with rotation you could see", "rotation visible", nullptr},
    {57772, nullptr, nullptr, nullptr},
    {57784, "Any size. Report the largest stone. Quarter size (1 in) or larger matters most",
     "any size", "Largest stone"},
    {58834, "Measured or estimated gusts around 40 mph or higher", "gust 40+ mph", "Gust"},
    {58834, "What the wind actually did, and the largest limb or tree it took down", "trees, roofs",
     "Gust"},
    {57924, "Whole trees or large limbs across a road or onto a structure", "or large limbs",
     nullptr},
    {58078, nullptr, nullptr, nullptr},
    {58734, nullptr, nullptr, nullptr},
    {59102,
     "Roads closed, water entering buildings, creeks out of banks, swift water, debris or mud "
     "flows",
     "road over, creek out", "Water depth"},
    {59102, nullptr, nullptr, "Water depth"},
    {59102, nullptr, nullptr, nullptr},
    {58794, nullptr, nullptr, "On the ground"},
    {57784, nullptr, nullptr, "On the ground"},
    {58824, nullptr, nullptr, "Ice thickness"},
    {58824, nullptr, nullptr, "Ice thickness"},
    {58794, nullptr, nullptr, nullptr},
    {58684, nullptr, nullptr, nullptr},
    {59102, nullptr, nullptr, "Surge"},
    {58078, nullptr, nullptr, nullptr},
    {58834, nullptr, nullptr, nullptr},
    {57922, nullptr, nullptr, nullptr},
    {60004, nullptr, nullptr, nullptr},
}};

// Null has to become none here: fromUtf8 would make an empty string of it, which callers would see
// as a text that is present.
std::optional<QString> text(const char* s) {
  if (!s) return std::nullopt;
  return QString::fromUtf8(s);
}

// These keys tie the fields to the code that looks up their answers, so both sides have to use the
// same constant.
const QString kMagnitude = QStringLiteral("magnitude");
const QString kMethod = QStringLiteral("method");
// Compared exactly with the method answer; any other answer, or none, counts as estimated.
const QString kMeasured = QStringLiteral("Measured");

const QStringList kWindDamage{"Limbs down", "Trees snapped", "Trees uprooted",   "Power lines down",
                              "Poles down", "Roof damage",   "Structural damage"};
const QStringList kWaterSeen{"Road closed or impassable", "Water entering homes or businesses",
                             "Stream or creek out of banks", "Swiftly moving water",
                             "Debris or mud flow"};

// Only for types that have both a rule in ovMagnitudeSpec and a short label in kPresentations, as
// both are dereferenced unchecked. Unit, limits and whether an answer is required come from the
// rule, so the form and the narrative apply the same range.
std::shared_ptr<const OvReportField> magnitudeField(OvEventType t) {
  const auto rule = ovMagnitudeSpec(t);
  return std::make_shared<OvNumberField>(kMagnitude, *magnitudeShortLabel(t), rule->required,
                                         rule->unit, magnitudeStep(t), true, rule->min, rule->max);
}

// The order of fields here is also the order of the sentences and missing items in the composed
// texts. A type without a case gets an empty list and so asks nothing of its own.
OvReportFields buildFields(OvEventType t) {
  using std::make_shared;
  switch (t) {
    case T::tornado:
      // composeReport looks for the first three options by their exact text to decide whether the
      // tornado was on the ground, so rewording one here means changing it there too.
      return {make_shared<OvChipsField>(
          "saw", "What you saw", true,
          QStringList{"Condensation to the ground", "Debris whirl under funnel",
                      "Dust whirl under funnel", "Rotation in the cloud base only"})};
    case T::funnelCloud:
    case T::waterspout:
      // The leading "I " is significant: detailSentence uses it to tell this question from the
      // wall cloud's, which shares the key.
      return {make_shared<OvConfirmField>("rotating", "I watched it rotate", true)};
    case T::wallCloud:
      return {make_shared<OvConfirmField>("rotating", "Rotation was visible and persisted", true)};
    case T::hail:
      return {make_shared<OvHailReferenceField>("hail_ref", "Compared to", false),
              magnitudeField(t), make_shared<OvMethodField>(kMethod, "Size was", false)};
    case T::highWind:
      return {magnitudeField(t), make_shared<OvMethodField>(kMethod, "Gust was", false),
              make_shared<OvChipsField>("damage", "Damage", false, kWindDamage)};
    case T::windDamage:
      return {make_shared<OvChipsField>("damage", "Damage", true, kWindDamage), magnitudeField(t),
              make_shared<OvMethodField>(kMethod, "Gust was", false),
              make_shared<OvNumberField>("limb", "Largest limb down", false, "in across", 1.0)};
    case T::treeDown:
      // These option texts are looked up in phraseFor; a reworded option would lose its phrase and
      // appear in the narrative as written.
      return {make_shared<OvChipsField>("damage", "What came down", true,
                                        QStringList{"Whole tree", "Large limbs", "Across a road",
                                                    "Onto a structure", "Onto a vehicle"}),
              make_shared<OvNumberField>("limb", "Trunk or limb", false, "in across", 1.0)};
    case T::flashFlood:
    case T::flood:
      return {make_shared<OvChipsField>("saw", "What you saw", true, kWaterSeen),
              magnitudeField(t)};
    case T::heavySnow:
    case T::sleet:
      return {magnitudeField(t),
              make_shared<OvNumberField>("rate", "Falling at", false, "in/hr", 0.5)};
    case T::blizzard:
      return {make_shared<OvConfirmField>(
          "blizzard", "35+ mph wind with visibility a quarter mile or less", true)};
    case T::freezingRain:
    case T::iceAccumulation:
      return {
          magnitudeField(t),
          make_shared<OvChipsField>("damage", "Damage", false,
                                    QStringList{"Trees down", "Power lines down", "Roads glazed"})};
    case T::denseFog:
      return {make_shared<OvChoiceField>(
          "visibility", "Visibility", true,
          QStringList{"Near zero", "Under an eighth of a mile", "Under a quarter"})};
    case T::stormSurge:
      return {magnitudeField(t)};
    default:
      return {};
  }
}

const std::array<OvReportFields, 24>& fieldTable() {
  // Built on first use and then shared. Each list is stored under its type's numeric value, so the
  // order of kOvEventTypes does not matter, but a value of 24 or more would fall outside the
  // array.
  static const std::array<OvReportFields, 24> table = [] {
    std::array<OvReportFields, 24> out;
    for (const auto& i : kOvEventTypes) out[std::size_t(i.value)] = buildFields(i.value);
    return out;
  }();
  return table;
}

// Answers of the right type; anything else counts as no answer.
std::optional<double> numberAnswer(const OvAnswers& a, const QString& key) {
  const auto it = a.find(key);
  if (it == a.end()) return std::nullopt;
  const double* d = std::get_if<double>(&it->second);
  // NaN has to be refused here, because both comparisons in outside are false for it and it would
  // pass as within limits.
  if (!d || !std::isfinite(*d)) return std::nullopt;
  return *d;
}
const QString* textAnswer(const OvAnswers& a, const QString& key) {
  // The pointer leads into the answers map and lives no longer than that entry. An empty string
  // still counts as an answer.
  const auto it = a.find(key);
  return it == a.end() ? nullptr : std::get_if<QString>(&it->second);
}
const QStringList* chipsAnswer(const OvAnswers& a, const QString& key) {
  const auto it = a.find(key);
  if (it == a.end()) return nullptr;
  const auto* list = std::get_if<QStringList>(&it->second);
  // An emptied selection equals no answer, so a required chips question becomes missing again once
  // the last chip is cleared.
  return list && !list->isEmpty() ? list : nullptr;
}
bool confirmed(const OvAnswers& a, const QString& key) {
  const auto it = a.find(key);
  // A stored false is the same as no entry: only true confirms.
  return it != a.end() && std::holds_alternative<bool>(it->second) && std::get<bool>(it->second);
}

bool outside(const OvNumberField& f, double v) {
  // The limits themselves are allowed, so hail of 0.25 or 12 in passes; a limit that is not set
  // does not restrict.
  return (f.min && v < *f.min) || (f.max && v > *f.max);
}

QString joinAnd(const QStringList& items) {
  if (items.isEmpty()) return {};
  if (items.size() == 1) return items.front();
  // Three items give "a, b and c", and two give "a and b", as the part before the last then has
  // nothing to join.
  return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
         items.back();
}

QString lowerFirst(const QString& s) {
  // An upper-case second letter marks an abbreviation, so "TV mast" stays as it is while "Roof
  // damage" becomes "roof damage".
  if (s.isEmpty() || (s.size() > 1 && s[1].isUpper())) return s;
  return s.front().toLower() + s.mid(1);
}

QString upperFirst(const QString& s) {
  if (s.isEmpty()) return s;
  return s.front().toUpper() + s.mid(1);
}

QString oneDecimal(double v) { return ovFixedTrimmed(v, 1); }

QString phraseFor(const QString& option) {
  static const std::map<QString, QString> phrases{
      {"Whole tree", "Whole tree down"},
      {"Large limbs", "Large limbs down"},
      {"Across a road", "lying across a road"},
      {"Onto a structure", "fallen onto a structure"},
      {"Onto a vehicle", "fallen onto a vehicle"},
      {"Under a quarter", "under a quarter mile"},
      {"Under an eighth of a mile", "under an eighth of a mile"},
      {"Near zero", "near zero"},
  };
  // An option without a phrase gives a null string, and callers test isNull to fall back to the
  // option's own text.
  const auto it = phrases.find(option);
  return it == phrases.end() ? QString() : it->second;
}

// Decides whether the narrative may say "measured" or "estimated": types whose form never asks get
// the bare amount.
bool hasMethodQuestion(OvEventType t) {
  for (const auto& f : ovReportFields(t))
    if (f->kind() == OvReportFieldKind::method) return true;
  return false;
}

// Each suffix starts with a space because it is appended straight after the unit, as in "60 mph
// gust". Hail needs none, since composeNarrative words it separately.
const char* amountSuffix(OvEventType t) {
  switch (t) {
    case T::highWind:
    case T::windDamage:
      return " gust";
    case T::flashFlood:
    case T::flood:
      return " of water";
    case T::heavySnow:
    case T::sleet:
      return " on the ground";
    case T::freezingRain:
    case T::iceAccumulation:
      return " of ice";
    case T::stormSurge:
      return " surge";
    default:
      return "";
  }
}

std::optional<QString> where(const OvNarrativeInput& in) {
  // A missing point leaves the place out of the narrative, whereas two points without an offset
  // between them put the event at the spotter.
  if (!in.spotterPoint || !in.eventPoint) return std::nullopt;
  const auto offset = offsetBetween(*in.spotterPoint, *in.eventPoint);
  if (!offset) return QStringLiteral("at the spotter's position");
  // Offsets are in miles, so 10 miles become 10 / 0.621371 = 16.09, written "16 km". From 10 up
  // the distance is rounded to a whole number; below that it keeps one decimal.
  const double distance = in.metric ? offset->miles / 0.621371 : offset->miles;
  const QString written =
      distance >= 10 ? QString::number(ovRoundToInt(distance).value_or(0)) : oneDecimal(distance);
  // The singular is chosen from the written text, not the number, so a distance that rounds to 1
  // reads "1 mile".
  const QString unit = in.metric                       ? QStringLiteral("km")
                       : written == QLatin1String("1") ? QStringLiteral("mile")
                                                       : QStringLiteral("miles");
  return written + ' ' + unit + ' ' + ovCompassWord(offset->bearing) +
         QStringLiteral(" of the spotter");
}

QString clock(const OvNarrativeInput& in) {
  const QTimeZone zone = QTimeZone::systemTimeZone();
  // Both times are converted to the same zone before their dates are compared. Something seen at
  // 23:50 and reported at 00:10 is therefore "yesterday", though only twenty minutes have passed.
  const QDateTime seen = ovToDateTime(in.seenAt, zone);
  QString out = ovTimeOfDay(seen.time(), in.use24h);
  if (seen.date() == ovToDateTime(in.now, zone).date().addDays(-1)) out += " yesterday";
  return out;
}

// Gives one field's sentence for the narrative, or none when it is unanswered or belongs to the
// opening sentence. The casts rely on kind() matching the field's class.
std::optional<QString> detailSentence(const OvReportField& field, const OvAnswers& answers) {
  switch (field.kind()) {
    case OvReportFieldKind::chips: {
      const auto* picked = chipsAnswer(answers, field.key);
      if (!picked) return std::nullopt;
      QStringList parts;
      // Walks the form's options rather than the picks, so the wording follows the form's order
      // whatever order they were picked in, and picks that are not options of this field are
      // ignored.
      for (const QString& option : static_cast<const OvChipsField&>(field).options) {
        if (!picked->contains(option)) continue;
        const QString phrase = phraseFor(option);
        const QString part = phrase.isNull() ? option : phrase;
        // Only the first part may keep its capital: "Whole tree" with "Across a road" gives "Whole
        // tree down and lying across a road."
        parts << (parts.isEmpty() ? part : lowerFirst(part));
      }
      if (parts.isEmpty()) return std::nullopt;
      // The capital is restored because a phrase may start in lower case: "Across a road" alone
      // becomes "Lying across a road."
      return upperFirst(joinAnd(parts)) + '.';
    }
    case OvReportFieldKind::choice: {
      const QString* a = textAnswer(answers, field.key);
      if (!a) return std::nullopt;
      const QString phrase = phraseFor(*a);
      // "Under a quarter" reads "Visibility under a quarter mile."
      return field.label + ' ' + (phrase.isNull() ? lowerFirst(*a) : phrase) + '.';
    }
    case OvReportFieldKind::number: {
      const auto& f = static_cast<const OvNumberField&>(field);
      const auto a = numberAnswer(answers, field.key);
      // The magnitude is already in the opening sentence, and a value outside its limits is left
      // out rather than written.
      if (f.isMagnitude || !a || outside(f, *a)) return std::nullopt;
      return field.label + ' ' + ovNum(*a) + ' ' + f.unit + '.';
    }
    case OvReportFieldKind::confirm:
      if (!confirmed(answers, field.key)) return std::nullopt;
      if (field.key == QLatin1String("rotating")) {
        return field.label.startsWith(QLatin1String("I ")) ? "Rotation observed."
                                                           : "Rotation visible and persistent.";
      }
      if (field.key == QLatin1String("blizzard")) {
        return QStringLiteral("Wind 35 mph or more with visibility a quarter mile or less.");
      }
      return field.label + '.';
    case OvReportFieldKind::method:
    case OvReportFieldKind::hailReference:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

const OvEventPresentation& ovPresentation(OvEventType t) { return kPresentations[std::size_t(t)]; }
std::optional<QString> hint(OvEventType t) { return text(ovPresentation(t).hint); }
std::optional<QString> shortHint(OvEventType t) { return text(ovPresentation(t).shortHint); }
std::optional<QString> magnitudeShortLabel(OvEventType t) {
  return text(ovPresentation(t).magnitudeShortLabel);
}
std::optional<QString> magnitudeUnit(OvEventType t) {
  const auto rule = ovMagnitudeSpec(t);
  if (!rule) return std::nullopt;
  return rule->unit;
}

// The increment handed to the form's magnitude field; it does not restrict which values are
// accepted.
double magnitudeStep(OvEventType t) {
  switch (t) {
    case T::hail:
      return 0.25;
    case T::freezingRain:
    case T::iceAccumulation:
      return 0.05;
    case T::heavySnow:
    case T::sleet:
      return 0.5;
    default:
      return 1;
  }
}

// The one source of magnitude limits, used by the form field and again by composeNarrative. Giving
// another type a magnitude takes a case here, a short label in kPresentations and a magnitudeField
// entry in buildFields.
std::optional<OvMagnitudeSpec> ovMagnitudeSpec(OvEventType t) {
  switch (t) {
    case T::hail:
      return OvMagnitudeSpec{"in", true, 0.25, 12};
    case T::highWind:
      return OvMagnitudeSpec{"mph", true, 20, 250};
    case T::windDamage:
      return OvMagnitudeSpec{"mph", false, 20, 250};
    case T::flashFlood:
      return OvMagnitudeSpec{"in", false, 1, 600};
    case T::flood:
      return OvMagnitudeSpec{"ft", false, 0.1, 60};
    case T::heavySnow:
      return OvMagnitudeSpec{"in", false, 0.1, 120};
    case T::sleet:
      return OvMagnitudeSpec{"in", false, 0.1, 60};
    case T::freezingRain:
    case T::iceAccumulation:
      return OvMagnitudeSpec{"in", false, 0.01, 12};
    case T::stormSurge:
      return OvMagnitudeSpec{"ft", false, 0.5, 40};
    default:
      return std::nullopt;
  }
}

// The reference points into a static table, so callers may hold on to it.
const OvReportFields& ovReportFields(OvEventType t) { return fieldTable()[std::size_t(t)]; }

const std::array<OvHailReference, 12> ovHailReferences{{
    {"Pea", 0.25},
    {"Dime", 0.75},
    {"Penny", 0.75},
    {"Nickel", 0.88},
    {"Quarter", 1.0},
    {"Half dollar", 1.25},
    {"Ping pong", 1.5},
    {"Golf ball", 1.75},
    {"Hen egg", 2.0},
    {"Tennis ball", 2.5},
    {"Baseball", 2.75},
    {"Softball", 4.0},
}};

std::optional<QString> ovHailReferenceName(std::optional<double> inches) {
  if (!inches) return std::nullopt;
  const char* name = nullptr;
  // The loop does not stop at a match, so the last one wins: 0.75 gives "Penny", listed after
  // "Dime" with the same size. The tolerance absorbs floating-point error, and a size between
  // references, such as 1.1, has no name.
  for (const auto& r : ovHailReferences)
    if (std::abs(*inches - r.inches) < 0.001) name = r.name;
  return text(name);
}

// Each field ends up as a sentence, a value or flag in the result, an entry in missing, or nothing
// if it is optional and unanswered. The result is filled in even while items are missing, so
// missing has to be read along with the text.
OvReportComposition composeReport(const OvAnswers& answers, OvEventType type, bool placeSet,
                                  bool hasPhoto) {
  OvReportComposition out;
  QStringList sentences;
  for (const auto& field : ovReportFields(type)) {
    switch (field->kind()) {
      case OvReportFieldKind::method: {
        const QString* a = textAnswer(answers, field->key);
        out.measured = a && *a == kMeasured;
        break;
      }
      case OvReportFieldKind::chips:
        if (const auto* picked = chipsAnswer(answers, field->key)) {
          sentences << field->label + QStringLiteral(": ") + picked->join(QStringLiteral(", ")) +
                           '.';
        } else if (field->required) {
          out.missing << field->label.toLower();
        }
        break;
      case OvReportFieldKind::choice:
        if (const QString* a = textAnswer(answers, field->key)) {
          sentences << field->label + QStringLiteral(": ") + *a + '.';
        } else if (field->required) {
          out.missing << field->label.toLower();
        }
        break;
      case OvReportFieldKind::number: {
        const auto& f = static_cast<const OvNumberField&>(*field);
        const auto a = numberAnswer(answers, f.key);
        if (!a) {
          if (f.required) out.missing << f.label.toLower();
        } else if (outside(f, *a)) {
          // An answer outside the limits is listed as missing even for an optional field. Hail of
          // 15 in adds "largest stone between 0.25 and 12 in" and leaves the magnitude unset.
          out.missing << f.label.toLower() + QStringLiteral(" between ") +
                             ovNum(f.min.value_or(-INFINITY)) + QStringLiteral(" and ") +
                             ovNum(f.max.value_or(INFINITY)) + ' ' + f.unit;
        } else if (f.isMagnitude) {
          // Kept as a number in the result and not repeated in the text.
          out.magnitude = *a;
        } else {
          sentences << f.label + QStringLiteral(": ") + ovNum(*a) + ' ' + f.unit + '.';
        }
        break;
      }
      case OvReportFieldKind::confirm:
        if (confirmed(answers, field->key)) {
          sentences << field->label + '.';
        } else if (field->required) {
          out.missing << field->label.toLower();
        }
        break;
      // Adds nothing by itself; the narrative derives the reference name from the size instead.
      case OvReportFieldKind::hailReference:
        break;
    }
  }
  // Demanded apart from the fields: a photo for hail only, a place for every type.
  if (type == T::hail && !hasPhoto) out.missing << QStringLiteral("a photo of the hail");
  if (!placeSet) out.missing << QStringLiteral("where it is");

  if (type == T::tornado || type == T::funnelCloud || type == T::waterspout) {
    // Without a selection onGround is left untouched, so unanswered stays distinct from no.
    // Picking only "Rotation in the cloud base only" sets it to false, and one of the three ground
    // signs is enough for true.
    if (const auto* saw = chipsAnswer(answers, QStringLiteral("saw"))) {
      out.onGround = saw->contains(QStringLiteral("Condensation to the ground")) ||
                     saw->contains(QStringLiteral("Debris whirl under funnel")) ||
                     saw->contains(QStringLiteral("Dust whirl under funnel"));
    }
  }
  // True if a damage chip is picked, or if the event type is itself a kind of damage, even with no
  // chips.
  out.damageSeen = chipsAnswer(answers, QStringLiteral("damage")) != nullptr ||
                   type == T::windDamage || type == T::treeDown || type == T::powerLineDown ||
                   type == T::structureDamage || type == T::lightningDamage;
  out.text = sentences.join(' ');
  return out;
}

// Writes an opening sentence with event, amount, place and time, then the field details, the photo
// and the relay. Without a type there is no narrative. Hail of 1.75 in answered as measured opens
// with "Golf ball size hail (1.75 in), measured", followed by where and when.
QString composeNarrative(const OvAnswers& answers, const OvNarrativeInput& in) {
  if (!in.type) return {};
  const OvEventType type = *in.type;
  const auto m = numberAnswer(answers, kMagnitude);
  const auto rule = ovMagnitudeSpec(type);
  // An amount outside the type's limits is dropped, and the event is then named without a size.
  const bool counts = m && rule && rule->min <= *m && *m <= rule->max;
  const QString* method = textAnswer(answers, kMethod);
  const QString word =
      method && *method == kMeasured ? QStringLiteral("measured") : QStringLiteral("estimated");

  QStringList lead;
  if (type == T::hail) {
    if (counts) {
      const QString t = ovNum(*m) + QStringLiteral(" in");
      const auto name = ovHailReferenceName(m);
      lead << (name ? *name + QStringLiteral(" size hail (") + t + ')'
                    : t + QStringLiteral(" hail"));
      lead << word;
    } else {
      lead << QStringLiteral("Hail");
    }
  } else {
    lead << (type == T::windDamage ? QStringLiteral("Thunderstorm wind damage")
             : type == T::other    ? QStringLiteral("Other weather")
                                   : label(type));
    if (counts) {
      const QString amount = ovNum(*m) + ' ' + rule->unit + QString::fromLatin1(amountSuffix(type));
      // A measured gust of 60 reads "measured 60 mph gust", while snow, whose form has no method
      // question, reads "6 in on the ground".
      lead << (hasMethodQuestion(type) ? word + ' ' + amount : amount);
    }
  }

  QString first = lead.join(QStringLiteral(", "));
  // The comma is set only after an amount: "Hail 2 miles north of the spotter", but "1.1 in hail,
  // estimated, 2 miles north of the spotter".
  if (const auto place = where(in))
    first += (lead.size() >= 2 ? QStringLiteral(", ") : " ") + *place;
  first += QStringLiteral(" at ") + clock(in) + '.';

  QStringList sentences{first};
  for (const auto& field : ovReportFields(type))
    if (auto s = detailSentence(*field, answers)) sentences << *s;
  if (in.hasPhoto) sentences << QStringLiteral("Photo attached.");
  // Trimmed first, so a name of blanks counts as none. The observer is named only together with an
  // organisation; without one there is no such sentence.
  const QString org = in.relayOrgName ? ovTrim(*in.relayOrgName) : QString();
  if (!org.isEmpty()) {
    const QString observer = in.observerName ? ovTrim(*in.observerName) : QString();
    sentences << (observer.isEmpty() ? QStringLiteral("Relayed by ") + org + '.'
                                     : QStringLiteral("Reported by ") + observer +
                                           QStringLiteral(", relayed by ") + org + '.');
  }
  return sentences.join(' ');
}

QString ovCompassWord(double bearingDeg) {
  static const char* const kWords[] = {"north", "northeast", "east", "southeast",
                                       "south", "southwest", "west", "northwest"};
  // Needed before the cast below, since converting NaN or infinity to an integer is undefined.
  if (!std::isfinite(bearingDeg)) return QString::fromLatin1(kWords[0]);
  // fmod keeps the sign of its argument, so a bearing under -360 is still negative: -400 gives
  // -40, and the next line makes it 320.
  double b = std::fmod(bearingDeg + 360, 360);
  if (b < 0) b += 360;
  // Each word covers 45 degrees centred on its direction, so 22.5 is already northeast. A bearing
  // of 350 gives floor(8.28) = 8, which the remainder wraps to 0, north.
  const long long index = static_cast<long long>(std::floor(b / 45 + 0.5)) % 8;
  return QString::fromLatin1(kWords[index]);
}

// Two decimals are needed to write sizes such as 0.25 and 0.88 in full.
QString ovNum(double value) { return ovFixedTrimmed(value, 2); }
