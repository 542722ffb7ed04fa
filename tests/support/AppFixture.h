#pragma once
// Builds the six windows as start-up does, on temporary port roots that hold
// no serial device at all (unless a test adds links before SetUp ends), with
// a fresh scripted modal seam.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TempPortRoots.h"
#include "serial/PortMap.h"
#include "support/ScriptedModal.h"

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Roots of the port map; the links directory is created empty and trusted.
    const TPortRoots& Roots() const { return ports_.roots; }
    // Creates the windows. Called by SetUp unless DeferStart() was called in
    // the test's constructor, so a test can publish ports first.
    void Start();
    void DeferStart() { deferStart_ = true; }

    TTempRoots ports_;
    const TTempDir& temp_ = ports_.dir;
    const std::string devDir_ = ports_.roots.Dev, sysDir_ = ports_.roots.Sys, linksDir_ = ports_.roots.Links;
    ScriptedModal* script_ = nullptr;

private:
    bool deferStart_ = false;
    bool started_ = false;
};
