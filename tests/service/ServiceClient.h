#pragma once

#include "tests/support/ServiceProcess.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

// A plain HTTP client of the service for its tests: calls as multipart POSTs, files by GET.
struct ServiceReply {
    int status = 0;            // 0 when the connection failed
    std::string body;
    QJsonObject json;          // the body as a JSON object; empty when it is not one
    std::string retryAfter;    // the Retry-After header; empty when there is none

    QJsonArray list(const char* key) const { return json.value(QLatin1String(key)).toArray(); }
};

// A JSON value's text; empty when it is not a string.
inline QString text(const QJsonValue& value) { return value.toString(); }

using Form = std::map<std::string, std::string>;

// How a call's fields travel: as the app sends them (multipart), as a url-encoded body, or in the query.
enum class Encoding { Multipart, UrlEncoded, Query };
const char* nameOf(Encoding encoding);

struct Account {
    std::string id;
    std::string token;

    // The auth fields of this account with the user's id under "user_id".
    Form auth() const { return {{"user_id", id}, {"kmr_token", token}}; }
};

class ServiceClient {
public:
    // How the client waits for the service's movie work: until done() holds, or (false, and the test failed saying
    // what it waited for) until that work stopped moving.
    using MovieWorkWait = std::function<bool(const std::function<bool()>& done, const QString& what)>;

    // from: the loopback address the calls come from (any of 127.0.0.0/8), as another computer's would; the
    // system's choice when empty. awaitMovieWork: what publish waits with (none: publish fails the test).
    explicit ServiceClient(int port, std::string from = {}, MovieWorkWait awaitMovieWork = {})
        : m_port(port), m_from(std::move(from)), m_awaitMovieWork(std::move(awaitMovieWork)) {}
    // A client of the service's process, waiting for its movie work with ServiceProcess::awaitUploads.
    explicit ServiceClient(const ServiceProcess& service, std::string from = {});

    // POST "/<callId>.json" with text fields and file parts (field name to file content).
    ServiceReply call(const std::string& callId, const Form& fields, const Form& files = {}) const;
    // The same with the fields in another encoding (no files).
    ServiceReply call(const std::string& callId, const Form& fields, Encoding encoding) const;
    ServiceReply get(const std::string& path) const;

    Account signUp(const std::string& email, const std::string& name, const std::string& password = "pass-word-1") const;
    // new, update and upload in turn, then the wait for the movie's check, which publishes the cine when it passes;
    // the new cine's id, empty (and a test failure naming the step and its answer) when a step failed.
    std::string publish(const Account& owner, const std::string& caption, const std::string& movie) const;
    // new, update and upload in turn, without the wait for the check, for a publish that may fail: the cine's id
    // once the upload is taken (its movie stored, and checked later), else empty with failure set to the call that
    // failed and its answer. movieName (if given) gets the stored movie's file name.
    std::string tryPublish(const Account& owner, const std::string& caption, const std::string& movie,
                           std::string* failure, std::string* movieName = nullptr) const;

    // Where an uploaded movie (its file name, as the upload's answer gives its path) is: waiting for its check,
    // attached to its cine (as the owner is shown it), or gone (refused by its check, or in place of which another
    // upload came).
    enum class MovieFate { Waiting, Attached, Gone };
    MovieFate movieFate(const Account& owner, const std::string& cine, const std::string& movie) const;
    // Waits until the uploaded movie's check has ended and its GIF and still are made (its fate is no longer
    // Waiting); false (and a test failure naming which of them was missing) when the movie work stopped moving first.
    bool awaitCheck(const Account& owner, const std::string& cine, const std::string& movie) const;

private:
    int m_port;
    std::string m_from;
    MovieWorkWait m_awaitMovieWork;
};

// The file name of the movie an upload's answer gives the path of ("public/uploads/c1-ab.mov"); empty for none.
std::string uploadedMovie(const ServiceReply& uploaded);

Form operator+(Form form, const Form& more);
// Fields as "a=1&b=2", every byte but a letter, digit, "-", "_", "." and "~" escaped.
std::string urlEncoded(const Form& fields);
// The bytes of a file.
std::string fileBytes(const QString& path);

// A raw TCP connection to the service on loopback, for requests no ordinary client sends.
class RawConnection {
public:
    // from: the loopback address it comes from (any of 127.0.0.0/8), as another computer's would; the system's
    // choice when empty. receiveBuffer: the bytes its system takes unread, when not the system's choice (which grows
    // as it reads, and may take a whole answer).
    explicit RawConnection(int port, const std::string& from = {}, int receiveBuffer = 0);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Sends all of data; false when the service closed the connection first, or (and the test failed, saying what
    // was being sent) when the service took none of it for the wait limit.
    bool send(const std::string& data);
    // Shuts the sending side (the service reads the end of the stream) and keeps reading open.
    void shutdownSending();
    // What the service sent until it closed the connection, a whole reply arrived, or waitMs passed.
    std::string receive(int waitMs);
    // Waits until the service has sent something (and reads none of it); false when waitMs passed first.
    bool awaitData(int waitMs);
    // Reads what the service has sent, at most `most` bytes, waiting up to waitMs for the first of it; empty when
    // nothing came or the service closed the connection.
    std::string receiveSome(std::size_t most, int waitMs);
    // Reads on into reply, a piece at a time, until its body has `bytes`, the service closes the connection, or
    // nothing comes for waitMs.
    void receiveBody(std::string& reply, std::size_t bytes, int waitMs);
    // The status of a reply's first line; 0 for none.
    static int status(const std::string& reply);
    // The bytes of a reply's body that came (all after its head); 0 for none.
    static std::size_t bodyBytes(const std::string& reply);
    // True once the service closed the connection (seen by receive()).
    bool closedByService() const { return m_closed; }

private:
    int m_fd = -1;
    bool m_closed = false;
};

// A multipart/form-data request to "/<callId>.json" as raw text, with the given extra header lines.
std::string rawFormRequest(const std::string& callId, const Form& fields, const std::string& extraHeaders = {});

// Holds an HTTP server's event thread where the server asks its ownLane which queue a request takes, which it does
// there as each request is read whole: a request for "/hold.json" waits there until released. Release it (see
// releasedAtEnd) before the server stops, whose event thread would otherwise wait for ever.
class EventThreadHold {
public:
    // The server's ownLane: holds "/hold.json", and asks `then` (when given) which queue any other request takes.
    std::function<bool(const std::string& path)> ownLane(std::function<bool(const std::string& path)> then = {});
    // Waits until a request holds the event thread; false when none did within the wait limit.
    bool awaitHolding();
    void release();
    // Releases the hold when it goes: made after the server, it goes before the server stops, however a test ends.
    std::unique_ptr<EventThreadHold, void (*)(EventThreadHold*)> releasedAtEnd();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_released = false;
};
