#pragma once
// The licence page: every package whose licence is registered, by name; a tap opens that
// package's licence texts on a page of their own.

#include <QList>
#include <QPair>
#include <QStringList>
#include <QWidget>

class OvLicensesPage : public QWidget {
  Q_OBJECT
 public:
  // The registry's entries at the moment the page opens.
  explicit OvLicensesPage(QWidget* parent = nullptr);
  OvLicensesPage(QList<QPair<QString, QStringList>> packages, QWidget* parent = nullptr);

  QStringList packages() const;
  // Opens one package's texts as a page, as a tap on its row does.
  void open(const QString& package);

 private:
  QList<QPair<QString, QStringList>> _packages;
};

// One package's licence texts, one after the other, as plain text.
class OvLicenseTextPage : public QWidget {
  Q_OBJECT
 public:
  OvLicenseTextPage(const QString& package, const QStringList& texts, QWidget* parent = nullptr);
  QString text() const;

 private:
  class QPlainTextEdit* _text;
};
