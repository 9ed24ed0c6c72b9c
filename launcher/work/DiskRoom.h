#pragma once
// Whether the install folder's file system has room for what a job is about to write, and the shortage in
// words when it has not: the job stops before it fetches or changes anything.

#include "launcher/base/MessageTable.h"

#include <QString>
#include <cstdint>
#include <optional>

struct DiskShortage {
    uint64_t needed = 0;
    uint64_t available = 0;
    QString folder;
};

// The bytes a file of this size takes on disk: whole blocks.
uint64_t DiskBytesOf(uint64_t fileSize);
// None when there is room, or when the free space is not known (the job then goes on as it always did,
// and a full disk is met as a failed write). Room means strictly more free bytes than needed.
std::optional<DiskShortage> ShortageOf(const QString& folder, uint64_t needed,
                                       std::optional<uint64_t> available);
// The same for the free space of the folder's file system now.
std::optional<DiskShortage> FindShortage(const QString& folder, uint64_t needed);
// "512.0 MiB", "4.2 GiB": binary units, one decimal, GiB from 1 GiB on.
QString BinarySizeText(uint64_t bytes);
// "needs 4.2 GiB in /games/Vessaria, 1.1 GiB free": the cause line under the error.
QString ShortageCause(const DiskShortage& shortage);
// "4.2 GiB in /games/Vessaria (1.1 GiB free)", for the view to show in the player's language: what the
// error's "%s" shows.
Message ShortageDetail(const DiskShortage& shortage);
