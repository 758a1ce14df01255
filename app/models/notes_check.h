#pragma once
// Screening of a spotter report's free-text notes before filing: demands for a warning,
// test messages, links, addresses, phone numbers, profanity and capitals are found as
// spans with a one-tap fix; a small spelling aid corrects common misspellings of storm
// words; the server's own problem spans are mapped back onto the notes.
//
// Positions are UTF-16 indices, start included, end excluded. The patterns keep the
// meaning they have in the backend's ECMAScript dialect (non-Unicode mode).

#include <QSet>
#include <QString>
#include <nlohmann/json.hpp>
#include <array>
#include <optional>
#include <vector>

#include "core/enum_table.h"

enum class OvNotesProblemCode { warningDemand, test, link, phone, email, allCaps, profanity };
inline constexpr std::array<OvEnumName<OvNotesProblemCode>, 7> kOvNotesProblemCodes{{
    {OvNotesProblemCode::warningDemand, "warningDemand"},
    {OvNotesProblemCode::test, "test"},
    {OvNotesProblemCode::link, "link"},
    {OvNotesProblemCode::phone, "phone"},
    {OvNotesProblemCode::email, "email"},
    {OvNotesProblemCode::allCaps, "allCaps"},
    {OvNotesProblemCode::profanity, "profanity"},
}};
constexpr const auto& ovEnumTable(OvNotesProblemCode) { return kOvNotesProblemCodes; }
static_assert(ovEnumTableInOrder(kOvNotesProblemCodes));

enum class OvNotesFix { remove, recase };

struct OvNotesProblem {
  OvNotesProblemCode code;
  qsizetype start = 0;
  qsizetype end = 0;
  QString message;

  OvNotesFix fix() const {
    return code == OvNotesProblemCode::allCaps ? OvNotesFix::recase : OvNotesFix::remove;
  }
  // The text of the fix button.
  QString fixLabel() const;
  // The fix takes the whole sentence (warning demands and tests).
  bool removesSentence() const;
  QString toString() const;

  friend bool operator==(const OvNotesProblem&, const OvNotesProblem&) = default;
};

struct OvSpellingSuggestion {
  qsizetype start = 0;
  qsizetype end = 0;
  QString word;         // as written in the notes
  QString replacement;  // in the same case pattern

  QString toString() const;
  friend bool operator==(const OvSpellingSuggestion&, const OvSpellingSuggestion&) = default;
};

// A problem the server names in refused remarks, positions in the remarks as sent.
struct OvRemarksProblem {
  QString code;  // "warning_demand", ..., "too_long" or another
  qsizetype start = 0;
  qsizetype end = 0;
  QString message;

  // None unless an object whose "start" and "end" are JSON integers.
  static std::optional<OvRemarksProblem> fromJson(const nlohmann::json& value);
  nlohmann::ordered_json toJson() const;
  friend bool operator==(const OvRemarksProblem&, const OvRemarksProblem&) = default;
};

// The local code of a server code; none for codes the notes cannot fix ("too_long").
std::optional<OvNotesProblemCode> notesCode(const QString& serverCode);

struct OvSentenceSpan {
  qsizetype start = 0;
  qsizetype end = 0;
  friend bool operator==(const OvSentenceSpan&, const OvSentenceSpan&) = default;
};
std::vector<OvSentenceSpan> ovSentences(const QString& text);

std::vector<OvNotesProblem> checkNotes(const QString& notes);
// `kept`: lower-case words the spotter chose to keep as written.
std::vector<OvSpellingSuggestion> suggestSpelling(const QString& notes, const QSet<QString>& kept);
// The notes unchanged when the text under the suggestion is no longer its word.
QString applySpelling(const QString& notes, const OvSpellingSuggestion& suggestion);

QString removeNotesProblem(const QString& notes, const OvNotesProblem& problem);
QString removeNotesSpan(const QString& notes, qsizetype start, qsizetype end);
QString removeNotesSentence(const QString& notes, qsizetype start, qsizetype end);
// Lower case with capitals after sentence ends, keeping weather abbreviations and callsigns.
QString ovSentenceCase(const QString& text);

// The server's problems that lie in the notes part of the remarks as sent, moved onto the
// notes as typed.
std::vector<OvNotesProblem> ovNotesProblemsFromRemarks(
    const QString& notes, const std::vector<OvRemarksProblem>& problems,
    const QString& sentRemarks);
