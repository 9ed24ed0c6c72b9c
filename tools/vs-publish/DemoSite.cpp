#include "DemoSite.h"

#include "ArchiveSealer.h"
#include "ContainerBuilder.h"
#include "FileListWriter.h"
#include "PatchBuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <cstdio>
#include <map>

namespace {

using Files = std::map<QString, QByteArray>;

QByteArray noise(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    gen.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// An archive before sealing: four bytes for its checksum, then its packed data.
QByteArray archive(qsizetype size, quint32 seed)
{
    return QByteArray(4, '\0') + noise(size, seed);
}

Files version(int n, const QByteArray& game)
{
    Files files{
        {"bin/vs-demo-game", game},
        {"bin64/vs-demo-game", game},
        {"Jrc/JRD00001.JRC", archive(2 << 20, 1)},
        {"Jrc/JRD00002.JRC", archive(1 << 20, 2)},
        {"Jrc/JRD00003.JRC", archive(512 << 10, 3)},
        {"data/readme.txt", "Vessaria Online demo client, version 1.\n"},
        {"data/maps/town.map", noise(300 << 10, 4)},
        {"data/sounds/theme.ogg", noise(500 << 10, 5)},
        {"data/config/empty.cfg", {}},
    };
    if (n >= 2) {
        QByteArray& first = files["Jrc/JRD00001.JRC"];
        first.insert(100000, noise(20000, 6));
        first.insert(1500000, noise(5000, 7));
        files["Jrc/JRD00004.JRC"] = archive(700 << 10, 8);
        files["data/readme.txt"] = "Vessaria Online demo client, version 2.\n";
        files.erase("data/sounds/theme.ogg");
        files["data/sounds/theme2.ogg"] = noise(400 << 10, 9);
    }
    if (n >= 3) {
        QByteArray& second = files["Jrc/JRD00002.JRC"];
        second.replace(300000, 4096, noise(4096, 10));
        files.erase("Jrc/JRD00003.JRC");
        files["data/events/winter.dat"] = noise(64 << 10, 11);
        files["bin64/vs-demo-game"] += QByteArray("\nbuild 3\n");
        files["data/readme.txt"] = "Vessaria Online demo client, version 3.\n";
    }
    return files;
}

bool writeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return permissions == QFileDevice::Permissions() || file.setPermissions(permissions);
}

bool writeVersion(const QString& folder, const Files& files, QString& error)
{
    const auto executable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                            QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                            QFileDevice::ExeOther;
    for (const auto& [path, bytes] : files) {
        const bool program = path.endsWith(QLatin1String("vs-demo-game"));
        if (!writeFile(folder + '/' + path, bytes, program ? executable : QFileDevice::Permissions())) {
            error = QStringLiteral("cannot write %1/%2").arg(folder, path);
            return false;
        }
    }
    const SealResult sealed = SealArchives(folder + QStringLiteral("/Jrc"));
    if (!sealed.ok)
        error = sealed.error;
    return sealed.ok;
}

QByteArray configIni(int port)
{
    return QStringLiteral("[COMMON]\r\n"
                          "COMMON.ROOT.URL=127.0.0.1:%1/content\r\n"
                          "COMMON.SUB.URL=/Client\r\n"
                          "COMMON.WEB=\r\n"
                          "[DOWNLOAD]\r\n"
                          "DOWNLOAD.ROOT.URL=download\r\n"
                          "DOWNLOAD.SUB.URL=\r\n"
                          "DOWNLOAD.FILE=client.vsoc\r\n"
                          "[PATCH]\r\n"
                          "PATCH.ROOT.URL=patch\r\n"
                          "PATCH.VERSION=patch/patch.ver\r\n"
                          "[FILECHECK]\r\n"
                          "FILECHECK.LIST=filecheck.dat\r\n"
                          "[RUN]\r\n"
                          "RUN.32BIT=vs-demo-game\r\n"
                          "RUN.64BIT=vs-demo-game\r\n")
        .arg(port)
        .toUtf8();
}

// Maintenance is off unless the publisher turns it on (vs-publish maintenance).
QByteArray stateIni(bool maintenance)
{
    const QByteArray enable = maintenance ? "true" : "false";
    return "[LAUNCHER_LOADING_MSG]\r\n"
           "MESSAGE=Welcome to the Vessaria Online demo\r\n"
           "[CONFIG_SERVER_URL]\r\n"
           "URL=\r\n"
           "[LAUNCHER_WEB_URL]\r\n"
           "URL=\r\n"
           "[LAUNCHER_MAINTENANCE_MSG_NA]\r\n"
           "ENABLE=" +
           enable +
           "\r\n"
           "MESSAGE=The game is under maintenance.\\nPlease come back later.\r\n"
           "[LAUNCHER_MAINTENANCE_MSG_EU]\r\n"
           "ENABLE=" +
           enable +
           "\r\n"
           "MESSAGE=The game is under maintenance.\\nPlease come back later.\r\n";
}

QString stateIniPath(const QString& outDir)
{
    return outDir + QStringLiteral("/www/vessaria/service/live001/game/config/State.ini");
}

QByteArray defaultServiceIni(int port)
{
    return QStringLiteral("[SERVICE]\r\n"
                          "TYPE=REAL\r\n"
                          "[REAL]\r\n"
                          "LAUNCHER_DOMAIN=127.0.0.1:%1/vessaria/service/live001\r\n"
                          "SUB_DOMAIN=/game/config\r\n"
                          "PREFIX=/launcher\r\n"
                          "[RUN]\r\n"
                          "FILECHECK=1\r\n")
        .arg(port)
        .toUtf8();
}

} // namespace

DemoSiteResult BuildDemoSite(const QString& outDir, int port, const QString& gameProgram)
{
    DemoSiteResult result;
    QFile game(gameProgram);
    if (!game.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("cannot read the demo game %1").arg(gameProgram);
        return result;
    }
    const QByteArray gameBytes = game.readAll();
    const QString versions = outDir + QStringLiteral("/versions");
    for (int v = 1; v <= 3; ++v) {
        QDir(versions + QStringLiteral("/v%1").arg(v)).removeRecursively();
        if (!writeVersion(versions + QStringLiteral("/v%1").arg(v), version(v, gameBytes), result.error))
            return result;
    }
    const QString config = outDir + QStringLiteral("/www/vessaria/service/live001/game/config");
    const QString content = outDir + QStringLiteral("/www/content/Client");
    QByteArray patchVersion("\xFF\xFE", 2);
    patchVersion += QStringEncoder(QStringEncoder::Utf16LE)(QStringLiteral("3\r\n"));
    if (!writeFile(config + QStringLiteral("/Config.ini"), configIni(port)) ||
        !writeFile(stateIniPath(outDir), stateIni(false)) ||
        !writeFile(config + QStringLiteral("/service_na.ini"), "[SERVICE]\r\nREGION=NA\r\n") ||
        !writeFile(config + QStringLiteral("/service_eu.ini"), "[SERVICE]\r\nREGION=EU\r\n") ||
        !writeFile(content + QStringLiteral("/patch/patch.ver"), patchVersion) ||
        !writeFile(outDir + QStringLiteral("/DefaultService.ini"), defaultServiceIni(port)) ||
        !writeFile(
            outDir + QStringLiteral("/nginx.conf"),
            ContainerNginxConfig(outDir + QStringLiteral("/www"), port, outDir + QStringLiteral("/nginx"))
                .toUtf8())) {
        result.error = QStringLiteral("cannot write the site in %1").arg(outDir);
        return result;
    }
    QDir().mkpath(outDir + QStringLiteral("/nginx"));
    const ContainerBuildResult container = BuildContainer(versions + QStringLiteral("/v1"), 1,
                                                          content + QStringLiteral("/download/client.vsoc"));
    if (!container.ok) {
        result.error = container.error;
        return result;
    }
    for (int v = 2; v <= 3; ++v) {
        PatchBuildOptions options;
        options.comment = QStringLiteral("Vessaria Online demo, version %1").arg(v);
        const PatchBuildResult patch =
            BuildPatch(versions + QStringLiteral("/v%1").arg(v - 1), versions + QStringLiteral("/v%1").arg(v),
                       content + QStringLiteral("/patch/%1.JRP").arg(v), options);
        if (!patch.ok) {
            result.error = patch.error;
            return result;
        }
    }
    const FileListResult list =
        WriteFileList(versions + QStringLiteral("/v3"), content + QStringLiteral("/filecheck.dat"));
    if (!list.ok) {
        result.error = list.error;
        return result;
    }
    result.ok = true;
    return result;
}

DemoSiteResult SetDemoMaintenance(const QString& outDir, bool on)
{
    DemoSiteResult result;
    const QString path = stateIniPath(outDir);
    if (!QFile::exists(path)) {
        result.error = QStringLiteral("%1 is not a demo site (no %2)").arg(outDir, path);
        return result;
    }
    // Under a temporary name first, renamed over the old file: the site may be serving it this very moment.
    const QString temporary = path + QStringLiteral(".new");
    if (!writeFile(temporary, stateIni(on)) ||
        std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temporary);
        result.error = QStringLiteral("cannot write %1").arg(path);
        return result;
    }
    result.ok = true;
    return result;
}
