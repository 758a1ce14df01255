#pragma once
// The top bar of a spotter page pushed over the app (the outbox, the profile): a back
// button that closes the page's route and the page's title.

#include <QWidget>

class QLabel;
class QPushButton;

class SpotterPageBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 52;
  explicit SpotterPageBar(const QString& title, QWidget* parent = nullptr);

  QLabel* title() const { return _title; }
  QPushButton* back() const { return _back; }

 protected:
  bool event(QEvent* e) override;

 private:
  void _restyle();
  QLabel* _title;
  QPushButton* _back;
};
