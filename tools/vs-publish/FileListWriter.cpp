/*
 * Scans a folder with ScanFolderTree and writes its list as CRLF-terminated text: every dir line
 * first, then every file line with its UTC modification time, size and backslash-separated path.
 * The whole text is built in memory and reaches disk only after every name has passed listable().
 * A rejected name therefore leaves any earlier list untouched.
 */
#include "FileListWriter.h"

#include "launcher/base/FolderTree.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Rejects characters the format cannot carry: a quote would end a quoted path, a backslash would
// read as a separator, and a line end would split the entry.
bool listable(const QString& relative)
{
    return !relative.contains(QLatin1Char('\'')) && !relative.contains(QLatin1Char('\n')) &&
           !relative.contains(QLatin1Char('\r')) && !relative.contains(QLatin1Char('\\'));
}

QByteArray listPath(const QString& relative, bool quoteBlanks)
{
    QString path = relative;
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const bool blanks = path.contains(QLatin1Char(' ')) || path.contains(QLatin1Char('\t'));
    // Only file lines quote paths that hold blanks; dir lines never do. Example: data/my maps/a
    // b.map becomes 'data\my maps\a b.map'.
    return (quoteBlanks && blanks ? QLatin1Char('\'') + path + QLatin1Char('\'') : path).toUtf8();
}

} // namespace

FileListResult WriteFileList(const QString& folder, const QString& outFile)
{
    FileListResult result;
    if (!QFileInfo(folder).isDir()) {
        result.error = QStringLiteral("%1 is not a folder").arg(folder);
        return result;
    }
    const FolderTree tree = ScanFolderTree(folder);
    QByteArray text;
    for (const QString& dir : tree.folders) {
        if (!listable(dir)) {
            result.error = QStringLiteral("%1: a listed name cannot hold ', \\ or a line end").arg(dir);
            return result;
        }
        text += "dir " + listPath(dir, false) + "\r\n";
        ++result.folders;
    }
    for (const QString& file : tree.files) {
        if (!listable(file)) {
            result.error = QStringLiteral("%1: a listed name cannot hold ', \\ or a line end").arg(file);
            return result;
        }
        const QFileInfo info(folder + QLatin1Char('/') + file);
        const QDateTime utc = info.lastModified().toUTC();
        text += "file " + utc.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toLatin1() + ' ' +
                QByteArray::number(info.size()) + ' ' + listPath(file, true) + "\r\n";
        ++result.files;
    }
    QDir().mkpath(QFileInfo(outFile).absolutePath());
    // QSaveFile replaces outFile only on commit, so a failed write keeps the old list.
    QSaveFile out(outFile);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit()) {
        result.error = QStringLiteral("cannot write %1").arg(outFile);
        return result;
    }
    result.ok = true;
    return result;
}
