#pragma once
// The nginx configuration of a caching edge in front of the publisher's origin: one file that
// "nginx -c FILE" runs as it is. What the launchers fetch in byte ranges (the client container, patches,
// launcher updates) is cached in fixed slices whatever ranges or "?begin=&end=" queries they ask for;
// the small service files (Config.ini, State.ini, patch.ver, ...) are fetched from the origin on every
// request and answered from the cache only while the origin fails. docs/publishing.md explains the rules.

#include <QString>

struct EdgeOptions {
    QString origin;   // http://HOST[:PORT][/PATH] or https://...: where the edge fetches what it misses
    QString originCa; // a PEM file of the authority an https origin's certificate leads to; empty: the
                      // system's authorities
    int port = 0;     // where players reach the edge
    QString listen;   // the address it listens on; empty: every address
    QString cacheDir; // the cache (cache/), nginx's logs (logs/), pid and temporary files (temp/)
    QString maxSize;  // the cache's size limit in nginx's notation: 500g, 800m, 2048k, 1073741824
};

struct EdgeConfigResult {
    bool ok = false;
    QString error;
    QString config;
};

EdgeConfigResult BuildEdgeConfig(const EdgeOptions& options);

// The size of the slices the edge caches and fetches from the origin.
constexpr const char* kEdgeSliceSize = "8m";
