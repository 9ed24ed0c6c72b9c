/*
 * Turns a folder of numbered version folders into a served site under OUT: checks options and
 * folders, seals each version's data archives, writes the launcher and web server settings, then
 * builds the client container, the patches and the file list, and finally announces a version in
 * patch.ver. Each built output is skipped when release.state already holds the same fingerprint of
 * its inputs and the file exists, so reruns redo only what changed. The same state carries the
 * rollout share, announced version, direct count and mirrors from one run to the next. Order
 * matters: sealing precedes fingerprinting and building, and patch.ver is written after everything
 * it points to.
 */
#include "Release.h"

#include "ArchiveSealer.h"
#include "ContainerBuilder.h"
#include "FileListWriter.h"
#include "WebAddress.h"
#include "launcher/base/FolderTree.h"
#include "launcher/patch/PatchCodec.h"
#include "launcher/work/ArchiveCheck.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringEncoder>
#include <algorithm>
#include <map>

namespace {

// Where players reach the site, as the launcher's host settings name it: "host:port" or "https://host:port".
QString hostSetting(const WebAddress& address)
{
    return address.tls ? QStringLiteral("https://") + address.authority() : address.authority();
}

// A mirror's content folder as a host setting: the server (and path) holding a copy of OUT/www, then
// "/content". Launchers take nothing but http and https from Config.ini.
QString mirrorContentRoot(const WebAddress& mirror)
{
    // Mirrors may carry a path (they are parsed with WebPath::Allowed), which sits between the
    // server and "/content": a mirror with path "/games" yields its host setting followed by
    // "/games/content".
    return hostSetting(mirror) + mirror.path + QStringLiteral("/content");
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
    // Only canonical positive decimal names count: "3" passes, while "03" fails the round trip
    // through QString::number and "0" fails v > 0. Other folders are ignored.
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const int v = name.toInt(&number);
        if (number && v > 0 && QString::number(v) == name)
            versions.append(v);
    }
    // entryList sorts by name, which puts "10" before "2"; the numeric sort is needed before the
    // gap check.
    std::sort(versions.begin(), versions.end());
    if (versions.isEmpty()) {
        error = QStringLiteral("%1 holds no version folder (1/, 2/, ...)").arg(folder);
        return {};
    }
    // Only gaps are refused, not the starting number: 1, 2, 4 reports that version 3 is missing,
    // while 3, 4, 5 is accepted.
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
    // File contents are not read: a file's size and modification time stand for them, so this
    // stays cheap on large versions. Folders are hashed before files, in the order ScanFolderTree
    // lists them.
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
    // Hex keeps the value free of '=' and line breaks, so it fits one release.state line.
    return hash.result().toHex();
}

// OUT/release.state: one "output=fingerprint of its inputs" line per built output.
class ReleaseState {
public:
    // A missing or unreadable file leaves the state empty, so every output counts as not yet
    // built.
    explicit ReleaseState(const QString& path) : m_path(path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        for (const QByteArray& line : file.readAll().split('\n')) {
            // The split is at the first '=', so values may contain '='; lines with no '=' or a
            // leading one are skipped, and a later line for the same name replaces an earlier one.
            // trimmed() also drops a trailing carriage return.
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                m_entries[QString::fromUtf8(line.left(eq))] = line.mid(eq + 1).trimmed();
        }
    }
    // An absent name gives an empty array; callers turn it with toInt() into 0, their "never
    // recorded".
    QByteArray value(const QString& name) const
    {
        const auto it = m_entries.find(name);
        return it == m_entries.end() ? QByteArray() : it->second;
    }
    // True only for an exact byte match with the recorded inputs.
    bool current(const QString& output, const QByteArray& inputs) const
    {
        const auto it = m_entries.find(output);
        return it != m_entries.end() && it->second == inputs;
    }
    // Each call rewrites the whole file through QSaveFile, so a failure leaves the previous file
    // whole; std::map writes the lines sorted by name. The entry is changed in memory even when
    // writing fails.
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
    // A file that cannot be read or differs falls through to a rewrite; it is closed first so
    // QSaveFile can replace it.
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
    // Only existence is checked: an existing file keeps whatever the publisher wrote into it, even
    // if the default text would differ.
    return QFileInfo::exists(path) || writeIfChanged(path, bytes);
}

QString crlf(const QStringList& lines)
{
    // Every line ends in CRLF, the last one included: {"a", "b"} gives "a\r\nb\r\n".
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// releaseSections: what only newer launchers read, after everything older ones do.
QByteArray configIni(const WebAddress& address, const QString& run32, const QString& run64,
                     const QStringList& releaseSections)
{
    // The extra sections come after [RUN], so the sections older launchers read keep their place.
    // The root URL is the site's host setting plus "/content".
    return crlf(QStringList{"[COMMON]", "COMMON.ROOT.URL=" + hostSetting(address) + "/content",
                            "COMMON.SUB.URL=/Client", "COMMON.WEB=", "[DOWNLOAD]",
                            "DOWNLOAD.ROOT.URL=download", "DOWNLOAD.SUB.URL=", "DOWNLOAD.FILE=client.vsoc",
                            "[PATCH]", "PATCH.ROOT.URL=patch", "PATCH.VERSION=patch/patch.ver", "[FILECHECK]",
                            "FILECHECK.LIST=filecheck.dat", "[RUN]", "RUN.32BIT=" + run32,
                            "RUN.64BIT=" + run64} +
                releaseSections)
        .toUtf8();
}

// "\\n" puts a backslash and an n into the file, not a line break. Both region sections start
// disabled and share one message.
QByteArray stateIni(const QString& loadingMessage, const QString& startPage)
{
    const QString maintenance =
        QStringLiteral("MESSAGE=The game is under maintenance.\\nPlease come back later.");
    return crlf({"[LAUNCHER_LOADING_MSG]", "MESSAGE=" + loadingMessage, "[CONFIG_SERVER_URL]",
                 "URL=", "[LAUNCHER_WEB_URL]", "URL=" + startPage, "[LAUNCHER_MAINTENANCE_MSG_NA]",
                 "ENABLE=false", maintenance, "[LAUNCHER_MAINTENANCE_MSG_EU]", "ENABLE=false", maintenance})
        .toUtf8();
}

// archiveCheck: whether the launcher checks the game's data archives after every update. Only a game
// with sealed archives passes that check; without archives it would fail on every start.
QByteArray defaultServiceIni(const WebAddress& address, bool archiveCheck)
{
    // FILECHECK is the only line that depends on the release; the rest follows from the address
    // and fixed paths.
    return crlf({"[SERVICE]", "TYPE=REAL", "[REAL]",
                 "LAUNCHER_DOMAIN=" + hostSetting(address) + QLatin1String(kReleaseServicePath),
                 "SUB_DOMAIN=" + QLatin1String(kReleaseConfigPath), "PREFIX=/launcher", "[RUN]",
                 archiveCheck ? QStringLiteral("FILECHECK=1") : QStringLiteral("FILECHECK=0")})
        .toUtf8();
}

// The launcher checks exactly "Jrc/JRD#####.JRC" as the index names them, and sealing writes that index:
// an archive by any other name or in any other folder would be shipped unsealed and never checked.
QString findUnsealableArchive(const QString& versionFolder)
{
    // archiveLike finds, in any folder and in any case, a file whose name starts with jrd and ends
    // with .jrc; sealable accepts only the exact, case-sensitive form at the top of Jrc/.
    // "Data/JRD00001.JRC" and "Jrc/jrd00001.jrc" are returned, "Jrc/JRD00001.JRC" is not.
    static const QRegularExpression archiveLike(QStringLiteral("(^|/)jrd[^/]*\\.jrc$"),
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression sealable(QStringLiteral("^Jrc/JRD\\d{5}\\.JRC$"));
    // The first offending path is returned; an empty string means the folder is fine.
    for (const QString& path : ScanFolderTree(versionFolder).files) {
        if (archiveLike.match(path).hasMatch() && !sealable.match(path).hasMatch())
            return path;
    }
    return {};
}

// Whether a sealed version folder has archives for the launcher to check.
bool hasSealedArchives(const QString& versionFolder)
{
    const QString jrc = versionFolder + QStringLiteral("/Jrc");
    const ArchiveIndex index = ReadArchiveIndex(jrc);
    // An unreadable or empty index means nothing to check, which callers treat as not sealed.
    if (!index.readable || index.entries.empty())
        return false;
    // Every archive the index lists must have a readable checksum whose stored value equals the
    // computed one; all_of stops at the first one that does not.
    return std::all_of(index.entries.begin(), index.entries.end(), [&](const ArchiveIndexEntry& entry) {
        const ArchiveChecksum sum = ComputeArchiveChecksum(ArchivePath(jrc, entry.number));
        return sum.readable && sum.stored == sum.computed;
    });
}

QByteArray serverVersionFile(int version)
{
    // A fixed two-byte prefix, then the number and CRLF in UTF-16LE: version 7 gives the prefix
    // followed by six bytes for "7\r\n".
    return QByteArray("\xFF\xFE", 2) +
           QStringEncoder(QStringEncoder::Utf16LE)(QStringLiteral("%1\r\n").arg(version));
}

QByteArray nginxConfig(const WebAddress& address, const QString& out, const QString& extraLocations)
{
    QString config = ContainerNginxConfig(out + QStringLiteral("/www"), address.port,
                                          out + QStringLiteral("/nginx"), extraLocations);
    // Only these two host spellings count as loopback; any other host is served as public.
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
    // The replacement matches the base text's listen line exactly, port and final newline
    // included.
    config.replace(QStringLiteral("listen 127.0.0.1:%1;\n").arg(address.port), listen);
    return config.toUtf8();
}

// A copy of a version folder as a new version; whole or not at all.
bool copyVersion(const QString& from, const QString& to, QString& error)
{
    // Building under "N.partial" and renaming at the end means a failed copy never leaves a folder
    // named N; findVersions ignores the ".partial" name because it is not a number.
    const QString partial = to + QStringLiteral(".partial");
    // Clears what an earlier failed run left behind.
    QDir(partial).removeRecursively();
    const FolderTree tree = ScanFolderTree(from);
    // ok is chained, so after the first failure no further folder or file is attempted.
    bool ok = QDir().mkpath(partial);
    for (const QString& folder : tree.folders)
        ok = ok && QDir().mkpath(partial + QLatin1Char('/') + folder);
    // QFile::copy keeps the permissions, and with them the programs' execute rights.
    for (const QString& file : tree.files)
        ok = ok && QFile::copy(from + QLatin1Char('/') + file, partial + QLatin1Char('/') + file);
    // Only a complete copy gets the version's name.
    ok = ok && QDir().rename(partial, to);
    if (!ok) {
        QDir(partial).removeRecursively();
        error = QStringLiteral("cannot copy %1 to %2").arg(from, to);
    }
    return ok;
}

// "FROM-TO.JRP": a patch over several versions at once.
bool isDirectPatchName(const QString& name)
{
    // "3-7.JRP" matches and the version patch "7.JRP" does not; the match is case-sensitive.
    static const QRegularExpression kDirect(QStringLiteral("^[0-9]+-[0-9]+\\.JRP$"));
    return kDirect.match(name).hasMatch();
}

// The program in a folder of the newest version that the launcher starts: the only executable there.
QString onlyProgram(const QString& folder)
{
    // Yields an empty name when the folder holds no executable or more than one, which the caller
    // reports.
    const QFileInfoList programs = QDir(folder).entryInfoList(QDir::Files | QDir::Executable);
    return programs.size() == 1 ? programs.first().fileName() : QString();
}

} // namespace

// The site address may carry no path (WebPath::Refused), unlike a mirror.
ReleaseResult BuildRelease(const ReleaseOptions& options)
{
    ReleaseResult result;
    WebAddress address;
    if (!ParseWebAddress(options.url, QStringLiteral("--url"), WebPath::Refused, address, result.error))
        return result;
    // An empty list means findVersions has already set the error.
    QList<int> versions = findVersions(options.versionsFolder, result.error);
    if (versions.isEmpty())
        return result;
    const QString out = QFileInfo(options.outFolder).absoluteFilePath();
    // Version folders are made absolute so the settings and builders get full paths.
    const auto versionFolder = [&](int v) {
        return QFileInfo(options.versionsFolder + QStringLiteral("/%1").arg(v)).absoluteFilePath();
    };
    // 0 is allowed and turns direct patches off.
    if (options.direct && *options.direct < 0) {
        result.error = QStringLiteral("--direct takes the number of versions, not %1").arg(*options.direct);
        return result;
    }
    if (options.rollout && (*options.rollout < 0 || *options.rollout > 100)) {
        result.error = QStringLiteral("--rollout takes a share from 0 to 100, not %1").arg(*options.rollout);
        return result;
    }
    // 0 means no revert; any other number must be an existing version.
    if (options.revertTo != 0 && !versions.contains(options.revertTo)) {
        result.error = QStringLiteral("--revert-to names no version in %1: %2")
                           .arg(options.versionsFolder)
                           .arg(options.revertTo);
        return result;
    }
    // Below 100 the other players stay on an older version, so one must exist.
    if (options.rollout && *options.rollout < 100 && versions.size() < 2) {
        result.error = QStringLiteral("a rollout needs a version before the newest for the other players");
        return result;
    }
    ReleaseState state(out + QStringLiteral("/release.state"));
    // A rollout goes on through reruns of the same newest version until it reaches 100.
    const QList<QByteArray> recordedRollout = state.value(QStringLiteral("rollout")).split(' ');
    // With "rollout=5 20" recorded, newest 5 and no --rollout, the share stays 20; once a version
    // 6 exists the recorded newest no longer matches and the share goes back to 100. A revert
    // never takes the recorded share.
    const bool newVersion = options.revertTo != 0;
    int share = 100;
    if (options.rollout)
        share = *options.rollout;
    else if (!newVersion && recordedRollout.size() == 2 && recordedRollout[0].toInt() == versions.last())
        share = recordedRollout[1].toInt();
    const int recordedDirect = state.value(QStringLiteral("direct")).toInt();
    // The option wins; otherwise the recorded count, which is 0 when none was ever recorded.
    const int direct = options.direct.value_or(recordedDirect);
    // Given mirrors replace the recorded ones entirely, so an empty list clears them.
    const QStringList mirrors =
        options.mirrors.value_or(QString::fromUtf8(state.value(QStringLiteral("mirrors")))
                                     .split(QLatin1Char(' '), Qt::SkipEmptyParts));
    QStringList mirrorRoots;
    for (const QString& text : mirrors) {
        WebAddress mirror;
        // Any mirror that does not parse stops the release with the parser's error.
        if (!ParseWebAddress(text, QStringLiteral("--mirror"), WebPath::Allowed, mirror, result.error))
            return result;
        mirrorRoots << mirrorContentRoot(mirror);
    }

    // A revert is shipped as a new version: with versions 1 to 5 and revert-to 3, folder 6 becomes
    // a copy of 3, and patch 6.JRP then brings players from 5 back to 3's files.
    if (options.revertTo != 0) {
        const int next = versions.last() + 1;
        if (!copyVersion(versionFolder(options.revertTo), versionFolder(next), result.error))
            return result;
        versions.append(next);
        if (options.report)
            options.report(
                QStringLiteral("version %1 made from version %2's files").arg(next).arg(options.revertTo));
    }
    const int newest = versions.last();
    // The others stay where the site's players were before this version: older launchers and new installs.
    const int recordedAnnounced = state.value(QStringLiteral("announced")).toInt();
    // At 100 everyone gets the newest. Below it, a recorded announced version older than the
    // newest is kept, else the one before the newest: recorded 4, newest 6, share 30 gives 4;
    // nothing recorded gives 5.
    const int announced =
        share == 100 ? newest
                     : (recordedAnnounced > 0 && recordedAnnounced < newest ? recordedAnnounced : newest - 1);
    result.newest = newest;
    result.announced = announced;
    result.rollout = share;
    // The programs come from the announced version, since that is what Config.ini sends players
    // to.
    const QString run32 =
        options.run32.isEmpty() ? onlyProgram(versionFolder(announced) + "/bin") : options.run32;
    const QString run64 =
        options.run64.isEmpty() ? onlyProgram(versionFolder(announced) + "/bin64") : options.run64;
    if (run32.isEmpty() || run64.isEmpty()) {
        result.error =
            QStringLiteral("cannot tell which program the launcher starts: version %1 needs one "
                           "executable in bin/ and one in bin64/, or name them with --run32 and --run64")
                .arg(announced);
        return result;
    }
    // Every version is checked, since each may end up in a patch.
    for (const int v : versions) {
        const QString stray = findUnsealableArchive(versionFolder(v));
        if (!stray.isEmpty()) {
            result.error =
                QStringLiteral("%1/%2 cannot be sealed: the launcher checks only the data archives "
                               "Jrc/JRD#####.JRC (five digits)")
                    .arg(versionFolder(v), stray);
            return result;
        }
    }
    // The direct patches: from each of the versions before the newest that has no version patch to it.
    QList<int> directFrom;
    // From max(first, newest - direct) to newest - 2: newest 10 and direct 3 give 7 and 8. Version
    // 9 needs none, its own patch 10.JRP already does it; direct 0 gives an empty range.
    for (int from = std::max(versions.first(), newest - direct); from <= newest - 2; ++from)
        directFrom.append(from);
    QStringList releaseSections;
    if (!directFrom.isEmpty()) {
        QStringList pairs;
        for (const int from : directFrom)
            pairs.append(QStringLiteral("%1-%2").arg(from).arg(newest));
        // For that example the line reads "PATCHES=7-10,8-10".
        releaseSections << QStringLiteral("[DIRECT]") << QStringLiteral("PATCHES=") + pairs.join(',');
    }
    // Written only while the announced version lags the newest.
    if (announced != newest)
        releaseSections << QStringLiteral("[ROLLOUT]") << QStringLiteral("VERSION=%1").arg(newest)
                        << QStringLiteral("PERCENT=%1").arg(share);
    if (!mirrorRoots.isEmpty()) {
        releaseSections << QStringLiteral("[MIRROR]");
        // Mirrors are numbered from URL1 in the order given.
        for (qsizetype i = 0; i < mirrorRoots.size(); ++i)
            releaseSections << QStringLiteral("URL%1=%2").arg(i + 1).arg(mirrorRoots[i]);
    }
    // Creating OUT/nginx also creates OUT itself.
    if (!QDir().mkpath(out + QStringLiteral("/nginx"))) {
        result.error = QStringLiteral("cannot create %1").arg(out);
        return result;
    }
    // "kept " is padded to the width of "built" so report lines align.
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
        // A failed seal stops the release before any setting or output is written.
        const SealResult sealed = SealArchives(jrc);
        if (!sealed.ok) {
            result.error = sealed.error;
            return result;
        }
    }

    // A player ends at the announced version or, in a staged rollout, at the newest: the check is asked for
    // only when both have data archives (without them every check fails).
    bool archiveCheck = true;
    // Announced and newest may be the same version. A version without Jrc only turns the check
    // off; a version with Jrc whose archives are not all sealed is an error.
    for (const int v : {announced, newest}) {
        if (!QFileInfo(versionFolder(v) + QStringLiteral("/Jrc")).isDir()) {
            archiveCheck = false;
        } else if (!hasSealedArchives(versionFolder(v))) {
            result.error = QStringLiteral("the archives of version %1 are not sealed: %2/Jrc")
                               .arg(v)
                               .arg(versionFolder(v));
            return result;
        }
    }

    const QString config = out + QStringLiteral("/www") + kReleaseServicePath + kReleaseConfigPath;
    const QString content = out + QStringLiteral("/www") + kReleaseContentPath;
    // The && chain stops at the first write that fails. Config.ini, DefaultService.ini and
    // nginx.conf follow the current options on every run; State.ini and the region files only get
    // their defaults once.
    const bool texts =
        writeIfChanged(config + QStringLiteral("/Config.ini"),
                       configIni(address, run32, run64, releaseSections)) &&
        writeIfMissing(config + QStringLiteral("/State.ini"),
                       stateIni(options.loadingMessage, options.startPage)) &&
        writeIfMissing(config + QStringLiteral("/service_na.ini"), "[SERVICE]\r\nREGION=NA\r\n") &&
        writeIfMissing(config + QStringLiteral("/service_eu.ini"), "[SERVICE]\r\nREGION=EU\r\n") &&
        writeIfChanged(out + QStringLiteral("/DefaultService.ini"),
                       defaultServiceIni(address, archiveCheck)) &&
        writeIfChanged(out + QStringLiteral("/nginx.conf"),
                       nginxConfig(address, out, options.nginxLocations));
    if (!texts) {
        result.error = QStringLiteral("cannot write the site's settings in %1").arg(out);
        return result;
    }

    // Fingerprints are taken after sealing, so they cover the sealed archives.
    std::map<int, QByteArray> prints;
    for (const int v : versions)
        prints[v] = fingerprint(versionFolder(v));

    const QString container = content + QStringLiteral("/download/client.vsoc");
    // The announced number is part of the inputs, so moving the announcement rebuilds the
    // container even when the files match.
    const QByteArray containerInputs = QByteArray::number(announced) + ' ' + prints[announced];
    if (state.current(QStringLiteral("container"), containerInputs) && QFileInfo::exists(container)) {
        report(false, QStringLiteral("the client container (version %1)").arg(announced));
    } else {
        QDir().mkpath(content + QStringLiteral("/download"));
        const ContainerBuildResult built = BuildContainer(
            versionFolder(announced), static_cast<uint32_t>(announced), container,
            [&](uint64_t done, uint64_t total) { progress(QStringLiteral("container"), done, total); });
        // The state is recorded only after a successful build, so a failed build is redone on the
        // next run.
        if (!built.ok || !state.record(QStringLiteral("container"), containerInputs)) {
            result.error = built.ok ? QStringLiteral("cannot write %1/release.state").arg(out) : built.error;
            return result;
        }
        report(true,
               QStringLiteral("the client container (version %1, %2 files)").arg(announced).arg(built.files));
    }

    struct PatchJob {
        int from;
        int to;
        QString name;
    };
    std::vector<PatchJob> patchJobs;
    // One version patch "N.JRP" from N-1 to N for each version after the first, then one
    // "FROM-NEWEST.JRP" for each direct source.
    for (qsizetype i = 1; i < versions.size(); ++i)
        patchJobs.push_back({versions[i] - 1, versions[i], QStringLiteral("%1.JRP").arg(versions[i])});
    for (const int from : directFrom)
        patchJobs.push_back({from, newest, QStringLiteral("%1-%2.JRP").arg(from).arg(newest)});
    for (const PatchJob& job : patchJobs) {
        const QString patch = content + QStringLiteral("/patch/") + job.name;
        // Keyed by patch name, so any change to either version's files rebuilds it.
        const QByteArray inputs = prints[job.from] + ' ' + prints[job.to];
        if (state.current(job.name, inputs) && QFileInfo::exists(patch)) {
            report(false,
                   QStringLiteral("patch %1 (version %2 to %3)").arg(job.name).arg(job.from).arg(job.to));
            continue;
        }
        QDir().mkpath(content + QStringLiteral("/patch"));
        PatchBuildOptions patchOptions;
        patchOptions.comment = QStringLiteral("Vessaria Online, version %1").arg(job.to);
        patchOptions.level = options.patchLevel;
        // Progress for a patch counts files, with the patch's name as the step.
        patchOptions.progress = [&](int done, int all, const QString&) { progress(job.name, done, all); };
        const PatchBuildResult built =
            BuildPatch(versionFolder(job.from), versionFolder(job.to), patch, patchOptions);
        if (!built.ok || !state.record(job.name, inputs)) {
            result.error = built.ok ? QStringLiteral("cannot write %1/release.state").arg(out) : built.error;
            return result;
        }
        // The size is read from the file just written.
        report(true, QStringLiteral("patch %1 (version %2 to %3: %4 added, %5 changed, %6 removed, %7 bytes)")
                         .arg(job.name)
                         .arg(job.from)
                         .arg(job.to)
                         .arg(built.added)
                         .arg(built.changed)
                         .arg(built.removed)
                         .arg(QFileInfo(patch).size()));
    }

    const QString list = content + QStringLiteral("/filecheck.dat");
    // The same inputs as the container, under a separate key, so either can be rebuilt alone.
    const QByteArray listInputs = QByteArray::number(announced) + ' ' + prints[announced];
    if (state.current(QStringLiteral("filecheck.dat"), listInputs) && QFileInfo::exists(list)) {
        report(false, QStringLiteral("the file list"));
    } else {
        const FileListResult written = WriteFileList(versionFolder(announced), list);
        if (!written.ok || !state.record(QStringLiteral("filecheck.dat"), listInputs)) {
            result.error =
                written.ok ? QStringLiteral("cannot write %1/release.state").arg(out) : written.error;
            return result;
        }
        report(true, QStringLiteral("the file list (%1 files)").arg(written.files));
    }
    // Last: a launcher that reads the new version number finds every file it leads to.
    if (!writeIfChanged(content + QStringLiteral("/patch/patch.ver"), serverVersionFile(announced)) ||
        !state.record(QStringLiteral("announced"), QByteArray::number(announced)) ||
        !state.record(QStringLiteral("rollout"),
                      QByteArray::number(newest) + ' ' + QByteArray::number(share)) ||
        !state.record(QStringLiteral("direct"), QByteArray::number(direct)) ||
        !state.record(QStringLiteral("mirrors"), mirrors.join(QLatin1Char(' ')).toUtf8())) {
        // Any failure after patch.ver may leave the new number written while state lines lag; the
        // next run rewrites them.
        result.error = QStringLiteral("cannot write the server version file in %1").arg(content);
        return result;
    }
    // Direct patches to an older version lead nowhere now that Config.ini no longer offers them.
    for (const QString& name : QDir(content + QStringLiteral("/patch")).entryList(QDir::Files)) {
        const bool current = std::any_of(patchJobs.begin(), patchJobs.end(),
                                         [&name](const PatchJob& job) { return job.name == name; });
        if (isDirectPatchName(name) && !current &&
            QFile::remove(content + QStringLiteral("/patch/") + name) && options.report)
            options.report(QStringLiteral("removed %1 (no longer offered)").arg(name));
    }
    // Reached only when every step above succeeded.
    result.ok = true;
    return result;
}
