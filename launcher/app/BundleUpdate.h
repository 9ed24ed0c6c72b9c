#pragma once
// A launcher update that replaces the whole bundle (a new Qt, a new helper, not only the program).
//
// The publisher announces it under the update prefix in "launcher.bundle":
//   [BUNDLE]  VERSION=1.0.0.12  ARCHIVE=<file name of the archive beside it>  SIZE=<its bytes>
// and signs the archive ("<ARCHIVE>.sig", the same Ed25519 key as launcher files). A launcher running from
// a bundle (BundleLayout.h) takes a newer version that it has not refused before: it downloads the archive
// and its signature, checks the signature, then reads the archive whole (every entry inside the new
// bundle folder, the version in its marker and its program equal to the announced one) before anything
// is unpacked, and unpacks it beside the running bundle ("launcher-VERSION.part", renamed when complete).
//
// The new launcher is then tried before players ever start it: the running one writes "launcher.trial",
// starts the new program from its folder and waits. The new launcher, once its main window shows, takes
// the trial (renames it "launcher.trial.taken") and switches the link players start over to itself in one
// rename. When the new program ends before that, or its window does not come within the time limit
// (DefaultService.ini [SERVICE] UPDATE_START_SECONDS, default 60), the running launcher abandons the
// trial (renames it "launcher.trial.abandoned" first, so that exactly one of the two decides), removes
// the new bundle, records the version in "launcher.refused" so that it is never tried again, logs why and
// goes on itself. Every step is a rename or leaves the link as it was: a process killed at any moment
// leaves a launcher that starts, and the next start settles what was left (a taken trial is completed, a
// trial nobody ran any more is abandoned and refused, leftovers are removed).

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

class TransferObserver;

namespace bundle {

struct Manifest {
    QString version;
    QString archive; // a plain file name beside the manifest
    uint64_t size = 0;
};

// The manifest's text; empty with the reason when it is not a usable one.
std::optional<Manifest> ParseManifest(const QByteArray& text, QString* error);

inline constexpr uint64_t kMaxArchiveBytes = 1ull << 30;
inline constexpr uint64_t kMaxUnpackedBytes = 2ull << 30;

} // namespace bundle

class CBundleUpdate {
public:
    struct Settings {
        QString installFolder;  // the game folder, which holds the link players start
        QString bundleFolder;   // the bundle this launcher runs from
        QString runningVersion; // "1.0.0.7"
        QString launcherDomain;
        QString prefix;
        QByteArray publicKey;
        int trialSeconds = 60;
        TransferObserver* fetched = nullptr; // told the bytes every fetch received; may be null
    };
    enum class Result {
        NotPublished,     // no bundle manifest: the program-only update is the publisher's way
        ThisLauncherGoes, // nothing newer, refused or failed: this launcher goes on
        NewLauncherRuns,  // a newer launcher reached its window (or is started): this one ends
    };
    // releaseMutex lets the tried launcher run; retakeMutex takes it back when the trial failed.
    CBundleUpdate(Settings settings, std::function<void()> releaseMutex, std::function<void()> retakeMutex);
    virtual ~CBundleUpdate() = default;

    Result Run();

    // Called by every launcher once its main window shows: a trial of this very bundle becomes the
    // launcher players start.
    static void WindowReached(const QString& installFolder, const QString& bundleFolder);

protected:
    // Starts the new launcher program as a child; its process id.
    virtual std::optional<qint64> StartLauncher(const QString& program);
    // Starts the launcher players start once a finished trial is found at start-up.
    virtual bool HandOver(const QString& program);

private:
    // What an earlier run left; true when a tried launcher had reached its window and now takes over.
    bool Settle();
    bool Fetch(const bundle::Manifest& manifest, const QString& folderName);
    bool Try(const bundle::Manifest& manifest, const QString& folderName);
    void Abandon(const QString& version, const QString& folderName, const QString& reason);
    void RemoveLeftovers();
    QString Path(const QString& name) const;

    Settings m_settings;
    std::function<void()> m_releaseMutex;
    std::function<void()> m_retakeMutex;
};
