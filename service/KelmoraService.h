#pragma once

#include "service/HttpServer.h"
#include "service/ServiceSecurity.h"
#include "service/ServiceStore.h"

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QJsonObject>
#include <QSize>

namespace service {

struct ServiceOptions {
    std::string dataDir;                  // holds kelmora.db, uploads/ and pictures/
    std::string host = "127.0.0.1";
    int port = 0;                         // 0: a free port chosen by the system
    std::string publicUrl;                // the address clients reach; empty: http://<host>:<port>
    bool testMode = false;                // trusts Facebook and Twitter sign-ups it cannot verify
    // The largest movie the app makes in ordinary use, with room to spare. x264's bit rate is per second of movie, so
    // the longest movie is the largest: a library movie (the picker takes 15 s at most) with the clip selector's
    // time-lapse switch on, forwards then backwards (30 s) at the slowest speed (ten times as long: 300 s), at the
    // final render's highest bit rate (2.4 Mbit/s, for a large painted region) with its 64 kbit/s sound: 92.4 MB, of
    // which x264's average rate stays within a few tenths of a percent. It takes as well another app's movie of up to
    // 2 min 50 s forwards then backwards (5 min 40 s one way) at its own speed, and a slideshow at any speed (its few
    // frames hold far less than the rate allows). A larger upload is refused (413) with the reason, before its movie
    // is read when its size is known.
    std::int64_t maxUploadBytes = 100ll * 1024 * 1024;
    std::int64_t maxPictureBytes = 5ll * 1024 * 1024;
    // What uploads being received hold of the disk together, counted as their movies come: the largest movie of 40
    // people and more at once.
    std::uint64_t uploadRoomBytes = std::uint64_t(4) << 30;
    // A form field's value: the whole address book the app sends (its 50,000 contacts, each a JSON record of its
    // names, e-mail addresses and phone numbers).
    std::int64_t maxFieldBytes = 16ll * 1024 * 1024;
    std::string tlsCertificateFile;       // PEM files; with both the service speaks HTTPS only
    std::string tlsKeyFile;
    int workers = 8;                      // threads that answer calls
    unsigned maxConnections = 4096;       // open client connections at once
    std::chrono::seconds requestDeadline{30};
    std::chrono::seconds idleTimeout{15};   // a connection on which nothing moves this long is closed
    // The program that checks movies and makes their GIFs and stills; empty: kelmora-movie beside the running one.
    std::string movieProgram;
    // How many movies may be checked or have their GIFs made at once; 0: one per processor the service may use.
    int movieWork = 0;
    // How long the making of a GIF may run, whatever it does, before it is ended and made again (a movie whose GIF is
    // ended so twice is refused): five times the processor time it has, so that one merely starved on a busy machine
    // (its child runs below the service) ends first, and one that stopped without using the processor is ended.
    std::chrono::milliseconds gifWallTime{300000};
};

// True for an address that only this computer can reach.
bool isLoopbackHost(const std::string& host);
// The host as it stands in a URL: an IPv6 address in brackets.
std::string urlHost(const std::string& host);
// A character of a name the service takes from outside (a file name, a key): a letter, digit, "_" or "-".
bool isNameChar(char c);

class CallContext;
class GifQueue;
enum class MovieCheck;
class MovieChecks;
class MovieWork;

// The local Kelmora service: every call of the app's catalogue as a multipart POST to "/<call id>.json", the
// stored movies and pictures, and the few web pages the app links to. Requests are answered on the HTTP
// server's worker threads; all state is in the store. A non-loopback address is served only over TLS.
class KelmoraService {
public:
    static std::unique_ptr<KelmoraService> create(const ServiceOptions& options, std::string* error);
    ~KelmoraService();

    // Binds the listening socket and starts answering; false with error set when the address cannot be taken.
    bool bind(std::string* error);
    // Waits until stop(); call after bind().
    void run();
    // Stops answering and lets run() return. From another thread (the one that takes SIGTERM), the call has done
    // with this service once run() returns, so run()'s caller may destroy it at once.
    void stop();

    int port() const { return m_port; }
    // Requests whole and waiting for a worker.
    std::size_t requestsWaiting() const { return m_server ? m_server->requestsWaiting() : 0; }
    // Requests a worker is answering.
    std::size_t requestsAnswering() const { return m_server ? m_server->requestsAnswering() : 0; }
    // Bytes of uploads' movies being received: written to files and on their way there.
    std::uint64_t uploadBytesReceiving() const { return m_server ? m_server->spooledBytes() : 0; }
    std::string baseUrl() const;
    ServiceStore& store() { return *m_store; }
    GifQueue& gifs() { return *m_gifs; }
    MovieWork& movieWork() { return *m_movieWork; }
    MovieChecks& movieChecks() { return *m_checks; }
    SignInLimiter& signIns() { return m_signIns; }
    LookupAllowance& lookups() { return m_lookups; }
    // Accounts made from one client address (see addressKey) a day.
    Allowance& signUps() { return m_signUps; }

    // An answer that lists (a feed, activity, messages, a dialog, a cine's comments, people) stops before the entry
    // that would take its list past this many bytes: lists page on from the last entry given (a dialog from its
    // first, the oldest), and of a cine's comments the newest are given. An entry is never larger (see
    // maxCineBytes and the bounds of the texts kept); one stored before the bounds that is, is left out.
    static constexpr std::size_t maxListBytes = 2 << 20;
    // A cine's JSON as lists carry it (its creator, named likers and newest three comments with their writers)
    // gives its comments no more room than keeps it within this many bytes, so that a repost, which carries the
    // cine twice with the reposter, fits in a list; it names no likers when they alone (profiles stored before
    // their bounds) would take it past.
    static constexpr std::size_t maxCineBytes = maxListBytes / 2 - (32 << 10);
    // The JSON kept of cines and users, each at most this many bytes of text; when full, they start over.
    static constexpr std::size_t maxKeptCineBytes = 64 << 20;
    static constexpr std::size_t maxKeptShownCineBytes = 64 << 20;
    static constexpr std::size_t maxKeptUserBytes = 16 << 20;

    // The JSON of a cine as every viewer sees it (no liked or reposted flags, no feed position), made once and
    // kept while the cine's version, and the versions of the users it names, are the ones it was made from.
    using UserVersions = std::vector<std::pair<Id, std::uint64_t>>;
    struct CineJson {
        std::string text;     // compact JSON text
        UserVersions users;   // the users it names, at the versions it was made from
        // A comment in it attaches a private cine, which the text (the same for everyone) does not name.
        bool hidesPrivateAttachment = false;
    };
    // A cine's JSON with its text made once; shared, never copied: a feed names forty of them.
    static std::shared_ptr<const CineJson> cineJson(CineJson made);
    std::shared_ptr<const CineJson> cachedCine(Id id, std::int64_t version);
    // The same for many cines (ids with their versions) at once; nullptr where none is kept.
    std::vector<std::shared_ptr<const CineJson>> cachedCines(const std::vector<std::pair<Id, std::int64_t>>& cines);
    std::shared_ptr<const CineJson> keepCine(Id id, std::int64_t version, CineJson made);
    // The same with all the comments a "show" gives (kept apart, within a bound of its own), kept or made by make;
    // one call at a time makes a cine's, so that a burst of shows of one cine makes it once while the others wait
    // for it, and all send it from where it is kept.
    std::shared_ptr<const CineJson> shownCine(Id id, std::int64_t version,
                                              const std::function<std::shared_ptr<const CineJson>()>& make);
    std::shared_ptr<const CineJson> keepShownCine(Id id, std::int64_t version, CineJson made);
    // A user's JSON, kept the same way while the user's version stays.
    std::optional<std::string> cachedUser(Id id, std::uint64_t userVersion);
    void keepUser(Id id, std::uint64_t userVersion, const std::string& text);
    // A feed page every signed-out caller gets alike (the same call with the same fields): its text, made once and
    // sent to every such caller from where it is kept, while each of its cines is at the place in the feed and the
    // kept JSON it was made from. At most this many bytes of them are kept; when full, they start over.
    static constexpr std::size_t maxKeptFeedPageBytes = 64 << 20;
    struct FeedPage {
        std::vector<std::shared_ptr<const CineJson>> cines;
        std::vector<Id> tlines;
        std::string text;
    };
    std::shared_ptr<const FeedPage> keptFeedPage(const std::string& key,
                                                 const std::vector<std::shared_ptr<const CineJson>>& cines,
                                                 const std::vector<Id>& tlines);
    std::shared_ptr<const FeedPage> keepFeedPage(const std::string& key, FeedPage made);
    // The page of key found by kept, or made by make (which may keep none); one call at a time makes a key's, so
    // that the callers who find the page out of date together (a burst of them after a like of one of its cines)
    // make it once while the others wait for it, and all send it from where it is kept.
    std::shared_ptr<const FeedPage> feedPage(const std::string& key,
                                             const std::function<std::shared_ptr<const FeedPage>()>& kept,
                                             const std::function<std::shared_ptr<const FeedPage>()>& make);
    const ServiceOptions& options() const { return m_options; }
    // What a request's cost is judged by, and whether it is of a call cheap by what it is (see HttpServerOptions).
    std::string costClass(const HttpRequest& request) const;
    bool cheapCall(const HttpRequest& request) const;
    bool waitingCall(const HttpRequest& request) const;
    // The answer of a request refused from the fields before its form's file (see HttpServerOptions::earlyAnswer).
    std::optional<HttpResponse> earlyAnswer(const HttpRequest& request);
    // Who sends an upload, from its token, before its movie is read (see HttpServerOptions::senderOf).
    HttpServerOptions::Sender uploadSender(const HttpRequest& request);
    // Why a movie past maxUploadBytes is refused, with the bound.
    std::string movieTooLarge() const;
    // What a cine's first update is answered (503) while its movie's GIF and still are being made.
    static constexpr const char* makingPictures = "the cine's GIF and still are still being made";

    std::string uploadsDir() const;
    std::string picturesDir() const;

    // A few MB kept back on the data disk. Given up when a delete finds the disk full (a delete needs room in the
    // database's log before it frees anything) and at start (opening the database needs room for its log); taken
    // again once the disk has room for it and as much again, and after a delete at once, as much as the delete left
    // of it, for the next delete (and the rest as soon as it is free). True when a reserve was given up.
    bool releaseSpaceReserve();
    // Tests only: runs when the reserve is about to be taken again, after the room for it was measured (another
    // thread may write to the disk at that moment).
    void setReserveHookForTesting(std::function<void()> hook);

private:
    using Handler = std::function<void(CallContext&)>;

    explicit KelmoraService(const ServiceOptions& options);
    void route(const HttpRequest& request, HttpResponse& response);
    void dispatch(const std::string& callId, const HttpRequest& request, HttpResponse& response);
    struct CachedCine;
    // The kept JSON of the cines (ids with their versions) in map, and keeping one there.
    std::vector<std::shared_ptr<const CineJson>> kept(const std::unordered_map<Id, CachedCine>& map,
                                                      const std::vector<std::pair<Id, std::int64_t>>& cines);
    std::shared_ptr<const CineJson> keep(std::unordered_map<Id, CachedCine>& map, std::size_t& bytes,
                                         std::size_t maxBytes, Id id, std::int64_t version, CineJson made);
    bool serveFile(const std::string& path, HttpResponse& response);
    // Keeps what the check of an uploaded movie found (see MovieChecks::Keep): a readable movie's GIF and still are
    // queued; a refused one is removed, its reason kept for its cine (keepRefusal).
    bool keepCheck(Id person, const std::string& movie, MovieCheck found, const std::string& reason, QSize picture);
    bool keepRefusal(const std::string& movie, const std::string& reason);
    // Keeps a checked movie whose GIF and still are made (see GifQueue::Keep): it is attached to its cine, in place of
    // the one it had; one of which no GIF can be made (refusal says why) is refused as a check refuses a movie.
    bool keepGif(Id person, const std::string& movie, QSize picture, const std::string& refusal);
    // Removes an uploaded movie with its GIF and still.
    void removeMovie(const std::string& name) const;


    ServiceOptions m_options;
    std::unique_ptr<ServiceStore> m_store;
    std::unique_ptr<MovieWork> m_movieWork;
    std::unique_ptr<GifQueue> m_gifs;
    // Made after, and ended before, what it hands its checks' findings to.
    std::unique_ptr<MovieChecks> m_checks;
    SignInLimiter m_signIns;
    LookupAllowance m_lookups;
    Allowance m_signUps{{.perKey = 50}};
    struct CachedCine {
        std::int64_t version;
        std::shared_ptr<const CineJson> json;
    };
    // Read by every worker at once for each cine of a feed; written only when a JSON is made.
    std::shared_mutex m_cinesMutex;
    std::unordered_map<Id, CachedCine> m_cines;
    std::unordered_map<Id, CachedCine> m_shownCines;
    std::unordered_map<Id, std::pair<std::uint64_t, std::string>> m_userJson;
    std::size_t m_keptCineBytes = 0;   // the sizes of the texts in m_cines
    std::size_t m_keptUserBytes = 0;   // and in m_userJson
    std::size_t m_keptShownCineBytes = 0;   // and in m_shownCines
    std::mutex m_feedPagesMutex;
    std::unordered_map<std::string, std::shared_ptr<const FeedPage>> m_feedPages;
    std::size_t m_keptFeedPageBytes = 0;   // the sizes of their texts
    std::mutex m_makingMutex;
    std::condition_variable m_shownMade;
    std::set<Id> m_makingShown;   // the cines whose shown JSON a call is making
    std::condition_variable m_pageMade;
    std::set<std::string> m_makingPages;   // the feed pages a call is making
    std::unique_ptr<HttpServer> m_server;
    std::map<std::string, Handler> m_calls;
    std::atomic<int> m_port{0};
    void keepSpaceReserve();

    std::mutex m_reserveMutex;
    std::int64_t m_reserveHeld = 0;      // bytes
    bool m_reserveGivenUp = false;       // to a delete, since the reserve was last taken
    std::function<void()> m_reserveHook;
    std::mutex m_runMutex;
    std::condition_variable m_stopped;
    bool m_stopRequested = false;
};

// Escapes text for HTML element content and attribute values.
std::string htmlEscape(const std::string& text);

}
