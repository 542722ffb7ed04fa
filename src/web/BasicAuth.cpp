/*
 * Reads NAME:HASH lines into a map and checks a Basic Authorization header against it: the base64
 * part is decoded, split at its first colon, and the password is run through crypt_r with the
 * stored hash as setting, which matches only when the result equals that hash.
 */
#include "web/BasicAuth.h"

#include <crypt.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

std::optional<std::string> Base64Decoded(const std::string& text)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=')
            break;
        const auto v = alphabet.find(c);
        if (v == std::string::npos)
            return std::nullopt;
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        // Each character adds 6 bits and a byte is taken once 8 are held: four characters give
        // three bytes, two give one byte with 4 bits left over and dropped.
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

}  // namespace

TUsers ReadUsersFile(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read the users file " + path);
    TUsers users;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const auto colon = line.find(':');
        // Needs a non-empty name and a hash beginning with '$'; a later line for the same name
        // replaces the earlier one.
        if (colon == 0 || colon == std::string::npos || colon + 1 == line.size() || line[colon + 1] != '$')
            throw std::runtime_error(path + ":" + std::to_string(n) + ": not NAME:HASH with a crypt(3) hash");
        users[line.substr(0, colon)] = line.substr(colon + 1);
    }
    if (users.empty())
        throw std::runtime_error(path + ": names no user");
    return users;
}

bool Authorized(const TUsers& users, const std::string& authorization)
{
    if (authorization.rfind("Basic ", 0) != 0)
        return false;
    const auto pair = Base64Decoded(authorization.substr(6));
    if (!pair)
        return false;
    const auto colon = pair->find(':');
    if (colon == std::string::npos)
        return false;
    const auto user = users.find(pair->substr(0, colon));
    if (user == users.end())
        return false;
    auto data = std::make_unique<crypt_data>();
    const char* hash = crypt_r(pair->substr(colon + 1).c_str(), user->second.c_str(), data.get());
    // crypt_r can report failure with null or with a text starting with '*'; both refuse the
    // login.
    return hash && hash[0] != '*' && std::strcmp(hash, user->second.c_str()) == 0;
}
