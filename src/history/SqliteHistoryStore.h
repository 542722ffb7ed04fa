#pragma once
// The history in one local SQLite file ($XDG_DATA_HOME/quadrelix/...):
// created when missing, an older schema brought up to date, a file of a newer
// program refused and left untouched.

#include "history/SqlHistoryStore.h"

class TSqliteHistoryStore final : public TSqlHistoryStore {
public:
    // Throws EHistory when it is no history database, was written by a newer
    // program, or cannot be opened.
    explicit TSqliteHistoryStore(const std::string& path);
};
