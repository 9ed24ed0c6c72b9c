#pragma once
// The uninstall job: removes every file and folder the published file list names, the launcher's
// settings, the game's registry entries and menu entries, and finally has a small script remove the
// launcher program once it has exited.
//
// On Linux the Windows shortcuts (".lnk") are the desktop entries (".desktop") of the XDG menus: the
// system-wide applications folder stands for the common Start menu, its "Vessaria Online" sub-folder for
// the Programs menu group, and the user's desktop folder for the desktop. "uninstall.bat" becomes
// "uninstall.sh" with the same steps, run detached by /bin/sh; its loop usually ends at once because a
// running program's file can be deleted here.

#include "launcher/job/RequiredData.h"
#include "launcher/job/WorkThread.h"
#include "launcher/work/FileList.h"
#include "platform/ConfinedFolder.h"

#include <QString>
#include <QStringList>

class CUninstall : public CWorkImp {
public:
    CUninstall(CWorkProgress* progress, const RequiredData& config, const QString& installFolder);
    int Run() override;

    // What the run removes outside the install folder, by name.
    static const QStringList& UserRegistryValues();
    static const QStringList& MachineRegistryValues();
    // The launcher program's file in the install folder, the one the self-delete script removes.
    static constexpr const char* kLauncherProgram = "QZGlobalLauncher";
    // The browser helper installed beside it; nothing runs from its file once the engine has started.
    static constexpr const char* kBrowserHelper = "QZCefBrowser";
    static QString LauncherProgramPath(const QString& installFolder);
    // The script also removes the launcher's bundle folders (a bundled launcher runs from one of them).
    static QByteArray SelfDeleteScript(const QString& launcherProgram, const QString& script,
                                       const QStringList& bundleFolders = {});
    // Whether a file directly in the install folder is one the launcher itself wrote there (its state,
    // the server files and patches it fetches, a self-update's leftovers) or its browser helper; a
    // reinstall into the folder must not find any of them.
    static bool IsLauncherFile(const QString& name);

private:
    int RunSteps();
    bool ReadList(const QString& listFile, FileList& list);
    void RemoveListedEntries(const std::vector<FileListEntry>& entries);
    void LogSkippedLink(const QString& path, const platform::ConfinedFolder::Failure& failure) const;
    void RemoveLauncherFiles() const;
    void RemoveRegistry(bool machine) const;
    void RemoveShortcuts() const;
    bool StartSelfDelete() const;
    void Pause() const;

    QString m_installFolder;
    QString m_listPath;
    RequiredData m_config;
    platform::ConfinedFolder m_folder;
};
