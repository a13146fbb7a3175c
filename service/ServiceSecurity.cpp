/*
 * Hashes passwords with scrypt, makes random tokens and hex strings, takes SHA-256 digests, groups
 * IPv6 addresses by /64, and rate-limits sign-ins and other uses. hashPassword writes a
 * self-describing "scrypt$N$r$p$salt$hash" string that verifyPassword parses back and recomputes.
 * SignInLimiter keeps lists of recent failure times in three maps (account with address, account,
 * address), keyed by a salted SHA-256 of the text and guarded by one mutex. Callers ask
 * secondsToWait before a try and report failed or succeeded after it. Allowance counts uses per
 * key in fixed windows, and takeBoth charges two allowances together or neither.
 */
#include "service/ServiceSecurity.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

namespace service {

namespace {

// These cost parameters are written into every new hash; at 128·N·r bytes, N = 16384 and r = 8
// need about 16 MiB, under the 64 MiB cap passed to scrypt below.
constexpr std::uint64_t scryptN = 1 << 14;
constexpr std::uint64_t scryptR = 8;
constexpr std::uint64_t scryptP = 1;
constexpr size_t hashLength = 32;

std::string toHex(const unsigned char* bytes, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        // High nibble first, so the byte 0xA3 becomes "a3".
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

// Odd lengths are rejected before bytes is touched; a bad digit later returns false with bytes
// holding the pairs decoded so far.
bool fromHex(const std::string& hex, std::string* bytes)
{
    if (hex.size() % 2)
        return false;
    bytes->clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const auto nibble = [](char c) {
            // Only lowercase digits map, so "A3" fails; this matches toHex and the character sets
            // in verifyPassword's sscanf format.
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        };
        const int high = nibble(hex[i]), low = nibble(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        *bytes += char(high * 16 + low);
    }
    return true;
}

std::string randomBytes(int count)
{
    std::vector<unsigned char> bytes(static_cast<size_t>(count));
    if (RAND_bytes(bytes.data(), count) != 1) {
        std::fprintf(stderr, "kelmora-service: the random generator failed\n");
        // Aborts rather than return, so callers never see a short or unfilled result.
        std::abort();   // never hand out a predictable token or salt
    }
    return std::string(bytes.begin(), bytes.end());
}

bool scrypt(const std::string& password, const std::string& salt, std::uint64_t n, std::uint64_t r, std::uint64_t p,
            unsigned char* out, size_t outLength)
{
    // The 64 MiB memory cap makes any parameter set needing more fail here, which callers see as
    // false.
    return EVP_PBE_scrypt(password.data(), password.size(), reinterpret_cast<const unsigned char*>(salt.data()),
                          salt.size(), n, r, p, 64 * 1024 * 1024, out, outLength) == 1;
}

}

// Returns an empty string when scrypt fails.
std::string hashPassword(const std::string& password)
{
    const std::string salt = randomBytes(16);
    unsigned char hash[hashLength];
    if (!scrypt(password, salt, scryptN, scryptR, scryptP, hash, sizeof hash))
        return {};
    return "scrypt$" + std::to_string(scryptN) + "$" + std::to_string(scryptR) + "$" + std::to_string(scryptP) + "$" +
           toHex(reinterpret_cast<const unsigned char*>(salt.data()), salt.size()) + "$" + toHex(hash, sizeof hash);
}

bool verifyPassword(const std::string& password, const std::string& stored)
{
    unsigned long long n = 0, r = 0, p = 0;
    // Sized to the sscanf widths plus the terminator: up to 64 hex characters of salt (32 bytes)
    // and 128 of hash (64 bytes).
    char saltHex[65] = {}, hashHex[129] = {};
    if (std::sscanf(stored.c_str(), "scrypt$%llu$%llu$%llu$%64[0-9a-f]$%128[0-9a-f]", &n, &r, &p, saltHex, hashHex) != 5)
        return false;
    std::string salt, expected;
    // The bounds limit how much work a stored string can demand; the hash length comes from the
    // stored value, so a 32-byte stored hash is recomputed at 32 bytes.
    if (!fromHex(saltHex, &salt) || !fromHex(hashHex, &expected) || expected.empty() || n > (1u << 20) || r > 32 || p > 16)
        return false;
    std::vector<unsigned char> hash(expected.size());
    if (!scrypt(password, salt, n, r, p, hash.data(), hash.size()))
        return false;
    // CRYPTO_memcmp takes the same time wherever the bytes differ.
    return CRYPTO_memcmp(hash.data(), expected.data(), hash.size()) == 0;
}

// 32 random bytes give a 64-character lowercase hex token.
std::string newToken()
{
    const std::string bytes = randomBytes(32);
    return toHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Returns the raw 32-byte digest, not hex. If the fetch or EVP_Digest fails, the one-shot SHA256
// fills the same buffer.
std::string sha256(const std::string& text)
{
    // Every call with a token, and every sign-in, makes digests: the algorithm is looked up once rather than by each.
    static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    unsigned int size = 0;
    if (!algorithm || !EVP_Digest(text.data(), text.size(), digest, &size, algorithm, nullptr) || size != sizeof digest)
        SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string tokenDigest(const std::string& token)
{
    return sha256(token);
}

// Yields 2 × bytes hex characters.
std::string randomHex(int bytes)
{
    const std::string raw = randomBytes(bytes);
    return toHex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

const std::string& placeholderPasswordHash()
{
    // Built once from a random password that is never returned, so verifying against it costs a
    // full scrypt run like a real hash.
    static const std::string hash = hashPassword(randomHex(16));
    return hash;
}

// IPv6 addresses keep their first 64 bits, e.g. "2001:db8:1:2:3:4:5:6" becomes
// "2001:db8:1:2::/64"; IPv4, v4-mapped and unparsable text come back unchanged.
std::string addressKey(const std::string& address)
{
    in6_addr v6{};
    if (::inet_pton(AF_INET6, address.c_str(), &v6) != 1 || IN6_IS_ADDR_V4MAPPED(&v6))
        return address;
    std::memset(v6.s6_addr + 8, 0, 8);
    char network[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, &v6, network, sizeof network);
    return std::string(network) + "/64";
}

// A fresh salt per limiter means the same account or address gives different keys in each
// instance.
SignInLimiter::SignInLimiter(Limits limits) : m_limits(limits), m_salt(randomBytes(16)) {}

size_t SignInLimiter::KeyHash::operator()(const Key& key) const noexcept
{
    size_t hash = 0;
    // The key is a digest, so its leading bytes already spread well as a bucket hash.
    std::memcpy(&hash, key.data(), sizeof hash);
    return hash;
}

SignInLimiter::Key SignInLimiter::key(const std::string& text) const
{
    const std::string digest = sha256(m_salt + text);
    Key key;
    std::memcpy(key.data(), digest.data(), key.size());
    return key;
}

std::int64_t SignInLimiter::wait(Failures& failures, const Key& key, int limit, Clock::time_point now)
{
    const auto it = failures.find(key);
    if (it == failures.end())
        return 0;
    auto& times = it->second;
    // If even the newest failure is outside the window, the whole record is stale and is dropped.
    if (now - times.back() >= m_limits.window) {
        failures.erase(it);
        return 0;
    }
    // Free when fewer than limit failures are kept, or the oldest kept one has already left the
    // window.
    if (int(times.size()) < limit || now - times.front() >= m_limits.window)
        return 0;
    // Free again once the oldest failure that keeps the count at the limit (the oldest kept) leaves the window.
    const auto freeAt = times.front() + m_limits.window;
    // With limit 3, a 60 s window, failures at 0, 10 and 20 s and now at 30 s, freeAt is 60 s and
    // the wait is 30 s. Seconds round down, but never below 1.
    return std::max<std::int64_t>(1, std::chrono::duration_cast<std::chrono::seconds>(freeAt - now).count());
}

void SignInLimiter::add(Failures& failures, const Key& key, int limit, Clock::time_point now)
{
    // Making room only for new keys caps each map at mostKeys entries.
    if (failures.size() >= m_limits.mostKeys && !failures.count(key)) {
        // Forget the keys whose failures have all left the window; if none have, the key whose newest failure is
        // the oldest goes.
        std::erase_if(failures, [&](const auto& entry) { return now - entry.second.back() >= m_limits.window; });
        if (failures.size() >= m_limits.mostKeys)
            failures.erase(std::min_element(failures.begin(), failures.end(), [](const auto& a, const auto& b) {
                return a.second.back() < b.second.back();
            }));
    }
    // Only the newest `limit` failures decide when the key may try again.
    auto& times = failures[key];
    if (int(times.size()) >= limit)
        times.erase(times.begin(), times.end() - (limit - 1));
    times.push_back(now);
}

std::int64_t SignInLimiter::secondsToWait(const std::string& account, const std::string& address, Clock::time_point now)
{
    const std::string from = addressKey(address);
    // The newline separates account from address in the combined key.
    const Key accountFrom = key(account + '\n' + from), accountAnywhere = key(account), anyFrom = key(from);
    std::lock_guard lock(m_mutex);
    // The longest of the three waits wins.
    return std::max({wait(m_accountsFromAddresses, accountFrom, m_limits.perAccountAndAddress, now),
                     wait(m_accounts, accountAnywhere, m_limits.perAccount, now),
                     wait(m_addresses, anyFrom, m_limits.perAddress, now)});
}

void SignInLimiter::failed(const std::string& account, const std::string& address, Clock::time_point now)
{
    const std::string from = addressKey(address);
    const Key accountFrom = key(account + '\n' + from), accountAnywhere = key(account), anyFrom = key(from);
    std::lock_guard lock(m_mutex);
    add(m_accountsFromAddresses, accountFrom, m_limits.perAccountAndAddress, now);
    add(m_accounts, accountAnywhere, m_limits.perAccount, now);
    add(m_addresses, anyFrom, m_limits.perAddress, now);
}

void SignInLimiter::succeeded(const std::string& account, const std::string& address)
{
    // Only the account-and-address record is cleared; failures counted per account and per address
    // stay.
    const Key accountFrom = key(account + '\n' + addressKey(address));
    std::lock_guard lock(m_mutex);
    m_accountsFromAddresses.erase(accountFrom);
}

Allowance::Use& Allowance::use(const std::string& key, Clock::time_point now)
{
    if (m_uses.size() >= m_limits.mostKeys && !m_uses.count(key)) {
        // Forget the keys whose window has ended; if none has, the one whose window began first goes.
        std::erase_if(m_uses, [&](const auto& use) { return now - use.second.start >= m_limits.window; });
        if (m_uses.size() >= m_limits.mostKeys)
            m_uses.erase(std::min_element(m_uses.begin(), m_uses.end(), [](const auto& a, const auto& b) {
                return a.second.start < b.second.start;
            }));
    }
    Use& use = m_uses[key];
    // A count of zero also covers an entry just made by operator[], whose start is not a real
    // time.
    if (use.count == 0 || now - use.start >= m_limits.window)
        use = {now, 0};
    return use;
}

bool Allowance::take(const std::string& key, size_t count, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    Use& use = this->use(key, now);
    // Comparing against the remaining room avoids overflowing use.count + count.
    if (count > m_limits.perKey - use.count)
        return false;
    use.count += count;
    return true;
}

std::int64_t Allowance::wait(const Use& use, size_t count, Clock::time_point now) const
{
    // Same remaining-room form as take.
    if (count <= m_limits.perKey - use.count)
        return 0;
    // The window's uses are forgotten at its end, all at once.
    const auto freeAt = use.start + m_limits.window;
    return std::max<std::int64_t>(1, std::chrono::duration_cast<std::chrono::seconds>(freeAt - now).count());
}

std::int64_t Allowance::secondsToWait(const std::string& key, size_t count, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_uses.find(key);
    // No record or an ended window means nothing is counted, so there is no wait.
    if (found == m_uses.end() || now - found->second.start >= m_limits.window)
        return 0;
    return wait(found->second, count, now);
}

bool Allowance::takeBoth(Allowance& first, const std::string& firstKey, Allowance& second, const std::string& secondKey,
                         size_t count, Clock::time_point now)
{
    // scoped_lock takes both mutexes together without a lock-order deadlock between two callers.
    std::scoped_lock lock(first.m_mutex, second.m_mutex);
    Use& one = first.use(firstKey, now);
    Use& other = second.use(secondKey, now);
    // Both limits are checked before either count changes, so a refusal leaves both untouched.
    if (count > first.m_limits.perKey - one.count || count > second.m_limits.perKey - other.count)
        return false;
    one.count += count;
    other.count += count;
    return true;
}

}
