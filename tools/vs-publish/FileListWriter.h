#pragma once
// Writes the file list of a folder: a "dir" line per folder (parents first) and a "file" line per file
// with its UTC modification date and time, size and path ("\" between elements, in single quotes when it
// holds blanks).

#include <QString>

struct FileListResult {
    bool ok = false;
    QString error;
    int folders = 0;
    int files = 0;
};

FileListResult WriteFileList(const QString& folder, const QString& outFile);
