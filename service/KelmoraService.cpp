#include "service/KelmoraService.h"

#include "service/CallContext.h"
#include "service/JsonText.h"
#include "service/MovieChecks.h"
#include "service/MovieGif.h"

#include <QJsonDocument>

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <cstring>
#include <optional>
#include <set>
#include <sstream>

namespace service {

namespace {

// What key names, found by kept or made by make, one call at a time making it: a call that finds another making it
// waits for that one, then looks again, and makes its own only when what was made is not what it needs (another
// version) or was not kept.
template<typename Key, typename Made>
Made madeOnce(std::mutex& mutex, std::condition_variable& madeNow, std::set<Key>& making, const Key& key,
              const std::function<Made()>& kept, const std::function<Made()>& make)
{
    if (Made found = kept())
        return found;
    {
        std::unique_lock lock(mutex);
        if (making.count(key)) {
            madeNow.wait(lock, [&] { return !making.count(key); });
            lock.unlock();
            Made found = kept();
            return found ? found : make();
        }
        making.insert(key);
    }
    struct Maker {
        std::mutex& mutex;
        std::condition_variable& madeNow;
        std::set<Key>& making;
        const Key& key;
        ~Maker()
        {
            {
                std::lock_guard lock(mutex);
                making.erase(key);
            }
            madeNow.notify_all();
        }
    } maker{mutex, madeNow, making, key};
    return make();
}

bool makeDir(const std::string& path)
{
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

void page(HttpResponse& response, int status, const std::string& title, const std::string& body,
          const std::string& head = {})
{
    response.status = status;
    response.body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + htmlEscape(title) + "</title>" + head +
                    "</head><body>" + body + "</body></html>\n";
    response.contentType = "text/html; charset=utf-8";
}

constexpr std::int64_t reserveBytes = 4 << 20;

// The threads that answer uploads. Each spends most of its time waiting for its movie to reach the disk, which costs
// the thread nothing: so that however many uploads are being stored, every other call finds a worker. Past them,
// uploads wait for a thread in their clients' turns.
constexpr int uploadThreads = 64;
// An upload's fields beside its movie (its token, the cine's id, the frame count and rate, the turn and the painted
// region), with room to spare.
constexpr std::int64_t uploadFieldBytes = 1 << 20;

std::string reservePath(const std::string& dataDir)
{
    return dataDir + "/.space-reserve";
}

bool allOf(const std::string& text, size_t most, bool (*accept)(char))
{
    return !text.empty() && text.size() <= most && std::all_of(text.begin(), text.end(), accept);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isCallChar(char c)
{
    return isNameChar(c) && c != '-';
}

// The rest of path after prefix when path starts with it; nullopt otherwise.
std::optional<std::string> after(const std::string& path, const std::string& prefix)
{
    if (path.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    return path.substr(prefix.size());
}

// The id of a page path "<prefix><1 to 18 digits>".
std::optional<Id> pageId(const std::string& path, const std::string& prefix)
{
    const auto rest = after(path, prefix);
    if (!rest || !allOf(*rest, 18, isDigit))
        return std::nullopt;
    return std::stoll(*rest);
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Keeps value under id in a map of at most `most` entries whose sizes add up to at most maxBytes (bytes: their sum
// now); a full map starts over. An entry of more than a sixteenth of maxBytes is not kept, so that a few cannot
// keep emptying it.
template<class Value, class SizeOf>
void keepBounded(std::unordered_map<Id, Value>& map, std::size_t& bytes, Id id, Value value, std::size_t most,
                 std::size_t maxBytes, SizeOf sizeOf)
{
    if (const auto kept = map.find(id); kept != map.end()) {
        bytes -= sizeOf(kept->second);
        map.erase(kept);
    }
    const std::size_t size = sizeOf(value);
    if (size > maxBytes / 16)
        return;
    if (map.size() >= most || bytes + size > maxBytes) {
        map.clear();
        bytes = 0;
    }
    bytes += size;
    map.emplace(id, std::move(value));
}

#ifndef KELMORA_MOVIE_PROGRAM
#define KELMORA_MOVIE_PROGRAM ""
#endif

// The movie program: the one given, else kelmora-movie beside the running program, else (for a program that runs the
// service in its own process, a test or a benchmark) the one built with this service.
std::string movieProgram(const ServiceOptions& options)
{
    if (!options.movieProgram.empty())
        return options.movieProgram;
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    const std::string self(path, size_t(std::max<ssize_t>(0, length)));
    const std::string beside = self.substr(0, self.rfind('/') + 1) + "kelmora-movie";
    if (::access(beside.c_str(), X_OK) == 0 || std::strlen(KELMORA_MOVIE_PROGRAM) == 0)
        return beside;
    return KELMORA_MOVIE_PROGRAM;
}

bool readFileText(const std::string& path, std::string* content)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    *content = buffer.str();
    return true;
}

}

std::string htmlEscape(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char ch : text) {
        switch (ch) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += ch;
        }
    }
    return escaped;
}

KelmoraService::KelmoraService(const ServiceOptions& options) : m_options(options) {}

KelmoraService::~KelmoraService()
{
    stop();
}

std::unique_ptr<KelmoraService> KelmoraService::create(const ServiceOptions& options, std::string* error)
{
    const auto began = std::chrono::steady_clock::now();
    if (options.dataDir.empty()) {
        *error = "no data folder given";
        return nullptr;
    }
    // Answers of a few MB are made and freed by many threads at once: with fixed thresholds they are mapped and
    // given back to the system when freed, where glibc's rising thresholds would keep them in each thread's arena
    // (fixing one stops glibc raising either: the trim threshold is set too, or its small default would give
    // memory back, and take it again, on almost every call).
    ::mallopt(M_MMAP_THRESHOLD, 512 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 8 << 20);
    std::unique_ptr<KelmoraService> service(new KelmoraService(options));
    if (!makeDir(options.dataDir) || !makeDir(service->uploadsDir()) || !makeDir(service->picturesDir())) {
        *error = "cannot make the data folder " + options.dataDir;
        return nullptr;
    }
    removeUnfinishedFiles(service->uploadsDir());
    removeUnfinishedFiles(service->picturesDir());
    ::unlink(reservePath(options.dataDir).c_str());   // opening the database may need that room
    service->m_store = ServiceStore::open(options.dataDir + "/kelmora.db", error);
    if (!service->m_store)
        return nullptr;
    const int movieWork = options.movieWork > 0 ? options.movieWork : processorsAvailable();
    service->m_movieWork = std::make_unique<MovieWork>(movieProgram(options), movieWork, options.gifWallTime);
    MovieWork* const movies = service->m_movieWork.get();
    // Two makers for GIFs of any movie, and one for the turn kept for small movies.
    KelmoraService* const keeper = service.get();
    service->m_gifs = std::make_unique<GifQueue>(
        service->uploadsDir(),
        [movies, dir = service->uploadsDir()](Id, const std::string& movie) { return movies->makeGif(dir, movie); }, 3,
        &movies->turns(), [keeper](Id person, const std::string& movie, QSize picture, const std::string& refusal) {
            return keeper->keepGif(person, movie, picture, refusal);
        });
    // The movies stored and not yet checked when the service stopped (some may have been in their checks) are checked
    // again, in the order they came.
    const std::vector<UncheckedMovie> unchecked = service->m_store->uncheckedMovies();
    std::set<std::string> uncheckedNames;
    for (const UncheckedMovie& movie : unchecked)
        uncheckedNames.insert(movie.upload.movie);
    service->m_gifs->recover(service->m_store->storedMovies(), uncheckedNames);
    // A checker for each turn of movie work, and one for the turn kept for small movies.
    service->m_checks = std::make_unique<MovieChecks>(
        service->uploadsDir(), *movies,
        [keeper](const MovieChecks::Check& check, MovieCheck found, const std::string& reason, QSize picture) {
            return keeper->keepCheck(check.person, check.movie, found, reason, picture);
        },
        movieWork + 1);
    for (const UncheckedMovie& movie : unchecked) {
        service->m_checks->add({movie.userId, movie.cineId, movie.upload.movie,
                                isSmallMovie(service->uploadsDir() + "/" + movie.upload.movie)},
                               false);
    }
    service->keepSpaceReserve();
    HttpServerOptions http;
    http.host = options.host;
    http.port = options.port;
    // A request that comes while the service stops is asked to wait as long as a restart takes: what opening the
    // store and taking up the movies left unchecked took this time, which a restart does again.
    http.restartSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // Held in memory, a body is at most the largest form of fields: one with the largest field, which url-encoding
    // may make three times as long, or a picture. An upload's movie goes to a file as it comes: what it holds in
    // memory does not grow with it, and its body is the movie and a few fields.
    http.maxBodyBytes = size_t(3 * options.maxFieldBytes + options.maxPictureBytes + (1 << 20));
    http.spoolDir = service->uploadsDir();
    http.maxSpooledBodyBytes = std::uint64_t(options.maxUploadBytes + uploadFieldBytes);
    http.maxFieldBytes = size_t(options.maxFieldBytes);
    http.workers = options.workers;
    http.maxConnections = options.maxConnections;
    http.requestDeadline = options.requestDeadline;
    http.idleTimeout = options.idleTimeout;
    http.ownLane = [](const std::string& path) {
        // The reactions: a few rows written and the cine or user answered. One thread answering them in turn keeps
        // them from each holding a worker asleep on the store's write turn (the hand-over between sleeping threads
        // costs more than the write itself).
        static const std::set<std::string> quickWrites = {"/like.json", "/unlike.json", "/repost.json",
                                                          "/unrepost.json", "/follow.json", "/unfollow.json",
                                                          "/likeComment.json"};
        return quickWrites.count(path) > 0;
    };
    KelmoraService* const classifier = service.get();
    http.costClass = [classifier](const HttpRequest& request) { return classifier->costClass(request); };
    http.cheapCall = [classifier](const HttpRequest& request) { return classifier->cheapCall(request); };
    http.waitingCall = [classifier](const HttpRequest& request) { return classifier->waitingCall(request); };
    http.waitingWorkers = uploadThreads;
    http.earlyAnswer = [classifier](const HttpRequest& request) { return classifier->earlyAnswer(request); };
    http.earlyAnswerAsked = [classifier](const HttpRequest& request) { return classifier->waitingCall(request); };
    http.spoolFiles = [classifier](const HttpRequest& request) { return classifier->waitingCall(request); };
    http.senderOf = [classifier](const HttpRequest& request) { return classifier->uploadSender(request); };
    // A store that could not answer who sends an upload is as busy as one that could not take a write.
    http.senderFailedSeconds = ServiceStore::busyWaitSeconds();
    // A person's uploads being received hold at most the room of as many movies as one may have waiting for their
    // checks, and an address's a quarter of the room, so that no person or address holds the room others need.
    http.maxSpooledBytes = options.uploadRoomBytes;
    http.maxSpooledBytesPerSender = std::uint64_t(MovieChecks::mostWaiting) * http.maxSpooledBodyBytes;
    http.maxSpooledBytesPerClient = http.maxSpooledBytes / 4;
    // An upload that says it is larger than a movie the service takes is refused before its movie is read.
    http.answerBeforeBody = [classifier](const HttpRequest& request,
                                         std::optional<std::uint64_t> bodyBytes) -> std::optional<HttpResponse> {
        const std::int64_t most = classifier->options().maxUploadBytes + uploadFieldBytes;
        if (!bodyBytes || *bodyBytes <= std::uint64_t(most) || !classifier->waitingCall(request))
            return std::nullopt;
        HttpResponse response;
        CallContext(*classifier, request, response).fail(413, classifier->movieTooLarge());
        return response;
    };
    if (!options.tlsCertificateFile.empty() || !options.tlsKeyFile.empty()) {
        if (!readFileText(options.tlsCertificateFile, &http.tlsCertificate) || !readFileText(options.tlsKeyFile, &http.tlsKey)
            || http.tlsCertificate.empty() || http.tlsKey.empty()) {
            *error = "cannot read the TLS certificate and key";
            return nullptr;
        }
    } else if (!isLoopbackHost(options.host)) {
        *error = "listening on " + options.host + " would send passwords and tokens over plain HTTP beyond this "
                 "computer; give a TLS certificate and key, or listen on 127.0.0.1";
        return nullptr;
    }
    KelmoraService* self = service.get();
    service->m_server = std::make_unique<HttpServer>(
        http, [self](const HttpRequest& request, HttpResponse& response) { self->route(request, response); });
    registerServiceCalls(service->m_calls);
    return service;
}

std::string KelmoraService::uploadsDir() const
{
    return m_options.dataDir + "/uploads";
}

std::string KelmoraService::picturesDir() const
{
    return m_options.dataDir + "/pictures";
}

std::string KelmoraService::baseUrl() const
{
    if (!m_options.publicUrl.empty())
        return m_options.publicUrl;
    const std::string scheme = m_options.tlsCertificateFile.empty() ? "http://" : "https://";
    return scheme + urlHost(m_options.host) + ":" + std::to_string(m_port.load());
}

bool KelmoraService::bind(std::string* error)
{
    if (!m_server->start(error))
        return false;
    m_port = m_server->port();
    return true;
}

void KelmoraService::run()
{
    std::unique_lock lock(m_runMutex);
    m_stopped.wait(lock, [this] { return m_stopRequested; });
}

void KelmoraService::stop()
{
    // The movies being checked, and their GIFs, end with the service: what is left is made at the next start.
    if (m_checks)
        m_checks->stop();
    if (m_gifs)
        m_gifs->stop();
    if (m_movieWork)
        m_movieWork->stop();
    if (m_store)
        keepSpaceReserve();
    if (m_server)
        m_server->stop();
    // Told under the lock: run() cannot return, and its caller destroy this service, before the telling is done.
    std::lock_guard lock(m_runMutex);
    m_stopRequested = true;
    m_stopped.notify_all();
}

std::shared_ptr<const KelmoraService::CineJson> KelmoraService::cachedCine(Id id, std::int64_t version)
{
    return cachedCines({{id, version}}).front();
}

std::vector<std::shared_ptr<const KelmoraService::CineJson>> KelmoraService::cachedCines(
    const std::vector<std::pair<Id, std::int64_t>>& cines)
{
    return kept(m_cines, cines);
}

std::shared_ptr<const KelmoraService::FeedPage> KelmoraService::keptFeedPage(
    const std::string& key, const std::vector<std::shared_ptr<const CineJson>>& cines, const std::vector<Id>& tlines)
{
    std::lock_guard lock(m_feedPagesMutex);
    const auto kept = m_feedPages.find(key);
    if (kept == m_feedPages.end() || kept->second->cines != cines || kept->second->tlines != tlines)
        return nullptr;
    return kept->second;
}

std::shared_ptr<const KelmoraService::FeedPage> KelmoraService::keepFeedPage(const std::string& key, FeedPage made)
{
    auto page = std::make_shared<const FeedPage>(std::move(made));
    std::lock_guard lock(m_feedPagesMutex);
    if (const auto old = m_feedPages.find(key); old != m_feedPages.end()) {
        m_keptFeedPageBytes -= old->second->text.size();
        m_feedPages.erase(old);
    }
    if (m_keptFeedPageBytes + page->text.size() > maxKeptFeedPageBytes) {
        m_feedPages.clear();
        m_keptFeedPageBytes = 0;
    }
    if (page->text.size() <= maxKeptFeedPageBytes) {
        m_feedPages.emplace(key, page);
        m_keptFeedPageBytes += page->text.size();
    }
    return page;
}

std::shared_ptr<const KelmoraService::FeedPage> KelmoraService::feedPage(
    const std::string& key, const std::function<std::shared_ptr<const FeedPage>()>& kept,
    const std::function<std::shared_ptr<const FeedPage>()>& make)
{
    return madeOnce(m_makingMutex, m_pageMade, m_makingPages, key, kept, make);
}

std::shared_ptr<const KelmoraService::CineJson> KelmoraService::keepCine(Id id, std::int64_t version, CineJson made)
{
    return keep(m_cines, m_keptCineBytes, maxKeptCineBytes, id, version, std::move(made));
}

std::shared_ptr<const KelmoraService::CineJson> KelmoraService::shownCine(
    Id id, std::int64_t version, const std::function<std::shared_ptr<const CineJson>()>& make)
{
    const std::function<std::shared_ptr<const CineJson>()> cached = [&] {
        return kept(m_shownCines, {{id, version}}).front();
    };
    return madeOnce(m_makingMutex, m_shownMade, m_makingShown, id, cached, make);
}

std::shared_ptr<const KelmoraService::CineJson> KelmoraService::keepShownCine(Id id, std::int64_t version, CineJson made)
{
    return keep(m_shownCines, m_keptShownCineBytes, maxKeptShownCineBytes, id, version, std::move(made));
}

std::vector<std::shared_ptr<const KelmoraService::CineJson>> KelmoraService::kept(
    const std::unordered_map<Id, CachedCine>& map, const std::vector<std::pair<Id, std::int64_t>>& cines)
{
    std::vector<std::shared_ptr<const CineJson>> found;
    found.reserve(cines.size());
    {
        std::shared_lock lock(m_cinesMutex);
        for (const auto& [id, version] : cines) {
            const auto it = map.find(id);
            found.push_back(it != map.end() && it->second.version == version ? it->second.json : nullptr);
        }
    }
    for (auto& json : found) {
        if (json && !m_store->usersAt(json->users))
            json = nullptr;
    }
    return found;
}

std::shared_ptr<const KelmoraService::CineJson> KelmoraService::keep(std::unordered_map<Id, CachedCine>& map,
                                                                    std::size_t& bytes, std::size_t maxBytes, Id id,
                                                                    std::int64_t version, CineJson json)
{
    auto made = cineJson(std::move(json));
    std::lock_guard lock(m_cinesMutex);
    keepBounded(map, bytes, id, CachedCine{version, made}, 20000, maxBytes,
                [](const CachedCine& kept) { return kept.json->text.size(); });
    return made;
}

std::shared_ptr<const KelmoraService::CineJson> KelmoraService::cineJson(CineJson made)
{
    return std::make_shared<const CineJson>(std::move(made));
}

std::optional<std::string> KelmoraService::cachedUser(Id id, std::uint64_t userVersion)
{
    std::shared_lock lock(m_cinesMutex);
    const auto it = m_userJson.find(id);
    if (it == m_userJson.end() || it->second.first != userVersion)
        return std::nullopt;
    return it->second.second;
}

void KelmoraService::keepUser(Id id, std::uint64_t userVersion, const std::string& text)
{
    std::lock_guard lock(m_cinesMutex);
    keepBounded(m_userJson, m_keptUserBytes, id, std::pair(userVersion, text), 50000, maxKeptUserBytes,
                [](const std::pair<std::uint64_t, std::string>& kept) { return kept.second.size(); });
}

bool KelmoraService::releaseSpaceReserve()
{
    std::lock_guard lock(m_reserveMutex);
    const bool released = ::unlink(reservePath(m_options.dataDir).c_str()) == 0;
    if (released)
        std::fprintf(stderr, "kelmora-service: the data disk is full; its reserve of %lld bytes is given up\n",
                     static_cast<long long>(m_reserveHeld));
    m_reserveGivenUp = m_reserveGivenUp || released;
    m_reserveHeld = 0;
    return released;
}

void KelmoraService::setReserveHookForTesting(std::function<void()> hook)
{
    std::lock_guard lock(m_reserveMutex);
    m_reserveHook = std::move(hook);
}

void KelmoraService::keepSpaceReserve()
{
    std::lock_guard lock(m_reserveMutex);
    if (m_reserveHeld >= reserveBytes)
        return;
    struct statvfs disk {};
    if (::statvfs(m_options.dataDir.c_str(), &disk) != 0)
        return;
    const std::int64_t room = std::int64_t(disk.f_bavail) * std::int64_t(disk.f_frsize);
    std::int64_t size = 0;
    if (room >= 2 * reserveBytes - m_reserveHeld)
        size = reserveBytes;
    else if (m_reserveGivenUp)
        size = std::min<std::int64_t>(reserveBytes, m_reserveHeld + room) / 4096 * 4096;
    if (size <= m_reserveHeld)
        return;
    if (m_reserveHook)
        m_reserveHook();
    const std::string path = reservePath(m_options.dataDir);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // Taken a step at a time, each step kept: a file being written meanwhile (a GIF, the database's log) may hold
    // some of the room for a moment, and the reserve then holds what it could rather than nothing.
    constexpr std::int64_t step = 256 * 1024;
    std::int64_t taken = m_reserveHeld;
    while (taken < size && ::posix_fallocate(fd, 0, off_t(std::min(size, taken + step))) == 0)
        taken = std::min(size, taken + step);
    const bool kept = taken > m_reserveHeld && ::fsync(fd) == 0;
    ::close(fd);
    if (kept) {
        m_reserveHeld = taken;
        // Short of the whole reserve, because some of the room was held for a moment, the rest is taken as soon as it
        // is free again, as after a delete.
        m_reserveGivenUp = (m_reserveGivenUp || taken < size) && taken < reserveBytes;
    } else if (m_reserveHeld == 0) {
        ::unlink(path.c_str());
    }
}

void KelmoraService::route(const HttpRequest& request, HttpResponse& response)
{
    const std::string& path = request.path;
    if (request.method == "POST") {
        const auto call = after(path, "/");
        if (call && endsWith(*call, ".json") && allOf(call->substr(0, call->size() - 5), 64, isCallChar))
            return dispatch(call->substr(0, call->size() - 5), request, response);
    }
    if (request.method != "GET" && request.method != "HEAD") {
        response.status = 404;
        return;
    }
    if (serveFile(path, response))
        return;

    const auto cinePage = [&](Id id, bool openGraph) {
        const auto cine = m_store->cine(id);
        if (!cine || cine->movie.empty() || cine->isPrivate)
            return page(response, 404, "Kelmora", "<p>This cine is not here.</p>");
        const auto creator = m_store->user(cine->userId);
        const std::string movie = baseUrl() + "/uploads/" + cine->movie;
        const std::string title = cine->name.empty() ? "A cine on Kelmora" : cine->name;
        const std::string byline = creator ? creator->name : std::string();
        std::string head = "<meta property=\"og:type\" content=\"video.other\">"
                           "<meta property=\"og:title\" content=\"" + htmlEscape(title) + "\">"
                           "<meta property=\"og:video\" content=\"" + htmlEscape(movie) + "\">";
        if (openGraph)
            return page(response, 200, title, "", head);
        page(response, 200, title,
             "<h1>" + htmlEscape(title) + "</h1><p>by " + htmlEscape(byline) + "</p>"
             "<video src=\"" + htmlEscape(movie) + "\" autoplay loop muted playsinline></video>",
             head);
    };
    const auto userPage = [&](Id id, bool profile) {
        const auto user = m_store->user(id);
        if (!user)
            return page(response, 404, "Kelmora", "<p>This person is not here.</p>");
        const std::string name = user->name.empty() ? "Someone" : user->name;
        if (profile) {
            return page(response, 200, name + " on Kelmora",
                        "<h1>" + htmlEscape(name) + "</h1><p>" + htmlEscape(user->description) + "</p><p>" +
                            std::to_string(user->publicCreationsCount) + " cines, " +
                            std::to_string(user->followersCount) + " followers</p>");
        }
        page(response, 200, "Add me on Kelmora",
             "<h1>" + htmlEscape(name) + " invites you to Kelmora</h1>"
             "<p><a href=\"kelmora://user/" + std::to_string(user->id) + "\">Open Kelmora</a></p>");
    };
    if (const auto id = pageId(path, "/show/"))
        return cinePage(*id, false);
    if (const auto id = pageId(path, "/showOG/"))
        return cinePage(*id, true);
    if (const auto id = pageId(path, "/web/user/"))
        return userPage(*id, true);
    if (const auto id = pageId(path, "/addMe/"))
        return userPage(*id, false);
    if (const auto id = pageId(path, "/addMeOpen/"))
        return userPage(*id, false);
    if (path == "/resetPassword") {
        return page(response, 200, "Reset your password",
                    "<h1>Reset your password</h1><p>This local Kelmora service sends no e-mail. Sign up again with a "
                    "new address, or ask whoever runs this service.</p>");
    }
    if (path == "/privacy") {
        return page(response, 200, "Privacy",
                    "<h1>Privacy</h1><p>This Kelmora service runs on this computer. It keeps accounts, cines, comments "
                    "and messages in its data folder and shares nothing with anyone else. Passwords are stored only as "
                    "salted hashes; address books sent for matching are not kept.</p>");
    }
    response.status = 404;
}

// What a request's cost is judged by: each call by its own, stored files as one class, everything else (pages, and
// whatever paths a client makes up) as another.
std::string KelmoraService::costClass(const HttpRequest& request) const
{
    if (request.method == "POST") {
        const auto call = after(request.path, "/");
        if (call && endsWith(*call, ".json") && m_calls.count(call->substr(0, call->size() - 5)) > 0)
            return request.path;
        return "other";
    }
    if (request.path.rfind("/uploads/", 0) == 0 || request.path.rfind("/pictures/", 0) == 0)
        return "files";
    return "other";
}

// The calls cheap by what they are: a fixed answer, or a row looked up by its key, with no token (whose check may
// wait for the store's write turn to note its use); and the stored files, which the server sends itself. No call
// that lists, searches or shows is one: its work grows with what it reads.
bool KelmoraService::cheapCall(const HttpRequest& request) const
{
    static const std::set<std::string> cheapCalls = {"/getActiveExperiments.json", "/isFollowing.json"};
    if (request.method == "POST")
        return cheapCalls.count(request.path) > 0;
    return costClass(request) == "files";
}

// An upload waits for its movie to reach the disk (tens of MB written and flushed), which holds the thread answering
// it: uploads have threads of their own (uploadThreads), so that many at once never leave every other call without a
// worker.
bool KelmoraService::waitingCall(const HttpRequest& request) const
{
    return request.method == "POST" && request.path == "/upload.json";
}

// An upload of a person who has as many movies waiting for their checks as one may is refused from its token, which
// the app sends before the movie, as uploadCine refuses it (which still decides when this misses): its movie, tens of
// MB, is never read. Only the tokens of uploads sent while one of their person's waits are known here, so the store
// is never asked. The server asks it of uploads only (earlyAnswerAsked).
std::optional<HttpResponse> KelmoraService::earlyAnswer(const HttpRequest& request)
{
    HttpResponse response;
    CallContext call(*this, request, response);
    const std::string token = call.text("kmr_token");
    const auto person = token.empty() || token.size() > 128 ? std::nullopt : m_checks->fullFor(tokenDigest(token));
    if (!person)
        return std::nullopt;
    call.failForNow(429, MovieChecks::refusal, m_checks->expectedFirstEnd(*person));
    std::fprintf(stderr, "kelmora-service: upload answered %d: %s\n", response.status, response.body.c_str());
    return response;
}

// An upload's movie is written to the disk only for a person's token, which the app sends before it: the movie of
// a token that is no one's (or of none before the movie) is refused before any of it is read, and its room counts
// against its person's share. Asked as the movie begins, so a token after it is not known yet: the refusal says
// where the token goes. The token is not renewed here, which would wait for the store's write turn while the
// upload's body waits: the upload's call renews it once the body came.
HttpServerOptions::Sender KelmoraService::uploadSender(const HttpRequest& request)
{
    HttpServerOptions::Sender sender;
    HttpResponse response;
    CallContext call(*this, request, response);
    call.leaveTokenUnrenewed();
    if (call.text("kmr_token").empty())
        call.fail(401, "this call needs the user's token before the movie");
    const auto user = call.failed() ? std::nullopt : call.authenticate();
    if (!user) {
        std::fprintf(stderr, "kelmora-service: upload answered %d: %s\n", response.status, response.body.c_str());
        sender.answer = std::move(response);
        return sender;
    }
    sender.key = std::to_string(*user);
    return sender;
}

std::string KelmoraService::movieTooLarge() const
{
    const std::int64_t most = m_options.maxUploadBytes;
    const std::string bound = most % (1 << 20) == 0 ? std::to_string(most >> 20) + " MiB" : std::to_string(most) + " bytes";
    return "the movie is larger than a cine's (at most " + bound + ")";
}

// Stored files: the names are the service's own, so only its pattern is ever looked up.
bool KelmoraService::serveFile(const std::string& path, HttpResponse& response)
{
    if (const auto upload = after(path, "/uploads/")) {
        for (const char* extension : {".mov", ".mp4", ".gif", ".jpg"}) {
            const std::string name = upload->substr(0, upload->size() - 4);
            if (!endsWith(*upload, extension) || !allOf(name, 80, isNameChar))
                continue;
            const std::string kind(extension);
            const bool movie = kind == ".mov" || kind == ".mp4";
            response.filePath = uploadsDir() + "/" + name + (movie ? ".mov" : kind);
            response.contentType = kind == ".gif" ? "image/gif" : kind == ".jpg" ? "image/jpeg" : "video/quicktime";
            return true;
        }
        return false;
    }
    if (const auto picture = after(path, "/pictures/"); picture && endsWith(*picture, ".jpg")) {
        std::string name = picture->substr(0, picture->size() - 4);
        for (const char* size : {"_small", "_medium", "_large"}) {
            if (endsWith(name, size) && name.size() > std::strlen(size)) {
                name.erase(name.size() - std::strlen(size));
                break;
            }
        }
        if (!allOf(name, 80, isNameChar))
            return false;
        response.filePath = picturesDir() + "/" + name + ".jpg";
        response.contentType = "image/jpeg";
        return true;
    }
    return false;
}

void KelmoraService::removeMovie(const std::string& name) const
{
    if (name.empty())
        return;
    const std::string base = uploadsDir() + "/" + name.substr(0, name.rfind('.'));
    for (const char* extension : {".mov", ".gif", ".jpg"})
        ::unlink((base + extension).c_str());
}

bool KelmoraService::keepCheck(Id person, const std::string& movie, MovieCheck found, const std::string& reason,
                               QSize picture)
{
    // A readable movie's cine takes it once its GIF and still are made (keepGif): no one is shown a cine without them.
    if (found == MovieCheck::Readable) {
        m_gifs->add(person, movie, picture);
        return true;
    }
    return keepRefusal(movie, reason);
}

bool KelmoraService::keepRefusal(const std::string& movie, const std::string& reason)
{
    const Outcome outcome = m_store->refuseMovie(movie, reason);
    if (outcome == Outcome::Done)
        std::fprintf(stderr, "kelmora-service: the movie %s was refused: %s\n", movie.c_str(), reason.c_str());
    // Not found: a newer upload of its cine took its place, or the cine was deleted, and took its file away.
    if (outcome == Outcome::Done || outcome == Outcome::NotFound)
        removeMovie(movie);
    return outcome == Outcome::Done || outcome == Outcome::NotFound;
}

bool KelmoraService::keepGif(Id person, const std::string& movie, QSize picture, const std::string& refusal)
{
    if (!refusal.empty())
        return keepRefusal(movie, refusal);
    std::string oldMovie;
    const Outcome outcome = m_store->attachCheckedMovie(person, movie, picture.width(), picture.height(), &oldMovie);
    // The cine showed its old movie until now.
    if (outcome == Outcome::Done)
        removeMovie(oldMovie);
    else if (outcome == Outcome::NotFound)
        removeMovie(movie);
    return outcome == Outcome::Done || outcome == Outcome::NotFound;
}

void KelmoraService::dispatch(const std::string& callId, const HttpRequest& request, HttpResponse& response)
{
    CallContext call(*this, request, response);
    const auto handler = m_calls.find(callId);
    if (handler == m_calls.end())
        call.fail(404, "unknown call");
    else {
        try {
            handler->second(call);
        } catch (const SearchTooCostly& e) {
            // The same text costs as much again over the same texts, however often it is sent: not before what it
            // reads has changed, which nothing foretells. A day is the longest wait clients act on.
            call.failForNow(503, e.what(), 24 * 60 * 60);
        }
    }
    keepSpaceReserve();
    // A refused or failed call says why (the reply's own message: never a token, password or form value).
    if (response.status >= 400)
        std::fprintf(stderr, "kelmora-service: %s answered %d: %s\n", callId.c_str(), response.status, response.body.c_str());
}

bool isNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c) || c == '_' || c == '-';
}

bool isLoopbackHost(const std::string& host)
{
    in_addr v4{};
    in6_addr v6{};
    return host == "localhost" || (::inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127)
           || (::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6));
}

std::string urlHost(const std::string& host)
{
    return host.find(':') != std::string::npos && !host.starts_with('[') ? "[" + host + "]" : host;
}

}
