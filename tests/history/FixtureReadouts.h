#pragma once
// The read-outs behind fixtures/history-v1.sql: that file was written by the
// schema-1 store from exactly these records, so a migrated copy must give the
// same trends and health as these records kept by the current store.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "history/HistoryStore.h"
#include "unit/DataFile.h"
#include "unit/UnitData.h"

struct TFixtureReadout {
    TUnitData Data;
    std::string Bytes;
    std::int64_t TakenAt = 0;
    bool AfterService = false;
};

inline std::vector<TFixtureReadout> FixtureReadouts()
{
    struct TPlan {
        const char* Location;
        long Cycles;
        double Drift;  // added to every stop angle
        double Spread;
        int SlowSlots;  // the cycle-time histogram moves this far up
        bool CommonFault, OverrunFrw, InFrwOn, AfterService;
    };
    const TPlan plans[] = {
        {"Hall 2", 1000, 0.0, 0.2, 0, false, false, false, false},
        {"Hall 2", 5000, 0.1, 0.2, 0, false, false, true, true},
        {"Hall 2", 9000, 0.9, 0.6, 3, true, true, false, false},
        {"Hall 2", 200, 0.0, 0.2, 0, false, false, false, false},  // exchanged: a new segment
        {"Hall 2", 3000, 0.4, 0.3, 1, false, true, true, false},
        {"Test bench", 100, 0.0, 0.1, 0, false, false, false, false},
        {"Test bench", 800, -1.5, 0.1, 5, false, false, false, false},
        {"-.-", 50, 0.0, 0.1, 0, false, false, false, false},
    };
    std::vector<TFixtureReadout> out;
    std::int64_t at = 1'760'000'000;
    for (const TPlan& p : plans) {
        TFixtureReadout r;
        TUnitData& d = r.Data;
        d.Location = p.Location;
        d.Description = "fixture";
        d.edtCntCycles = std::to_string(p.Cycles);
        d.edtCntOverrunFrw = std::to_string(p.Cycles / 500);
        d.edtCntOverrunBkw = std::to_string(p.Cycles / 900);
        d.edtCntAborted = std::to_string(p.Cycles / 2000);
        d.edtLockAngle = "92.5";
        d.edtFirmwareRev = "'V2.13";
        d.edtFunction = "Rotary";
        d.shpErrCommonFault = p.CommonFault;
        d.shpErrOverrunFrw = p.OverrunFrw;
        d.shpInFrwOn = p.InFrwOn;
        for (int list = 0; list < AngleListCount; ++list)
            for (int row = 0; row < AngleRowCount; ++row) {
                const double wave = std::sin(row * 0.7 + list) * p.Spread;
                const double base = list == alStopFrw || list == alStopBkw ? 90.0 + p.Drift : 1.5;
                // One decimal, as the unit sends them.
                d.Angles[list][row] = std::round((base + wave) * 10) / 10;
            }
        for (int slot = 0; slot < CycleSlotCount; ++slot)
            d.CycleCounts[slot] = slot >= 10 + p.SlowSlots && slot < 14 + p.SlowSlots
                                      ? static_cast<std::int32_t>(p.Cycles / 4 + slot)
                                      : 0;
        r.Bytes = ComposeDataFile(d, "12.10.2025 / 08:00:00");
        r.TakenAt = at;
        at += 86'400;
        r.AfterService = p.AfterService;
        out.push_back(std::move(r));
    }
    return out;
}

// The records kept by this program, as a PC keeps the files it opens.
inline void KeepFixtureReadouts(IHistoryStore& store)
{
    for (const auto& r : FixtureReadouts()) {
        TNewReadout n;
        n.Bytes = r.Bytes;
        n.Data = r.Data;
        n.TakenAt = r.TakenAt;
        n.Origin = TTakenAtOrigin::DataFile;
        n.Source = TReadoutSource::File;
        const auto added = store.Add(n);
        if (r.AfterService)
            store.SetAfterService(added.Id, true);
    }
}
