#pragma once
// The process's run log, opened once in a temporary folder for a test program, and read back.

#include "launcher/base/LogFile.h"

#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

inline void OpenTestLog()
{
    static QTemporaryDir folder;
    CLogFile::instance().open(folder.path());
}

inline QString TestLogText()
{
    QFile file(CLogFile::instance().filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QStringDecoder(QStringDecoder::Utf16LE)(file.readAll().mid(2));
}
