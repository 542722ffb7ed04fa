// Mutated data files loaded through File > Open, seeded and bounded: a file
// is taken or reported as a read error, and a reported error changes no
// window. (The reader itself is fuzzed in the core's tests.)

#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "DataFileSupport.h"
#include "unit/DataFileMutation.h"

using DataFileFuzzLoad = DataFileTest;

TEST_F(DataFileFuzzLoad, LoadingMutatedFilesIsAllOrNothing)
{
    const std::string valid = ReadBytes(FixturePath("known.csv"));
    std::mt19937 random(77);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int run = 0; run < 300 && std::chrono::steady_clock::now() < deadline; ++run) {
        const std::string bytes = Mutate(valid, random);
        const TWindowState before = CaptureWindows();
        script_->Messages.clear();
        LoadBytes(bytes);
        if (script_->Messages.empty())
            continue;
        ASSERT_EQ(script_->Messages, std::vector<QString>{QStringLiteral("Error while reading this file!")})
            << "run " << run;
        ASSERT_EQ(CaptureWindows(), before) << "run " << run;
    }
}
