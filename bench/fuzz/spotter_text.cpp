// libFuzzer target: any bytes as a stored outbox row, a standing, profile and remark
// problem answer, and as report notes through the checker and its fixes.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json_reader.h"
#include "models/notes_check.h"
#include "models/spotter_draft.h"

namespace {

void checkSpan(const QString& notes, qsizetype start, qsizetype end) {
  if (start < 0 || end > notes.size() || start >= end) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const nlohmann::json doc = ovParseJson(bytes);
    if (const auto d = ovReadWhole([&] { return OvSpotterDraft::fromStored(doc); })) {
      // A row that reads stores back to a row that reads the same.
      const auto again = OvSpotterDraft::fromStored(nlohmann::json::parse(d->toStored().dump()));
      if (!again || !(*again == *d)) __builtin_trap();
      (void)d->toJson(OvInstant{});
    }
    (void)ovReadWhole([&] { return OvSpotterStanding::fromJson(doc); });
    (void)ovReadWhole([&] { return OvSpotterProfile::fromJson(doc); });
    (void)OvRemarksProblem::fromJson(doc);
  } catch (const OvFormatError&) {
  }

  // Notes arrive as UTF-16 from the text field: take the bytes as code units so unpaired
  // surrogates are reached too.
  const QString notes(reinterpret_cast<const QChar*>(data), qsizetype(size / 2));
  for (const auto& p : checkNotes(notes)) {
    checkSpan(notes, p.start, p.end);
    (void)removeNotesProblem(notes, p);
  }
  for (const auto& s : suggestSpelling(notes, {})) {
    checkSpan(notes, s.start, s.end);
    (void)applySpelling(notes, s);
  }
  if (size >= 4)
    (void)removeNotesSpan(notes, data[0] % (notes.size() + 1), data[1] % (notes.size() + 2));
  (void)ovSentenceCase(notes);
  return 0;
}
