#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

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

// A scrypt hash of no one's password: checked when an e-mail address has no account, so that a sign-in for an
// unknown address takes as long as a wrong password does.
const std::string& placeholderPasswordHash();

// Counts failed sign-ins per account and per client address over a sliding window and refuses more attempts once
// either has reached its limit, so that passwords cannot be guessed quickly. Memory is bounded: old failures are
// forgotten and at most `mostKeys` accounts and addresses are tracked.
class SignInLimiter {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        int perAccount = 5;
        int perAddress = 20;
        std::chrono::seconds window{15 * 60};
        size_t mostKeys = 100000;
    };

    SignInLimiter() = default;
    explicit SignInLimiter(Limits limits) : m_limits(limits) {}

    // Seconds until this account and address may try again; 0 when they may now.
    std::int64_t secondsToWait(const std::string& account, const std::string& address, Clock::time_point now = Clock::now());
    void failed(const std::string& account, const std::string& address, Clock::time_point now = Clock::now());
    // A right password clears the account's failures (not the address's).
    void succeeded(const std::string& account);

private:
    using Failures = std::map<std::string, std::deque<Clock::time_point>>;
    std::int64_t wait(Failures& failures, const std::string& key, int limit, Clock::time_point now);
    void add(Failures& failures, const std::string& key, Clock::time_point now);

    Limits m_limits;
    std::mutex m_mutex;
    Failures m_accounts;
    Failures m_addresses;
};

// Bounds how many identifiers (e-mail addresses, Facebook or Twitter ids) an account may look up for accounts: at
// most perCall in one call and perAccount in a window, so that no one learns which of a long list of addresses have
// accounts. Memory is bounded as the sign-in limiter's is.
class LookupAllowance {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        size_t perCall = 1000;
        size_t perAccount = 5000;
        std::chrono::seconds window{24 * 3600};
        size_t mostKeys = 100000;
    };

    LookupAllowance() = default;
    explicit LookupAllowance(Limits limits) : m_limits(limits) {}

    const Limits& limits() const { return m_limits; }
    // Counts count look-ups of the account and answers true when they are within its allowance; false (counting
    // nothing) when they are not.
    bool take(std::int64_t account, size_t count, Clock::time_point now = Clock::now());

private:
    struct Use {
        Clock::time_point start;   // the window's start: the first look-up after the last window ended
        size_t count = 0;
    };
    Limits m_limits;
    std::mutex m_mutex;
    std::unordered_map<std::int64_t, Use> m_uses;
};

}
