#pragma once

#include "service/HttpServer.h"
#include "service/KelmoraService.h"
#include "service/ServiceStore.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace service {

// Text and ids as the replies write them.
inline QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

inline QString idText(Id id)
{
    return QString::number(id);
}

// A JSON list of rows, each encoded by encode.
template<class Rows, class Encode>
QJsonArray jsonList(const Rows& rows, Encode encode)
{
    QJsonArray list;
    for (const auto& row : rows)
        list.append(encode(row));
    return list;
}

// Adds entry to the list of an answer unless that would take the list's text (bytes so far, counted here) past
// KelmoraService::maxListBytes. False when the list is full; an entry that alone would take a list past the bound
// is left out and the list goes on (true).
bool appendWithinBound(QJsonArray& list, std::size_t& bytes, const QJsonObject& entry);

// A JSON list of rows, each encoded by encode, as many as the bound holds (see appendWithinBound).
template<class Rows, class Encode>
QJsonArray boundedJsonList(const Rows& rows, Encode encode)
{
    QJsonArray list;
    std::size_t bytes = 2;
    for (const auto& row : rows) {
        if (!appendWithinBound(list, bytes, encode(row)))
            break;
    }
    return list;
}

// The stored place (JSON text), as the app reads a cine's "location": its own keys plus an id so that it is
// attached; empty for no place.
QJsonObject locationJson(const std::string& stored, Id cineId);

// A JSON object read from its text.
QJsonObject jsonObject(std::string_view text);

// The JSON texts of users, comments and cines as the app reads them, written straight from their records. user,
// comments and recentLikers: the texts of the creator, of the list of comments and of the list of likers, an
// empty one where the JSON has none.
void writeUserJson(std::string& out, const UserRecord& user, const std::string& baseUrl);
void writeCommentJson(std::string& out, const CommentRecord& comment, std::string_view user);
void writeCineJson(std::string& out, const CineRecord& cine, const std::string& baseUrl, std::string_view user,
                   std::string_view comments, std::string_view recentLikers);

// One call being answered: its form fields, who it acts for, the reply, and the users and cines already turned
// into JSON for this reply.
class CallContext {
public:
    CallContext(KelmoraService& service, const HttpRequest& request, HttpResponse& response)
        : m_service(service), m_request(request), m_response(response) {}

    KelmoraService& service() { return m_service; }
    ServiceStore& store() { return m_service.store(); }
    const HttpRequest& request() const { return m_request; }

    // A text field of the form (or of the query); nullopt when absent.
    std::optional<std::string> field(const char* name) const;
    std::string text(const char* name) const { return field(name).value_or(std::string()); }
    // A file part; nullptr when absent.
    const FormPart* file(const char* name) const;

    // An id field: absent gives nullopt; anything but 1 to 18 digits answers 400 and sets failed().
    std::optional<Id> id(const char* name);
    // An id field that must be present.
    std::optional<Id> requiredId(const char* name);
    std::optional<int> integer(const char* name);
    // A boolean field as the app writes it ("1"/"0", "true"/"false").
    std::optional<bool> boolean(const char* name) const;
    int limit(int fallback, int most);

    // The user the call's token belongs to. Answers 401 for a missing or unknown token, and 403 when the call
    // names another user in `claimedField` ("user_id" unless told otherwise).
    std::optional<Id> authenticate(const char* claimedField = "user_id");
    // The token's user without answering anything; nullopt for no token or a wrong one.
    std::optional<Id> tokenUser();
    // The token is found without renewing it (see ServiceStore::userForTokenDigestUnrenewed): for a lookup that
    // must never wait for the store's write turn.
    void leaveTokenUnrenewed() { m_renewToken = false; }

    void reply(const QJsonObject& json);
    void replyText(std::string body, const char* contentType);
    // Answers {"kelmora": the cine with all its comments, with the viewer's flags}: the cine's JSON is made once
    // per version and sent from where the service keeps it.
    void replyShownCine(const CineRecord& cine);
    // Refuses the call (a status of 400 or more) with the reason. A refusal for now (429, 503) goes through
    // failForNow, which says when to send the call again.
    void fail(int status, const std::string& message);
    // Refuses the call for now (429 or 503) with the reason and the wait the service expects before the call can be
    // taken, as Retry-After in whole seconds (at least one, at most a day: what clients act on).
    void failForNow(int status, const std::string& message, double seconds);
    bool failed() const { return m_failed; }

    // JSON of users and cines as the app reads them. viewer: the user whose liked and reposted flags are shown.
    QJsonObject userJson(Id id);
    QJsonObject userJson(const UserRecord& user);
    // The same as text, kept for the rest of the call ("{}" for no such user). The same for every caller: its
    // all_creations_count counts the public cines.
    const std::string& userText(Id id);
    const std::string& userText(const UserRecord& user);
    // A user's JSON as viewer (0: no one signed in) may see it: all_creations_count counts every cine of the user's
    // for the user themselves, and the private ones the user sent the viewer for anyone else.
    QJsonObject userJsonSeenBy(const UserRecord& user, Id viewer);
    // As many as a list holds (see appendWithinBound).
    QJsonArray usersJson(const std::vector<UserRecord>& users);
    QJsonObject cineJson(const CineRecord& cine, std::optional<Id> tline = std::nullopt, bool withAllComments = false);
    QJsonObject feedEntryJson(const FeedEntry& entry);
    // The same as compact JSON text, made from the shared text of the cine where it can be.
    std::string cineText(const CineRecord& cine, std::optional<Id> tline = std::nullopt, bool withAllComments = false);
    // The text of a cine as this record makes it (with its newest comments as the caller may see them), made for this
    // answer alone and never kept: for a record that is not the store's, as a cine an upload will change.
    std::string unkeptCineText(const CineRecord& cine);
    // Appends a feed's entries as a JSON list's text, the kept JSON of their cines looked up together.
    void appendFeedText(std::string& out, const std::vector<FeedEntry>& entries);
    // Replies {"kelmoraList": entries} to a caller signed out, who gets it as every other does: the page kept for key
    // (the call and its fields) while it is as entries would make it, else made and kept.
    void replySignedOutFeed(const std::string& key, const std::vector<FeedEntry>& entries);
    // A message's id, writer, time and text, as every list of messages gives them.
    static QJsonObject wallpostJson(const WallpostRecord& post);

private:
    // A cine's text without the viewer's flags, with all its comments (withAllComments) or its newest three, as
    // reader may see them (see commentsText); hidesPrivate (if given) is set when it leaves out a private attached cine.
    std::string sharedCineText(const CineRecord& cine, bool withAllComments, std::optional<Id> reader,
                               bool* hidesPrivate = nullptr);
    // The shared text of a cine (withAllComments: as a show gives it, naming only public attached cines), made and
    // kept as its version's.
    std::shared_ptr<const KelmoraService::CineJson> makeSharedCine(const CineRecord& cine, bool withAllComments);
    // The JSON list of a cine's newest comments (at most `most`), oldest first: as many as maxBytes of text hold. A
    // comment names the cine it attaches when that cine is public, or when reader (0: no one signed in) may see it;
    // without a reader (a text shared by every caller) only when it is public. hidesPrivate as sharedCineText's.
    std::string commentsText(Id cineId, int most, std::size_t maxBytes, std::optional<Id> reader, bool* hidesPrivate);
    static void appendViewerFlags(std::string& out, std::string_view shared, const CineRecord& cine,
                                  std::optional<Id> tline);
    // The cine's JSON with its newest comments, without the viewer's flags: the text shared by every caller, or for
    // a signed-in caller who may see a private cine it leaves out, a text of their own. kept: the shared JSON when
    // already found.
    std::shared_ptr<const KelmoraService::CineJson> viewerFreeCine(const CineRecord& cine,
                                                                   std::shared_ptr<const KelmoraService::CineJson> kept = nullptr);
    void appendCineText(std::string& out, const CineRecord& cine, std::optional<Id> tline,
                        std::shared_ptr<const KelmoraService::CineJson> kept);

    KelmoraService& m_service;
    const HttpRequest& m_request;
    HttpResponse& m_response;
    bool m_failed = false;
    std::map<Id, std::string> m_users;
    KelmoraService::UserVersions* m_namedUsers = nullptr;   // while a shared cine is made: the users it names
    bool m_tokenChecked = false;
    bool m_renewToken = true;
    std::optional<Id> m_tokenUser;
};

void registerServiceCalls(std::map<std::string, std::function<void(CallContext&)>>& calls);

}
