#pragma once
// Stand-in for SHGetKnownFolderPath. The XDG base and user folders play the Windows known folders' parts:
//   documents            FOLDERID_Documents      $XDG_DOCUMENTS_DIR (~/Documents)
//   local app data       FOLDERID_LocalAppData   $XDG_DATA_HOME (~/.local/share)
//   desktop              FOLDERID_Desktop        $XDG_DESKTOP_DIR (~/Desktop)
//   start menu           FOLDERID_StartMenu      $XDG_DATA_HOME/applications (where desktop entries live)
//   programs             FOLDERID_Programs       the same applications folder; menus nest sub-folders in it
//   common start menu    FOLDERID_CommonStartMenu  the system-wide applications folder: $VS_COMMON_DATA_DIR,
//   common programs      FOLDERID_CommonPrograms   else the first of $XDG_DATA_DIRS (/usr/local/share), +
//   /applications

#include <QString>

namespace platform {

enum class KnownFolder {
    Documents,
    LocalAppData,
    Desktop,
    StartMenu,
    Programs,
    CommonStartMenu,
    CommonPrograms
};

// Absolute path without a trailing separator; the folder itself need not exist.
QString knownFolderPath(KnownFolder folder);

} // namespace platform
