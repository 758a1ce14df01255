#pragma once
// The first descendant of `root` that is a T, for view classes without a meta-object of their
// own (findChild would take any widget for one of them); null when there is none.
#include <QWidget>

template <class T>
T* ovFindKind(const QWidget* root) {
  for (QWidget* w : root->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<T*>(w)) return t;
  return nullptr;
}
