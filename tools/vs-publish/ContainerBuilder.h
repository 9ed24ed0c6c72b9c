#pragma once
// Writes the client container of a folder: header, manifest (size, CRC-32 and SHA-1 of every file) and
// the files' bytes, streamed in 1 MiB pieces so that memory does not grow with the folder.

#include <QString>
#include <cstdint>
#include <functional>

struct ContainerBuildResult {
    bool ok = false;
    QString error;
    int files = 0;
    uint64_t bytes = 0;
};

ContainerBuildResult BuildContainer(const QString& folder, uint32_t version, const QString& outFile,
                                    const std::function<void(uint64_t done, uint64_t total)>& progress = {});

// The server block lines under which nginx answers "PATH?begin=B&end=E" with exactly bytes B..E of PATH
// (a Range on an internal request to itself) while plain requests are served as usual.
QString ContainerNginxLocations(int port);
// A whole nginx configuration serving root on 127.0.0.1:port with the container query.
QString ContainerNginxConfig(const QString& root, int port, const QString& prefix);
