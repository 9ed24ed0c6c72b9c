#pragma once
// The game in the desktop's menu: the launcher writes a desktop entry named after the game, with the
// game's icon in the icon theme's sizes, the first time it starts in an install folder, and keeps it
// pointing at the folder when the folder has moved. The uninstall removes what was written and nothing
// else. What was written is recorded in the install folder's launcher.config ([DESKTOP]), so an entry the
// player deleted is not written again, and an entry another install folder owns is left to it.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

class CGameMenuEntry {
public:
    static constexpr const char* kId = "Vessaria Online";
    static constexpr const char* kIconName = "vessaria-online";
    // The sizes the hicolor theme lists for application icons.
    static const QList<int>& IconSizes();

    // icons: size -> PNG. program: what players start in the install folder.
    static void Settle(const QString& installFolder, const QString& program,
                       const QMap<int, QByteArray>& icons);
    static void Remove(const QString& installFolder);
};
