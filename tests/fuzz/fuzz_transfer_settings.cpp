// The player's transfer settings as launcher.config holds them (LimitRate, PROXY): any bytes give a cap and
// a proxy the transfers can use, or none, and the proxy is never shown with a password.

#include "FuzzFolder.h"
#include "launcher/app/StartupSettings.h"
#include "launcher/net/CurlSession.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    FuzzWriteFile(FuzzFolder() + QStringLiteral("/launcher.config"), bytes);
    const TransferSettings settings = ApplyTransferSettings(FuzzFolder());
    if (!settings.proxy.isEmpty()) {
        FUZZ_CHECK(CheckProxySetting(settings.proxy).isEmpty());
        const QString shown = ProxyShownName(settings.proxy);
        const qsizetype scheme = shown.indexOf(QLatin1String("://"));
        FUZZ_CHECK(!shown.mid(scheme < 0 ? 0 : scheme + 3).section(QLatin1Char('/'), 0, 0).contains('@'));
    }
    // What the options dialog says of a setting it refuses names no password either.
    const QString typed = QString::fromUtf8(bytes).trimmed();
    if (ProxyShownName(typed) != typed)
        FUZZ_CHECK(!CheckProxySetting(typed).contains(typed));
    return 0;
}
