#pragma once
// A device that a user without special rights may not open, and a way to run
// part of a test as such a user: where the tests run as root, in a child
// process that has dropped to the user nobody (root opens every device);
// otherwise in the test's own process.

#include <functional>
#include <optional>
#include <string>

#include "support/LinkFixture.h"

namespace unprivileged {

// A pseudo-terminal only its owner may use (mode 600) when the tests run as
// root; otherwise one that not even its owner may use (mode 000).
class TForbiddenPty : public linktest::TPty {
public:
    TForbiddenPty();
};

// Runs body as nobody (or as we are, when we are not root) and returns what it
// returned. nullopt, with why filled in, when no such user can be had; a
// child that fails throws std::runtime_error.
std::optional<std::string> Run(const std::function<std::string()>& body, std::string& why);

}  // namespace unprivileged
