#pragma once
// The question, before a 32-bit start, whether the system should give 32-bit programs more address space.

#include "platform/AddressSpace.h"

#include <QString>

class IRunView;

// Total physical memory below which the question is asked.
constexpr uint64_t kMemoryExpansionThreshold = 2'597'024'000ull;

// True when nothing needs asking or the player accepted (the expansion is then turned on and remembered
// as "BCDedit" in launcher.config); false when the system version could not be read or the player
// declined, in which case the question comes again at the next 32-bit start.
bool OfferMemoryExpansion(IRunView& view, const QString& installFolder,
                          platform::IAddressSpaceSettings& system);
