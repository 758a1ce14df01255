#pragma once
// A horizontal strip that a mouse wheel can drive: a vertical turn scrolls it
// sideways, and at either end the turn is left to the page around it.

#include <QPointer>
#include <QWidget>

#include <QAbstractScrollArea>

class OvSideScroll : public QWidget {
  Q_OBJECT
 public:
  // `list` scrolls horizontally through its horizontal scroll bar (the controller).
  explicit OvSideScroll(QAbstractScrollArea* list, QWidget* parent = nullptr);
  QAbstractScrollArea* list() const { return _list; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QPointer<QAbstractScrollArea> _list;
};
