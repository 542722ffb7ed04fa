#pragma once
// Importing saved data files into the history.

#include <cstdio>
#include <string>
#include <vector>

#include "history/HistoryStore.h"

struct TImportOutcome {
    int Added = 0, Known = 0, Refused = 0;
};

// Imports the files and the *.csv files below the folders, in name order.
// Refused files are named on `messages` with the reason File > Open would
// give; so is every file whose date is taken from its modification time.
// `progress` (a terminal) gets a bar, or nullptr.
TImportOutcome ImportPaths(IHistoryStore& store, const std::vector<std::string>& paths, std::FILE* messages,
                           std::FILE* progress);
