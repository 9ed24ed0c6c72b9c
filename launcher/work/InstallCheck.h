#pragma once
// Checks an installed game without changing it: every file against the client container's manifest
// (size, CRC-32, SHA-1) when the container holds the installed version, and every data archive against
// its checksum and the archives' index. Only the container's header and manifest are fetched.

#include "launcher/job/RequiredData.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

struct InstallProblem {
    QString path; // relative to the install folder, "/" between elements
    QString what; // "missing", "size 10 instead of 12", "content differs", ...
};

struct InstallCheckResult {
    bool ok = false;           // the check ran; problems may still have been found
    QString error;             // why it could not run
    int installedVersion = -1; // -1: no readable version.dat
    uint32_t containerVersion = 0;
    bool manifestChecked = false; // false: the container holds another version than the installed one
    uint64_t filesChecked = 0;
    uint64_t archivesChecked = 0;
    std::vector<InstallProblem> problems;
};

// The container's location on the content host, from the Config.ini record (doubled "/" reduced).
QString ContainerObjectPath(const RequiredData& config);

// config: the server's Config.ini, which names the content host, its mirrors and the container.
// progress(done, total, path) after each file.
InstallCheckResult
CheckInstallation(const QString& installFolder, const RequiredData& config,
                  const std::function<void(uint64_t, uint64_t, const QString&)>& progress = {});
