#pragma once
// The files and folders below a folder, as sorted relative paths with "/" between elements.
// Symbolic links are not followed and not listed.

#include <QString>
#include <QStringList>

struct FolderTree {
    QStringList folders;
    QStringList files;
};

FolderTree ScanFolderTree(const QString& root);
