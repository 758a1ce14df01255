// libFuzzer target: any bytes as a message on the broker: a lightning payload, a
// Level II chunk notice, and a chunk listing of the edge server.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "core/json_parse.h"
#include "core/json_reader.h"
#include "data/level2/notice.h"
#include "state/lightning_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  try {
    for (const OvFlash& f : LightningFeed::flashesIn(bytes, OvInstant{})) {
      if (!f.key.contains(u':')) __builtin_trap();
      const double px = f.sizePx();
      if (!(px >= 11 && px <= 26)) __builtin_trap();
    }
  } catch (const OvFormatError&) {
  }
  // The Level II feed reads each byte as one character.
  const QByteArray text = QString::fromLatin1(bytes).toUtf8();
  const nlohmann::json value = ovParseJsonOrDiscarded(text);
  if (auto notice = Level2Notice::tryParse(value)) {
    if (notice->site.size() != 4) __builtin_trap();
    (void)notice->text();
  }
  for (const Level2Notice& n : level2ReadListing(value, QStringLiteral("KTLX"),
                                                 QStringLiteral("https://edge.example")))
    (void)n.text();
  return 0;
}
