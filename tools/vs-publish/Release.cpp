#include "Release.h"

#include "ArchiveSealer.h"
#include "ContainerBuilder.h"
#include "FileListWriter.h"
#include "launcher/base/FolderTree.h"
#include "launcher/patch/PatchCodec.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringEncoder>
#include <QUrl>
#include <map>

namespace {

// Where players reach the site, in the forms the launcher's settings and nginx want.
struct SiteAddress {
    QString hostSetting; // "host:port" or "https://host:port": the launcher's host settings
    QString host;
    int port = 80;
    bool tls = false;
};

bool parseAddress(const QString& url, SiteAddress& address, QString& error)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty() || (scheme != "http" && scheme != "https") ||
        !(parsed.path().isEmpty() || parsed.path() == "/") || parsed.hasQuery()) {
        error = QStringLiteral("--url takes http://HOST[:PORT] or https://HOST[:PORT], not '%1'").arg(url);
        return false;
    }
    address.tls = scheme == "https";
    address.host = parsed.host();
    address.port = parsed.port(address.tls ? 443 : 80);
    const QString authority =
        parsed.port() == -1 ? address.host : QStringLiteral("%1:%2").arg(address.host).arg(address.port);
    address.hostSetting = address.tls ? QStringLiteral("https://") + authority : authority;
    return true;
}

// The numbered version folders, which must run 1, 2, ... without a gap: patch N turns N-1 into N.
QList<int> findVersions(const QString& folder, QString& error)
{
    QList<int> versions;
    const QDir dir(folder);
    if (!dir.exists()) {
        error = QStringLiteral("%1 does not exist").arg(folder);
        return {};
    }
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const int v = name.toInt(&number);
        if (number && v > 0 && QString::number(v) == name)
            versions.append(v);
    }
    std::sort(versions.begin(), versions.end());
    if (versions.isEmpty()) {
        error = QStringLiteral("%1 holds no version folder (1/, 2/, ...)").arg(folder);
        return {};
    }
    for (qsizetype i = 1; i < versions.size(); ++i) {
        if (versions[i] != versions[i - 1] + 1) {
            error = QStringLiteral("version %1 is missing in %2: patches go from one version to the next")
                        .arg(versions[i - 1] + 1)
                        .arg(folder);
            return {};
        }
    }
    return versions;
}

// What a folder's outputs depend on: every file's path, size and modification time.
QByteArray fingerprint(const QString& folder)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    const FolderTree tree = ScanFolderTree(folder);
    for (const QString& path : tree.folders)
        hash.addData(QStringLiteral("d %1\n").arg(path).toUtf8());
    for (const QString& path : tree.files) {
        const QFileInfo info(folder + QLatin1Char('/') + path);
        hash.addData(QStringLiteral("f %1 %2 %3\n")
                         .arg(path)
                         .arg(info.size())
                         .arg(info.lastModified().toMSecsSinceEpoch())
                         .toUtf8());
    }
    return hash.result().toHex();
}

// OUT/release.state: one "output=fingerprint of its inputs" line per built output.
class ReleaseState {
public:
    explicit ReleaseState(const QString& path) : m_path(path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                m_entries[QString::fromUtf8(line.left(eq))] = line.mid(eq + 1).trimmed();
        }
    }
    bool current(const QString& output, const QByteArray& inputs) const
    {
        const auto it = m_entries.find(output);
        return it != m_entries.end() && it->second == inputs;
    }
    bool record(const QString& output, const QByteArray& inputs)
    {
        m_entries[output] = inputs;
        QByteArray text;
        for (const auto& [name, value] : m_entries)
            text += name.toUtf8() + '=' + value + '\n';
        QSaveFile file(m_path);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
    }

private:
    QString m_path;
    std::map<QString, QByteArray> m_entries;
};

// Writes a generated file only when its content changes, so that reruns leave it (and its date) alone.
bool writeIfChanged(const QString& path, const QByteArray& bytes)
{
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
        return true;
    existing.close();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// A file the publisher edits after the first release (maintenance texts, regions): written once.
bool writeIfMissing(const QString& path, const QByteArray& bytes)
{
    return QFileInfo::exists(path) || writeIfChanged(path, bytes);
}

QString crlf(const QStringList& lines)
{
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QByteArray configIni(const SiteAddress& address, const QString& run32, const QString& run64)
{
    return crlf({"[COMMON]", "COMMON.ROOT.URL=" + address.hostSetting + "/content", "COMMON.SUB.URL=/Client",
                 "COMMON.WEB=", "[DOWNLOAD]", "DOWNLOAD.ROOT.URL=download",
                 "DOWNLOAD.SUB.URL=", "DOWNLOAD.FILE=client.vsoc", "[PATCH]", "PATCH.ROOT.URL=patch",
                 "PATCH.VERSION=patch/patch.ver", "[FILECHECK]", "FILECHECK.LIST=filecheck.dat", "[RUN]",
                 "RUN.32BIT=" + run32, "RUN.64BIT=" + run64})
        .toUtf8();
}

QByteArray stateIni(const QString& loadingMessage, const QString& startPage)
{
    const QString maintenance =
        QStringLiteral("MESSAGE=The game is under maintenance.\\nPlease come back later.");
    return crlf({"[LAUNCHER_LOADING_MSG]", "MESSAGE=" + loadingMessage, "[CONFIG_SERVER_URL]",
                 "URL=", "[LAUNCHER_WEB_URL]", "URL=" + startPage, "[LAUNCHER_MAINTENANCE_MSG_NA]",
                 "ENABLE=false", maintenance, "[LAUNCHER_MAINTENANCE_MSG_EU]", "ENABLE=false", maintenance})
        .toUtf8();
}

QByteArray defaultServiceIni(const SiteAddress& address)
{
    return crlf({"[SERVICE]", "TYPE=REAL", "[REAL]",
                 "LAUNCHER_DOMAIN=" + address.hostSetting + QLatin1String(kReleaseServicePath),
                 "SUB_DOMAIN=" + QLatin1String(kReleaseConfigPath), "PREFIX=/launcher", "[RUN]",
                 "FILECHECK=1"})
        .toUtf8();
}

QByteArray serverVersionFile(int version)
{
    return QByteArray("\xFF\xFE", 2) +
           QStringEncoder(QStringEncoder::Utf16LE)(QStringLiteral("%1\r\n").arg(version));
}

QByteArray nginxConfig(const SiteAddress& address, const QString& out, const QString& extraLocations)
{
    QString config = ContainerNginxConfig(out + QStringLiteral("/www"), address.port,
                                          out + QStringLiteral("/nginx"), extraLocations);
    const bool loopback =
        address.host == QLatin1String("127.0.0.1") || address.host == QLatin1String("localhost");
    if (loopback && !address.tls)
        return config.toUtf8();
    // A public site listens on every address under its own name, a local one on loopback only; TLS needs
    // the publisher's certificate in OUT/tls (docs/publishing.md).
    QString listen = loopback ? QStringLiteral("listen 127.0.0.1:%1").arg(address.port)
                              : QStringLiteral("listen %1").arg(address.port);
    listen += address.tls ? QStringLiteral(" ssl;\n") : QStringLiteral(";\n");
    if (!loopback)
        listen += QStringLiteral("    server_name %1;\n").arg(address.host);
    if (address.tls)
        listen +=
            QStringLiteral("    ssl_certificate %1/tls/site.crt;\n    ssl_certificate_key %1/tls/site.key;\n")
                .arg(out);
    config.replace(QStringLiteral("listen 127.0.0.1:%1;\n").arg(address.port), listen);
    return config.toUtf8();
}

// The program in a folder of the newest version that the launcher starts: the only executable there.
QString onlyProgram(const QString& folder)
{
    const QFileInfoList programs = QDir(folder).entryInfoList(QDir::Files | QDir::Executable);
    return programs.size() == 1 ? programs.first().fileName() : QString();
}

} // namespace

ReleaseResult BuildRelease(const ReleaseOptions& options)
{
    ReleaseResult result;
    SiteAddress address;
    if (!parseAddress(options.url, address, result.error))
        return result;
    const QList<int> versions = findVersions(options.versionsFolder, result.error);
    if (versions.isEmpty())
        return result;
    const QString out = QFileInfo(options.outFolder).absoluteFilePath();
    const auto versionFolder = [&](int v) {
        return QFileInfo(options.versionsFolder + QStringLiteral("/%1").arg(v)).absoluteFilePath();
    };
    const int newest = versions.last();
    result.newest = newest;
    const QString run32 =
        options.run32.isEmpty() ? onlyProgram(versionFolder(newest) + "/bin") : options.run32;
    const QString run64 =
        options.run64.isEmpty() ? onlyProgram(versionFolder(newest) + "/bin64") : options.run64;
    if (run32.isEmpty() || run64.isEmpty()) {
        result.error =
            QStringLiteral("cannot tell which program the launcher starts: version %1 needs one "
                           "executable in bin/ and one in bin64/, or name them with --run32 and --run64")
                .arg(newest);
        return result;
    }
    if (!QDir().mkpath(out + QStringLiteral("/nginx"))) {
        result.error = QStringLiteral("cannot create %1").arg(out);
        return result;
    }
    const auto report = [&](bool built, const QString& what) {
        (built ? result.built : result.kept).append(what);
        if (options.report)
            options.report(QStringLiteral("%1 %2").arg(built ? "built" : "kept ", what));
    };
    const auto progress = [&](const QString& step, uint64_t done, uint64_t total) {
        if (options.progress)
            options.progress(step, done, total);
    };

    // Sealing first: it writes into the archives, and what is built below must see the sealed bytes.
    for (const int v : versions) {
        const QString jrc = versionFolder(v) + QStringLiteral("/Jrc");
        if (!QFileInfo(jrc).isDir())
            continue;
        const SealResult sealed = SealArchives(jrc);
        if (!sealed.ok) {
            result.error = sealed.error;
            return result;
        }
    }

    const QString config = out + QStringLiteral("/www") + kReleaseServicePath + kReleaseConfigPath;
    const QString content = out + QStringLiteral("/www") + kReleaseContentPath;
    const bool texts =
        writeIfChanged(config + QStringLiteral("/Config.ini"), configIni(address, run32, run64)) &&
        writeIfMissing(config + QStringLiteral("/State.ini"),
                       stateIni(options.loadingMessage, options.startPage)) &&
        writeIfMissing(config + QStringLiteral("/service_na.ini"), "[SERVICE]\r\nREGION=NA\r\n") &&
        writeIfMissing(config + QStringLiteral("/service_eu.ini"), "[SERVICE]\r\nREGION=EU\r\n") &&
        writeIfChanged(out + QStringLiteral("/DefaultService.ini"), defaultServiceIni(address)) &&
        writeIfChanged(out + QStringLiteral("/nginx.conf"),
                       nginxConfig(address, out, options.nginxLocations));
    if (!texts) {
        result.error = QStringLiteral("cannot write the site's settings in %1").arg(out);
        return result;
    }

    ReleaseState state(out + QStringLiteral("/release.state"));
    std::map<int, QByteArray> prints;
    for (const int v : versions)
        prints[v] = fingerprint(versionFolder(v));

    const QString container = content + QStringLiteral("/download/client.vsoc");
    const QByteArray containerInputs = QByteArray::number(newest) + ' ' + prints[newest];
    if (state.current(QStringLiteral("container"), containerInputs) && QFileInfo::exists(container)) {
        report(false, QStringLiteral("the client container (version %1)").arg(newest));
    } else {
        QDir().mkpath(content + QStringLiteral("/download"));
        const ContainerBuildResult built = BuildContainer(
            versionFolder(newest), static_cast<uint32_t>(newest), container,
            [&](uint64_t done, uint64_t total) { progress(QStringLiteral("container"), done, total); });
        if (!built.ok || !state.record(QStringLiteral("container"), containerInputs)) {
            result.error = built.ok ? QStringLiteral("cannot write %1/release.state").arg(out) : built.error;
            return result;
        }
        report(true,
               QStringLiteral("the client container (version %1, %2 files)").arg(newest).arg(built.files));
    }

    for (qsizetype i = 1; i < versions.size(); ++i) {
        const int v = versions[i];
        const QString name = QStringLiteral("%1.JRP").arg(v);
        const QString patch = content + QStringLiteral("/patch/") + name;
        const QByteArray inputs = prints[v - 1] + ' ' + prints[v];
        if (state.current(name, inputs) && QFileInfo::exists(patch)) {
            report(false, QStringLiteral("patch %1 (version %2 to %3)").arg(name).arg(v - 1).arg(v));
            continue;
        }
        QDir().mkpath(content + QStringLiteral("/patch"));
        PatchBuildOptions patchOptions;
        patchOptions.comment = QStringLiteral("Vessaria Online, version %1").arg(v);
        patchOptions.level = options.patchLevel;
        patchOptions.progress = [&](int done, int all, const QString&) { progress(name, done, all); };
        const PatchBuildResult built =
            BuildPatch(versionFolder(v - 1), versionFolder(v), patch, patchOptions);
        if (!built.ok || !state.record(name, inputs)) {
            result.error = built.ok ? QStringLiteral("cannot write %1/release.state").arg(out) : built.error;
            return result;
        }
        report(true, QStringLiteral("patch %1 (version %2 to %3: %4 added, %5 changed, %6 removed)")
                         .arg(name)
                         .arg(v - 1)
                         .arg(v)
                         .arg(built.added)
                         .arg(built.changed)
                         .arg(built.removed));
    }

    const QString list = content + QStringLiteral("/filecheck.dat");
    const QByteArray listInputs = QByteArray::number(newest) + ' ' + prints[newest];
    if (state.current(QStringLiteral("filecheck.dat"), listInputs) && QFileInfo::exists(list)) {
        report(false, QStringLiteral("the file list"));
    } else {
        const FileListResult written = WriteFileList(versionFolder(newest), list);
        if (!written.ok || !state.record(QStringLiteral("filecheck.dat"), listInputs)) {
            result.error =
                written.ok ? QStringLiteral("cannot write %1/release.state").arg(out) : written.error;
            return result;
        }
        report(true, QStringLiteral("the file list (%1 files)").arg(written.files));
    }
    // Last: a launcher that reads the new version number finds every file it leads to.
    if (!writeIfChanged(content + QStringLiteral("/patch/patch.ver"), serverVersionFile(newest))) {
        result.error = QStringLiteral("cannot write the server version file in %1").arg(content);
        return result;
    }
    result.ok = true;
    return result;
}
