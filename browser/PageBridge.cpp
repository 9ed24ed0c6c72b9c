/*
 * Turns the page's named messages into effects on the main window, and builds the quoted script
 * text the launcher runs in the page. OnPageMessage matches the message name by substring and
 * reads argument 0 with textArgument. It forwards the result to the window, which may be null, so
 * each branch checks it. A link goes to openOutside, which passes only http and https addresses
 * with a host to the opener. CutToUtf8Bytes trims the error text, and QuoteScriptString feeds
 * LauncherLogScript.
 */
#include "browser/PageBridge.h"

#include "browser/PageWindow.h"
#include "launcher/base/LogFile.h"

#include <QDesktopServices>

namespace browser {

namespace {

// The text in argument 0, or empty when there is none or it is not a string.
QString textArgument(const PageList& arguments)
{
    return !arguments.empty() && arguments.front().isString() ? arguments.front().toString() : QString();
}

} // namespace

QString CutToUtf8Bytes(const QString& text, int maxBytes)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= maxBytes)
        return text;
    // The loop may read utf8[maxBytes] because utf8 is longer than maxBytes. Example: "aé" is 61
    // C3 A9; with maxBytes 2, byte 2 is A9, a continuation byte, so end steps back to 1 and the
    // result is "a".
    qsizetype end = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the first byte of the character that does not fit.
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
        --end;
    // end can reach 0, and the result is then an empty string.
    return QString::fromUtf8(utf8.constData(), end);
}

QString QuoteScriptString(const QString& text)
{
    QString quoted;
    quoted.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            quoted += QLatin1String("\\\\");
            break;
        case u'\'':
            quoted += QLatin1String("\\'");
            break;
        case u'\r':
            quoted += QLatin1String("\\r");
            break;
        case u'\n':
            quoted += QLatin1String("\\n");
            break;
        // Script engines that follow older ECMAScript treat U+2028 and U+2029 as line breaks, and
        // a raw one would end the single-quoted literal.
        case 0x2028:
            quoted += QLatin1String("\\u2028");
            break;
        case 0x2029:
            quoted += QLatin1String("\\u2029");
            break;
        default:
            quoted += c;
        }
    }
    return quoted;
}

QString LauncherLogScript(const QString& event, const QString& value)
{
    // The two-argument arg fills %1 and %2 in one pass, so a "%2" inside the quoted event is not
    // replaced a second time.
    return QStringLiteral("launcher_log('%1', '%2');")
        .arg(QuoteScriptString(event), QuoteScriptString(value));
}

bool IsOutboundWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

PageBridge::PageBridge(PageWindow* window, UrlOpener opener)
    : m_window(window), m_opener(opener ? std::move(opener) : UrlOpener(&QDesktopServices::openUrl))
{
}

bool PageBridge::OnPageMessage(const QString& name, const PageList& arguments)
{
    // The checks run in this order and test substrings, so a name containing both "launcher_click"
    // and "playToken" is handled as a click.
    if (name.contains(QLatin1String("launcher_click"))) {
        openOutside(textArgument(arguments));
        return true;
    }
    if (name.contains(QLatin1String("playToken"))) {
        const QString token = textArgument(arguments);
        // An empty token, or no window, still counts as a launcher message: the caller gets true,
        // and nothing else happens.
        if (!token.isEmpty() && m_window) {
            // Never the token itself: it lets whoever holds it into the player's game session.
            LogWrite(QStringLiteral("The page handed over a play token"));
            m_window->PostPlayToken(token);
        }
        return true;
    }
    if (name.contains(QLatin1String("error_msg"))) {
        const QString text = textArgument(arguments);
        if (text.toUtf8().size() > kMaxPageErrorBytes)
            LogWrite(QStringLiteral("error_msg from the page is longer than %1 bytes; it is cut")
                         .arg(kMaxPageErrorBytes));
        if (m_window)
            m_window->PostPageError(CutToUtf8Bytes(text, kMaxPageErrorBytes));
        return true;
    }
    if (name.contains(QLatin1String("loginStatus"))) {
        // An argument that is not an integer counts as 0, and any status other than 1 means no
        // logged-in player.
        const int status = !arguments.empty() && arguments.front().isInt() ? arguments.front().toInt() : 0;
        if (m_window) {
            const int flag = status == 1 ? 1 : 0;
            // exchange returns the old flag, so only a change logs and refreshes. If the page
            // sends 1 twice, the first call sees 0 and refreshes, and the second sees 1 and does
            // nothing.
            if (m_window->LoginFlag().exchange(flag) != flag) {
                LogWrite(flag == 1 ? QStringLiteral("The page reports a logged-in player")
                                   : QStringLiteral("The page reports no logged-in player"));
                m_window->RefreshPlayButton();
            }
        }
        return true;
    }
    // Returns false for names that are none of the launcher's messages.
    return false;
}

void PageBridge::openOutside(const QString& address)
{
    // In StrictMode a malformed address is invalid, so IsOutboundWebAddress refuses it.
    const QUrl url(address, QUrl::StrictMode);
    if (!IsOutboundWebAddress(url)) {
        // Only the scheme: the rest of a refused address may be anything the page made up.
        LogWrite(QStringLiteral("launcher_click refused: only http and https addresses open outside "
                                "(scheme \"%1\")")
                     .arg(url.scheme().left(32)));
        return;
    }
    if (!m_opener(url))
        LogWrite(QStringLiteral("launcher_click: the system could not open %1").arg(url.toDisplayString()));
}

} // namespace browser
