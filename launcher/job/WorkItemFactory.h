#pragma once
// How the state machine gets its jobs without knowing them: one maker per job kind.

#include <functional>

class CWorkImp;
class CWorkProgress;
struct RequiredData;

// Makes the jobs; an empty function means this build has no such job. A maker is handed the run's
// Config.ini record, which the job copies what it needs from.
struct WorkItemFactory {
    using Maker = std::function<CWorkImp*(CWorkProgress*, const RequiredData&)>;
    Maker download;
    Maker patch;
    Maker uninstall;
};
