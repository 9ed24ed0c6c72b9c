#pragma once
// The launcher as players get it: a folder that needs nothing but a desktop. The launcher, its browser
// helper and everything they load that a desktop does not guarantee (Qt and its plugins, Qt WebEngine's
// sub-process program, resources and locales, ICU, NSS, libcurl with OpenSSL, zstd, libpci, the skin's
// fonts) are copied into one folder named after the launcher's version, with run paths relative to each
// file ($ORIGIN) and debug symbols stripped:
//
//   OUT/QZGlobalLauncher              link to launcher-VERSION/QZGlobalLauncher: what players start
//   OUT/launcher-VERSION/             QZGlobalLauncher, QZCefBrowser, qt.conf, bundle.ini, lib/, plugins/,
//                                     libexec/QtWebEngineProcess, resources/, translations/, fonts/
//
// OUT copied beside DefaultService.ini into an empty game folder is the whole launcher. Which libraries a
// desktop guarantees is IsDesktopLibrary's list (docs/publishing.md says how it was measured).

#include <QString>
#include <cstdint>
#include <functional>

struct BundleOptions {
    QString outFolder;
    QString launcher; // the launcher program to ship
    QString helper;   // its browser helper
    QString archive;  // empty: no archive; else a .tar.zst of OUT, with its update manifest beside it
    int level = 19;   // zstd level of the archive
    std::function<void(const QString&)> report;
};

struct BundleResult {
    bool ok = false;
    QString error;
    QString version;
    QString folder; // OUT/launcher-VERSION
    int files = 0;
    int libraries = 0;
    uint64_t bytes = 0;        // the bundle's files, uncompressed
    uint64_t archiveBytes = 0; // 0 without an archive
};

BundleResult BuildBundle(const BundleOptions& options);

// True for a library every desktop has (by its file name, e.g. "libX11.so.6"); these stay out of a bundle.
bool IsDesktopLibrary(const QString& soname);
