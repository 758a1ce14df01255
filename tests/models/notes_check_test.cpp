/*
 * Checks how notes are scanned for problems and then repaired. checkNotes reports each problem as
 * a start and end offset into the text, and the removal functions take such offsets back, so a
 * range is only good for the exact text it was found in. Further tests cover sentence splitting,
 * sentence case and spelling suggestions, which are also applied by offset. The last test carries
 * ranges reported against the sent remarks back to the notes as typed.
 */
#include "models/notes_check.h"

#include <gtest/gtest.h>

#include "support/print.h"

using C = OvNotesProblemCode;

namespace {

// Pairs a problem's code with the words it covers, so the tables can state expected text instead
// of offsets. PrintTo is picked up by GoogleTest and makes a failed comparison readable.
struct Found {
  C code;
  QString text;
  friend bool operator==(const Found&, const Found&) = default;
  friend void PrintTo(const Found& f, std::ostream* os) {
    *os << name(f.code) << " \"" << f.text.toStdString() << '"';
  }
};

std::vector<Found> found(const QString& notes) {
  std::vector<Found> out;
  // The end offset is exclusive, so the length is end minus start; both count UTF-16 units, as
  // QString::mid does.
  for (const auto& p : checkNotes(notes))
    out.push_back({p.code, notes.mid(p.start, p.end - p.start)});
  return out;
}

// The same notes with every plain blank written as another white space character.
QString blanks(QString text, QChar blank) { return text.replace(' ', blank); }

}  // namespace

TEST(NotesCheck, FindsEachKindOfProblem) {
  struct Case {
    const char* notes;
    std::vector<Found> expected;
  };
  // Matches stop before closing punctuation, so the link loses its full stop or bracket. Seven
  // digits need a dot or hyphen between the groups to be a phone number: "555 0100" and "5550100"
  // pass unreported, and so does "555.0199" when a full stop follows it directly. Profanity must
  // be a whole word, which spares "Shitake". An empty list means that the notes give no problem.
  const std::vector<Case> cases{
      {"Tornado warning needed now!", {{C::warningDemand, "Tornado warning needed"}}},
      {"They should have issued a warning.", {{C::warningDemand, "They should have issued"}}},
      {"Please issue a severe thunderstorm warning",
       {{C::warningDemand, "Please issue a severe thunderstorm warning"}}},
      {"Why isn't there no warning?", {{C::warningDemand, "Why isn't there no warning"}}},
      {"Upgrade to a PDS tornado warning",
       {{C::warningDemand, "Upgrade to a PDS tornado warning"}}},
      {"This is a test.", {{C::test, "This is a test"}}},
      {"Testing 1 2 3", {{C::test, "Testing 1 2 3"}}},
      {"Hail now. please ignore this one", {{C::test, "please ignore this one"}}},
      {"Big hail, test report only", {{C::test, "test report"}}},
      {"Pics at https://x.example/a.jpg.", {{C::link, "https://x.example/a.jpg"}}},
      {"Pics (www.example.com) here", {{C::link, "www.example.com"}}},
      {"Mail ann.lee+wx@mail.example.org today", {{C::email, "ann.lee+wx@mail.example.org"}}},
      {"Call (405) 555-0100 or 555.0199 now",
       {{C::phone, "(405) 555-0100"}, {C::phone, "555.0199"}}},
      {"Call 555.0199.", {}},
      {"Call +1 405.555.0100", {{C::phone, "+1 405.555.0100"}}},
      {"Serial 1234055501001 and 555 0100 and 5550100", {}},
      {"Holy SHIT the hail", {{C::profanity, "SHIT"}}},
      {"Shitake mushrooms and scrap", {}},
      {"Big hail 1.75 in. Trees down...", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(found(c.notes), c.expected) << c.notes;
}

TEST(NotesCheck, OverlapsKeepTheEarlierAndLonger) {
  // The sentence match and the phrase match share a span; one stays.
  EXPECT_EQ(checkNotes("This is a test.").size(), 1u);
  // Equal spans: the first found stays; a longer span hides what lies inside it.
  EXPECT_EQ(found("see www.ann@x.example"), (std::vector<Found>{{C::link, "www.ann@x.example"}}));
  // The link covers 0 to 22 and the number 14 to 22, so only the link is reported.
  EXPECT_EQ(found("www.x.example/555-0100 ok"),
            (std::vector<Found>{{C::link, "www.x.example/555-0100"}}));
}

TEST(NotesCheck, Shouting) {
  EXPECT_TRUE(checkNotes(" \n \t ").empty());
  EXPECT_TRUE(checkNotes("\ufeff \u00a0\u2028").empty());
  EXPECT_TRUE(found("ABCDEFGHIJK").empty());  // eleven capitals
  // Twelve capitals among sixteen letters is 0.75, which is enough, while 0.6 below is not. The
  // range leaves out the blanks and line feed around the words.
  EXPECT_EQ(found("  ABCDEFGHIJKLabcd  \n"),
            (std::vector<Found>{{C::allCaps, "ABCDEFGHIJKLabcd"}}));
  EXPECT_TRUE(found("ABCDEFGHIJKLabcdefgh").empty());  // 0.6
  // Code points, not code units: twelve capitals outside the BMP shout.
  QString wide;
  for (int i = 0; i < 12; ++i) wide += QString::fromUcs4(U"\U0001D400");  // no case: not counted
  EXPECT_TRUE(checkNotes(wide).empty());
  QString deseret;
  // Each of these letters takes two UTF-16 units, so the twelve capitals fill 24 units. Testing
  // single units for upper case would see surrogates and count none.
  for (int i = 0; i < 12; ++i) deseret += QString::fromUcs4(U"\U00010400");  // capital
  EXPECT_EQ(checkNotes(deseret).size(), 1u);
  EXPECT_EQ(checkNotes(QString::fromUtf8("ÉÉÉÉÉÉÉÉÉÉÉÉ")).size(), 1u);
  // Trailing problems are found first, the capitals problem comes last.
  const auto shout = checkNotes("TORNADO WARNING NEEDED NOW");
  // The capitals problem covers the same words as the warning demand, yet both are kept, so the
  // overlap rule does not reach it. The assertion stops the test before the indexing below could
  // run past the end.
  ASSERT_EQ(shout.size(), 2u);
  EXPECT_EQ(shout[0].code, C::warningDemand);
  EXPECT_EQ(shout[1].code, C::allCaps);
  EXPECT_EQ(shout[1].fixLabel(), "Change to normal case");
  EXPECT_FALSE(shout[1].removesSentence());
  EXPECT_TRUE(shout[0].removesSentence());
  EXPECT_EQ(shout[0].toString(), "OvNotesProblem(warningDemand, 0-22)");
}

TEST(NotesCheck, OtherBlanksActAsTheBackendsPatternsDo) {
  // No-break space, line separator, byte order mark and ideographic space must each work as a word
  // gap in the patterns, just like a plain blank.
  for (const QChar blank : {QChar(0x00A0), QChar(0x2028), QChar(0xFEFF), QChar(0x3000)}) {
    EXPECT_EQ(found(blanks("Tornado warning needed now!", blank)).size(), 1u)
        << int(blank.unicode());
    EXPECT_EQ(found(blanks("this is a test", blank)).size(), 1u) << int(blank.unicode());
    EXPECT_EQ(found(blanks("see www.example.com now", blank)),
              (std::vector<Found>{{C::link, "www.example.com"}}))
        << int(blank.unicode());
    EXPECT_EQ(found(blanks("call 405 555 0100", blank)).size(), 1u) << int(blank.unicode());
  }
  // "." is any character but a line end.
  EXPECT_EQ(found("Why isn\u00a0t there no warning").size(), 1u);
  // The pattern allows one character between "isn" and "t". A no-break space fits, but the line
  // separator and the carriage return count as line ends, so the phrase no longer matches.
  EXPECT_TRUE(found("Why isn\u2028t there no warning").empty());
  EXPECT_TRUE(found("Why isn\rt there no warning").empty());
  // Any-case patterns fold only ASCII letters: the Kelvin sign is not a k.
  EXPECT_TRUE(found("fuc\u212a").empty());
  // U+017F, the long s, folds to s under Unicode case rules, so full Unicode matching would report
  // this.
  EXPECT_TRUE(found("\u017fhit").empty());
  // A lone surrogate does not stop the patterns.
  EXPECT_EQ(found(QString(QChar(0xD800)) + " fuck"), (std::vector<Found>{{C::profanity, "fuck"}}));
  // "$" is the very end: a test sentence followed by a line feed is still one.
  EXPECT_EQ(found("test\n").size(), 1u);
}

TEST(NotesCheck, Sentences) {
  // A stop ends a sentence only when a blank or the end of the text follows, so "1.5", "in...big"
  // and "closed.Now" stay whole. A line feed ends one without any stop. The ranges keep the
  // closing mark but not the blanks around the sentence.
  const auto spans = ovSentences("  Hail 1.5 in...big!  Trees down\nRoad closed.Now ok? ");
  std::vector<QString> texts;
  const QString text = "  Hail 1.5 in...big!  Trees down\nRoad closed.Now ok? ";
  for (const auto& s : spans) texts.push_back(text.mid(s.start, s.end - s.start));
  EXPECT_EQ(texts,
            (std::vector<QString>{"Hail 1.5 in...big!", "Trees down", "Road closed.Now ok?"}));
  EXPECT_TRUE(ovSentences(" \n\t").empty());
}

TEST(NotesCheck, RemovingSpansAndSentences) {
  struct Case {
    const char* notes;
    int start, end;
    bool sentence;
    const char* result;
  };
  // Cutting a span also tidies the gap: doubled blanks shrink to one, a blank before punctuation
  // goes, and ", ," becomes a single comma. If just "please." would be left, the result is empty.
  // Cutting a sentence widens the range to the whole sentence, so 6 to 28 also takes " now!".
  // Ranges that are empty, negative or past the end leave the notes unchanged, as 3 to 9 does in
  // the five characters of "Hail.".
  for (const auto& c : std::vector<Case>{
           {"Call 555-0100 please.", 5, 13, false, "Call please."},
           {"555-0100 please.", 0, 8, false, ""},
           {"Big hail. Call me at 555-0100, thanks.", 21, 29, false,
            "Big hail. Call me at, thanks."},
           {"Big hail.  555-0100", 9, 19, false, "Big hail."},
           {"Hail. Tornado warning needed now! Trees down.", 6, 28, true, "Hail. Trees down."},
           {"Tornado warning needed now!", 0, 22, true, ""},
           {"Hail\n  Need a warning\n Trees", 7, 20, true, "Hail\nTrees"},
           {"Hail , , ; ok.", 0, 1, false, "ail,; ok."},
           {"Hail.", 3, 9, false, "Hail."},
           {"Hail.", 3, 3, true, "Hail."},
           {"Hail.", -1, 2, true, "Hail."},
           // Other blanks are no sentence breaks and are not tidied, but trimmed.
           {"Call\u00a0555-0100\u00a0please.", 5, 13, false, "Call\u00a0\u00a0please."},
           {"555-0100\u2028please.", 0, 8, false, ""},
           {"Hail.\u00a0Tornado warning needed now!\ufeff", 6, 28, true, ""},
       }) {
    const QString out = c.sentence ? removeNotesSentence(c.notes, c.start, c.end)
                                   : removeNotesSpan(c.notes, c.start, c.end);
    EXPECT_EQ(out, c.result) << c.notes;
  }
  // An unpaired surrogate neither stops the tidying nor is lost.
  const QString odd = QString(QChar(0xD800)) + " Call 555-0100 please.";
  // The surrogate and the blank move the number two units along, from 5 to 13 in the first case to
  // 7 to 15 here.
  EXPECT_EQ(removeNotesSpan(odd, 7, 15), QString(QChar(0xD800)) + " Call please.");
  EXPECT_EQ(suggestSpelling(odd + " hial", {}).size(), 1u);
  // The fix of each problem.
  const QString notes = "Hail now.  Visit www.example.com  . Big";
  auto problems = checkNotes(notes);
  ASSERT_EQ(problems.size(), 1u);
  // A link is cut as a span, so "Visit" stays, and the full stop moves up to it.
  EXPECT_EQ(removeNotesProblem(notes, problems[0]), "Hail now. Visit. Big");
  const QString loud = "BIG HAIL NOW. nws AWARE";
  problems = checkNotes(loud);
  ASSERT_EQ(problems.size(), 1u);
  // For shouting nothing is deleted; the text is put into sentence case, which also raises the
  // lower-case "nws".
  EXPECT_EQ(removeNotesProblem(loud, problems[0]), "Big hail now. NWS aware");
  const QString test = "Hail. Just a test please! Trees.";
  problems = checkNotes(test);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(removeNotesProblem(test, problems[0]), "Hail. Trees.");
}

TEST(NotesCheck, SentenceCase) {
  // Known abbreviations such as SSW, EF and NWS keep their capitals, and a line feed starts a new
  // sentence. The dot in "3.5" does not, so "IN" becomes "in". A call sign is raised only when it
  // stands alone: "KD5ABC's" is lowered, while "kd5abc" below becomes "KD5ABC".
  EXPECT_EQ(ovSentenceCase("TORNADO SSW OF TOWN, EF-2 DAMAGE. NWS AWARE\ni SAW KD5ABC's wall "
                           "cloud? yes 3.5 IN HAIL"),
            "Tornado SSW of town, EF-2 damage. NWS aware\nI saw kd5abc's wall cloud? Yes 3.5 in "
            "hail");
  EXPECT_EQ(ovSentenceCase("kd5abc reports"), "KD5ABC reports");
  // The opening quote is skipped to reach the first letter, and leading blanks are kept. In the
  // next case the digits already open the sentence, so "trees" stays lower case.
  EXPECT_EQ(ovSentenceCase("  \"big\" HAIL"), "  \"Big\" hail");
  EXPECT_EQ(ovSentenceCase("12 trees DOWN"), "12 trees down");
}

TEST(NotesCheck, Spelling) {
  const QString notes = "Torando and HIAL, hial's size; tornaod' Wallcloud x";
  const auto s = suggestSpelling(notes, {});
  std::vector<std::pair<QString, QString>> pairs;
  for (const auto& x : s) pairs.emplace_back(x.word, x.replacement);
  // The replacement copies the case of the word: all capitals, a leading capital or none. "hial's"
  // brings no suggestion.
  EXPECT_EQ(pairs, (std::vector<std::pair<QString, QString>>{{"Torando", "Tornado"},
                                                             {"HIAL", "HAIL"},
                                                             {"tornaod", "tornado"},
                                                             {"Wallcloud", "Wall cloud"}}));
  // Seven units is "tornaod" alone; the apostrophe after it stays outside the range.
  EXPECT_EQ(s[2].end - s[2].start, 7);
  EXPECT_EQ(s[0].toString(), "OvSpellingSuggestion(Torando -> Tornado)");
  EXPECT_EQ(suggestSpelling("hial", {}).at(0).replacement, "hail");
  // Ignored words match in any case, so "hial" also silences "Hial".
  EXPECT_TRUE(suggestSpelling("hial and Hial", {"hial"}).empty());
  EXPECT_TRUE(suggestSpelling("tornadoes supercell rfd", {}).empty());

  EXPECT_EQ(applySpelling(notes, s[1]), "Torando and HAIL, hial's size; tornaod' Wallcloud x");
  EXPECT_EQ(applySpelling("Torando!", s[0]), "Tornado!");
  // The suggestion holds 12 to 16, but the added comma moved HIAL to 13. The words at the old
  // place no longer match, so the text is returned as it was.
  EXPECT_EQ(applySpelling("Tornado, and HIAL", s[1]), "Tornado, and HIAL");  // moved under it
  EXPECT_EQ(applySpelling("Tor", s[0]), "Tor");
}

TEST(NotesCheck, RemarksProblems) {
  using nlohmann::json;
  // Both offsets must be present as JSON integers, so even 3.0 is refused. A code of the wrong
  // type or an absent message only becomes an empty string, as the next valid case shows.
  EXPECT_FALSE(OvRemarksProblem::fromJson(json::parse(R"({"start": 3.0, "end": 5})")));
  EXPECT_FALSE(OvRemarksProblem::fromJson(json::parse(R"({"start": 3})")));
  EXPECT_FALSE(OvRemarksProblem::fromJson(json::parse("[1, 2]")));
  const auto p = OvRemarksProblem::fromJson(json::parse(R"({"code": 4, "end": 9, "start": 3})"));
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (OvRemarksProblem{"", 3, 9, ""}));
  const OvRemarksProblem full{"all_caps", 1, 2, "Too loud"};
  // The keys come out in the order written. A plain nlohmann::json object would sort them and put
  // "end" before "start", so toJson needs the ordered kind.
  EXPECT_EQ(full.toJson().dump(), R"({"code":"all_caps","start":1,"end":2,"message":"Too loud"})");
  EXPECT_EQ(OvRemarksProblem::fromJson(json::parse(full.toJson().dump())), full);
  EXPECT_EQ(notesCode("warning_demand"), C::warningDemand);
  EXPECT_FALSE(notesCode("too_long"));

  const QString notes = "  HELLO THERE ";
  // The trimmed notes begin at 12 here and at 2 in the typed text, so ranges move back by 10: 12
  // to 23 becomes 2 to 13, and 18 to 23 becomes 8 to 13.
  const QString sent = "Hail: 1 in. HELLO THERE";  // composed part, then the trimmed notes
  const std::vector<OvRemarksProblem> server{
      {"all_caps", 12, 23, ""},       {"profanity", 0, 4, "No."},  // in the composed part
      {"too_long", 12, 23, "Long."},                               // nothing the notes can fix
      {"link", 18, 30, ""},                                        // past the end
      {"phone", 14, 14, ""},                                       // empty
      {"profanity", 18, 23, "Rude."},
  };
  const auto mapped = ovNotesProblemsFromRemarks(notes, server, sent);
  ASSERT_EQ(mapped.size(), 2u);
  // An empty server message is replaced by a standard one; a given message is kept, as in the next
  // line.
  EXPECT_EQ(mapped[0], (OvNotesProblem{C::allCaps, 2, 13, "The server refused these words."}));
  EXPECT_EQ(mapped[1], (OvNotesProblem{C::profanity, 8, 13, "Rude."}));
  // Ranges can only be mapped while the sent text still ends in these notes; once they differ,
  // nothing is reported.
  EXPECT_TRUE(ovNotesProblemsFromRemarks("other notes", server, sent).empty());
  EXPECT_TRUE(ovNotesProblemsFromRemarks(" ", server, sent).empty());
}
