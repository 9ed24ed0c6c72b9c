/*
 * Prepares the launcher's start-up settings without any window. ApplyExtraCa and
 * ApplyTransferSettings push values into the HTTP layer for transfers made after them.
 * FetchWebSettings downloads the server's State.ini into a temporary file in the install folder
 * and lays its values over the service settings, and it may change the domain later fetches use.
 * SettleLanguage writes Resource.ini's language tag into launcher.config before reading the
 * language back, and ApplyTransferSettings reads the rate and proxy from that same file. The last
 * two functions only read the command line and make the session id.
 */
#include "launcher/app/StartupSettings.h"

#include "launcher/base/INIConfig.h"
#include "launcher/base/LogFile.h"
#include "launcher/base/PlayerLanguage.h"
#include "launcher/base/TemporaryServerFile.h"
#include "launcher/net/CurlSession.h"
#include "launcher/net/HttpClient.h"
#include "launcher/net/TransferGate.h"
#include "platform/SystemInfo.h"

#include <QDir>
#include <QFile>

namespace {
const QString kNowLoading = QStringLiteral("Now loading...");
}

void ApplyExtraCa(const ServiceSettings& settings)
{
    if (!settings.extraCaFile.isEmpty() && !SetHttpExtraCaFile(settings.extraCaFile))
        LogWrite(QStringLiteral("CA_FILE %1 holds no readable certificate; only the system's authorities are "
                                "trusted.")
                     .arg(settings.extraCaFile));
}

void FetchWebSettings(ServiceSettings& settings, const QString& installFolder, TransferObserver* fetched)
{
    // Set before the download so that every early return still leaves the default message.
    settings.loadingMessage = kNowLoading;
    const TemporaryServerFile temp(installFolder);
    // Starts as a failure so that a FileError thrown by DownloadFile is handled like a failed
    // download: the function returns with only the loading message changed.
    int result = 1;
    try {
        result = DownloadFile(settings.launcherDomain, settings.subDomain + QStringLiteral("/State.ini"),
                              temp.path(), false, 0, fetched, 0);
    } catch (const FileError&) {
        result = 1;
    }
    if (result != 0)
        return;
    const CINIConfig state(temp.path());
    const QString message = state.GetString("LAUNCHER_LOADING_MSG", "MESSAGE");
    // A missing or empty MESSAGE falls back to the default text rather than showing nothing.
    settings.loadingMessage = message.isEmpty() ? kNowLoading : message;
    const QString domain = state.GetString("CONFIG_SERVER_URL", "URL");
    // An empty URL keeps the current domain; the start address below always takes the file's
    // value, even an empty one.
    if (!domain.isEmpty())
        settings.launcherDomain = domain;
    settings.startAddress = state.GetString("LAUNCHER_WEB_URL", "URL");
}

int SettleLanguage(const QString& installFolder)
{
    const QString resourcePath = installFolder + QStringLiteral("/Resource.ini");
    CINIConfig launcherConfig(installFolder + QStringLiteral("/launcher.config"));
    if (QFile::exists(resourcePath)) {
        // The tag is upper-cased, so "_en_" and "_EN_" both match; an unknown tag leaves
        // launcher.config as it is.
        const QString tag = CINIConfig(resourcePath).GetString("SERVICE", "RES").toUpper();
        const QString language = tag == QLatin1String("_EN_")   ? QStringLiteral("English")
                                 : tag == QLatin1String("_FR_") ? QStringLiteral("Francais")
                                 : tag == QLatin1String("_DE_") ? QStringLiteral("Deutsch")
                                                                : QString();
        if (!language.isEmpty())
            launcherConfig.WriteString("LAUNCHER.CONFIG", "Language", language);
    }
    // The comparison ignores case, so "FRANCAIS" gives LANG_FRENCH; a missing or unknown name
    // gives LANG_ENGLISH.
    const QString language = launcherConfig.GetString("LAUNCHER.CONFIG", "Language").toLower();
    if (language == QLatin1String("francais"))
        return LANG_FRENCH;
    if (language == QLatin1String("deutsch"))
        return LANG_GERMAN;
    return LANG_ENGLISH;
}

TransferSettings ApplyTransferSettings(const QString& installFolder)
{
    TransferSettings settings;
    const CINIConfig config(installFolder + QStringLiteral("/launcher.config"));
    QStringList problems;
    const QString rate = config.GetString("LAUNCHER.CONFIG", "LimitRate");
    // When the rate cannot be parsed, rateLimit stays 0 (no cap) and the text is recorded as a
    // problem.
    if (const std::optional<uint64_t> parsed = ParseTransferRate(rate))
        settings.rateLimit = *parsed;
    else
        problems << QStringLiteral(
                        "launcher.config: LimitRate=%1 is not a rate such as 500K or 8M; downloads "
                        "are not capped")
                        .arg(rate);
    const QString proxy = config.GetString("LAUNCHER.CONFIG", "PROXY").trimmed();
    // CheckProxySetting returns an empty string for a usable value; otherwise settings.proxy stays
    // empty and the environment's proxy variables decide.
    if (const QString why = CheckProxySetting(proxy); why.isEmpty())
        settings.proxy = proxy;
    else
        problems << QStringLiteral("launcher.config: PROXY: %1; the proxy variables apply").arg(why);
    settings.problem = problems.join(QLatin1Char('\n'));
    for (const QString& problem : problems)
        LogWrite(problem);
    // Both values are pushed on every call, including 0 and an empty proxy, so a later call
    // replaces whatever an earlier one set.
    SetTransferRateLimit(settings.rateLimit);
    SetHttpProxy(settings.proxy);
    if (!settings.proxy.isEmpty())
        LogWrite(QStringLiteral("downloads go through the proxy %1").arg(ProxyShownName(settings.proxy)));
    return settings;
}

bool IsUninstallCommandLine(const QString& arguments)
{
    // The whole string must match, ignoring case: "/UNINSTALL" is accepted, but " /uninstall" and
    // "/uninstall x" are not.
    return arguments.compare(QLatin1String("/uninstall"), Qt::CaseInsensitive) == 0;
}

QString MakeSessionId()
{
    // The usual 36-character UUID text loses its four hyphens, which leaves 32 characters; an
    // empty text stays empty.
    QString id = platform::uuidText().trimmed().toUpper();
    id.remove(QLatin1Char('-'));
    return id;
}
