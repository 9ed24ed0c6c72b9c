#include "browser/ClientAppExtensionHandler.h"

#include "launcher/base/LogFile.h"

namespace browser {

namespace {
// Longer names are no name the launcher knows; keep the log line short all the same.
constexpr int kLoggedNameLength = 64;
} // namespace

void ClientAppExtensionHandler::sendMessage(const QJsonValue& name, const QJsonValue& arguments)
{
    const QString text = name.toString();
    if (!name.isString() || text.isEmpty()) {
        LogWrite(QStringLiteral("Page message without a name ignored"));
        return;
    }
    PageListDecode decoded = DecodePageList(arguments);
    if (!decoded.ok) {
        LogWrite(QStringLiteral("Page message \"%1\" ignored: %2")
                     .arg(text.left(kLoggedNameLength), decoded.error));
        return;
    }
    emit messageReceived(text, decoded.list);
}

void ClientAppExtensionHandler::focusChanged(const QJsonValue& editable)
{
    if (editable.isBool())
        emit focusedNodeChanged(editable.toBool());
}

} // namespace browser
