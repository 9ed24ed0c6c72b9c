/*
 * Walks a folder tree recursively, hidden and system entries included, and collects regular files
 * and folders as sorted paths relative to the root.
 */
#include "launcher/base/FolderTree.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

FolderTree ScanFolderTree(const QString& root)
{
    FolderTree tree;
    const QString absoluteRoot = QFileInfo(root).absoluteFilePath();
    const QDir base(absoluteRoot);
    QDirIterator it(absoluteRoot, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // A link is skipped whatever it points to, and QDirIterator does not descend through a
        // linked folder unless FollowSymlinks is given.
        if (info.isSymLink())
            continue;
        // The path is relative to the absolute root, so "ROOT/a/b.txt" becomes "a/b.txt".
        const QString relative = base.relativeFilePath(info.filePath());
        // Entries that are neither folders nor regular files, such as sockets or devices listed
        // because of QDir::System, go into neither list.
        if (info.isDir())
            tree.folders.append(relative);
        else if (info.isFile())
            tree.files.append(relative);
    }
    tree.folders.sort();
    tree.files.sort();
    return tree;
}
