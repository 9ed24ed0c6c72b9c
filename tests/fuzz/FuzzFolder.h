#pragma once
// The scratch folder of the targets that write files for every input, and their file helpers. The
// folder lies on a memory file system where there is one (/dev/shm), so that a run spends its time in the
// code under test rather than in the disk's journal; what the targets check is the same on any file
// system.

#include "FuzzCheck.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

inline QString FuzzFolder()
{
    static const QTemporaryDir folder(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                          ? QStringLiteral("/dev/shm/vs-fuzz-XXXXXX")
                                          : QDir::tempPath() + QStringLiteral("/vs-fuzz-XXXXXX"));
    return folder.path();
}

inline void FuzzWriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size());
}

// The file's bytes; empty when it cannot be read.
inline QByteArray FuzzReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every entry of a folder, hidden ones and links included.
inline QStringList FuzzEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}
