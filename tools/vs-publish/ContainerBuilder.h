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

// nginx's headers-more module (Debian: libnginx-mod-http-headers-more-filter) turns the container query
// into a Range header.
constexpr const char* kHeadersMoreModule = "/usr/lib/nginx/modules/ngx_http_headers_more_filter_module.so";
// The main-level lines that load it.
QString NginxModuleLines();
// The server block lines under which nginx answers "PATH?begin=B&end=E" with exactly bytes B..E of PATH
// while plain requests are served as usual.
QString ContainerNginxLocations();
// A whole nginx configuration serving root on 127.0.0.1:port with the container query.
// extraLocations: more location blocks for the same server.
QString ContainerNginxConfig(const QString& root, int port, const QString& prefix,
                             const QString& extraLocations = {});
