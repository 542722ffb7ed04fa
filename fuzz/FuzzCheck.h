#pragma once
// The property check of every fuzz target, with or without windows.

// Stops the process with a message when a property of the parser is broken;
// libFuzzer keeps the input that did it.
[[noreturn]] void FuzzFailure(const char* what);
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            FuzzFailure(#condition);                                                                                   \
    } while (0)
