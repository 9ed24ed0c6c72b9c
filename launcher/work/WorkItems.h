#pragma once
// The jobs this build of the engine can run.

#include "launcher/job/ServiceSettings.h"
#include "launcher/job/WorkItemFactory.h"

// settings: what the publisher's DefaultService.ini asks of the jobs.
WorkItemFactory GameWorkItems(const ServiceSettings& settings);
