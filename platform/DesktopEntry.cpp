/*
 * Writes a desktop entry file and PNG icons for the program, removes them again, and reads back
 * which install folder an existing entry names. EntryText builds the entry text from the fields:
 * plain values go through escaped, while Exec goes through execValue, which quotes the program
 * first. Write places each icon and then the entry. Each goes through makeFolder, which records
 * any folders it creates, and through a QSaveFile commit. Remove deletes the same files and then
 * the recorded folders, deepest first. InstallFolderOf finds the owner key line in the entry and
 * undoes the escaping.
 */
#include "platform/DesktopEntry.h"

#include "platform/KnownFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace platform {

namespace {

// An entry counts as written here when it has this key. Its value repeats the Path value (the
// install folder), and InstallFolderOf reads it back.
constexpr const char* kOwnerKey = "X-Vessaria-Install-Folder";

QString dataHome()
{
    return knownFolderPath(KnownFolder::LocalAppData);
}

// A value of the string type: backslash and line breaks escaped.
QString escaped(QString text)
{
    // The backslash must be doubled before the other replacements. Done after them, it would
    // double the backslash that "\t" adds, so a tab would come back as "\t" text instead of a tab.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    text.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    return text;
}

// The program as one quoted argument of Exec: inside the quotes ", `, $ and \ are escaped, and % is
// doubled (a field code otherwise); the whole is then a string value.
QString execValue(const QString& program)
{
    QString quoted;
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
    return escaped(QLatin1Char('"') + quoted + QLatin1Char('"'));
}

// Reverses escaped, and also reads "\s" as a space. Any other escaped character stands for itself,
// so a file holding a\\tb gives a\tb and not a tab. A lone backslash at the end is kept.
QString unescaped(const QString& value)
{
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        const QChar next = value[++i];
        text += next == QLatin1Char('n')   ? QChar('\n')
                : next == QLatin1Char('r') ? QChar('\r')
                : next == QLatin1Char('t') ? QChar('\t')
                : next == QLatin1Char('s') ? QChar(' ')
                                           : next;
    }
    return text;
}

// QSaveFile writes to a temporary file, and only commit gives it the path. A short write or a
// failed commit therefore leaves any earlier file at path unchanged.
bool writeWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// Makes the folder and those on its way, noting each one made.
bool makeFolder(const QString& folder, QStringList* created)
{
    QStringList missing;
    // Climbs to the nearest existing ancestor, prepending each missing folder so the outermost
    // comes first. Example: with only share existing, share/icons/hicolor/48x48/apps gives icons,
    // hicolor, 48x48 and apps, in that order.
    for (QString at = QDir::cleanPath(folder); !QFileInfo::exists(at); at = QFileInfo(at).absolutePath())
        missing.prepend(at);
    for (const QString& path : missing) {
        // Folders are made one level at a time so each new one can be recorded. On failure the
        // folders made so far stay, and so do their records.
        if (!QDir().mkdir(path))
            return false;
        // Icons of several sizes share parents such as icons/hicolor, and each folder is recorded
        // only once.
        if (created != nullptr && !created->contains(path))
            created->append(path);
    }
    return true;
}

} // namespace

QString DesktopEntry::EntryPath(const QString& id)
{
    return knownFolderPath(KnownFolder::StartMenu) + QLatin1Char('/') + id + QStringLiteral(".desktop");
}

QString DesktopEntry::IconPath(const QString& iconName, int size)
{
    return dataHome() + QStringLiteral("/icons/hicolor/%1x%1/apps/").arg(size) + iconName +
           QStringLiteral(".png");
}

QByteArray DesktopEntry::EntryText(const DesktopEntryFields& fields)
{
    QString text =
        QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.4\nName=%1\n").arg(escaped(fields.name));
    for (auto it = fields.comments.cbegin(); it != fields.comments.cend(); ++it) {
        // An empty language key gives the plain Comment line; "de" gives Comment[de]. The key
        // itself is written without escaping.
        text +=
            it.key().isEmpty() ? QStringLiteral("Comment=") : QStringLiteral("Comment[%1]=").arg(it.key());
        text += escaped(it.value()) + QLatin1Char('\n');
    }
    // %3 appears twice, so Path and the owner key carry the same install folder.
    text += QStringLiteral("Exec=%1\nTryExec=%2\nPath=%3\nIcon=%4\nTerminal=false\nCategories=Game;\n"
                           "StartupNotify=true\nStartupWMClass=%5\n%6=%3\n")
                .arg(execValue(fields.program), escaped(fields.program), escaped(fields.installFolder),
                     escaped(fields.iconName), escaped(fields.windowClass), QLatin1String(kOwnerKey));
    return text.toUtf8();
}

QString DesktopEntry::InstallFolderOf(const QString& id)
{
    QFile file(EntryPath(id));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray key = QByteArray(kOwnerKey) + '=';
    // Only the first 64 KiB are searched. The key must start a line, so the same text inside
    // another value does not match. trimmed also drops a "\r" left by CRLF line ends.
    for (const QByteArray& line : file.read(64 * 1024).split('\n')) {
        if (line.startsWith(key))
            return unescaped(QString::fromUtf8(line.mid(key.size())).trimmed());
    }
    return {};
}

bool DesktopEntry::Write(const DesktopEntryFields& fields, QStringList* createdFolders)
{
    // Icons are written first, so the entry appears only once they are in place. The first failure
    // returns at once, leaving the files written so far and the recorded folders for Remove.
    for (auto it = fields.icons.cbegin(); it != fields.icons.cend(); ++it) {
        const QString path = IconPath(fields.iconName, it.key());
        if (!makeFolder(QFileInfo(path).absolutePath(), createdFolders) || !writeWhole(path, it.value()))
            return false;
    }
    const QString entry = EntryPath(fields.id);
    return makeFolder(QFileInfo(entry).absolutePath(), createdFolders) &&
           writeWhole(entry, EntryText(fields));
}

void DesktopEntry::Remove(const QString& id, const QString& iconName, const QList<int>& sizes,
                          const QStringList& createdFolders)
{
    // Failures are ignored. rmdir removes only empty folders, and walking the parents-first list
    // backwards removes the children before their parents.
    QFile::remove(EntryPath(id));
    for (const int size : sizes)
        QFile::remove(IconPath(iconName, size));
    for (auto it = createdFolders.crbegin(); it != createdFolders.crend(); ++it)
        QDir().rmdir(*it);
}

} // namespace platform
