#pragma once
// The block downloader's transfer: byte ranges of the container as "path?begin=B&end=E", checked against
// the status and the announced length, over one connection that is kept open between requests.

#include "launcher/net/CurlSession.h"

#include <QString>
#include <cstdint>
#include <functional>

enum RangedGetError {
    RANGED_OK = 0,
    RANGED_INIT_FAILED = 2001,
    RANGED_CONNECT_FAILED = 2002,
    RANGED_REQUEST_FAILED = 2003,
    RANGED_SEND_FAILED = 2005,
    RANGED_NO_RESPONSE = 2006,
    RANGED_NO_LENGTH = 2008,
    RANGED_READ_FAILED = 2009,
    RANGED_NO_STATUS = 2010,
    RANGED_STATUS_BASE = 3000,
    RANGED_EMPTY_LENGTH = 4002,
    RANGED_UNEXPECTED_LENGTH = 4003,
    RANGED_WRONG_LENGTH = 4004,
    RANGED_REFUSED = 4005, // the data callback refused a piece (a buffer would overflow, a write failed)
};

class RangedGet {
public:
    // Called with each piece and the count of body bytes received so far; false stops the transfer.
    using DataFunction = std::function<bool(const char* data, size_t size, uint64_t received)>;

    // host: "host", "host:port", optionally with "http://" or "https://"; port applies when host has none.
    RangedGet(const QString& host, uint16_t port);

    // Fetches length bytes from first. 0, or an error code above; crc32 is the body's CRC-32 on success.
    int get(const QString& path, uint64_t first, uint64_t length, const DataFunction& data,
            uint32_t* crc32 = nullptr);

private:
    QString m_base;
    CurlSession m_session;
};
