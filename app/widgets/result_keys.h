#pragma once
// The keys of a search field over its list of results, one behaviour wherever a search lists
// answers under its field: Down in the field goes to the first result; Down and Up move between
// results (Up on the first goes back to the field); Enter picks the focused result as a click
// does (Space already does, the results being buttons); Escape goes back to the field; a
// printable key or Backspace on a result goes back to the field and is typed there. What the
// field does with Enter stays the field's own.

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

#include "widgets/focus_ring.h"

class OvResultKeys : public QObject {
 public:
  // `results`: the results shown now, in their order (those that take no focus are passed by).
  OvResultKeys(QLineEdit* field, std::function<QList<QAbstractButton*>()> results);
  // Each result as it is made hears the keys.
  void watch(QAbstractButton* result);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QList<QAbstractButton*> _reachable() const;
  QPointer<QLineEdit> _field;
  std::function<QList<QAbstractButton*>()> _results;
};

inline OvResultKeys::OvResultKeys(QLineEdit* field, std::function<QList<QAbstractButton*>()> results)
    : QObject(field), _field(field), _results(std::move(results)) {
  field->installEventFilter(this);
}

inline void OvResultKeys::watch(QAbstractButton* result) {
  if (result) result->installEventFilter(this);
}

inline QList<QAbstractButton*> OvResultKeys::_reachable() const {
  QList<QAbstractButton*> out;
  if (!_results) return out;
  for (QAbstractButton* b : _results())
    if (b && b->isVisible() && b->isEnabled() && b->focusPolicy() != Qt::NoFocus) out << b;
  return out;
}

inline bool OvResultKeys::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() != QEvent::KeyPress || !_field) return false;
  auto* key = static_cast<QKeyEvent*>(e);
  const auto mods = key->modifiers() & ~Qt::KeypadModifier;
  if (watched == _field) {
    if (key->key() != Qt::Key_Down || mods != Qt::NoModifier) return false;
    const QList<QAbstractButton*> results = _reachable();
    if (results.isEmpty()) return false;
    ovGiveKeyboardFocus(results.front());
    return true;
  }
  auto* result = qobject_cast<QAbstractButton*>(watched);
  if (!result) return false;
  const QList<QAbstractButton*> results = _reachable();
  const qsizetype at = results.indexOf(result);
  // Back in the field as code moves the focus: a Tab-like focus would select the field's text,
  // and a letter typed there would replace it.
  const auto toField = [this] { _field->setFocus(Qt::OtherFocusReason); };
  if (mods == Qt::NoModifier) {
    switch (key->key()) {
      case Qt::Key_Down:
        if (at >= 0 && at + 1 < results.size()) ovGiveKeyboardFocus(results[at + 1]);
        return true;
      case Qt::Key_Up:
        if (at > 0)
          ovGiveKeyboardFocus(results[at - 1]);
        else
          toField();
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (!key->isAutoRepeat()) result->click();
        return true;
      case Qt::Key_Escape:
        toField();
        return true;
      default:
        break;
    }
  }
  const QString text = key->text();
  const bool printable = !text.isEmpty() && text.at(0).isPrint() &&
                         !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
                         key->key() != Qt::Key_Space;
  if (!printable && !(key->key() == Qt::Key_Backspace && mods == Qt::NoModifier)) return false;
  QPointer<QLineEdit> field = _field;
  toField();
  QKeyEvent typed(QEvent::KeyPress, key->key(), key->modifiers(), text, key->isAutoRepeat(),
                  ushort(key->count()));
  if (field) QCoreApplication::sendEvent(field, &typed);
  return true;
}
