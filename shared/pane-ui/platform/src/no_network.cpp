// The interface never reaches the network: every engine's network managers refuse each request
// (images, loaded components, scripts' requests, rich text's images), and image and component
// addresses other than the module's resources, the icon provider and the library's previews are
// refused before any request is made.
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQmlAbstractUrlInterceptor>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <QUrl>

namespace pane_ui::detail {
namespace {

// A reply that has already failed: no bytes, access denied, finished on the next turn of the
// event loop (as a reply's users expect its signals after they connected them).
class RefusedReply final : public QNetworkReply {
 public:
  RefusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request,
               QObject* parent)
      : QNetworkReply(parent) {
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    QNetworkReply::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    setError(ContentAccessDenied, QStringLiteral("the interface makes no network requests"));
    setFinished(true);
    QMetaObject::invokeMethod(
        this,
        [this] {
          emit errorOccurred(ContentAccessDenied);
          emit finished();
        },
        Qt::QueuedConnection);
  }
  void abort() override {}
  qint64 bytesAvailable() const override { return 0; }
  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
};

class RefusingManager final : public QNetworkAccessManager {
 public:
  using QNetworkAccessManager::QNetworkAccessManager;

 protected:
  QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                               QIODevice*) override {
    return new RefusedReply(operation, request, this);
  }
};

// Asked from the engine's threads too (the image reader has its own): holds no state.
class RefusingFactory final : public QQmlNetworkAccessManagerFactory {
 public:
  QNetworkAccessManager* create(QObject* parent) override { return new RefusingManager(parent); }
};

// Markup, scripts and their folders come from the module's resources or the toolkit's own
// installed imports; images and other addresses written in markup only from the resources, the
// icon provider and the library window's previews (its own provider, drawn by the program).
// Anything else becomes an address that names nothing.
class ResourceOnlyInterceptor final : public QQmlAbstractUrlInterceptor {
 public:
  QUrl intercept(const QUrl& url, DataType type) override {
    const QString scheme = url.scheme();
    if (url.isRelative() || scheme == u"qrc") return url;
    if (type == UrlString) {
      if (scheme == u"image" && (url.host() == u"icon" || url.host() == u"library")) return url;
    } else if (scheme == u"file" && url.host().isEmpty()) {
      return url;
    }
    return QUrl(QStringLiteral("qrc:/corvella/refused"));
  }
};

}  // namespace

void refuse_network(QQmlEngine& engine) {
  static RefusingFactory factory;
  static ResourceOnlyInterceptor interceptor;
  engine.setNetworkAccessManagerFactory(&factory);
  engine.addUrlInterceptor(&interceptor);
}

}  // namespace pane_ui::detail
