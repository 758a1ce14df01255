/*
 * Registers the .ttf and .otf files under :/assets/fonts with Qt and makes the plain Newsreader
 * name resolve to the family its files carry. A file that fails is skipped and turns the result
 * false, while the rest still load.
 */
#include "theme/fonts.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcOvFonts, "orvanta.theme.fonts")

namespace {
bool loadAll() {
  bool ok = true;
  QString serifFamily;
  const QDir dir(":/assets/fonts");
  for (const QString& name : dir.entryList({"*.ttf", "*.otf"}, QDir::Files, QDir::Name)) {
    const int id = QFontDatabase::addApplicationFont(dir.filePath(name));
    if (id < 0) {
      qCDebug(lcOvFonts) << "Loading font" << name << "failed: not a usable font file";
      ok = false;
      continue;
    }
    // Files come in name order and the first usable family wins, so the choice is repeatable.
    if (name.startsWith("Newsreader") && serifFamily.isEmpty()) {
      const QStringList families = QFontDatabase::applicationFontFamilies(id);
      if (!families.isEmpty()) serifFamily = families.first();
    }
  }
  // The Newsreader files name their family after the optical size ("Newsreader 16pt
  // 16pt"); let the plain name reach it.
  if (!serifFamily.isEmpty() && serifFamily != "Newsreader")
    QFont::insertSubstitution("Newsreader", serifFamily);
  return ok;
}
}  // namespace

bool ovLoadFonts() {
  static const bool loaded = loadAll();
  return loaded;
}
