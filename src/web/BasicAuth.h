#pragma once
// Optional HTTP basic login against a file of password hashes ("name:hash",
// the hash as crypt(3) writes it); no password is kept in clear anywhere.

#include <map>
#include <string>

using TUsers = std::map<std::string, std::string>;  // name -> crypt hash

// Throws std::runtime_error naming the file and line.
TUsers ReadUsersFile(const std::string& path);
// The request's Authorization header value against the users.
bool Authorized(const TUsers& users, const std::string& authorization);
