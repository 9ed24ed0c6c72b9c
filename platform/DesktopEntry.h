#pragma once
// Stand-in for the Start menu shortcut (IShellLink): a desktop entry in the user's applications folder
// ($XDG_DATA_HOME/applications, where menus and docks find programs) with its icon in the sizes of the
// hicolor icon theme ($XDG_DATA_HOME/icons/hicolor/NxN/apps). An entry written here names the install
// folder it starts (X-Vessaria-Install-Folder), so that it is known again as ours.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace platform {

struct DesktopEntryFields {
    QString id;                      // the entry's file name without ".desktop"
    QString name;                    // shown in the menu
    QMap<QString, QString> comments; // language ("" for the default) -> text
    QString program;                 // what the menu starts
    QString installFolder;           // the folder the program works in
    QString iconName;
    QMap<int, QByteArray> icons; // size in pixels -> PNG
    QString windowClass;         // the program's X11 window class, for docks
};

class DesktopEntry {
public:
    static QString EntryPath(const QString& id);
    static QString IconPath(const QString& iconName, int size);
    static QByteArray EntryText(const DesktopEntryFields& fields);
    // The install folder an entry of ours names; empty when the file is missing or not ours.
    static QString InstallFolderOf(const QString& id);
    // Writes the icons, then the entry (each file whole, in one rename). createdFolders gets the folders
    // that had to be made, parents first.
    static bool Write(const DesktopEntryFields& fields, QStringList* createdFolders);
    // Removes the entry, the icons of the given sizes and then the given folders when empty.
    static void Remove(const QString& id, const QString& iconName, const QList<int>& sizes,
                       const QStringList& createdFolders);
};

} // namespace platform
