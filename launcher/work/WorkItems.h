#pragma once
// The jobs this build of the engine can run.

#include "launcher/job/ServiceSettings.h"
#include "launcher/job/WorkItemFactory.h"

#include <QString>

// settings: what the publisher's DefaultService.ini asks of the jobs; installFolder: the game's folder.
WorkItemFactory GameWorkItems(const ServiceSettings& settings, const QString& installFolder);
