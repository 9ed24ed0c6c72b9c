#pragma once
// Small helpers to lay out and compare folder trees in tests.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <cstring>
#include <map>

#include <ostream>

using Tree = std::map<QString, QByteArray>;

// Readable test failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << (bytes.size() > 40
                ? bytes.left(40).toHex().toStdString() + "... (" + std::to_string(bytes.size()) + " bytes)"
                : '"' + bytes.toStdString() + '"');
}

inline QByteArray RandomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (qsizetype i = 0; i + 4 <= size; i += 4) {
        const quint32 v = gen.generate();
        std::memcpy(bytes.data() + i, &v, 4);
    }
    for (qsizetype i = size & ~qsizetype(3); i < size; ++i)
        bytes[i] = static_cast<char>(gen.generate());
    return bytes;
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline void WriteTree(const QString& root, const Tree& tree)
{
    for (const auto& [path, bytes] : tree)
        WriteBytes(root + '/' + path, bytes);
}

// Every file below root with its content; folders are listed with a trailing "/" and no content.
inline Tree ReadTree(const QString& root)
{
    Tree tree;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString relative = QDir(root).relativeFilePath(it.filePath());
        if (it.fileInfo().isDir())
            tree[relative + '/'] = {};
        else
            tree[relative] = ReadBytes(it.filePath());
    }
    return tree;
}

// Whether path is gone within five seconds: the uninstall's self-delete script ends after the process.
inline bool WaitUntilGone(const QString& path)
{
    QDeadlineTimer deadline(5000);
    while (QFileInfo::exists(path) && !deadline.hasExpired())
        QThread::msleep(20);
    return !QFileInfo::exists(path);
}

// The tree without "Log/" when that holds one file at most: the log of the run that is still writing it.
inline Tree WithoutRunningLog(Tree tree)
{
    const auto first = tree.lower_bound(QStringLiteral("Log/"));
    auto last = first;
    int files = 0;
    for (; last != tree.end() && last->first.startsWith(QLatin1String("Log/")); ++last)
        files += last->first.endsWith(QLatin1Char('/')) ? 0 : 1;
    if (files <= 1)
        tree.erase(first, last);
    return tree;
}
