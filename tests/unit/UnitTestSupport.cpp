/*
 * Helpers shared by the unit tests: lookups from a field's name to its index in the text and lamp
 * field tables, two filled-in records, fixture file bytes, and a record comparison. StaleRecord
 * sets every field of a TUnitData to a fixed non-default value, and KnownRecord sets a varied,
 * mostly non-ASCII one. SameRecord compares two records by the data-file text ComposeDataFile
 * makes of each, and then by their reach flags, which it checks separately.
 */
#include "UnitTestSupport.h"

#include <fstream>
#include <iterator>

#include "unit/DataFile.h"

// This is a linear search that returns the first index whose name matches, and -1 when none does.
int TextFieldIndex(const std::string& name)
{
    for (std::size_t i = 0; i < TextFields().size(); ++i)
        if (name == TextFields()[i].Name)
            return int(i);
    return -1;
}

int LampIndex(const std::string& name)
{
    for (std::size_t i = 0; i < LampFields().size(); ++i)
        if (name == LampFields()[i].Name)
            return int(i);
    return -1;
}

// Every text, lamp, angle and slot gets the same value, so any field that a later load leaves
// untouched still reads "stale", true, 99 or 77.
TUnitData StaleRecord()
{
    TUnitData data;
    for (const TTextField& field : TextFields())
        data.*field.Member = "stale";
    for (const TLampField& lamp : LampFields())
        data.*lamp.Member = true;
    for (auto& list : data.Angles)
        list.fill(99.0);
    data.CycleCounts.fill(77);
    data.CurrentAngle = data.Location = data.Description = "stale";
    return data;
}

TUnitData KnownRecord()
{
    TUnitData d;
    // The en dash, ü, Ö and € make this record exercise the character-set conversions, and the
    // description adds CR LF breaks, a comma and a semicolon.
    d.Location = "Halle 3 \u2013 S\u00fcd, Linie 7";
    d.Description = "Rotary table 4\r\n\u00d6lwechsel 2024: 12,5 \u20ac\r\nthird line; with semicolon";
    d.CurrentAngle = "-12,5";
    d.edtFirmwareRev = "QX 2.31,B";
    d.edtFunction = "Special 1/2 Turn Reverse";
    d.edtState = "Moving aborted";
    d.edtLockAngle = "11,4";
    d.edtTmeCycle = "0.099";
    d.edtCntCycles = "123456";
    d.edtCntOverrunFrw = "7";
    d.edtCntOverrunBkw = "0";
    d.edtCntAborted = "3";
    d.edtLastStopAngle = "-3.5";
    d.edtBrakeAngleFrw = "1,2";
    d.edtBrakeAngleBkw = "-0.7";
    d.edtTurnDirection = "right";
    for (bool TUnitData::*lamp : {&TUnitData::shpErrCommonFault, &TUnitData::shpErrSensor, &TUnitData::shpErrWrgRotDir,
                                  &TUnitData::shpInFrwOn, &TUnitData::shpInTurnTwoTimes, &TUnitData::shpOutCommonFault,
                                  &TUnitData::shpOutPosBkw, &TUnitData::shpOutInsideLockAngle})
        d.*lamp = true;
    for (int i = 0; i < AngleRowCount; ++i) {
        // Row 0 gives -2.5, -0.05, 0 and 10, and 10.0 / (i + 1) makes long fractions such as
        // 3.333… at row 2.
        const double values[AngleListCount] = {(i - 25) * 0.1, -i * 1.5 - 0.05, i * 0.7, 10.0 / (i + 1)};
        for (int c = 0; c < AngleListCount; ++c)
            d.Angles[std::size_t(c)][std::size_t(i)] = values[c];
    }
    for (int s = 0; s < CycleSlotCount; ++s)
        d.CycleCounts[std::size_t(s)] = (s * 37) % 101;
    // What the window's cells "  12abc", "xyz" and "    -4" read back as.
    d.CycleCounts[3] = 12;
    d.CycleCounts[4] = 0;
    d.CycleCounts[5] = -4;
    d.Reached.SetAll();
    return d;
}

std::string FixtureBytes(const std::string& name)
{
    // The fixture directory comes from the QX_TESTS_SOURCE_DIR macro, and binary mode keeps line
    // ends exactly as stored.
    const std::string path = std::string(QX_TESTS_SOURCE_DIR) + "/files/fixtures/" + name;
    std::ifstream in(path, std::ios::binary);
    // A missing file is a non-fatal failure, and the caller then gets an empty string.
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

::testing::AssertionResult SameRecord(const TUnitData& expected, const TUnitData& actual)
{
    // Both records are composed with the same "-" separator, so any difference in a field the file
    // holds shows as differing text, printed whole.
    const std::string want = ComposeDataFile(expected, "-"), got = ComposeDataFile(actual, "-");
    if (want != got)
        return ::testing::AssertionFailure() << "the files differ:\n" << want << "\n---\n" << got;
    const TUnitReach& a = expected.Reached;
    const TUnitReach& b = actual.Reached;
    // The reach flags are not part of the composed text, so they are compared one group at a time.
    if (a.Texts != b.Texts || a.Lamps != b.Lamps || a.Angles != b.Angles || a.Slots != b.Slots ||
        a.CurrentAngle != b.CurrentAngle || a.Location != b.Location || a.Description != b.Description)
        return ::testing::AssertionFailure() << "they reached different fields";
    return ::testing::AssertionSuccess();
}
