#pragma once
// The history on the plant's PostgreSQL server: the same tables as the local
// file, created and migrated under the same version number, a newer schema
// refused.

#include "history/SqlHistoryStore.h"

class TPgHistoryStore final : public TSqlHistoryStore {
public:
    // Connects (see TPgDatabase for the timeouts) and brings the schema up
    // to date. Throws EHistory naming the server, never its password.
    explicit TPgHistoryStore(const std::string& conninfo, int connectTimeoutSeconds = 5, int answerTimeoutSeconds = 0);
};

// The tables as a program of schema `version` made them on an empty
// database: how a test meets a server that an older program set up.
void MakeOlderPlantSchema(const std::string& conninfo, int version);
