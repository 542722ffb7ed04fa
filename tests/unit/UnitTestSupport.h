#pragma once
// Small helpers of the core's tests: no Qt here.

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "unit/UnitData.h"

// Puts the C library into a German locale, where printf and strtod would use
// a decimal comma, for the lifetime of the object.
class CCommaLocale {
public:
    CCommaLocale() : previous_(std::setlocale(LC_ALL, nullptr))
    {
        active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~CCommaLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    CCommaLocale(const CCommaLocale&) = delete;
    CCommaLocale& operator=(const CCommaLocale&) = delete;

    // False when the system lacks the locale (scripts/install-deps makes it).
    bool Active() const { return active_; }

private:
    std::string previous_;
    bool active_ = false;
};

// The index of a text field or a lamp in its table, by control name; -1 if
// there is none.
int TextFieldIndex(const std::string& name);
int LampIndex(const std::string& name);

// A record whose every field differs from what any decoder or reader writes
// (texts "stale", lamps lit, angles 99, counts 77), nothing reached.
TUnitData StaleRecord();

// The record that tests/files/fixtures/known.csv was written from (the same
// values the window tests set up in SetKnownState).
TUnitData KnownRecord();

// The bytes of a file under tests/files/fixtures/.
std::string FixtureBytes(const std::string& name);

// Two records hold the same: the same file composed from each, and the same
// fields reached.
::testing::AssertionResult SameRecord(const TUnitData& expected, const TUnitData& actual);
