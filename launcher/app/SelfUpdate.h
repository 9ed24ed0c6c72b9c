#pragma once
// Replaces the running launcher with a newer published one and starts it.
//
// Files beside the launcher ("NAME" is the program's own file name): the new file is downloaded to
// "NAME.ex_" with its signature "NAME.ex_.sig", the running file is kept as "NAME.e__" (a second link to
// it), the new file takes the name "NAME" in one rename, and the old one is deleted at the next start. A
// process ended at any point leaves a whole launcher, old or new, under "NAME". The new file is only put in
// place after its Ed25519 signature has been checked with the publisher's public key, it is no larger than
// kMaxLauncherBytes, and the product version embedded in it equals the announced version and is greater
// than the running one. A launcher that runs from a bundle takes whole-bundle updates when the publisher
// announces them (BundleUpdate.h); without such an announcement it takes this program-only one.

#include "launcher/app/BundleUpdate.h"

#include <QString>
#include <cstdint>

namespace platform {
class NamedMutex;
}

class CSelfUpdate {
public:
    static constexpr uint64_t kMaxLauncherBytes = 512ull << 20;

    struct Settings {
        QString modulePath;     // the running launcher file
        QString launcherDomain; // host and optional path part
        QString prefix;         // folder of the update files, "/launcher"
        QByteArray publicKey;   // 32 bytes
        // How long a new bundled launcher may take to show its window; 0: the bundle update's own time.
        int bundleStartSeconds = 0;
        // Told the bytes every fetch of the update received (the start's tally); may be null.
        TransferObserver* fetched = nullptr;
    };

    CSelfUpdate(Settings settings, platform::NamedMutex* instanceMutex);
    virtual ~CSelfUpdate() = default;

    // True when a newer launcher is in place and started: the caller ends this process.
    bool SelfUpdate();
    bool ExecuteNewLauncher(const QString& path);

protected:
    // Seams for the steps the system can refuse. RenameFile replaces an existing target.
    virtual bool RenameFile(const QString& from, const QString& to);
    virtual bool LinkFile(const QString& existing, const QString& link);
    virtual bool StartProcess(const QString& path);

private:
    static bool SyncFile(const QString& path);
    static void SyncFolderOf(const QString& path);
    // A launcher running from a bundle is updated as a whole when the publisher announces a bundle.
    CBundleUpdate::Result UpdateBundle(const QString& bundleFolder, const QString& localVersion);
    bool DownloadVerified(const QString& object, const QString& target, const QString& announcedVersion);

    Settings m_settings;
    platform::NamedMutex* m_mutex;
};

// The publisher's key that the build trusts (VS_UPDATE_PUBLIC_KEY), unless DefaultService.ini's
// [SERVICE] UPDATE_PUBLIC_KEY (configured) names another.
QByteArray TrustedUpdateKey(const QString& configured);
