#pragma once
// The first step of a run: the service configuration from the server's Config.ini into the required data
// record.

#include <QString>

// Fetches "<subDomain>/Config.ini" from the launcher domain into a temporary file beside the game and
// reads it. 1 when it was fetched and read, 0 when it could not be fetched. Values are kept whole,
// however long.
int LoadRequiredData(const QString& launcherDomain, const QString& subDomain);
