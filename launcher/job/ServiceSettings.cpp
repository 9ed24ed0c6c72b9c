/*
 * Reads DefaultService.ini from the install folder into a ServiceSettings value. [SERVICE] TYPE
 * picks the section that holds the endpoint keys, and a blank endpoint value falls back to a
 * built-in default. [RUN] and [SERVICE] supply the certificate authority file, the update key, the
 * time-check servers, the download connections, the archive check, the report address and the
 * bundle start time.
 */
#include "launcher/job/ServiceSettings.h"

#include "launcher/base/INIConfig.h"

#include <QDir>
#include <algorithm>

namespace {
// The most requests a publisher may ask the client download to run at once.
constexpr uint32_t kMaxDownloadConnections = 16;
} // namespace

QString DefaultLauncherDomain()
{
    return QStringLiteral(VS_ORIGIN_HOST "/vessaria/service/live001");
}

QString AlternateCdnHost()
{
    return QStringLiteral(VS_ALTERNATE_CDN_HOST);
}

ServiceSettings ReadDefaultService(const QString& installFolder)
{
    const CINIConfig ini(installFolder + QStringLiteral("/DefaultService.ini"));
    ServiceSettings settings;
    settings.type = ini.GetString("SERVICE", "TYPE", "REAL");
    // An empty result gives the default, whether the key is missing or present but blank.
    const auto read = [&](const char* key, const QString& def) {
        const QString value = ini.GetString(settings.type, QLatin1String(key), def);
        return value.isEmpty() ? def : value;
    };
    settings.launcherDomain = read("LAUNCHER_DOMAIN", DefaultLauncherDomain());
    settings.subDomain = read("SUB_DOMAIN", QStringLiteral("/game/config"));
    settings.prefix = read("PREFIX", QStringLiteral("/launcher"));
    settings.beta = settings.type.toUpper() == QLatin1String("BETA");
    const QString caFile = ini.GetString("SERVICE", "CA_FILE").trimmed();
    // A relative path is taken from the install folder, so "certs/ca.pem" becomes installFolder +
    // "/certs/ca.pem".
    if (!caFile.isEmpty())
        settings.extraCaFile =
            QDir::isAbsolutePath(caFile) ? caFile : installFolder + QLatin1Char('/') + caFile;
    settings.updatePublicKey = ini.GetString("SERVICE", "UPDATE_PUBLIC_KEY");
    settings.timeCheck = ReadTimeCheckServers(ini, settings.beta);
    // The publisher's value is capped at kMaxDownloadConnections: 40 becomes 16, and 0 stays 0,
    // which leaves the client download its own default.
    settings.downloadConnections =
        static_cast<int>(std::min(ini.GetUInt("RUN", "DOWNLOADCONNECTIONS", 0, 10), kMaxDownloadConnections));
    settings.archiveCheck = ini.GetUInt("RUN", "FILECHECK", 0, 10) != 0;
    settings.failureReportUrl = ini.GetString("SERVICE", "REPORT_URL");
    // Text that is not a number reads as 0, and a negative number is raised to 0.
    settings.bundleStartSeconds = std::max(0, ini.GetString("SERVICE", "UPDATE_START_SECONDS").toInt());
    return settings;
}
