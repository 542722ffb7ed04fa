#pragma once
// quadrelix-web's settings through the programs' one option reader:
// `--key value`, `--key=value` and a file of `key = value` lines (--config
// FILE), the options standing over the file's.

#include <string>
#include <vector>

#include "common/OptionReader.h"
#include "web/WebServer.h"

struct TWebOptions {
    TWebSettings Server;
    std::string History;  // empty: the history's default file
    std::string Users;    // a file of "name:crypt-hash" lines; empty: no login
    bool Help = false;
    bool Version = false;
};

// Throws EUsage naming the option or the file's line.
TWebOptions ReadWebOptions(const std::vector<std::string>& args);
std::string WebHelpText();
