#pragma once
// How the state machine gets its jobs without knowing them: one maker per job kind.

#include <functional>

class CWorkImp;
class CWorkProgress;

// Makes the jobs; an empty function means this build has no such job.
struct WorkItemFactory {
    std::function<CWorkImp*(CWorkProgress*)> download;
    std::function<CWorkImp*(CWorkProgress*)> patch;
    std::function<CWorkImp*(CWorkProgress*)> uninstall;
};
