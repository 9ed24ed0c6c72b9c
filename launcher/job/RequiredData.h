#pragma once
// The service configuration from the server's Config.ini, read once per run by its first step; the run
// keeps it and hands it to every job it makes and to the PLAY flow.

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>

class IniDocument;

// [ROLLOUT]: the newest version goes to a share of the installs only (the others stay at the version the
// server version file announces).
struct RolloutSetting {
    int32_t version = 0; // VERSION; 0: no rollout
    int percent = 0;     // PERCENT, 0 to 100
};

struct RequiredData {
    QString rootUrl;         // COMMON.ROOT.URL: host (and path part) of every job download
    QString subUrl;          // COMMON.SUB.URL
    QString downloadRootUrl; // DOWNLOAD.ROOT.URL
    QString downloadSubUrl;  // DOWNLOAD.SUB.URL
    QString downloadFile;    // DOWNLOAD.FILE
    QString patchRootUrl;    // PATCH.ROOT.URL
    QString patchVersion;    // PATCH.VERSION
    QString fileCheckList;   // FILECHECK.LIST
    QString run32Bit;        // RUN.32BIT
    QString run64Bit;        // RUN.64BIT

    // Sections older launchers do not read.
    RolloutSetting rollout;
    // [DIRECT] PATCHES=FROM-TO,...: the direct patches "FROM-TO.JRP" beside the version patches, by TO.
    std::map<int32_t, QList<int32_t>> directPatches;
    // [MIRROR] URL1, URL2, ...: more hosts (and path parts) that serve the same files as rootUrl.
    QStringList mirrors;
    // Why rootUrl is empty, in words (Config.ini's address and what it held); empty when it is not.
    QString contentHostProblem;

    // Where the jobs fetch their files: the content host, then its mirrors.
    QStringList ContentHosts() const { return QStringList{rootUrl} + mirrors; }
    // When the content host is unknown because Config.ini named none, notes that as the failure's cause (a
    // request to an empty host would only name an empty address) and returns true.
    bool NoteMissingContentHost() const;
};

// Reads [ROLLOUT], [DIRECT] and [MIRROR] of a Config.ini into the record. What cannot be right is left
// out (logged): a rollout without a version or with a share outside 0 to 100, a direct patch that does
// not skip a version, a mirror other than http or https.
void ReadReleaseSections(const IniDocument& config, RequiredData& data);
// At most this many direct patches are read.
constexpr int kMaxDirectPatches = 64;
