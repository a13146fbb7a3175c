#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sys/socket.h>

struct MHD_Daemon;
struct MHD_Connection;

namespace service {

// How far below the service's own priority the workers that take any call, and the service's movie work, run (in
// nice steps): a third of the processor share of a thread at the service's own priority, so that a call cheap by what
// it is goes first among the service's threads, while the service's other work still gets a fair part of a processor
// that other programs keep busy (at a tenth, a sign-up waited past the app's ten seconds on one busy core).
inline constexpr int kAnyCallWorkerNice = 5;
// The nice value of that priority, from any thread: the service's own (its first thread's, whoever started it and at
// whatever priority) plus kAnyCallWorkerNice, short of the lowest, which gets only what other programs leave, unless
// the service's own is already there.
int anyCallWorkerNice();

class FileSpool;

// A wait as Retry-After gives it: whole seconds, rounded up, at least one and at most a day (clients act on no longer
// wait).
std::int64_t retryAfterSeconds(double seconds);

// One part of a multipart form: a text field (no file name) or a file. A file part of a request whose file parts the
// server writes to files as they come (HttpServerOptions::spoolFiles) is the file at path, of fileBytes, until the
// request ends (the handler may move it elsewhere on its file system); any other part is its content.
struct FormPart {
    std::string content;
    std::string filename;
    std::string contentType;
    std::string path;
    std::uint64_t fileBytes = 0;
    std::uint64_t bytes() const { return path.empty() ? content.size() : fileBytes; }
};

struct HttpRequest {
    std::string method;
    std::string path;                                  // without the query
    std::string remoteAddress;                         // the peer's address, without the port
    std::map<std::string, std::string> headers;        // names in lower case
    std::multimap<std::string, std::string> params;    // the query and a url-encoded form
    std::multimap<std::string, FormPart> parts;        // a multipart form
    std::string body;                                  // the raw body when it is no form
};

struct HttpResponse {
    int status = 200;
    std::string body;
    std::string contentType = "text/plain; charset=utf-8";
    std::string filePath;       // when set, the file is sent instead of body
    std::vector<std::pair<std::string, std::string>> headers;
    // A text the service keeps and many answers send (a cine's JSON), sent from where it is kept rather than copied:
    // the body sent is body's first sharedAt bytes, then shared, then the rest of body. sharedOwner keeps it.
    std::shared_ptr<const void> sharedOwner;
    std::string_view shared;
    std::size_t sharedAt = 0;
};

struct HttpServerOptions {
    std::string host = "127.0.0.1";
    int port = 0;
    std::string tlsCertificate;   // PEM text; with tlsKey the server speaks HTTPS only
    std::string tlsKey;
    // The most a request's body may have in memory (all of it, but for the file parts written to files): a body
    // that says it has more is refused (413) before any of it is read, one that comes with more (chunked, or a form's
    // fields) is refused or cut off once it passes it.
    std::size_t maxBodyBytes = 64 << 20;
    // Bodies held in memory by all connections together, counted as their bytes come, and by one client's; a body
    // that would pass either closes its connection, so that no client holds the memory others' bodies need.
    std::size_t maxBufferedBytes = std::size_t(512) << 20;
    std::size_t maxBufferedBytesPerClient = std::size_t(128) << 20;
    // Requests whose multipart forms' file parts are written to files in spoolDir as they come (see FormPart), so
    // that what they hold in memory does not grow with their size. Their bodies may have up to maxSpooledBodyBytes
    // in all. The files being written hold up to maxSpooledBytes on disk together, counted as their bytes come, never
    // by the size a body says it has, so that no crowd holds the room by what its heads say. Of that room one client
    // holds up to maxSpooledBytesPerClient, and one sender (see senderOf) up to maxSpooledBytesPerSender, so that
    // none can hold the room the others need: a body whose sender is known (one of a key) and whose size is known
    // counts against both shares by that size from the start of its first file part, what is still to come of it
    // given back as the body ends (however it ends); others count as their bytes come. A file part that would pass
    // one of them is refused, at that start or as its bytes come, and the rest of its body dropped: 429 past its
    // client's or its sender's share, 503 past the room. Its Retry-After is when the bodies being written (those of
    // its client or its sender, past their share) are expected to have given back room enough: each gives back what
    // it holds as it ends, expected once the rest of it has come at the rate it came so far (at least minBodyRate);
    // at most a minute, for when a body ends is its sender's link's doing, not a wait the server can promise.
    std::string spoolDir;
    std::function<bool(const HttpRequest& request)> spoolFiles;
    std::uint64_t maxSpooledBodyBytes = std::uint64_t(1) << 30;
    std::uint64_t maxSpooledBytes = std::uint64_t(4) << 30;
    std::uint64_t maxSpooledBytesPerClient = std::uint64_t(1) << 30;
    std::uint64_t maxSpooledBytesPerSender = std::uint64_t(512) << 20;
    // Who sends a request whose file parts go to files: asked once the fields before its first file part have come
    // (with them as the request's parts, its query as params), on a thread of the server's own, for it may wait (on a
    // store); meanwhile nothing more of the body is read. An answer given refuses the request as earlyAnswer's does,
    // and none of its files is written; otherwise the key its files count under against maxSpooledBytesPerSender
    // (empty: none). Without it, no file part has a sender.
    struct Sender {
        std::optional<HttpResponse> answer;
        std::string key;
    };
    std::function<Sender(const HttpRequest& request)> senderOf;
    // A request whose sender could not be learnt (senderOf threw: its store had no connection free) is refused 503
    // with this as its Retry-After, none of its files written, and the server goes on.
    double senderFailedSeconds = 10;
    // Asked once a request's headers are in, with the size its body says it has (without one: none), before the
    // bounds above, on the event thread, so it must be cheap and never wait: an answer given (a short text, such as
    // the refusal of a body larger than its call takes, with the reason) is sent before any of the body is read, as
    // an early answer is (see earlyAnswer).
    std::function<std::optional<HttpResponse>(const HttpRequest& request, std::optional<std::uint64_t> bodyBytes)>
        answerBeforeBody;
    // Descriptors the server holds for clients at once: connections taken from the listening socket (waiting to be
    // handed to the event thread, or open there, until the event thread has closed them) and the files their answers
    // send. At the bound, or when the system has no descriptor left, each connection taken closes the connection of
    // the client that holds the most that has been longest without a byte either way (see Holds): none of a
    // worker's, never the new one, never one whose client is reading its answer or sending its request's body (seen
    // doing so within the last 2 s, as a reader is), and never one whose body waits for its files to be written
    // (another's that holds as many, when every one of that client's is one of those; none, when every such
    // client's is).
    unsigned maxConnections = 4096;
    // Connections one client may hold. A client is an IPv4 address, or an IPv6 address's /64 network (see
    // addressKey), here and in the bound below. A connection past it closes that client's connection that has been
    // longest without a byte either way (idle, stalled mid-request, or its answer not taken) and is neither being
    // read nor sending its request's body, as maxConnections says (this one, when every other is), so that a new
    // call of its own is answered, and a neighbour's download or upload behind the same address goes on.
    unsigned maxConnectionsPerAddress = 256;
    // Requests one client may have in progress, from when the request is whole until its answer is sent or
    // its connection ends; one past it is answered 429 at once, and nothing of it is made. Its Retry-After is the
    // longest any of that client's requests lately took from whole to end (see clientRequestsEndIn).
    unsigned maxRequestsPerAddress = 32;
    // The seconds the program that runs the server takes to start (what its own start took): a request read whole
    // while the server stops is answered 503 with that as its Retry-After, the soonest it can be answered again.
    double restartSeconds = 0;
    // Bytes of answers from when they are made until their memory is freed (a text shared by many answers counted
    // once). Past it, connections whose answers wait for their clients are closed until it holds again: first those
    // whose clients have taken nothing since their answer was queued, longest waiting first, then those whose clients
    // read some and have taken nothing lately, then large answers waiting their turn (see pace), and only while none
    // else is left those being read, the one seen taking some least lately first.
    // A request that finds no room meanwhile is set aside (its worker goes on to the next) until answers are freed;
    // one of a call cheap by what it is (see cheapCall), which answers with little, finds room up to an eighth more.
    std::size_t maxAnswerBytes = std::size_t(256) << 20;
    // Bytes a connection may hold for its request line and headers (the library's per-connection pool). At 32 KiB
    // or less the library takes the pool from the allocator; above, it maps pages of its own for each connection
    // and unmaps them when it ends, which costs every processor running the service a flush of its address cache:
    // a burst of connections opened and closed would hold the event thread, and every client's new call, for
    // hundreds of milliseconds.
    std::size_t connectionMemory = 32 * 1024;
    // Fields a form (multipart or url-encoded) may have; one with more is refused (413) before the rest is read.
    std::size_t maxFormParts = 64;
    // Bytes a field's value (and its name), decoded, may have, whatever its encoding: multipart (file parts aside),
    // url-encoded or in the query. A form with a longer one is refused (413) before that field is copied out of it.
    std::size_t maxFieldBytes = 256 * 1024;
    int workers = 8;
    // Requests whose path this picks are answered by a thread of their own rather than by the pool (shared between
    // clients as the pool is): short writes that would otherwise each hold a worker asleep on the store's write
    // turn and cost a thread wake-up to hand it on. One whose body is over cheapBodyBytes goes to the pool: reading
    // a large form would hold every other request of the lane.
    std::function<bool(const std::string& path)> ownLane;
    // Requests that wait on work outside the server for most of their time (an upload's check, made by a child
    // process): waitingWorkers threads of their own answer them, shared between clients as the pool is, so that
    // however many come at once, the pool's workers stay free for every other call.
    std::function<bool(const HttpRequest& request)> waitingCall;
    int waitingWorkers = 4;
    // Requests answered from the fields a multipart form sends before its first file part (an upload refused for
    // who sends it, before its movie is read): asked once those fields have come, with them as the request's parts
    // (its query as params), on the event thread, so it must be cheap and never wait. An answer given (a short text)
    // is sent at once, with "Connection: close"; the handler never sees the request, and the rest of its body is
    // dropped as it comes, neither held nor parsed, until the client, having read the answer, closes the connection
    // (a client that sends its whole body before reading would see a connection reset rather than the answer if
    // the body were left unread). Over TLS the answer is sent once the body has come, dropped as it came. A form
    // whose first part is a file is not asked. A form refused for what it is (malformed, or past a bound) is
    // answered the same way.
    std::function<std::optional<HttpResponse>(const HttpRequest& request)> earlyAnswer;
    // The requests earlyAnswer is asked of, asked once their headers are in; without it, every multipart form.
    std::function<bool(const HttpRequest& request)> earlyAnswerAsked;
    // Requests of calls cheap by what they are: whose work does not grow with what they read or what the store
    // holds (a fixed answer, one row looked up by its key), never one that lists, searches or shows. A quarter of
    // the workers take only these, and only with a body of at most cheapBodyBytes. Without it, every worker takes
    // every request.
    std::function<bool(const HttpRequest& request)> cheapCall;
    std::size_t cheapBodyBytes = 16 * 1024;
    // The class a request's cost is judged by: what the server serves (each of its calls, its files as one class,
    // anything else as one), so that the classes are few whatever paths clients send. Without it, the path (of
    // which the first mostCostClasses are costed).
    std::function<std::string(const HttpRequest& request)> costClass;
    // A request's line and headers must arrive whole within this time of its connection's start (or of the previous
    // answer on a kept-alive connection). Its body, however large, must then keep coming at minBodyRate bytes a
    // second with this much slack: the deadline is this time after the headers, and each byte that comes puts it off
    // by its share of a second, to this time from now at most. Slower requests are cut off; a client that sends a
    // body quickly and then drips it is cut off once its slack is spent, as one that drips it from the start.
    std::chrono::seconds requestDeadline{30};
    // An eighth of the slowest phone link's 512 kbit/s: a large upload over a slow link takes minutes, and is taken.
    std::size_t minBodyRate = 8 * 1024;
    // The clock the deadlines are kept by; the steady clock unless given.
    std::function<std::chrono::steady_clock::time_point()> clock;
    // A connection on which nothing moves (nothing read from it, nothing of its answer taken) for this long is
    // closed. A reader however slow takes some of its answer every few hundred milliseconds. A file an answer sends
    // that no descriptor is left for is answered 503 with this as its Retry-After: by then every connection still
    // holding one has been closed, and the server closes still ones sooner as new connections need descriptors.
    std::chrono::seconds idleTimeout{15};
};

// An event-driven HTTP/1.1 server: one thread of the library waits on every connection at once, so idle and slow
// clients cost a socket and a small fixed buffer each and never hold a worker; a thread of the server takes the
// connections as they come and hands them to it in rounds, one of each client (see handOver). Whole requests
// (headers bounded by connectionMemory, bodies by maxBodyBytes whether sized or chunked) go to a fixed pool of
// worker threads that run the handler; the answer goes back through the event thread, a large one (whose first
// write costs it a copy of what its client's window takes) among a few at a time (see pace), so that however many a
// burst has made, every other connection's work comes between each few of them. Work is shared between
// clients (IPv4 addresses, IPv6 /64 networks) by what their requests really took, measured as each ends: a worker
// takes the oldest request of the client whose waiting request's call has not lately cost it milliseconds of a
// worker's processor (or, for a client that made none of it lately, has not cost anyone that), then of the one
// whose requests have lately taken the least processor time, and only of clients alike of the one with the fewest
// requests in progress; and one turn in four goes to the client served least recently, so that each client with a
// request waiting is served within a bounded number of turns however little others' requests cost (see
// takeFairly). What a call cost a client is the most any of its requests of it took lately, not an average, and its
// time grows with every request, cheap or not: so a client's small feed is not queued behind others' large feeds of
// the same call, however many addresses they come from, nor behind them for keeping more requests in progress than
// they do, and no mix of cheap and costly requests brings a client's costly ones forward. A quarter of the workers
// take only calls cheap by what they are (cheapCall), at the priority
// of the event thread; the others take any call at a lower priority, so that such a call finds a worker and the
// processor free however many others wait.
class HttpServer {
public:
    using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;

    HttpServer(HttpServerOptions options, Handler handler);
    ~HttpServer();

    // Binds and starts answering; false with error set when the address cannot be taken or TLS cannot start.
    bool start(std::string* error);
    // Stops taking connections, finishes the requests being answered and closes every connection.
    void stop();
    int port() const { return m_port; }
    bool running() const { return m_daemon != nullptr; }
    // Whether stop() has begun: a request read whole from then on is answered 503.
    bool stopping() const;
    // The bytes of the answers made and not yet freed, as they count against maxAnswerBytes (those of connections
    // being closed, freed as soon as the event thread has closed them, do not).
    std::size_t answerBytes() const;
    // Requests whole and waiting for a worker.
    std::size_t requestsWaiting() const;
    // Requests a worker has taken and is answering.
    std::size_t requestsAnswering() const { return m_answering; }
    // Connections taken from the listening socket and not yet handed to the library's event thread.
    std::size_t connectionsWaiting() const;
    // Descriptors held for clients, as they count against maxConnections.
    std::size_t descriptorsHeld() const;
    // Connections the library's event thread has started and not yet ended.
    std::size_t connectionsOpen() const;
    // Bytes of request bodies held, as they count against maxBufferedBytes.
    std::size_t bodyBytesHeld() const { return m_bufferedBytes; }
    // Closes now the connections whose requests are past their deadlines (the server does so twice a second); how
    // many it closed.
    std::size_t closeOverdue();

    // Bytes of request bodies written to files and on their way there, as they count against maxSpooledBytes.
    std::uint64_t spooledBytes() const;

    enum class FormParse { Done, Malformed, TooManyParts, FieldTooLarge };
    // Decodes "a=1&b=2" into at most mostParts params, each name and value of at most mostFieldBytes.
    static FormParse parseUrlEncoded(const std::string& text, std::multimap<std::string, std::string>* params,
                                     std::size_t mostParts, std::size_t mostFieldBytes);

    struct Pending;
    struct FormIntake;
    struct ConnectionState;
    struct Answer;
    friend struct HttpServerCallbacks;

private:
    // The connections each client holds (taken and not yet handed over, or open, and not closed by the server), and
    // of them those that wait (for their request, or for their client to read an answer) and that no worker has, in
    // the order they began to wait, last had a piece of their request's body, or were last seen being read: what
    // makes room when the server holds as many as it may.
    class Holds {
    public:
        struct Waiter {
            std::uint64_t since = 0;
            ConnectionState* open = nullptr;   // null: a connection taken and not yet started
            bool handed = false;   // handed to the library and not yet started: nothing can close it till it starts
        };
        using Place = std::list<Waiter>::iterator;
        struct Longest {
            std::string client;
            Waiter waiter;
        };
        // A connection more of client's, and one fewer (a client with none is forgotten).
        void take(const std::string& client);
        void release(const std::string& client);
        unsigned held(const std::string& client) const;
        // The most connections a client holds, waiting or not (a worker's too).
        unsigned mostHeld() const;
        // Client's connection begins to wait, after all others; and stops.
        Place wait(const std::string& client, ConnectionState* open);
        void stopWaiting(const std::string& client, Place place);
        // A connection taken is handed to the library, and started: it keeps its place, for it has waited since it
        // was taken.
        static void handOver(Place place) { place->handed = true; }
        static void start(Place place, ConnectionState* open)
        {
            place->handed = false;
            place->open = open;
        }
        // The waiting connections that can be closed (all but those handed over and not yet started) of the client
        // given, or of the clients that hold the most (the one whose connection has waited longest first; none when
        // none of theirs waits), each client's longest waiting first, until pick takes one; false when it took none.
        template<typename Pick>
        bool pick(const std::string* client, Pick pick) const;

    private:
        struct Client {
            unsigned held = 0;
            std::list<Waiter> waiting;   // longest waiting first
        };
        // Clients with any waiting, those holding the most first, then by their longest-waiting connection.
        using Rank = std::tuple<unsigned, std::uint64_t, const std::string*>;
        template<typename Change>
        void change(const std::string& client, Change change);
        std::unordered_map<std::string, Client> m_clients;
        std::set<Rank> m_ranks;
        std::map<unsigned, std::size_t> m_holding;   // how many clients hold each number of connections (one or more)
        std::uint64_t m_waits = 0;
    };
    // Requests waiting for a worker, by client, each client's in arrival order, and the turns taken (see takeFairly).
    struct WorkQueue {
        struct Client {
            std::deque<Pending*> waiting;
            // The turn it was last served at, or, when it had none waiting since, the turn it began to wait at: the
            // client whose turn is the oldest is the one passed over longest.
            std::uint64_t servedAt = 0;
        };
        std::unordered_map<std::string, Client> clients;
        std::size_t size = 0;
        std::uint64_t turns = 0;   // requests taken
        // Of them, those taken by workers kept for calls cheap by what they are, and by the others.
        std::uint64_t turnsOfKind[2] = {};
        std::vector<Pending*> setAside;   // until answers are within the bound, oldest first
        std::condition_variable changed;        // the workers that take any call wait on it
        std::condition_variable cheapChanged;   // those kept for calls cheap by what they are
        // A request joins its client's, after them (with m_queueMutex held).
        void add(Pending* pending);
    };
    // A time (of a processor, or of a request from whole to end) that fades as it ages (halved every ten seconds).
    struct FadingCost {
        double microseconds = 0;
        std::chrono::steady_clock::time_point at;
        double now(std::chrono::steady_clock::time_point now) const;
    };
    // Fading costs by key, of the keys most lately noted.
    struct RecentCosts {
        struct Entry {
            FadingCost cost;
            std::list<std::string>::iterator use;
        };
        std::unordered_map<std::string, Entry> entries;
        std::list<std::string> uses;   // most lately noted first
        const FadingCost* find(const std::string& key) const;
        // The key's cost, made the most lately noted; a new key's forgets the least lately noted past `most`.
        FadingCost& note(const std::string& key, std::size_t most);
    };
    // With m_queueMutex held: the next request a worker of queue takes (one that takes any call, or only calls
    // cheap by what they are), null when none it may take waits. Of the clients with a request it may take, it
    // serves, on one of each leastServedTurns of its kind's turns, the one served least recently, once it has been
    // passed over for as many rounds of the clients waiting; on the others, the one whose waiting request's call has
    // not lately been costly for it, then the one whose requests have lately taken the least processor time, then
    // the one with the fewest requests in progress, then the one whose request came first. So however many clients'
    // requests come first by what they cost, each client with a request waiting is served within a bounded number of
    // turns for each client waiting.
    Pending* takeFairly(WorkQueue& queue, bool takesAny);
    // Whether the request's call has lately cost its client (or, for a client that made none of it lately, anyone)
    // milliseconds of a worker's processor.
    bool costlyLately(const Pending& pending, std::chrono::steady_clock::time_point now) const;
    // Notes what a request took of its worker's processor, for its client and its call.
    void noteCost(const Pending& pending, double microseconds);
    // With m_queueMutex held: notes how long a request took from when it was whole until it ended; and the seconds
    // until one of a client's requests in progress is expected to end: the longest its requests lately took (or
    // any client's, when it made none lately), for its oldest in progress began before now, and a client's requests
    // are taken in the order they came. At most longestRequestWait.
    void noteSpan(const Pending& pending);
    double clientRequestsEndIn(const std::string& client) const;
    // On the event thread: the seconds until `bytes` are expected to fit in `room`, of which `held` is held, as the
    // forms being received give back what `gives` says each holds of it (see HttpServerOptions::maxSpooledBytes); at
    // most a minute, when none is known to leave that room sooner (one sent in chunks says nothing of its end).
    double spoolRoomIn(std::uint64_t bytes, std::uint64_t room, std::uint64_t held,
                       const std::function<std::uint64_t(const FormIntake&)>& gives) const;
    // Asks senderOf who sends the request, on the asking thread; the connection waits meanwhile, suspended.
    void askSender(Pending& pending);
    void askLoop();
    // What senderOf answers; a refusal for now when it throws.
    HttpServerOptions::Sender askedSender(const HttpRequest& request);
    // A text many answers send: how many answers hold it, how many of them are cut, and the bytes it counts for.
    struct SharedText {
        std::size_t answers = 0;
        std::size_t cutAnswers = 0;
        std::size_t bytes = 0;
    };
    void workerLoop(WorkQueue& queue, bool takesAny);
    // Hands an answered request's connection back to the event thread: at once, unless it is a large answer and
    // largeAnswersAtOnce of them are handed over and not yet queued; then it waits its turn, clients in turn.
    void pace(Pending* pending);
    void releasePaced();
    // With m_connectionsMutex held: the large answer whose turn is next (taken from those waiting); and the same
    // answer cut, its connection closed, false when none waits.
    Pending* nextPaced();
    bool cutPaced();
    void sweepLoop();
    std::chrono::steady_clock::time_point now() const;
    // Binds the listening socket; false with error set when it cannot.
    bool listenOn(const sockaddr* address, unsigned addressLength, std::string* error);
    // Takes connections from the listening socket as soon as they come, and hands them to the library in rounds,
    // one of each client (see handOver).
    void acceptLoop();
    // Ends acceptLoop and closes the connections it took and has not handed over.
    void stopAccepting();
    // Takes what the listening socket holds while the server holds fewer than maxConnections; false when out of
    // descriptors.
    bool takeArrivals();
    void handOver();
    // With m_connectionsMutex held: whether fewer than `bound` descriptors are held, not counting those of
    // connections being closed; past it, the longest-waiting connections of the clients holding the most are closed
    // for it, as long as fewer than closingMargin() are being closed.
    bool makeRoom(std::size_t bound);
    std::size_t closingMargin() const;
    // With m_connectionsMutex held: whether client holds two connections or more, and as many as any other client,
    // once those it has itself ended are closed.
    bool holdsTheMost(const std::string& client);
    // Closes a connection to make room (with m_connectionsMutex held): the longest-waiting of the client given, or of
    // the client that holds the most, whose answer is not being read (see lookAt) and whose request's body is not
    // coming; false when every such is one of those.
    bool closeStill(const std::string* client);
    void closeForRoom(const Holds::Longest& longest);
    // A descriptor held for a client is given back (with m_connectionsMutex held).
    void releaseHeld();
    // Note that the library has started a connection (its socket), and wake acceptLoop to hand over more when it
    // waits for that (with m_connectionsMutex held).
    std::optional<Holds::Place> noteStarted(int fd);
    void wakeAcceptor();
    // The answer of a response's text, counted until it is freed; null for a file.
    std::unique_ptr<Answer> makeAnswer(HttpResponse& response);
    // Whether the answers made and not yet freed leave room for another (one of a call cheap by what it is, which
    // answers with little, has an eighth more), once those waiting for clients past the bound are cut.
    bool haveAnswerRoom(bool cheap);
    std::size_t answerRoom(bool cheap) const;
    // Queues again the requests set aside for room (with m_queueMutex held, or to take it).
    void requeueSetAside(WorkQueue& queue);
    void requeueSetAside();
    // The rest with m_connectionsMutex held.
    void forgetAnswer(Answer& answer);
    // Whether an answer waiting for its client is being read: seen moving (its client made room beyond what it had,
    // the first time beyond what its system takes unread) now or within readingGrace, or taken whole by its client's
    // system; whether it was seen moving just now; or whether none of it has been written yet to a socket that held
    // nothing else for its client (which has then had no chance to take any).
    enum class Look { Still, BeingRead, Moved, Unsent };
    Look lookAt(Answer& answer, std::chrono::steady_clock::time_point now);
    // An answer seen being read goes behind those waiting for their clients, and its connection behind its client's.
    void putBehind(Answer& answer);
    void cutAnswers(const Answer* spare);
    void countCut(Answer& answer);
    void changeShared(std::string_view text, long answers, long cutAnswers);

    HttpServerOptions m_options;
    Handler m_handler;
    std::unique_ptr<FileSpool> m_spool;   // with spoolDir
    // The forms whose files hold room of the spool, until they end, and the room each client and sender holds (the
    // event thread's alone).
    std::set<const FormIntake*> m_spoolHolders;
    std::unordered_map<std::string, std::uint64_t> m_spoolByClient;
    std::unordered_map<std::string, std::uint64_t> m_spoolBySender;
    // Requests whose senders are to be asked (see senderOf), in the order they came, for the asking thread.
    std::mutex m_askMutex;
    std::condition_variable m_askWake;
    std::deque<Pending*> m_asks;
    bool m_askStopping = false;
    std::thread m_asker;
    MHD_Daemon* m_daemon = nullptr;
    int m_listenFd = -1;
    int m_acceptWake = -1;   // an eventfd that wakes acceptLoop
    std::atomic<bool> m_acceptStopping{false};
    std::thread m_acceptor;
    // Connections taken and not yet handed to the library, by client (see addressKey), and the clients with any in
    // the order they take turns, each once (a client whose last was closed for room keeps its turn, and its place
    // here, until its turn comes); the sockets
    // of those handed over that the library has not yet started, with their clients, and how many it may have (see
    // handOver). All with m_connectionsMutex held.
    struct Arrival {
        int fd = -1;
        sockaddr_storage peer{};
        socklen_t length = 0;
        std::string client;
        Holds::Place place;
    };
    std::unordered_map<std::string, std::deque<Arrival>> m_arrivals;
    std::deque<std::string> m_arrivalTurns;
    std::size_t m_arrivalsWaiting = 0;
    // Connections handed to the library and not yet started, by descriptor: their client and place in its wait.
    struct HandedOver {
        std::string client;
        Holds::Place place;
    };
    std::unordered_map<int, HandedOver> m_handedOver;
    std::size_t m_handOverRound = 0;
    std::size_t m_held = 0;       // descriptors held for clients (see maxConnections)
    bool m_roomWanted = false;    // the acceptor waits for a descriptor to be given back
    // While it waits: the soonest a connection passed over for room (see closeStill) may be closed.
    std::chrono::steady_clock::time_point m_roomSoonest{};
    std::atomic<int> m_port{0};
    std::atomic<std::size_t> m_bufferedBytes{0};
    std::unordered_map<std::string, std::size_t> m_bufferedByClient;   // the event thread's alone
    std::atomic<std::size_t> m_releasedBytes{0};   // of bodies and answers, since memory was last trimmed
    std::atomic<std::size_t> m_requestsStarted{0};

    mutable std::mutex m_queueMutex;   // guards both queues, the requests in progress and m_stopping
    WorkQueue m_pool;
    WorkQueue m_lane;
    WorkQueue m_waiting;   // the requests of waitingCall
    // Requests in progress (queued, being answered, or answered and not yet sent) by client address.
    std::unordered_map<std::string, unsigned> m_inProgress;
    std::uint64_t m_requestsQueued = 0;
    std::atomic<std::size_t> m_setAside{0};   // requests set aside for room, in both queues
    std::atomic<std::size_t> m_answering{0};
    // The most processor time a request of each cost class has lately taken of its worker; the same of each
    // client's requests of each class (a client and class per key); and the processor time all of each client's
    // requests have lately taken together. Of clients, those most lately noted are kept.
    std::unordered_map<std::string, FadingCost> m_callCosts;
    RecentCosts m_clientCallCosts;
    RecentCosts m_clientTimes;
    // The longest time each client's requests lately took from whole to end (of those most lately noted), and the
    // longest any request lately took, in microseconds.
    RecentCosts m_clientSpans;
    FadingCost m_longestSpan;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;

    // Every open connection, for the deadline sweep; of them, those the server closed that the library has not yet
    // ended; and the connections each client holds.
    mutable std::mutex m_connectionsMutex;
    std::map<MHD_Connection*, ConnectionState*> m_connections;
    std::size_t m_shutConnections = 0;
    Holds m_holds;
    // Large answers handed to the event thread and not yet queued there; those waiting, by client, and the clients
    // with any in the order they take turns.
    std::size_t m_largeAnswersHanded = 0;
    std::unordered_map<std::string, std::deque<Pending*>> m_largeAnswers;
    std::deque<std::string> m_largeAnswerTurns;
    // The bytes of the answers made and not yet freed, and of them those of answers whose connections are closed
    // or being closed (freed soon, without waiting for a client); the shared texts among them; and the answers
    // waiting for their clients, in the order they were queued or last seen being read.
    // (The total is also read and, for an answer with no shared text, added to without the mutex.)
    std::atomic<std::size_t> m_answerBytes{0};
    std::size_t m_cutAnswerBytes = 0;
    std::unordered_map<const void*, SharedText> m_sharedTexts;
    std::map<std::uint64_t, Answer*> m_queuedAnswers;
    std::uint64_t m_answersQueued = 0;
    std::thread m_sweeper;
    std::condition_variable m_sweepWake;
};

}
