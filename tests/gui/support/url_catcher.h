#pragma once
// Takes the links QDesktopServices would hand to the browser:
//   UrlCatcher catcher;
//   QDesktopServices::setUrlHandler("https", &catcher, "open");
#include <QList>
#include <QObject>
#include <QUrl>

namespace velk_test {

class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls.push_back(url); }
};

}  // namespace velk_test
