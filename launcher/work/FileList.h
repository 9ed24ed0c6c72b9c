#pragma once
// The file list "filecheck.dat": every file ("file" lines) and folder ("dir" lines) a full installation
// puts below the install folder.
//
//   file 2015/03/21 14:03:09 12345 'Vessaria Online\readme.txt'
//   dir Jrc
//
// Lines are read in pieces of at most 779 bytes; tokens are separated by blanks or tabs, or enclosed in
// single quotes. A "file" line with a missing field, or a date or time of fewer than three parts, is
// malformed: it is skipped and its number kept, and the lines after it still count.

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <vector>

struct FileListEntry {
    bool folder = false;
    QString path; // relative, with "/" between elements
    QDateTime time;
    uint32_t size = 0;
};

struct FileList {
    std::vector<FileListEntry> entries;
    std::vector<int> malformedLines; // line numbers from 1, a piece of a long line counting as a line
};

constexpr int kFileListLineLength = 779;

// False only when the file cannot be opened.
bool ReadFileList(const QString& path, FileList& list);
// The same, over text already in memory.
FileList ParseFileList(const QByteArray& text);
