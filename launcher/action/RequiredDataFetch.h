#pragma once
// The first step of a run: the service configuration from the server's Config.ini.

#include "launcher/job/RequiredData.h"

#include <QString>
#include <optional>

// Fetches "<subDomain>/Config.ini" from the launcher domain into a temporary file beside the game and
// reads it; none when it could not be fetched. Values are kept whole, however long.
std::optional<RequiredData> LoadRequiredData(const QString& launcherDomain, const QString& subDomain);
