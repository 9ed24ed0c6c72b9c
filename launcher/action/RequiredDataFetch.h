#pragma once
// The first step of a run: the service configuration from the server's Config.ini.

#include "launcher/base/TemporaryServerFile.h"
#include "launcher/job/RequiredData.h"
#include "launcher/net/FetchTally.h"

#include <QString>
#include <future>
#include <memory>
#include <optional>

// Fetches "<subDomain>/Config.ini" from the launcher domain into a temporary file beside the game and
// reads it; none when it could not be fetched. Values are kept whole, however long. fetched (may be null):
// told the bytes received.
std::optional<RequiredData> LoadRequiredData(const QString& installFolder, const QString& launcherDomain,
                                             const QString& subDomain, TransferObserver* fetched = nullptr);

// Config.ini fetched ahead of the step that reads it: the download starts on a thread of its own when the
// object is made (the launcher makes it as soon as it knows its endpoint, so that the first step does not
// wait on the network), and Load() waits for it and reads it as LoadRequiredData does.
class CRequiredDataPrefetch {
public:
    // fetched (may be null): the run's tally, which the download tells what it received.
    CRequiredDataPrefetch(const QString& installFolder, const QString& launcherDomain,
                          const QString& subDomain, std::shared_ptr<CFetchTally> fetched = {});
    // Waits for a download that is still running.
    ~CRequiredDataPrefetch();
    CRequiredDataPrefetch(const CRequiredDataPrefetch&) = delete;
    CRequiredDataPrefetch& operator=(const CRequiredDataPrefetch&) = delete;

    // LoadRequiredData's result; the first call reads the download, later ones fetch again.
    std::optional<RequiredData> Load();

    struct Download {
        int result = 1;
        QString failure; // why it failed, taken when it did
    };

private:
    QString m_installFolder;
    QString m_launcherDomain;
    QString m_subDomain;
    std::shared_ptr<CFetchTally> m_fetched;
    TemporaryServerFile m_temp;
    std::future<Download> m_download;
};
