#pragma once
// How far apart a text view shows its lines: from the top of each block's first line to the
// next one's, in the view's pixels, laying out the blocks not yet scrolled to.

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <vector>

inline std::vector<int> ovLineSteps(const QTextEdit* view) {
  std::vector<int> steps;
  const QTextDocument* doc = view->document();
  int previous = 0;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    const int top = view->cursorRect(QTextCursor(b)).top();
    if (b != doc->begin()) steps.push_back(top - previous);
    previous = top;
  }
  return steps;
}
