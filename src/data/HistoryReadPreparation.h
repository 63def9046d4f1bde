#pragma once
// What the history writer runs on each list it reads.
#include <string>

#include "data/HistoryChanges.h"
#include "foundation/Scheduler.h"

namespace quenmar::SystemService {

// The repair, and every item's address resolved there, off the main thread, so that the first visit
// after the read need not resolve them all to find the item it replaces.
bool prepareReadHistory(HistoryList& list, const std::string& source, Date now);

}  // namespace quenmar::SystemService
