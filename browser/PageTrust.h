#pragma once
// Which documents may talk to the launcher: those of the launcher page's own origin, wherever they are
// shown (the main frame, a frame inside it, a pop-up). A document of any other origin gets no "app"
// object, and anything it sends all the same is refused. A page link, a frame or a pop-up can show any
// address; only the address the launcher itself loaded says whom the launcher trusts.

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

namespace browser {

class PageTrust {
public:
    // The address the engine really loads for an address the launcher loads (the fallback start page is
    // answered under a scheme of the launcher's own); empty or an empty answer: the address itself.
    using ServedAs = std::function<QUrl(const QUrl&)>;

    explicit PageTrust(ServedAs servedAs = {}) : m_servedAs(std::move(servedAs)) {}

    // The launcher page's address: its origin becomes the trusted one (with the origin it is served from).
    void SetLauncherPage(const QUrl& address);
    bool Trusts(const QUrl& url) const;
    // Writes to the log, once per origin, that documents of url's origin get no page messages through.
    void NoteRefused(const QUrl& url);
    // Addresses of the trusted origins, for the page script (which compares origins the engine's way).
    QStringList TrustedAddresses() const;

    // "scheme://host:port" (http, https, the fallback start page's scheme) with the scheme's default port
    // filled in, or "file://"; empty for an address that has no origin of its own (about:, data:, blob:,
    // another program's scheme).
    static QString OriginOf(const QUrl& url);

private:
    ServedAs m_servedAs;
    QList<QUrl> m_addresses;
    QSet<QString> m_origins;
    QSet<QString> m_refused;
};

} // namespace browser
