#pragma once
// Staged rollouts: each install draws a stable bucket (0 to 99) from an id it keeps in its folder, and
// takes the version a rollout offers when its bucket lies below the rollout's share. The id never leaves
// the machine.

#include "launcher/job/RequiredData.h"

#include <QString>
#include <cstdint>

// The install's id from "install.id" (32 hexadecimal digits from the system's random source), made the
// first time it is asked for. Empty when it can be neither read nor written.
QString InstallId(const QString& installFolder);
// The same bucket for an id on every run: 0 to 99.
int RolloutBucket(const QString& installId);
// The version this install updates to: the rollout's when it is newer than the announced version and the
// install's bucket lies below its share, the announced version otherwise.
int32_t UpdateTarget(int32_t announced, const RolloutSetting& rollout, const QString& installFolder);
