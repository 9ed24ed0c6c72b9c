#pragma once
// The start-up steps that need no window: what the server's State.ini changes about the settings read
// from DefaultService.ini, the interface language, the session id and the command line.

#include "launcher/job/ServiceSettings.h"

#include <QString>

// Makes https sessions trust the publisher's certificate authority beside the system's roots, when the
// settings name one; a file that cannot be used is logged and only the system's roots are trusted.
void ApplyExtraCa(const ServiceSettings& settings);
// Fetches "<subDomain>/State.ini" and applies its loading message, endpoint and start address.
// A failed fetch keeps everything and sets the default loading message.
void FetchWebSettings(ServiceSettings& settings);
// Carries Resource.ini's language tag into launcher.config, then returns the language index.
int SettleLanguage(const QString& installFolder);
// True when the command line after the program name is "/uninstall" in any case, and nothing else.
bool IsUninstallCommandLine(const QString& arguments);
// 32 upper-case hexadecimal characters from a fresh UUID; empty when none could be made.
QString MakeSessionId();
