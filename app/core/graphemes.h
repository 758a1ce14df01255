#pragma once
// Lengths of user text as people count them: extended grapheme clusters, so a flag, a
// joined emoji family or a letter with a combining accent is one character.

#include <QString>
#include <QStringView>

qsizetype ovGraphemeCount(QStringView text);
// The first `count` user-perceived characters of the text (all of it when shorter).
QString ovGraphemePrefix(const QString& text, qsizetype count);
