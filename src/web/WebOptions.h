#pragma once
// quadrelix-web's settings: `--key value`, `--key=value` and a file of
// `key = value` lines (--config FILE), the options standing over the file's.
// A stand-in with the keys the web server needs until every program reads
// its options through one reader.

#include <stdexcept>
#include <string>
#include <vector>

#include "web/WebServer.h"

struct TWebOptions {
    TWebSettings Server;
    std::string History;  // empty: the history's default file
    std::string Users;    // a file of "name:crypt-hash" lines; empty: no login
    bool Help = false;
    bool Version = false;
};

class EWebOptions : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws EWebOptions naming the option or the file's line.
TWebOptions ReadWebOptions(const std::vector<std::string>& args);
const char* WebHelpText();
