#pragma once
// Where a bundled launcher keeps its parts. A bundle is one folder per launcher version beside the game's
// files, and the program players start is a link into the current one:
//
//   GAME/QZGlobalLauncher -> launcher-1.0.0.7/QZGlobalLauncher
//   GAME/launcher-1.0.0.7/  the programs, bundle.ini, qt.conf, lib/, plugins/, libexec/, resources/, ...
//
// Changing that one link (a rename over it) switches every part of the launcher at once.

#include <QString>

namespace bundle {

// The file that marks a bundle folder; its [BUNDLE] VERSION names the launcher version inside.
inline constexpr const char* kMarkerFile = "bundle.ini";
// The name players start, in the game folder.
inline constexpr const char* kLauncherLink = "QZGlobalLauncher";
// What a whole-bundle update keeps in the game folder (launcher/app/BundleUpdate.h): the record of a new
// launcher being tried, the versions never to be tried again, the downloaded archive.
inline constexpr const char* kTrialFile = "launcher.trial";
inline constexpr const char* kRefusedFile = "launcher.refused";
inline constexpr const char* kDownloadFile = "launcher-update.tar.zst";

// "launcher-1.0.0.7".
QString FolderName(const QString& version);
// Whether a name has the form of a bundle folder (or of one being unpacked, with ".part").
bool IsFolderName(const QString& name);
// The version a bundle folder's marker names; empty when the folder is no bundle.
QString FolderVersion(const QString& folder);
// The game folder of a launcher program: the program's own folder, or the one above it when the program
// runs from a bundle folder.
QString InstallFolderOf(const QString& programPath);
// The bundle folder a launcher program runs from; empty when it does not run from one.
QString BundleFolderOf(const QString& programPath);

} // namespace bundle
