#pragma once
// What every settings section is: a view that reads its console again in place on sync().

#include <QWidget>

class OvSettingsSectionView : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  virtual void sync() {}
};
