#pragma once

#include <string>

namespace service {

// Passwords are kept only as salted scrypt hashes: "scrypt$<N>$<r>$<p>$<salt hex>$<hash hex>".
std::string hashPassword(const std::string& password);
// True when password matches the stored hash; the hashes are compared in constant time.
bool verifyPassword(const std::string& password, const std::string& stored);

// A new random token of 256 bits, as 64 hex digits. Only its digest is stored.
std::string newToken();
// The raw SHA-256 digest of a token, the form the store keeps and looks up.
std::string tokenDigest(const std::string& token);
// A random name of `bytes` random bytes in hex, for stored files.
std::string randomHex(int bytes);

}
