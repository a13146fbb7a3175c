#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace service {

// Passwords are kept only as salted scrypt hashes: "scrypt$<N>$<r>$<p>$<salt hex>$<hash hex>".
std::string hashPassword(const std::string& password);
// True when password matches the stored hash; the hashes are compared in constant time.
bool verifyPassword(const std::string& password, const std::string& stored);

// A new random token of 256 bits, as 64 hex digits. Only its digest is stored.
std::string newToken();
// The raw SHA-256 digest of text.
std::string sha256(const std::string& text);
// The raw SHA-256 digest of a token, the form the store keeps and looks up.
std::string tokenDigest(const std::string& token);
// A random name of `bytes` random bytes in hex, for stored files.
std::string randomHex(int bytes);

// A scrypt hash of no one's password: checked when an e-mail address has no account, so that a sign-in for an
// unknown address takes as long as a wrong password does.
const std::string& placeholderPasswordHash();

// The key a client address is counted under by the limits below: an IPv4 address as it is, an IPv6 address by its
// /64 network (what one household or office is given; its hosts pick the rest of their address at will).
std::string addressKey(const std::string& address);

// Counts failed sign-ins over a sliding window and refuses more attempts once one of its counts has reached its
// limit: failures of an account from one client address, of an account from any address (a wider bound: guesses
// spread over many addresses stop too, while those from one address do not lock the owner out everywhere), and
// from one address whatever the account, so that passwords cannot be guessed quickly. Memory is bounded: each key
// is kept as a 16-byte digest with no more of its newest failures than its limit, old failures are forgotten, and
// at most `mostKeys` keys of each kind are tracked (past that, the key whose newest failure is the oldest goes).
class SignInLimiter {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        int perAccountAndAddress = 5;
        int perAccount = 50;
        int perAddress = 20;
        std::chrono::seconds window{15 * 60};
        size_t mostKeys = 100000;
    };

    SignInLimiter() : SignInLimiter(Limits{}) {}
    explicit SignInLimiter(Limits limits);

    // Seconds until this account and address may try again; 0 when they may now.
    std::int64_t secondsToWait(const std::string& account, const std::string& address, Clock::time_point now = Clock::now());
    void failed(const std::string& account, const std::string& address, Clock::time_point now = Clock::now());
    // A right password clears the failures of the account from that address (not the address's, nor the
    // account's from elsewhere).
    void succeeded(const std::string& account, const std::string& address);

private:
    using Key = std::array<unsigned char, 16>;
    struct KeyHash {
        size_t operator()(const Key& key) const noexcept;
    };
    // The times of a key's newest failures, oldest first.
    using Failures = std::unordered_map<Key, std::vector<Clock::time_point>, KeyHash>;
    Key key(const std::string& text) const;
    std::int64_t wait(Failures& failures, const Key& key, int limit, Clock::time_point now);
    void add(Failures& failures, const Key& key, int limit, Clock::time_point now);

    Limits m_limits;
    std::string m_salt;   // random: the digests, and so the table's buckets, cannot be foreseen
    std::mutex m_mutex;
    Failures m_accountsFromAddresses;
    Failures m_accounts;
    Failures m_addresses;
};

// Counts uses per key (an account, a client address) in a window that starts with the key's first use after its
// last window ended, and refuses uses past perKey. Memory is bounded: once `mostKeys` are tracked, the keys whose
// window has ended are forgotten, or else the one whose window began first.
class Allowance {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        size_t perKey = 0;
        std::chrono::seconds window{24 * 3600};
        size_t mostKeys = 100000;
    };

    explicit Allowance(Limits limits) : m_limits(limits) {}

    // Counts count uses of key and answers true when they are within its allowance; false (counting nothing) when
    // they are not.
    bool take(const std::string& key, size_t count, Clock::time_point now = Clock::now());
    // The same for uses that count against two allowances at once: counted in both, or in neither.
    static bool takeBoth(Allowance& first, const std::string& firstKey, Allowance& second, const std::string& secondKey,
                         size_t count, Clock::time_point now = Clock::now());
    // Seconds until count uses of key fit (those counted leave with the window now running); 0 when they fit now.
    std::int64_t secondsToWait(const std::string& key, size_t count, Clock::time_point now = Clock::now());

private:
    struct Use {
        Clock::time_point start;   // the window's start: the first use after the last window ended
        size_t count = 0;
    };
    // The key's use in the window now running; with m_mutex held.
    Use& use(const std::string& key, Clock::time_point now);
    // Seconds until count more uses fit beside use; with m_mutex held.
    std::int64_t wait(const Use& use, size_t count, Clock::time_point now) const;

    Limits m_limits;
    std::mutex m_mutex;
    std::unordered_map<std::string, Use> m_uses;
};

// Bounds how many identifiers (e-mail addresses, Facebook or Twitter ids) are looked up for accounts: perAccount for
// an account and perAddress from a client address in a day, so that no one learns which of a list longer than
// people's own have accounts, also not with many accounts made for it. What a person's finding of friends takes in
// a day is within them: each source at its longest twice (5000 Facebook friends, 5000 Twitter ids and the 100,000
// addresses of the largest address book), and from one address that of two such people.
class LookupAllowance {
public:
    using Clock = Allowance::Clock;
    struct Limits {
        size_t perAccount = 2 * (5000 + 5000 + 100000);
        size_t perAddress = 2 * perAccount;
    };

    LookupAllowance() : LookupAllowance(Limits{}) {}
    explicit LookupAllowance(Limits limits)
        : m_accounts({.perKey = limits.perAccount}), m_addresses({.perKey = limits.perAddress})
    {
    }

    // Counts count look-ups of the account from the address and answers true when they are within both
    // allowances; false (counting nothing) when they are not.
    bool take(std::int64_t account, const std::string& address, size_t count, Clock::time_point now = Clock::now())
    {
        return Allowance::takeBoth(m_accounts, std::to_string(account), m_addresses, addressKey(address), count, now);
    }
    // Seconds until a look-up of count identifiers of the account from the address fits both allowances.
    std::int64_t secondsToWait(std::int64_t account, const std::string& address, size_t count,
                               Clock::time_point now = Clock::now())
    {
        return std::max(m_accounts.secondsToWait(std::to_string(account), count, now),
                        m_addresses.secondsToWait(addressKey(address), count, now));
    }

private:
    Allowance m_accounts;
    Allowance m_addresses;
};

}
