/*
 * Generates a local demo publisher site. version() builds three file sets in memory from seeded
 * random bytes and the given game program, and writeVersion() writes each one under
 * OUT/versions/N. BuildDemoSite() then hands those folders to BuildRelease and copies the launcher
 * page next to the result. SetDemoMaintenance() later edits the State.ini the release wrote, and
 * it returns an error when that file cannot be opened. The three sets differ by inserted,
 * overwritten, added, removed and extended files.
 */
#include "DemoSite.h"

#include "LauncherPage.h"
#include "Release.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cstdio>
#include <map>

namespace {

using Files = std::map<QString, QByteArray>;

// A QRandomGenerator with a fixed seed gives the same sequence each time, so rebuilding the site
// reproduces the same versions. fillRange writes size / 4 words of four bytes each.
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
    // Example: archive(1 << 20, 2) is 4 + 1,048,576 = 1,048,580 bytes, and its first four bytes
    // are zero.
    return QByteArray(4, '\0') + noise(size, seed);
}

// Each version applies its changes on top of the previous set, so n = 3 carries both the version 2
// and the version 3 changes over version 1.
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
        // Inserting 20,000 bytes at 100,000 pushes every later byte further back in the file. The
        // second insertion at 1,500,000 counts its position in the already grown array.
        first.insert(100000, noise(20000, 6));
        first.insert(1500000, noise(5000, 7));
        files["Jrc/JRD00004.JRC"] = archive(700 << 10, 8);
        files["data/readme.txt"] = "Vessaria Online demo client, version 2.\n";
        files.erase("data/sounds/theme.ogg");
        files["data/sounds/theme2.ogg"] = noise(400 << 10, 9);
    }
    if (n >= 3) {
        QByteArray& second = files["Jrc/JRD00002.JRC"];
        // Overwrites 4,096 bytes at 300,000 in place, so this archive keeps its size while its
        // content changes.
        second.replace(300000, 4096, noise(4096, 10));
        files.erase("Jrc/JRD00003.JRC");
        files["data/events/winter.dat"] = noise(64 << 10, 11);
        // Only the 64-bit copy changes, so from version 3 on the two game copies differ.
        files["bin64/vs-demo-game"] += QByteArray("\nbuild 3\n");
        files["data/readme.txt"] = "Vessaria Online demo client, version 3.\n";
    }
    return files;
}

bool writeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions = {})
{
    // Creates any missing parent folders first, so nested paths such as data/config/empty.cfg can
    // be written directly.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    // An empty permission set keeps whatever the file got when it was created. Any other set is
    // applied after the file is closed.
    return permissions == QFileDevice::Permissions() || file.setPermissions(permissions);
}

bool writeVersion(const QString& folder, const Files& files, QString& error)
{
    // Read, write and execute for the owner, and read and execute for group and others (0755).
    const auto executable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                            QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                            QFileDevice::ExeOther;
    for (const auto& [path, bytes] : files) {
        // Matches both bin/vs-demo-game and bin64/vs-demo-game, which are the only paths in the
        // sets that get executable permissions.
        const bool program = path.endsWith(QLatin1String("vs-demo-game"));
        if (!writeFile(folder + '/' + path, bytes, program ? executable : QFileDevice::Permissions())) {
            error = QStringLiteral("cannot write %1/%2").arg(folder, path);
            return false;
        }
    }
    return true;
}

} // namespace

DemoSiteResult BuildDemoSite(const QString& outDir, int port, const QString& gameProgram, bool https)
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
        // Clears the folder first, so files from an earlier run that this version no longer has
        // (such as theme.ogg in version 2) do not survive.
        QDir(versions + QStringLiteral("/%1").arg(v)).removeRecursively();
        // On failure writeVersion has already put its message into result.error, and ok is still
        // false.
        if (!writeVersion(versions + QStringLiteral("/%1").arg(v), version(v, gameBytes), result.error))
            return result;
    }
    // The demo is published the way a publisher publishes a game, so the two cannot drift apart.
    ReleaseOptions release;
    release.versionsFolder = versions;
    release.outFolder = outDir;
    release.url = QStringLiteral("%1://127.0.0.1:%2").arg(https ? "https" : "http").arg(port);
    release.run32 = release.run64 = QStringLiteral("vs-demo-game");
    release.loadingMessage = QStringLiteral("Welcome to the Vessaria Online demo");
    release.startPage = release.url + QStringLiteral("/launcher/");
    release.nginxLocations = LauncherPageNginxLocations(outDir + QStringLiteral("/login.sock"));
    const ReleaseResult built = BuildRelease(release);
    // The launcher page is written only when the release was built. If BuildRelease failed, its
    // error is reported; otherwise a WriteLauncherPage failure leaves its own message.
    result.ok = built.ok && WriteLauncherPage(outDir + QStringLiteral("/www/launcher"), result.error);
    if (!built.ok)
        result.error = built.error;
    return result;
}

DemoSiteResult SetDemoMaintenance(const QString& outDir, bool on)
{
    DemoSiteResult result;
    const QString path = outDir + QStringLiteral("/www") + kReleaseServicePath + kReleaseConfigPath +
                         QStringLiteral("/State.ini");
    QFile state(path);
    if (!state.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("%1 is not a demo site (no %2)").arg(outDir, path);
        return result;
    }
    QByteArray text = state.readAll();
    state.close();
    // Every occurrence is switched, so all ENABLE lines in the file flip together. A file already
    // in the requested state is rewritten unchanged and still reported as a success.
    text.replace(on ? "ENABLE=false" : "ENABLE=true", on ? "ENABLE=true" : "ENABLE=false");
    // Under a temporary name first, renamed over the old file: the site may be serving it this very moment.
    const QString temporary = path + QStringLiteral(".new");
    // If either the write or the rename fails, the temporary file is removed and State.ini is left
    // as it was.
    if (!writeFile(temporary, text) ||
        std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temporary);
        result.error = QStringLiteral("cannot write %1").arg(path);
        return result;
    }
    result.ok = true;
    return result;
}
