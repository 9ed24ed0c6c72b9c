#pragma once
// The launcher side of the page's "app" object: the web channel object "launcher" of one page.
// The page side (app_shim.js) has checked and typed the arguments already; everything is checked again
// here, because a page can also talk to the channel directly.

#include "browser/PageValue.h"

#include <QJsonValue>
#include <QObject>

namespace browser {

class ClientAppExtensionHandler : public QObject {
    Q_OBJECT
public:
    explicit ClientAppExtensionHandler(QObject* parent = nullptr) : QObject(parent) {}

    // From the page.
    Q_INVOKABLE void sendMessage(const QJsonValue& name, const QJsonValue& arguments);
    Q_INVOKABLE void focusChanged(const QJsonValue& editable);

signals:
    // To the page: the callback registered for name receives (name, arguments).
    void pageMessage(const QString& name, const QJsonValue& arguments);

    // To the launcher.
    void messageReceived(const QString& name, const browser::PageList& arguments);
    void focusedNodeChanged(bool editable);
};

} // namespace browser
