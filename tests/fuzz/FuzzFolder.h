#pragma once
// The scratch folder of the targets that write files for every input. It lies on a memory file system
// where there is one (/dev/shm), so that a run spends its time in the code under test rather than in the
// disk's journal; what the targets check is the same on any file system.

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

inline QString FuzzFolder()
{
    static const QTemporaryDir folder(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                          ? QStringLiteral("/dev/shm/vs-fuzz-XXXXXX")
                                          : QDir::tempPath() + QStringLiteral("/vs-fuzz-XXXXXX"));
    return folder.path();
}
