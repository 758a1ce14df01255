/*
 * Holds two fixed catalogues, a short list of alert types and a finer list of hazards in groups,
 * and sorts alerts into them. Both lookups try the phenomena code first and the event name second,
 * but a type lookup uses the name only when there is no code, while a hazard lookup also does so
 * for an unknown code. The tables are built on first use and not changed afterwards. The flat
 * hazard list, the key list, the lookup maps and the categories are all derived from
 * ovHazardGroups, partly as pointers into it, so a hazard is edited in that one place.
 */
#include "models/alert_catalogue.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>


QString description(OvAlertGroup g) {
  switch (g) {
    case OvAlertGroup::lifeThreatening:
      return QStringLiteral(
          "Delivered whenever the place is not silenced; critical types are drawn by the phone "
          "itself");
    case OvAlertGroup::stormTracking:
      return QStringLiteral("Only sent to places set to Advance Notification");
    case OvAlertGroup::conditions:
      return QStringLiteral("Advisories and non-storm hazards");
  }
  // A value that none of the cases names gives a null string.
  return {};
}

// The order of the rows matters, because ovTypeFor returns the first match: code BW is listed
// under both wind and marine, and goes to wind. Codes must be upper case and words lower case,
// since matches converts the alert's text that way before comparing. Lightning and approach have
// neither codes nor words, so no alert ever matches them; special has words alone and is found
// only for alerts without a code.
const std::vector<OvAlertType>& ovAlertTypes() {
  using G = OvAlertGroup;
  using L = OvAlertLevel;
  static const std::vector<OvAlertType> types{
      {"tornado",
       "Tornado",
       "Warning, PDS warning, tornado emergency",
       0xE88C,
       G::lifeThreatening,
       {"TO"},
       {"tornado"},
       true,
       L::both,
       true,
       true},
      {"severe",
       "Severe thunderstorm",
       "58 mph wind or 1\" hail",
       0xE1B2,
       G::lifeThreatening,
       {"SV"},
       {"severe thunderstorm"},
       true,
       L::both,
       true,
       true},
      {"flood",
       "Flash flood",
       "Flash flood warning and emergency",
       0xE210,
       G::lifeThreatening,
       {"FF", "FA", "FL"},
       {"flood"},
       true,
       L::warning,
       true,
       true},
      {"tropical",
       "Tropical",
       "Hurricane, tropical storm, storm surge",
       0xE88E,
       G::lifeThreatening,
       {"HU", "TR", "TY", "SS", "TI", "HI"},
       {"hurricane", "tropical storm", "storm surge", "typhoon"},
       true,
       L::both,
       true,
       true},
      {"lightning",
       "Lightning proximity",
       "A GLM flash inside the place\u2019s alert radius",
       0xE2DE,
       G::stormTracking,
       {},
       {},
       true,
       L::warning,
       false,
       false},
      {"approach",
       "Storm approaching",
       "A radar-tracked cell on course for the place",
       0xE47C,
       G::stormTracking,
       {},
       {},
       true,
       L::warning,
       false,
       false},
      {"special",
       "Special weather statement",
       "Sub-severe storms, gusty wind, small hail",
       0xE324,
       G::stormTracking,
       {},
       {"special weather statement"},
       false,
       L::warning,
       false,
       false},
      {"wind",
       "Wind and dust",
       "High wind, wind advisory, dust storm",
       0xE5D2,
       G::conditions,
       {"HW", "WI", "DS", "DU", "EW", "LW", "BW"},
       {"wind", "dust"},
       true,
       L::warning,
       false,
       true},
      {"heat",
       "Heat and cold",
       "Excessive heat, freeze, hard freeze",
       0xE5CC,
       G::conditions,
       {"EH", "HT", "XH", "FZ", "HZ", "FR", "EC", "WC", "XC"},
       {"heat", "freeze", "frost", "cold", "wind chill"},
       true,
       L::both,
       false,
       true},
      {"marine",
       "Marine",
       "Small craft advisory, waterspout, rip current",
       0xE514,
       G::conditions,
       {"MA", "SC", "SE", "SI", "SW", "RB", "GL", "HF", "SR", "RP", "UP", "MF", "MS", "MH", "LO",
        "LS", "BW"},
       {"marine", "small craft", "rip current", "waterspout", "surf"},
       false,
       L::warning,
       false,
       true},
      {"winter",
       "Winter",
       "Winter storm, ice, snow squall",
       0xE5AA,
       G::conditions,
       {"WS", "WW", "IS", "SQ", "BZ", "LE", "LB", "ZR", "SN", "BS"},
       {"winter", "snow", "ice storm", "blizzard", "freezing rain"},
       false,
       L::both,
       false,
       true},
      {"fire",
       "Fire weather",
       "Red flag warning, fire weather watch",
       0xE242,
       G::conditions,
       {"FW"},
       {"red flag", "fire weather"},
       false,
       L::both,
       false,
       true},
  };
  return types;
}

// A code, when there is one, decides alone. An alert with code CF and the event "Coastal Flood
// Warning" does not match the flood type, though its name contains "flood", because CF is not
// among that type's codes.
bool OvAlertType::matches(const OvAlertFacts& alert) const {
  if (!alert.phenomena.isEmpty()) {
    const QString code = alert.phenomena.toUpper();
    for (const char* p : phenomena)
      if (code == QLatin1String(p)) return true;
    return false;
  }
  // Types without words cannot match by name, so the event need not be lowered for them.
  if (words.empty()) return false;
  // Words are looked for anywhere in the event, so "flood" matches "Flash Flood Watch" as well as
  // "Flood Advisory".
  const QString event = alert.event.toLower();
  for (const char* w : words)
    if (event.contains(QLatin1String(w))) return true;
  return false;
}

// The pointer leads into the static table and stays valid while the program runs. Null means that
// no type covers the alert, so callers must check it.
const OvAlertType* ovTypeFor(const OvAlertFacts& alert) {
  for (const auto& t : ovAlertTypes())
    if (t.matches(alert)) return &t;
  return nullptr;
}

namespace {
// Short names for the hazard rows below. W, A and Y are the same letters that ovKindOf reads as
// significance codes.
constexpr auto W = AlertKind::warning;
constexpr auto A = AlertKind::watch;
constexpr auto Y = AlertKind::advisory;
constexpr auto S = AlertKind::statement;
}  // namespace

// Each row gives a key, a label, the phenomena codes, the event names and the alert kinds. Keys
// must be unique across all groups, since the lookup maps and ovKnownHazards work with keys alone.
// Event names are written without their closing kind word, because ovHazardKeyOf strips it before
// looking: "Severe Weather Statement" is found as "Severe Weather". The row "other" has no codes
// or names and is reached only as the fallback, so its key has to stay.
const std::vector<OvHazardGroup>& ovHazardGroups() {
  static const std::vector<OvHazardGroup> groups{
      {"convective",
       "Thunderstorms and tornadoes",
       {
           {"tornado", "Tornado", {"TO"}, {"Tornado"}, {W, A}},
           {"severe-thunderstorm", "Severe thunderstorm", {"SV"}, {"Severe Thunderstorm"}, {W, A}},
           {"extreme-wind", "Extreme wind", {"EW"}, {"Extreme Wind"}, {W}},
           {"severe-weather-statement", "Severe weather statement", {}, {"Severe Weather"}, {S}},
       }},
      {"flood",
       "Flooding",
       {
           {"flash-flood", "Flash flood", {"FF"}, {"Flash Flood"}, {W, A, S}},
           {"flood", "Flood (areal and river)", {"FA", "FL"}, {"Flood"}, {W, A, Y, S}},
           {"coastal-flood", "Coastal flood", {"CF"}, {"Coastal Flood"}, {W, A, Y, S}},
           {"lakeshore-flood", "Lakeshore flood", {"LS"}, {"Lakeshore Flood"}, {W, A, Y, S}},
           {"hydrologic-outlook", "Hydrologic outlook", {"HY"}, {"Hydrologic Outlook"}, {S}},
       }},
      {"winter",
       "Winter weather",
       {
           {"blizzard", "Blizzard", {"BZ"}, {"Blizzard"}, {W}},
           {"winter-storm", "Winter storm", {"WS"}, {"Winter Storm"}, {W, A}},
           {"winter-weather",
            "Winter weather",
            {"WW", "SN", "HS", "IP", "ZR", "BS", "SB"},
            {"Winter Weather", "Freezing Rain", "Sleet", "Snow", "Heavy Snow", "Blowing Snow"},
            {Y}},
           {"ice-storm", "Ice storm", {"IS"}, {"Ice Storm"}, {W}},
           {"lake-effect-snow", "Lake effect snow", {"LE", "LB"}, {"Lake Effect Snow"}, {W}},
           {"snow-squall", "Snow squall", {"SQ"}, {"Snow Squall"}, {W}},
           {"avalanche", "Avalanche", {}, {"Avalanche"}, {W, A, Y}},
       }},
      {"temperature",
       "Heat and cold",
       {
           {"extreme-heat",
            "Extreme heat",
            {"XH", "EH"},
            {"Extreme Heat", "Excessive Heat"},
            {W, A}},
           {"heat", "Heat", {"HT"}, {"Heat"}, {Y}},
           {"extreme-cold", "Extreme cold", {"EC", "WC"}, {"Extreme Cold", "Wind Chill"}, {W, A}},
           {"cold-weather", "Cold weather", {"CW"}, {"Cold Weather"}, {Y}},
           {"freeze", "Freeze", {"FZ", "HZ"}, {"Freeze", "Hard Freeze"}, {W, A}},
           {"frost", "Frost", {"FR"}, {"Frost"}, {Y}},
       }},
      {"wind",
       "Wind",
       {
           {"high-wind", "High wind", {"HW"}, {"High Wind"}, {W, A}},
           {"wind", "Wind", {"WI"}, {"Wind"}, {Y}},
           {"lake-wind", "Lake wind", {"LW"}, {"Lake Wind"}, {Y}},
       }},
      {"fire",
       "Fire, smoke and air quality",
       {
           {"red-flag", "Red flag and fire weather", {"FW"}, {"Red Flag", "Fire Weather"}, {W, A}},
           {"fire-warning", "Fire", {}, {"Fire"}, {W}},
           {"extreme-fire-danger", "Extreme fire danger", {}, {"Extreme Fire Danger"}, {S}},
           {"dense-smoke", "Dense smoke", {"SM", "MS"}, {"Dense Smoke"}, {Y}},
           {"air-quality", "Air quality", {}, {"Air Quality Alert"}, {S}},
           {"air-stagnation", "Air stagnation", {"AS"}, {"Air Stagnation"}, {Y}},
       }},
      {"visibility",
       "Fog and dust",
       {
           {"dense-fog", "Dense fog", {"FG", "MF"}, {"Dense Fog"}, {Y}},
           {"freezing-fog", "Freezing fog", {"ZF"}, {"Freezing Fog"}, {Y}},
           {"blowing-dust", "Blowing dust", {"DU"}, {"Blowing Dust", "Dust"}, {W, Y}},
           {"dust-storm", "Dust storm", {"DS"}, {"Dust Storm"}, {W}},
       }},
      {"marine",
       "Marine and coastal",
       {
           {"special-marine",
            "Special marine",
            {"MA"},
            {"Special Marine", "Marine Weather"},
            {W, S}},
           {"small-craft", "Small craft", {"SC", "SI", "SW", "RB"}, {"Small Craft"}, {Y}},
           {"brisk-wind", "Brisk wind", {"BW"}, {"Brisk Wind"}, {Y}},
           {"gale", "Gale", {"GL"}, {"Gale"}, {W, A}},
           {"marine-storm", "Storm (marine)", {"SR"}, {"Storm"}, {W, A}},
           {"hurricane-force-wind",
            "Hurricane force wind",
            {"HF"},
            {"Hurricane Force Wind"},
            {W, A}},
           {"hazardous-seas", "Hazardous seas", {"SE"}, {"Hazardous Seas"}, {W, A}},
           {"high-surf", "High surf", {"SU"}, {"High Surf"}, {W, Y}},
           {"rip-currents", "Rip currents", {"RP"}, {"Rip Current"}, {S}},
           {"beach-hazards", "Beach hazards", {"BH"}, {"Beach Hazards"}, {S}},
           {"freezing-spray",
            "Freezing spray",
            {"UP"},
            {"Freezing Spray", "Heavy Freezing Spray"},
            {W, A, Y}},
           {"low-water", "Low water", {"LO"}, {"Low Water"}, {Y}},
       }},
      {"tropical",
       "Tropical",
       {
           {"hurricane", "Hurricane", {"HU", "HI"}, {"Hurricane"}, {W, A}},
           {"tropical-storm", "Tropical storm", {"TR", "TI"}, {"Tropical Storm"}, {W, A}},
           {"typhoon", "Typhoon", {"TY"}, {"Typhoon"}, {W, A}},
           {"storm-surge", "Storm surge", {"SS"}, {"Storm Surge"}, {W, A}},
           {"tropical-cyclone-statement",
            "Tropical cyclone local statement",
            {},
            {"Tropical Cyclone Local"},
            {S}},
       }},
      {"geophysical",
       "Volcanic, seismic and tsunami",
       {
           {"tsunami", "Tsunami", {"TS"}, {"Tsunami"}, {W, A, Y}},
           {"ashfall", "Ashfall", {"AF", "MH"}, {"Ashfall"}, {W, Y}},
           {"volcano", "Volcano", {}, {"Volcano"}, {W}},
           {"earthquake", "Earthquake", {}, {"Earthquake"}, {W}},
       }},
      {"civil",
       "Public safety and civil emergencies",
       {
           {"telephone-outage", "911 telephone outage", {}, {"911 Telephone Outage"}, {S}},
           {"blue-alert", "Blue alert", {}, {"Blue Alert"}, {S}},
           {"child-abduction", "Child abduction emergency", {}, {"Child Abduction Emergency"}, {S}},
           {"civil-danger", "Civil danger", {}, {"Civil Danger"}, {W}},
           {"civil-emergency", "Civil emergency message", {}, {"Civil Emergency Message"}, {S}},
           {"evacuation", "Evacuation immediate", {}, {"Evacuation Immediate"}, {S}},
           {"hazardous-materials", "Hazardous materials", {}, {"Hazardous Materials"}, {W}},
           {"law-enforcement", "Law enforcement", {}, {"Law Enforcement"}, {W}},
           {"local-area-emergency", "Local area emergency", {}, {"Local Area Emergency"}, {S}},
           {"nuclear-power-plant", "Nuclear power plant", {}, {"Nuclear Power Plant"}, {W}},
           {"radiological-hazard", "Radiological hazard", {}, {"Radiological Hazard"}, {W}},
           {"shelter-in-place", "Shelter in place", {}, {"Shelter In Place"}, {W}},
       }},
      {"statements",
       "Statements and outlooks",
       {
           {"special-weather-statement", "Special weather statement", {}, {"Special Weather"}, {S}},
           {"hazardous-weather-outlook",
            "Hazardous weather outlook",
            {},
            {"Hazardous Weather Outlook"},
            {S}},
           {"short-term-forecast", "Short term forecast", {}, {"Short Term Forecast"}, {S}},
           {"administrative",
            "Administrative and test",
            {},
            {"Administrative Message", "Test"},
            {S}},
           {"other", "Anything else", {}, {}, {W, A, Y, S}},
       }},
  };
  return groups;
}

// All hazards in table order, without their groups. The entries point into the vectors of
// ovHazardGroups, which stay valid because that table is static and const.
const std::vector<const OvHazard*>& ovHazards() {
  static const std::vector<const OvHazard*> all = [] {
    std::vector<const OvHazard*> out;
    for (const auto& g : ovHazardGroups())
      for (const auto& h : g.hazards) out.push_back(&h);
    return out;
  }();
  return all;
}

// The keys in the same order as ovHazards, converted once so that callers can share one list.
const QStringList& ovHazardKeys() {
  static const QStringList keys = [] {
    QStringList out;
    for (const OvHazard* h : ovHazards()) out << QString::fromLatin1(h->key);
    return out;
  }();
  return keys;
}

// Members are initialised in the order the class declares them, not in the order written here, so
// groups must be declared before single, which reads its size. The body also reads the member,
// since the parameter has been moved from by then.
OvHazardCategory::OvHazardCategory(std::vector<const OvHazardGroup*> groups_, QString key_,
                                   QString label_)
    : key(std::move(key_)),
      label(std::move(label_)),
      groups(std::move(groups_)),
      single(groups.size() == 1) {
  // Flattens the keys of all groups in the order given. Each pointer is dereferenced, so a null
  // group must not be passed in.
  for (const OvHazardGroup* g : groups)
    for (const auto& h : g->hazards) keys << QString::fromLatin1(h.key);
}

// Arranges the hazard groups into four categories: three that hold one group each and one that
// gathers the rest.
const std::vector<OvHazardCategory>& ovHazardCategories() {
  static const std::vector<OvHazardCategory> categories = [] {
    // An unknown key gives null, which the category constructor would dereference. When a group
    // key changes in the table, it must change here too.
    const auto group = [](const char* key) -> const OvHazardGroup* {
      for (const auto& g : ovHazardGroups())
        if (qstrcmp(g.key, key) == 0) return &g;
      return nullptr;
    };
    // These nine groups and the three named below make up the twelve in the table, each used once.
    // A group added to the table has to be added here as well, or its hazards belong to no
    // category.
    std::vector<const OvHazardGroup*> other;
    for (const char* k : {"flood", "temperature", "wind", "fire", "visibility", "marine",
                          "geophysical", "civil", "statements"})
      other.push_back(group(k));
    return std::vector<OvHazardCategory>{
        {{group("convective")}, "convective", "Thunderstorms and tornadoes"},
        {{group("winter")}, "winter", "Winter weather"},
        {{group("tropical")}, "tropical", "Tropical"},
        {other, "other", "Everything else"},
    };
  }();
  return categories;
}

namespace {

// Reduces a name to a form that ignores case, blanks, digits, punctuation and one final "s", so
// "Rip Currents" and "rip current" both become "ripcurrent". Table names and alert names both pass
// through it, so a form that is no real word does no harm: "Hazardous Seas" is "hazardoussea" on
// both sides.
QString fold(const QString& text) {
  static const QRegularExpression notLetters(QStringLiteral("[^a-z]+"));
  QString s = text.toLower();
  s.remove(notLetters);
  // This must follow the removal, so that an "s" before trailing punctuation or blanks is seen as
  // the last letter.
  if (s.endsWith(QLatin1Char('s'))) s.chop(1);
  return s;
}

// Matches a kind word only at the very end and only after a blank, so the event "Warning" by
// itself keeps its text. Callers trim the event first, because trailing blanks would prevent the
// match. The captured word is what ovKindOf reads.
const QRegularExpression& significanceSuffix() {
  static const QRegularExpression re(QStringLiteral("\\s+(Warning|Watch|Advisory|Statement)\\z"),
                                     QRegularExpression::CaseInsensitiveOption);
  return re;
}

// Maps each phenomena code to its hazard key. An insert replaces an earlier value, so a code
// listed under two hazards would go to the later row; the table lists each code once.
const QHash<QString, QString>& byCode() {
  static const QHash<QString, QString> map = [] {
    QHash<QString, QString> m;
    for (const OvHazard* h : ovHazards())
      for (const char* c : h->codes) m.insert(QString::fromLatin1(c), QString::fromLatin1(h->key));
    return m;
  }();
  return map;
}

// Maps folded event names to hazard keys. Lookups must fold their text in the same way, and two
// names that fold alike would share one entry, the later row winning.
const QHash<QString, QString>& byName() {
  static const QHash<QString, QString> map = [] {
    QHash<QString, QString> m;
    for (const OvHazard* h : ovHazards())
      for (const char* e : h->events)
        m.insert(fold(QString::fromLatin1(e)), QString::fromLatin1(h->key));
    return m;
  }();
  return map;
}

}  // namespace

// Gives the hazard key for an alert, trying the code, then the event without its kind word, then
// the full event. The result is never empty: "other" takes whatever is left.
QString ovHazardKeyOf(const OvAlertFacts& alert) {
  const QString code = alert.phenomena.toUpper();
  if (!code.isEmpty()) {
    const auto it = byCode().constFind(code);
    // A code missing from the table is no dead end here; the event name still gets its chance.
    if (it != byCode().cend()) return *it;
  }
  const QString event = alert.event.trimmed();
  if (event.isEmpty()) return QStringLiteral("other");
  QString stripped = event;
  const auto m = significanceSuffix().match(event);
  // The match was made on event, and stripped is still an equal copy, so the positions fit. "Flash
  // Flood Warning" becomes "Flash Flood", folds to "flashflood" and gives the key "flash-flood".
  if (m.hasMatch()) stripped.remove(m.capturedStart(), m.capturedLength());
  auto it = byName().constFind(fold(stripped));
  if (it != byName().cend()) return *it;
  // The second lookup keeps the kind word, for a table name that would itself contain one. For an
  // event without such a word it repeats the first.
  it = byName().constFind(fold(event));
  if (it != byName().cend()) return *it;
  return QStringLiteral("other");
}

// Reads the kind from the significance code, or from the last word of the event when there is no
// code.
AlertKind ovKindOf(const OvAlertFacts& alert) {
  const QString sig = alert.significance.toUpper();
  if (!sig.isEmpty()) {
    if (sig == QLatin1String("W")) return AlertKind::warning;
    if (sig == QLatin1String("A")) return AlertKind::watch;
    if (sig == QLatin1String("Y")) return AlertKind::advisory;
    // A code other than these three settles it as a statement, even when the event name ends in
    // "Warning".
    return AlertKind::statement;
  }
  const auto m = significanceSuffix().match(alert.event.trimmed());
  // Names with no kind word, such as "Hydrologic Outlook", count as statements.
  if (!m.hasMatch()) return AlertKind::statement;
  const QString word = m.captured(1).toLower();
  if (word == QLatin1String("warning")) return AlertKind::warning;
  if (word == QLatin1String("watch")) return AlertKind::watch;
  if (word == QLatin1String("advisory")) return AlertKind::advisory;
  // The pattern allows four words and three are handled above, so this one is "statement".
  return AlertKind::statement;
}

// Filters a key list down to hazards in the table, keeping the first of any repeats and the order
// given: "wind", "x", "heat", "wind" gives "wind", "heat".
QStringList ovKnownHazards(const QStringList& keys) {
  // Both iterators come from the one static list that ovHazardKeys returns by reference; with a
  // list returned by value they would belong to two different objects.
  static const QSet<QString> known(ovHazardKeys().cbegin(), ovHazardKeys().cend());
  QStringList out;
  for (const QString& k : keys)
    if (known.contains(k) && !out.contains(k)) out << k;
  return out;
}
