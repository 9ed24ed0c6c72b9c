#pragma once
// The start-up steps that need no window: what the server's State.ini changes about the settings read
// from DefaultService.ini, the interface language, the session id and the command line.

#include "launcher/job/ServiceSettings.h"

#include <QString>
#include <cstdint>

class TransferObserver;

// Makes https sessions trust the publisher's certificate authority beside the system's roots, when the
// settings name one; a file that cannot be used is logged and only the system's roots are trusted.
void ApplyExtraCa(const ServiceSettings& settings);
// Fetches "<subDomain>/State.ini" and applies its loading message, endpoint and start address.
// A failed fetch keeps everything and sets the default loading message. fetched (may be null): told the
// bytes received.
void FetchWebSettings(ServiceSettings& settings, const QString& installFolder,
                      TransferObserver* fetched = nullptr);
// Carries Resource.ini's language tag into launcher.config, then returns the language index.
int SettleLanguage(const QString& installFolder);
// The player's transfer choices in launcher.config: "LimitRate" in curl's notation (0 or empty for none)
// and "PROXY" (http://host:port, socks5h://host:port; empty: the proxy variables).
struct TransferSettings {
    uint64_t rateLimit = 0;
    QString proxy;
    QString problem; // values that could not be used, in words (one a line); they are then left out
};
// Reads them and applies them to every later transfer (the launcher at start-up and after its options
// dialog, the console updater before its command line overrides them).
TransferSettings ApplyTransferSettings(const QString& installFolder);

// True when the command line after the program name is "/uninstall" in any case, and nothing else.
bool IsUninstallCommandLine(const QString& arguments);
// 32 upper-case hexadecimal characters from a fresh UUID; empty when none could be made.
QString MakeSessionId();
