#pragma once
// A layout that places its items left to right and wraps them onto further lines:
// every wrapping chip group of the app.

#include <QLayout>
#include <QList>

class OvFlowLayout : public QLayout {
 public:
  OvFlowLayout(QWidget* parent, int hSpacing, int vSpacing);
  ~OvFlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(_items.size()); }
  QLayoutItem* itemAt(int index) const override { return _items.value(index); }
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return _place(QRect(0, 0, width, 0), false); }
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  int _place(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> _items;
  int _h;
  int _v;
};
