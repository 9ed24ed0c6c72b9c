#pragma once
// The jobs this build of the engine can run.

#include "launcher/action/ActionManager.h"

WorkItemFactory GameWorkItems();
