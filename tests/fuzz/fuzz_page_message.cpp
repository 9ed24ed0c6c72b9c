// A message from the page: its name (the input's first line) and its typed arguments (the rest, the wire
// form the page's script sends). Whatever the page sends, the launcher decodes it or names why not, a
// decoded list survives its own wire form, the bridge only ever opens web addresses, keeps the login flag
// a flag and cuts error texts to their limit, and a text quoted for a page script reads back unchanged.

#include "FuzzCheck.h"
#include "browser/PageBridge.h"
#include "browser/PageWindow.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <algorithm>
#include <iterator>
#include <utility>

namespace {

class RecordingWindow : public browser::PageWindow {
public:
    std::atomic<int>& LoginFlag() override { return m_loginFlag; }
    void RefreshPlayButton() override {}
    void PostPlayToken(const QString&) override {}
    void PostPageError(const QString& text) override
    {
        FUZZ_CHECK(text.toUtf8().size() <= browser::kMaxPageErrorBytes);
    }

    std::atomic<int> m_loginFlag{0};
};

// Reads a quoted script string back the way a script engine would; fails on anything that would end the
// string or the line early.
bool Unquote(const QString& quoted, QString& text)
{
    for (qsizetype i = 0; i < quoted.size(); ++i) {
        const char16_t c = quoted[i].unicode();
        if (c == u'\'' || c == u'\r' || c == u'\n' || c == 0x2028 || c == 0x2029)
            return false;
        if (c != u'\\') {
            text += quoted[i];
            continue;
        }
        if (++i == quoted.size())
            return false;
        const QString rest = quoted.mid(i);
        if (rest.startsWith(QLatin1String("u2028")) || rest.startsWith(QLatin1String("u2029"))) {
            text += QChar(rest[4] == u'8' ? 0x2028 : 0x2029);
            i += 4;
            continue;
        }
        // Escape letter and the character it stands for.
        static const std::pair<char16_t, char16_t> kEscapes[] = {
            {u'\\', u'\\'}, {u'\'', u'\''}, {u'r', u'\r'}, {u'n', u'\n'}};
        const auto escape = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                         [&](const auto& e) { return e.first == quoted[i].unicode(); });
        if (escape == std::end(kEscapes))
            return false;
        text += QChar(escape->second);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype lineEnd = input.indexOf('\n');
    const QString name = QString::fromUtf8(input.left(lineEnd < 0 ? input.size() : lineEnd));
    const QByteArray wire = lineEnd < 0 ? QByteArray() : input.mid(lineEnd + 1);

    QString unquoted;
    FUZZ_CHECK(Unquote(browser::QuoteScriptString(name), unquoted));
    FUZZ_CHECK(unquoted == name);

    const QJsonDocument document = QJsonDocument::fromJson(wire);
    const QJsonValue arguments =
        document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    const browser::PageListDecode decoded = browser::DecodePageList(arguments);
    if (!decoded.ok) {
        FUZZ_CHECK(!decoded.error.isEmpty());
        return 0;
    }
    // Compared on the wire form: a NaN is not equal to itself as a number.
    const QJsonValue encoded = browser::EncodePageList(decoded.list);
    const browser::PageListDecode again = browser::DecodePageList(encoded);
    FUZZ_CHECK(again.ok);
    FUZZ_CHECK(browser::EncodePageList(again.list) == encoded);

    RecordingWindow window;
    browser::PageBridge bridge(&window, [](const QUrl& url) {
        FUZZ_CHECK(browser::IsOutboundWebAddress(url));
        return true;
    });
    bridge.OnPageMessage(name, decoded.list);
    const int flag = window.m_loginFlag.load();
    FUZZ_CHECK(flag == 0 || flag == 1);
    return 0;
}
