/*
 * Maps registry keys onto folders and values onto files under Registry::rootFolder. Each path
 * segment is resolved by listing the current folder and matching decoded names without regard to
 * case. openKey only walks folders that exist, while createKey reuses any folder whose name
 * differs only in case and makes the rest with one mkpath. Values are UTF-8 files in the key's
 * %values folder, which findChild and hasSubkeys skip so that it is never taken for a subkey.
 * Reads and deletes go through openKey and treat a missing key as nothing found or nothing to do.
 */
#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUrl>

namespace platform {

namespace {

const QString kValuesFolder = QStringLiteral("%values");

QString encodeName(const QString& name)
{
    // Letters, digits, "-", "_" and space stay as they are, while ".", "~", "%" and every other
    // character become %XX of their UTF-8 bytes. So "v1.0/beta" is stored as "v1%2E0%2Fbeta", and
    // no stored name is "." or ".." or holds a slash.
    return QString::fromLatin1(QUrl::toPercentEncoding(name, "-_ ", ".~%"));
}

QString decodeName(const QString& stored)
{
    return QUrl::fromPercentEncoding(stored.toLatin1());
}

// The stored entry of a child whose decoded name equals name without regard to case; empty when none.
QString findChild(const QString& folder, const QString& name, QDir::Filters filters)
{
    // Hidden is added so that no entry is left out because of its name. When two entries decode to
    // the same name apart from case, the first in the listing wins.
    const QStringList entries = QDir(folder).entryList(filters | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& entry : entries) {
        if (entry != kValuesFolder && decodeName(entry).compare(name, Qt::CaseInsensitive) == 0)
            return folder + QLatin1Char('/') + entry;
    }
    return {};
}

QStringList keySegments(const QString& keyPath)
{
    // Leading, trailing and doubled backslashes add no segment, so an empty path names the root
    // folder itself.
    return keyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

// Folder of an existing key; empty when any part of the path is missing.
QString openKey(RegistryRoot root, const QString& keyPath)
{
    QString folder = Registry::rootFolder(root);
    if (!QDir(folder).exists())
        return {};
    for (const QString& segment : keySegments(keyPath)) {
        folder = findChild(folder, segment, QDir::Dirs);
        if (folder.isEmpty())
            return {};
    }
    return folder;
}

QString createKey(RegistryRoot root, const QString& keyPath)
{
    QString folder = Registry::rootFolder(root);
    for (const QString& segment : keySegments(keyPath)) {
        QString child = findChild(folder, segment, QDir::Dirs);
        // A missing segment is stored with the case given here. Every segment after it is missing
        // too, so the rest of the path is only built as text and then made at once below.
        if (child.isEmpty())
            child = folder + QLatin1Char('/') + encodeName(segment);
        folder = child;
    }
    return QDir().mkpath(folder) ? folder : QString();
}

bool hasSubkeys(const QString& keyFolder)
{
    const QStringList dirs = QDir(keyFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    return std::any_of(dirs.begin(), dirs.end(), [](const QString& d) { return d != kValuesFolder; });
}

} // namespace

QString Registry::rootFolder(RegistryRoot root)
{
    if (root == RegistryRoot::LocalMachine) {
        const QString overridden = qEnvironmentVariable("VS_REGISTRY_MACHINE_ROOT");
        return overridden.isEmpty() ? QStringLiteral("/var/lib/vessaria/registry") : overridden;
    }
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/vessaria/registry");
}

bool Registry::setValue(RegistryRoot root, const QString& keyPath, const QString& name, const QString& value)
{
    const QString key = createKey(root, keyPath);
    if (key.isEmpty())
        return false;
    const QString values = key + QLatin1Char('/') + kValuesFolder;
    if (!QDir().mkpath(values))
        return false;
    QString file = findChild(values, name, QDir::Files);
    if (file.isEmpty())
        file = values + QLatin1Char('/') + encodeName(name);
    // QSaveFile writes beside the target and replaces it only on commit, so a reader sees either
    // the old value or the new one, never part of it.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(value.toUtf8());
    return out.commit();
}

std::optional<QString> Registry::value(RegistryRoot root, const QString& keyPath, const QString& name)
{
    const QString key = openKey(root, keyPath);
    if (key.isEmpty())
        return std::nullopt;
    const QString file = findChild(key + QLatin1Char('/') + kValuesFolder, name, QDir::Files);
    QFile in(file);
    // The empty name is checked first, so a missing value gives nullopt rather than an empty
    // string.
    if (file.isEmpty() || !in.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(in.readAll());
}

bool Registry::keyExists(RegistryRoot root, const QString& keyPath)
{
    return !openKey(root, keyPath).isEmpty();
}

bool Registry::deleteKey(RegistryRoot root, const QString& keyPath, const QString& keyName)
{
    const QString parent = openKey(root, keyPath);
    // A missing parent counts as success, but a missing keyName under an existing parent is a
    // failure; deleteValue treats a missing value the same way.
    if (parent.isEmpty())
        return true;
    const QString key = findChild(parent, keyName, QDir::Dirs);
    if (key.isEmpty() || hasSubkeys(key))
        return false;
    return QDir(key).removeRecursively();
}

bool Registry::deleteValue(RegistryRoot root, const QString& keyPath, const QString& valueName)
{
    const QString key = openKey(root, keyPath);
    if (key.isEmpty())
        return true;
    const QString file = findChild(key + QLatin1Char('/') + kValuesFolder, valueName, QDir::Files);
    return !file.isEmpty() && QFile::remove(file);
}

} // namespace platform
