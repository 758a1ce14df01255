#pragma once
// A browser for the recorded world's sign-in: it opens a page, clicks the consent page's
// link and follows the redirect back to the app's loopback listener. As an opener for a
// loopback flow, or as the system's http handler (QDesktopServices::setUrlHandler with
// "open").

#include <qcoro/qcorotask.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include "data/auth_flow.h"

class ConsentingBrowser : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
  QList<int> statuses;  // of each page it ended on
  QString lastPage;

  OvBrowserOpener opener();

 public slots:
  void open(const QUrl& url) {
    opened.append(url);
    QTimer::singleShot(0, this, [this, url] { _get(url, true); });
  }

 private:
  void _get(const QUrl& url, bool clickThrough) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* r = _nam.get(request);
    connect(r, &QNetworkReply::finished, this, [this, r, clickThrough] {
      r->deleteLater();
      statuses << r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      lastPage = QString::fromUtf8(r->readAll());
      static const QRegularExpression link(QStringLiteral("id=\"continue\" href=\"([^\"]+)\""));
      const auto m = link.match(lastPage);
      if (clickThrough && m.hasMatch()) {
        QString href = m.captured(1);
        href.replace(QLatin1String("&amp;"), QLatin1String("&"));
        _get(QUrl(href, QUrl::StrictMode), false);
      }
    });
  }
  QNetworkAccessManager _nam;
};

inline OvBrowserOpener ConsentingBrowser::opener() {
  return [this](QUrl url) -> QCoro::Task<void> {
    open(url);
    co_return;
  };
}
