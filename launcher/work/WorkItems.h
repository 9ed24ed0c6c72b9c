#pragma once
// The jobs this build of the engine can run.

#include "launcher/job/WorkItemFactory.h"

WorkItemFactory GameWorkItems();
