/*
 * Checks a spotter's free-text notes, suggests spellings, and applies the fixes. Regular
 * expressions built once are run over a copy of the text that has the same length, so every match
 * offset also fits the original. checkNotes gathers findings, sorts them and drops overlaps;
 * removeNotesProblem then rewrites the text by recasing it or by cutting a sentence or a span.
 * Spans are half-open UTF-16 offsets into the exact text that was checked, so after an edit the
 * text has to be checked again. Problems reported against the sent remarks are shifted into the
 * same offsets.
 */
#include "models/notes_check.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>

#include "core/text_trim.h"

namespace {

// ECMAScript's \s: its white space and line terminators, U+FEFF included.
const QString kSpaceSet = QStringLiteral(
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}"
    "\\x{205F}\\x{3000}\\x{FEFF}");

// Spells a pattern written in ECMAScript's non-Unicode dialect for PCRE2: \s and \S as
// ECMAScript's set, "." without any line terminator, "$" as the very end, and for an
// any-case pattern each ASCII letter as its two cases (PCRE2's caseless mode would also
// fold letters such as U+017F and U+212A onto ASCII ones, which ECMAScript does not).
QString ecma(QStringView source, bool anyCase) {
  QString out;
  // Tracks whether the scan is between square brackets, where "." and "$" are literal and must not
  // be rewritten.
  bool inClass = false;
  for (qsizetype i = 0; i < source.size(); ++i) {
    const QChar c = source[i];
    if (c == u'\\' && i + 1 < source.size()) {
      // An escape is consumed as a pair, so the letter in \b or \d is never taken for a plain
      // letter and widened to two cases.
      const QChar n = source[++i];
      if (n == u's') {
        // The set is only the inside of a class, so it needs its own brackets unless the pattern
        // is already within a pair.
        out += inClass ? kSpaceSet : u'[' + kSpaceSet + u']';
      } else if (n == u'S') {
        // Brings its own brackets, so \S has to stand outside a class, as it does in the link
        // pattern.
        out += QStringLiteral("[^") + kSpaceSet + u']';
      } else {
        out += c;
        out += n;
      }
      continue;
    }
    // Class contents are copied as written, even for an any-case pattern, so such a pattern must
    // spell out both cases inside its brackets.
    if (inClass) {
      if (c == u']') inClass = false;
      out += c;
    } else if (c == u'[') {
      inClass = true;
      out += c;
    } else if (c == u'.') {
      out += QStringLiteral("[^\\n\\r\\x{2028}\\x{2029}]");
    } else if (c == u'$') {
      // In PCRE2 a plain "$" also matches just before a final newline; \z does not.
      out += QStringLiteral("\\z");
    } else if (anyCase && c.isLetter() && c.unicode() < 128) {
      // With anyCase a "t" becomes "[tT]".
      out += u'[';
      out += c.toLower();
      out += c.toUpper();
      out += u']';
    } else {
      out += c;
    }
  }
  return out;
}

QRegularExpression compile(QStringView source, bool anyCase = false) {
  QRegularExpression re(ecma(source, anyCase));
  // Has the pattern compiled now and not at its first match.
  re.optimize();
  // Checked only where Qt asserts are enabled; elsewhere an invalid pattern would simply never
  // match.
  Q_ASSERT_X(re.isValid(), "notes pattern", qPrintable(re.errorString()));
  return re;
}

// PCRE2 refuses text with an unpaired surrogate; ECMAScript reads one as a plain code
// unit that no pattern here names. U+FFFD stands in for it, one unit for one.
QString forMatching(const QString& text) {
  QString out = text;
  const qsizetype n = out.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = out[i];
    // A proper pair is stepped over whole, so only a half without its partner is replaced.
    if (c.isHighSurrogate() && i + 1 < n && out[i + 1].isLowSurrogate()) {
      ++i;
    } else if (c.isSurrogate()) {
      out[i] = QChar(0xFFFD);
    }
  }
  return out;
}

// Allows up to three hazard words between prefix and suffix, so one pattern covers "need a
// warning" and "need a severe thunderstorm warning". Each hazard word takes the white space after
// it, so the prefix must end with its own spacing and the suffix start at a word.
QString aroundKind(const char* prefix, const char* suffix) {
  return QString::fromLatin1(prefix) +
         QStringLiteral(
             "(?:(?:tornado|tor|severe|svr|thunderstorm|tstm|flash|flood|special|"
             "marine|wind|hail|pds|emergency)\\s+){0,3}") +
         QString::fromLatin1(suffix);
}

struct Patterns {
  std::vector<QRegularExpression> warning;
  QRegularExpression testSentence;
  std::vector<QRegularExpression> testPhrases;
  QRegularExpression link, email, phone, profanity, callsign, word;
  QRegularExpression notWordSpaceQuote, spaces, fillerWord, caseWord;
  // Pattern and replacement pairs, applied from first to last, each on the result of the one
  // before.
  std::vector<std::pair<QRegularExpression, QString>> tidy;
};

const Patterns& patterns() {
  // Built on the first call and shared from then on; the language makes that initialisation happen
  // once even when threads race to it.
  static const Patterns p = [] {
    Patterns p;
    const QString warnings[] = {
        aroundKind("\\b(?:(?:a|an|the)\\s+)?",
                   "warnings?\\s+(?:(?:is|was|are|were)\\s+)?(?:(?:really|definitely|probably|"
                   "clearly)\\s+)?(?:needed|required|necessary|warranted|justified|overdue)\\b"),
        aroundKind("\\b(?:(?:we|you|they|it|this|nws|office)\\s+)?(?:need|needs|needed)\\s+(?:(?:"
                   "a|an|the|to\\s+issue\\s+a|to\\s+issue\\s+an)\\s+)?",
                   "warnings?\\b"),
        aroundKind("\\b(?:please\\s+)?(?:issue|put\\s+out|send\\s+out)\\s+(?:(?:a|an|the)\\s+)?",
                   "warnings?\\b"),
        QStringLiteral("\\b(?:(?:it|this|that|they|we|county|area|storm|cell|nws|office)\\s+)?"
                       "should(?:\\s*(?:have|'ve|of|a))?\\s+(?:(?:be|been)\\s+)?(?:warned|issued|"
                       "warning)\\b"),
        aroundKind("\\b(?:(?:a|an|the)\\s+)?",
                   "warnings?\\s+should(?:\\s*(?:have|'ve|of))?\\s+(?:be|been)\\s+(?:issued|"
                   "upgraded|out|sent)\\b"),
        aroundKind("\\b(?:upgrade|upgraded)\\s+(?:(?:to|it\\s+to)\\s+)?(?:(?:a|an|the)\\s+)?",
                   "warnings?\\b"),
        aroundKind("\\bwhy\\s+(?:(?:is|isn.t)\\s+there\\s+)?(?:no|not\\s+a|not\\s+an)\\s+",
                   "warnings?\\b"),
    };
    for (const auto& w : warnings) p.warning.push_back(compile(w, true));
    // Anchored at both ends, so the whole sentence must read as a test. checkNotes feeds it text
    // with punctuation removed: "This is just a test, please ignore!" arrives without comma and
    // mark and matches, while "Test your sirens" fails on "your".
    p.testSentence = compile(
        u"^(?:(?:this\\s+is\\s+)?(?:(?:just|only)\\s+)?(?:a\\s+)?test(?:ing)?|(?:please\\s+)?"
        u"(?:ignore|disregard)(?:\\s+(?:this|that))?)(?:\\s+(?:test(?:ing)?|report|only|please|"
        u"one|two|three|1|2|3|123|ignore|disregard|this|message|post|again))*$",
        true);
    // These are found anywhere, which catches a test phrase inside a sentence that says other
    // things too.
    for (const char16_t* t :
         {u"\\bthis\\s+is\\s+(?:(?:just|only)\\s+)?a\\s+test\\b",
          u"\\b(?:please\\s+)?(?:ignore|disregard)\\s+(?:this|that)(?:\\s+(?:report|one|message|"
          u"post))?\\b",
          u"\\btest(?:ing)?\\s+(?:report|only|message|post)\\b"})
      p.testPhrases.push_back(compile(t, true));
    p.link = compile(u"\\b(?:https?://|www\\.)\\S+", true);
    p.email = compile(u"[\\w.+-]+@[\\w-]+(?:\\.[\\w-]+)+");
    // Two shapes: ten digits with optional separators and leading 1, or seven digits that must
    // have a dot or hyphen after the third. The look-behinds stop a match from starting in the
    // middle of a longer number or a decimal.
    p.phone = compile(
        u"(?<![\\d.])(?:\\+?1[\\s.-]?)?(?:\\(\\d{3}\\)\\s?|\\d{3}[\\s.-]?)\\d{3}[\\s.-]?\\d{4}(?!["
        u"\\d])|(?<![\\d.])\\d{3}[.-]\\d{4}(?![\\d.])");
    p.profanity = compile(
        u"\\b(?:fuck(?:ing|ed|er|ers|s)?|motherfuck(?:er|ers|ing)?|shit(?:ty|s)?|bullshit|bitch(?:"
        u"es)?|asshole(?:s)?|cunt(?:s)?|goddamn(?:ed)?)\\b",
        true);
    // One or two letters, a digit, then one to three letters. It knows capitals only, so the word
    // must be upper-cased before matching.
    p.callsign = compile(u"^[A-Z]{1,2}\\d[A-Z]{1,3}$");
    p.word = compile(u"[A-Za-z][A-Za-z'-]*");
    p.notWordSpaceQuote = compile(u"[^\\w\\s']");
    p.spaces = compile(u"\\s+");
    p.fillerWord = compile(u"[A-Za-z0-9']+");
    p.caseWord = compile(u"[A-Za-z0-9'-]+");
    // The order matters. From "hail ,  , now" the first rule makes "hail , , now", the second
    // closes the gaps to "hail,, now", and the fourth merges the commas to "hail, now"; merging
    // first would find no neighbouring commas.
    const std::pair<const char16_t*, const char16_t*> tidy[] = {
        {u"[ \\t]{2,}", u" "},  {u" +([,.;:!?])", u"\\1"}, {u",\\s*([.!?])", u"\\1"},
        {u",{2,}", u","},       {u"^[\\s,;:]+", u""},      {u"([.!?]\\s+)[,;:]\\s*", u"\\1"},
        {u"\\n[ \\t]+", u"\n"}, {u"[ \\t]+\\n", u"\n"},
    };
    for (const auto& [pattern, replacement] : tidy)
      p.tidy.emplace_back(compile(pattern), QString::fromUtf16(replacement));
    return p;
  }();
  return p;
}

// Where the checker tests characters itself, only these four count as white space.
bool isSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// The switch has no default, so a compiler that warns about unhandled enumerators can point to a
// new code lacking a text. The return after it covers values outside the enum.
const char* message(OvNotesProblemCode code) {
  switch (code) {
    case OvNotesProblemCode::warningDemand:
      return "Notes describe what was seen. Warnings are the office's call, so this line cannot "
             "be sent.";
    case OvNotesProblemCode::test:
      return "This reads as a test. A report lands on a live map that forecasters read, so a "
             "test cannot be sent.";
    case OvNotesProblemCode::link:
      return "Links cannot be sent. Say what you saw instead, and attach a photo if there is "
             "one.";
    case OvNotesProblemCode::email:
      return "Email addresses cannot go in the notes. Contact details belong on the profile, "
             "where they stay private.";
    case OvNotesProblemCode::phone:
      return "Phone numbers cannot go in the notes. Contact details belong on the profile, "
             "where they stay private.";
    case OvNotesProblemCode::profanity:
      return "That word cannot be sent. Notes are read by forecasters and can appear on the "
             "public map.";
    case OvNotesProblemCode::allCaps:
      return "Please write in normal case. A note in capitals is slow to read at the forecast "
             "desk.";
  }
  return "";
}

// Needs at least 12 letters that have case, and more than 70 percent of them capitals. With
// exactly 12 the limit is 8.4, so 9 capitals count as shouting and 8 do not. Short notes such as
// "HAIL" therefore pass.
bool isShouting(const QString& notes) {
  int cased = 0;
  int capitals = 0;
  const qsizetype n = notes.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = notes[i].unicode();
    if (c < 128) {
      if (c >= 'A' && c <= 'Z')
        ++capitals, ++cased;
      else if (c >= 'a' && c <= 'z')
        ++cased;
      continue;
    }
    // Takes a surrogate pair as one character, since half of it has no case of its own.
    qsizetype len = 1;
    if (QChar::isHighSurrogate(c) && i + 1 < n && notes[i + 1].isLowSurrogate()) len = 2;
    const QString point = notes.mid(i, len);
    i += len - 1;
    const QString upper = point.toUpper();
    // Equal upper and lower forms mean the character has no case, so it must not weigh on the
    // ratio.
    if (point.toLower() == upper) continue;
    ++cased;
    if (point == upper) ++capitals;
  }
  return cased > 11 && capitals > 0.7 * cased;
}

// Entries must be lower-case, because suggestSpelling looks words up in that form. A word listed
// here is never corrected, even if it is also a key in misspellings.
const QSet<QString>& vocabulary() {
  static const QSet<QString> words{
      "supercell",    "supercells",   "rfd",          "ffd",        "scud",       "inflow",
      "outflow",      "mesocyclone",  "mesocyclones", "gustnado",   "gustnadoes", "shelf",
      "wall",         "funnel",       "funnels",      "rotation",   "rotating",   "hook",
      "rain-wrapped", "microburst",   "downburst",    "landspout",  "waterspout", "anvil",
      "mammatus",     "cumulonimbus", "updraft",      "downdraft",  "wedge",      "rope",
      "multivortex",  "multi-vortex", "derecho",      "haboob",     "graupel",    "sleet",
      "tornado",      "tornadoes",    "tornados",     "hail",       "hailstone",  "hailstones",
      "lowering",     "occlusion",    "occluded",     "striations", "striated",   "beaver",
      "tail",         "beavertail",   "cg",           "ic",         "bwer",       "vortex",
      "ef0",          "ef1",          "ef2",          "ef3",        "ef4",        "ef5",
      "skywarn",      "mph",          "kts",          "knots",
  };
  return words;
}

// Keys must be lower-case and made of letters, hyphens and apostrophes, since that is all the word
// pattern yields; a key with a space or digit would never be found. A value may hold several
// words.
const QHash<QString, QString>& misspellings() {
  static const QHash<QString, QString> map{
      {"sopercell", "supercell"},
      {"supercel", "supercell"},
      {"supercelll", "supercell"},
      {"torando", "tornado"},
      {"tornadoe", "tornado"},
      {"tornato", "tornado"},
      {"tornadeo", "tornado"},
      {"tornaod", "tornado"},
      {"tornaodo", "tornado"},
      {"funnell", "funnel"},
      {"funnle", "funnel"},
      {"funel", "funnel"},
      {"rotaion", "rotation"},
      {"roation", "rotation"},
      {"rotaton", "rotation"},
      {"rotatoin", "rotation"},
      {"roatation", "rotation"},
      {"hial", "hail"},
      {"mesocylone", "mesocyclone"},
      {"mesocyclon", "mesocyclone"},
      {"mesocylcone", "mesocyclone"},
      {"mesocyclome", "mesocyclone"},
      {"wallcloud", "wall cloud"},
      {"shelfcloud", "shelf cloud"},
      {"gustnadoe", "gustnado"},
      {"minuets", "minutes"},
      {"lightening", "lightning"},
      {"lightnig", "lightning"},
      {"microbust", "microburst"},
      {"downbust", "downburst"},
      {"debri", "debris"},
      {"debriss", "debris"},
      {"anvill", "anvil"},
      {"updraf", "updraft"},
      {"visability", "visibility"},
      {"visibilty", "visibility"},
      {"golfball", "golf ball"},
      {"pingpong", "ping pong"},
      {"quater", "quarter"},
      {"diamater", "diameter"},
      {"damge", "damage"},
      {"damaage", "damage"},
      {"occured", "occurred"},
      {"accross", "across"},
      {"rainwrapped", "rain-wrapped"},
      {"condensaton", "condensation"},
      {"thunderstrom", "thunderstorm"},
      {"thunderstom", "thunderstorm"},
      {"cumulonimbis", "cumulonimbus"},
      {"huricane", "hurricane"},
      {"waterspot", "waterspout"},
      {"landspot", "landspout"},
      {"mamatus", "mammatus"},
      {"outfow", "outflow"},
  };
  return map;
}

// Keyed in capitals because ovSentenceCase looks up the upper-cased word. Ordinary words that
// share a spelling with an entry are capitalised too, so add entries with care.
const QSet<QString>& keptForms() {
  static const QSet<QString> forms{
      "RFD", "FFD", "NWS", "SPC",  "WFO",  "EOC",  "ARES", "RACES", "SKYWARN", "EF0", "EF1",  "EF2",
      "EF3", "EF4", "EF5", "EF-0", "EF-1", "EF-2", "EF-3", "EF-4",  "EF-5",    "GPS", "I",    "VHF",
      "UHF", "NE",  "NW",  "SE",   "SW",   "NNE",  "ENE",  "ESE",   "SSE",     "SSW", "WSW",  "WNW",
      "NNW", "CST", "CDT", "EST",  "EDT",  "MST",  "MDT",  "PST",   "PDT",     "UTC", "BWER",
  };
  return forms;
}

// Carries the writer's case over: "TORANDO" gives "TORNADO", "Torando" gives "Tornado", "torando"
// gives "tornado". A single capital letter is not treated as all capitals.
QString matchCase(const QString& word, const QString& replacement) {
  if (word.size() > 1 && word == word.toUpper()) return replacement.toUpper();
  if (!word.isEmpty() && word.front().isUpper()) {
    return replacement.isEmpty() ? replacement : replacement.front().toUpper() + replacement.mid(1);
  }
  return replacement;
}

// Replaces every match, matching on a copy PCRE2 accepts and copying from the original,
// so an unpaired surrogate survives. `replacement` may name the first group as "\\1".
QString replaceAll(const QString& text, const QRegularExpression& re, const QString& replacement) {
  QString out;
  qsizetype last = 0;
  auto it = re.globalMatch(forMatching(text));
  if (!it.hasNext()) return text;
  while (it.hasNext()) {
    const auto m = it.next();
    out += QStringView(text).sliced(last, m.capturedStart() - last);
    // Only a replacement that is exactly "\1" means the group; mixed with other text it would be
    // inserted literally.
    if (replacement == QLatin1String("\\1")) {
      out += QStringView(text).sliced(m.capturedStart(1), m.capturedLength(1));
    } else {
      out += replacement;
    }
    last = m.capturedEnd();
  }
  out += QStringView(text).sliced(last);
  return out;
}

// Trimming comes last because the replacements can leave white space at either end.
QString tidy(QString text) {
  for (const auto& [re, replacement] : patterns().tidy) text = replaceAll(text, re, replacement);
  return ovTrim(text);
}

// Also refuses an empty span, so callers may slice without further checks.
bool spanOk(const QString& notes, qsizetype start, qsizetype end) {
  return start >= 0 && end <= notes.size() && start < end;
}

}  // namespace

QString OvNotesProblem::fixLabel() const {
  switch (code) {
    case OvNotesProblemCode::allCaps:
      return QStringLiteral("Change to normal case");
    case OvNotesProblemCode::link:
      return QStringLiteral("Remove the link");
    case OvNotesProblemCode::phone:
      return QStringLiteral("Remove the number");
    case OvNotesProblemCode::email:
      return QStringLiteral("Remove the address");
    case OvNotesProblemCode::profanity:
      return QStringLiteral("Remove that word");
    case OvNotesProblemCode::warningDemand:
    case OvNotesProblemCode::test:
      return QStringLiteral("Remove that sentence");
  }
  return {};
}

// Decided by the wording of the label: the codes labelled "Remove that sentence" answer true.
// Rewording a label in fixLabel can therefore change what removeNotesProblem cuts.
bool OvNotesProblem::removesSentence() const {
  return code != OvNotesProblemCode::allCaps && fixLabel().contains(QLatin1String("sentence"));
}

QString OvNotesProblem::toString() const {
  return QStringLiteral("OvNotesProblem(%1, %2-%3)")
      .arg(QLatin1String(name(code)))
      .arg(start)
      .arg(end);
}

QString OvSpellingSuggestion::toString() const {
  return QStringLiteral("OvSpellingSuggestion(%1 -> %2)").arg(word, replacement);
}

// Only start and end are required. A missing code or message becomes empty text, which
// ovNotesProblemsFromRemarks handles by skipping the entry or supplying a message.
std::optional<OvRemarksProblem> OvRemarksProblem::fromJson(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto integer = [&](const char* key) -> std::optional<qsizetype> {
    const auto it = value.find(key);
    if (it == value.end()) return std::nullopt;
    // Must come before the general integer test, which is true for unsigned numbers as well; here
    // a value too large for qsizetype is refused and does not wrap to a negative.
    if (it->is_number_unsigned()) {
      const auto u = it->get<std::uint64_t>();
      if (u > std::uint64_t(std::numeric_limits<qsizetype>::max())) return std::nullopt;
      return qsizetype(u);
    }
    // Negative numbers get through at this point; ovNotesProblemsFromRemarks drops them. A
    // fraction such as 3.0 is not an integer and gives none.
    if (it->is_number_integer()) return qsizetype(it->get<std::int64_t>());
    return std::nullopt;
  };
  const auto text = [&](const char* key) {
    const auto it = value.find(key);
    return it != value.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                : QString();
  };
  const auto start = integer("start");
  const auto end = integer("end");
  if (!start || !end) return std::nullopt;
  return OvRemarksProblem{text("code"), *start, *end, text("message")};
}

nlohmann::ordered_json OvRemarksProblem::toJson() const {
  // The ordered type writes the keys in the order they are inserted below.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["code"] = code.toStdString();
  j["start"] = std::int64_t(start);
  j["end"] = std::int64_t(end);
  j["message"] = message.toStdString();
  return j;
}

std::optional<OvNotesProblemCode> notesCode(const QString& serverCode) {
  static const QHash<QString, OvNotesProblemCode> codes{
      {"warning_demand", OvNotesProblemCode::warningDemand},
      {"test", OvNotesProblemCode::test},
      {"link", OvNotesProblemCode::link},
      {"phone", OvNotesProblemCode::phone},
      {"email", OvNotesProblemCode::email},
      {"all_caps", OvNotesProblemCode::allCaps},
      {"profanity", OvNotesProblemCode::profanity},
  };
  const auto it = codes.find(serverCode);
  // A code that is not listed gives none, and the caller then leaves that problem out.
  if (it == codes.end()) return std::nullopt;
  return *it;
}

// Splits at newlines and at ".", "!" or "?" when white space or the end follows. "Hail 1.5 in.
// Wind up" gives 0-12 and 13-20: the dot in 1.5 has a digit after it and does not split. Spans
// carry no white space at their ends, and blank text gives none.
std::vector<OvSentenceSpan> ovSentences(const QString& text) {
  std::vector<OvSentenceSpan> out;
  const qsizetype n = text.size();
  qsizetype pos = 0;
  while (true) {
    while (pos < n && isSpace(text[pos])) ++pos;
    if (pos >= n) break;
    const qsizetype start = pos;
    qsizetype end = n;
    qsizetype next = n;
    for (qsizetype i = start; i < n; ++i) {
      const QChar c = text[i];
      if (c == u'\n') {
        // The newline belongs to no sentence; the next round skips it as white space.
        end = next = i;
        break;
      }
      if ((c == u'.' || c == u'!' || c == u'?') && (i + 1 == n || isSpace(text[i + 1]))) {
        end = next = i + 1;
        break;
      }
    }
    while (end > start && isSpace(text[end - 1])) --end;
    if (end > start) out.push_back({start, end});
    // Always past start, because the character at start is not white space and so cannot be the
    // newline that ends the sentence. That is what makes the outer loop finish.
    pos = next;
  }
  return out;
}

std::vector<OvNotesProblem> checkNotes(const QString& notes) {
  if (ovTrimView(notes).isEmpty()) return {};
  const Patterns& p = patterns();
  // Has the same length as notes, so its offsets are used on notes directly.
  const QString subject = forMatching(notes);
  std::vector<OvNotesProblem> found;
  // Drops closing punctuation from the span, so a link at the end of a sentence does not take the
  // full stop along. A match made of nothing else is ignored.
  const auto add = [&](OvNotesProblemCode code, qsizetype start, qsizetype end) {
    while (end > start && QStringView(u".,;:!?)").contains(notes[end - 1])) --end;
    if (end == start) return;
    found.push_back({code, start, end, QString::fromUtf8(message(code))});
  };
  const auto addAll = [&](const QRegularExpression& re, OvNotesProblemCode code) {
    auto it = re.globalMatch(subject);
    while (it.hasNext()) {
      const auto m = it.next();
      add(code, m.capturedStart(), m.capturedEnd());
    }
  };

  for (const auto& re : p.warning) addAll(re, OvNotesProblemCode::warningDemand);
  for (const auto& s : ovSentences(subject)) {
    QString cleaned = subject.mid(s.start, s.end - s.start);
    // Punctuation turns into spaces so that words stay apart; apostrophes are kept. This happens
    // on a copy, and the problem is recorded with the sentence's own offsets.
    cleaned.replace(p.notWordSpaceQuote, QStringLiteral(" "));
    cleaned = ovTrim(cleaned);
    cleaned.replace(p.spaces, QStringLiteral(" "));
    if (!cleaned.isEmpty() && p.testSentence.match(cleaned).hasMatch()) {
      add(OvNotesProblemCode::test, s.start, s.end);
    }
  }
  for (const auto& re : p.testPhrases) addAll(re, OvNotesProblemCode::test);
  addAll(p.link, OvNotesProblemCode::link);
  addAll(p.email, OvNotesProblemCode::email);
  addAll(p.phone, OvNotesProblemCode::phone);
  addAll(p.profanity, OvNotesProblemCode::profanity);

  // Earlier start first, then the longer span, so the overlap pass keeps the widest finding at a
  // place. The stable sort leaves equal spans in the order of the checks above, which puts a
  // warning demand before a test.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    if (a.start != b.start) return a.start < b.start;
    return a.end - a.start > b.end - b.start;
  });
  std::vector<OvNotesProblem> kept;
  for (auto& problem : found) {
    const bool overlaps = std::any_of(kept.begin(), kept.end(), [&](const auto& k) {
      // Half-open test: spans that only touch, such as 0-10 and 10-14, are both kept. A span
      // already dropped does not block later ones.
      return problem.start < k.end && k.start < problem.end;
    });
    if (!overlaps) kept.push_back(std::move(problem));
  }
  // Added after the overlap pass because it covers the whole trimmed text and would otherwise
  // compete with every other finding. It therefore comes last and may overlap the rest.
  if (isShouting(notes)) {
    const qsizetype start = notes.size() - ovTrimStartView(notes).size();
    const qsizetype end = ovTrimEndView(notes).size();
    kept.push_back({OvNotesProblemCode::allCaps, start, end,
                    QString::fromUtf8(message(OvNotesProblemCode::allCaps))});
  }
  return kept;
}

// Looks up each word in lower case and gives suggestions in text order, with offsets into notes as
// passed. The words in kept must be lower-case, or they will not be recognised.
std::vector<OvSpellingSuggestion> suggestSpelling(const QString& notes, const QSet<QString>& kept) {
  std::vector<OvSpellingSuggestion> out;
  auto it = patterns().word.globalMatch(forMatching(notes));
  while (it.hasNext()) {
    const auto m = it.next();
    const qsizetype start = m.capturedStart();
    // The word pattern also takes trailing apostrophes and hyphens; they are cut so that "hial-"
    // is still looked up as "hial" and the mark stays in the text.
    qsizetype end = m.capturedEnd();
    while (end > start && (notes[end - 1] == u'\'' || notes[end - 1] == u'-')) --end;
    const QString word = notes.mid(start, end - start);
    const QString lower = word.toLower();
    if (kept.contains(lower) || vocabulary().contains(lower)) continue;
    const auto entry = misspellings().constFind(lower);
    if (entry == misspellings().constEnd()) continue;
    out.push_back({start, end, word, matchCase(word, *entry)});
  }
  return out;
}

QString applySpelling(const QString& notes, const OvSpellingSuggestion& s) {
  // The range tests run first so that the slice is valid. Comparing the word then rejects a
  // suggestion whose text has moved. Several suggestions from one call are best applied from last
  // to first, since a replacement of another length shifts what follows it.
  if (s.start < 0 || s.end > notes.size() || s.start > s.end ||
      QStringView(notes).sliced(s.start, s.end - s.start) != s.word) {
    return notes;
  }
  return notes.left(s.start) + s.replacement + notes.mid(s.end);
}

QString removeNotesProblem(const QString& notes, const OvNotesProblem& problem) {
  // Recasing works on the whole text and ignores the problem's span.
  if (problem.fix() == OvNotesFix::recase) return ovSentenceCase(notes);
  if (problem.removesSentence()) return removeNotesSentence(notes, problem.start, problem.end);
  return removeNotesSpan(notes, problem.start, problem.end);
}

// Cuts the span, and the whole sentence around it if only filler words would remain. Removing LINK
// from "Hail now. And LINK please." leaves "And please.", all filler, so the result is "Hail
// now.". An invalid span returns the notes unchanged.
QString removeNotesSpan(const QString& notes, qsizetype start, qsizetype end) {
  if (!spanOk(notes, start, end)) return notes;
  // Stands in for the sentence when no sentence contains the start, for example when the span
  // begins on white space.
  OvSentenceSpan sentence{start, end};
  for (const auto& s : ovSentences(notes)) {
    if (s.start <= start && start < s.end) {
      sentence = s;
      break;
    }
  }
  // A span may run past the end of its sentence; the larger end keeps the slice lengths from going
  // negative.
  const qsizetype tailEnd = std::max(end, sentence.end);
  const QString left =
      notes.mid(sentence.start, start - sentence.start) + notes.mid(end, tailEnd - end);
  static const QSet<QString> fillers{"and",    "but",     "so",  "or",   "also", "then",
                                     "please", "a",       "an",  "the",  "i",    "think",
                                     "that",   "because", "now", "asap", "imo"};
  bool worthKeeping = false;
  auto it = patterns().fillerWord.globalMatch(forMatching(left));
  // Stops at the first word that is not filler. With no words left at all the flag stays false and
  // the sentence goes.
  while (!worthKeeping && it.hasNext()) {
    worthKeeping = !fillers.contains(it.next().captured().toLower());
  }
  if (!worthKeeping) return tidy(notes.left(sentence.start) + notes.mid(tailEnd));
  return tidy(notes.left(start) + notes.mid(end));
}

// Widens the span to every sentence it touches and also takes the white space after it, line
// breaks included. In "A. B. C." the span of "B." is 3-5 and the cut runs to 6, leaving "A. C."
// with one space.
QString removeNotesSentence(const QString& notes, qsizetype start, qsizetype end) {
  if (!spanOk(notes, start, end)) return notes;
  qsizetype from = start;
  qsizetype to = end;
  for (const auto& s : ovSentences(notes)) {
    if (s.start < end && start < s.end) {
      from = std::min(from, s.start);
      to = std::max(to, s.end);
    }
  }
  while (to < notes.size() && isSpace(notes[to])) ++to;
  return tidy(notes.left(from) + notes.mid(to));
}

// Works in two passes: first each word is lower-cased unless it is a kept form or a callsign,
// which is set in capitals, then sentence starts are capitalised. "LARGE HAIL. NWS SAW IT" becomes
// "large hail. NWS saw it" and then "Large hail. NWS saw it".
QString ovSentenceCase(const QString& text) {
  const Patterns& p = patterns();
  QString out;
  out.reserve(text.size());
  qsizetype last = 0;
  auto it = p.caseWord.globalMatch(forMatching(text));
  while (it.hasNext()) {
    const auto m = it.next();
    // The text between words is copied from the original, so an unpaired surrogate survives there.
    out += QStringView(text).sliced(last, m.capturedStart() - last);
    const QString word = m.captured();
    const QString upper = word.toUpper();
    out +=
        keptForms().contains(upper) || p.callsign.match(upper).hasMatch() ? upper : word.toLower();
    last = m.capturedEnd();
  }
  out += QStringView(text).sliced(last);

  // True at the start and after ".", "!", "?" or a newline, until a letter or digit uses it up. In
  // "1.5 in" the dot sets it and the 5 clears it, so "in" stays lower-case.
  bool capitalDue = true;
  for (QChar& c : out) {
    const char16_t u = c.unicode();
    if (u >= 'a' && u <= 'z') {
      if (capitalDue) c = QChar(u - 'a' + 'A');
      capitalDue = false;
    } else if ((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')) {
      capitalDue = false;
    } else if (u == '.' || u == '!' || u == '?' || u == '\n') {
      capitalDue = true;
    }
  }
  return out;
}

// Maps problems found in the sent remarks back onto the notes, which must form the end of those
// remarks once trimmed. If they do not, as after an edit, the offsets mean nothing and the result
// is empty.
std::vector<OvNotesProblem> ovNotesProblemsFromRemarks(
    const QString& notes, const std::vector<OvRemarksProblem>& problems,
    const QString& sentRemarks) {
  const QStringView trimmed = ovTrimView(notes);
  if (trimmed.isEmpty()) return {};
  if (!sentRemarks.endsWith(trimmed)) return {};
  // The offset is the length of whatever precedes the notes in the remarks; lead is the white
  // space that trimming took from the front. For "Spotter: hail" and notes "  hail" they are 9 and
  // 2, so a problem at 9-13 moves to 2-6.
  const qsizetype offset = sentRemarks.size() - trimmed.size();
  const qsizetype lead = notes.size() - ovTrimStartView(notes).size();
  std::vector<OvNotesProblem> out;
  for (const auto& p : problems) {
    const auto code = notesCode(p.code);
    // Leaves out unknown codes, spans that begin before the notes, spans past the end of the
    // remarks, and empty or reversed ones.
    if (!code || p.start < offset || p.end > sentRemarks.size() || p.start >= p.end) continue;
    out.push_back(
        {*code, p.start + lead - offset, p.end + lead - offset,
         p.message.isEmpty() ? QStringLiteral("The server refused these words.") : p.message});
  }
  return out;
}
