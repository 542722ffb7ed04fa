#pragma once
// What quadrelix-readout tells on standard error: the program's name and the
// system's text, and the detail beneath it as a message box would show it.
// No Qt here.

#include <string>

// Writes "quadrelix-readout: " and the text, and a detail on the line below
// it when there is one.
void PrintError(const std::string& text, const std::string& detail = {});
// A detail line under a message written before.
void PrintDetail(const std::string& detail);
