#include "service/CallContext.h"

#include "service/JsonText.h"
#include "service/ServiceSecurity.h"

#include <QJsonDocument>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace service {

namespace {

// What a viewer's flags, a feed position and a separator add to a cine's text in a list, at most.
constexpr std::size_t viewerFlagsBytes = 80;

}

QJsonObject locationJson(const std::string& stored, Id cineId)
{
    if (stored.size() < 8)
        return {};   // "{}": no place
    const QJsonObject place = QJsonDocument::fromJson(QByteArray::fromStdString(stored)).object();
    if (!place.contains(QLatin1String("city")) || !place.contains(QLatin1String("country")))
        return {};
    QJsonObject json;
    json.insert(QStringLiteral("id"), idText(cineId));
    json.insert(QStringLiteral("city"), place.value(QLatin1String("city")));
    json.insert(QStringLiteral("country"), place.value(QLatin1String("country")));
    json.insert(QStringLiteral("latitude"), place.value(QLatin1String("latitude")).toVariant().toDouble());
    json.insert(QStringLiteral("longitude"), place.value(QLatin1String("longitude")).toVariant().toDouble());
    if (place.contains(QLatin1String("venueName")))
        json.insert(QStringLiteral("venue_name"), place.value(QLatin1String("venueName")));
    if (place.contains(QLatin1String("venueId")))
        json.insert(QStringLiteral("venue_id"), place.value(QLatin1String("venueId")));
    return json;
}

bool appendWithinBound(QJsonArray& list, std::size_t& bytes, const QJsonObject& entry)
{
    const std::size_t size = compactJson(entry).size() + 1;
    if (2 + size > KelmoraService::maxListBytes)
        return true;
    if (bytes + size > KelmoraService::maxListBytes)
        return false;
    bytes += size;
    list.append(entry);
    return true;
}

std::optional<std::string> CallContext::field(const char* name) const
{
    const auto it = m_request.parts.find(name);
    if (it != m_request.parts.end() && it->second.filename.empty())
        return it->second.content;
    if (const auto param = m_request.params.find(name); param != m_request.params.end())
        return param->second;
    return std::nullopt;
}

const FormPart* CallContext::file(const char* name) const
{
    const auto it = m_request.parts.find(name);
    return it != m_request.parts.end() && !it->second.filename.empty() ? &it->second : nullptr;
}

std::optional<Id> CallContext::id(const char* name)
{
    const auto value = field(name);
    if (!value)
        return std::nullopt;
    Id id = 0;
    const char* end = value->data() + value->size();
    const auto [ptr, ec] = std::from_chars(value->data(), end, id);
    if (value->empty() || value->size() > 18 || ec != std::errc() || ptr != end || id <= 0
        || value->find_first_not_of("0123456789") != std::string::npos) {
        fail(400, std::string("\"") + name + "\" is not an id");
        return std::nullopt;
    }
    return id;
}

std::optional<Id> CallContext::requiredId(const char* name)
{
    if (!field(name)) {
        fail(400, std::string("\"") + name + "\" is missing");
        return std::nullopt;
    }
    return id(name);
}

std::optional<int> CallContext::integer(const char* name)
{
    const auto value = field(name);
    if (!value)
        return std::nullopt;
    int number = 0;
    const char* end = value->data() + value->size();
    const auto [ptr, ec] = std::from_chars(value->data(), end, number);
    if (ec != std::errc() || ptr != end) {
        // The app writes some numbers as floats ("30.000000"); take their whole part.
        char* floatEnd = nullptr;
        const double real = std::strtod(value->c_str(), &floatEnd);
        if (value->empty() || floatEnd != value->c_str() + value->size() || !(real > -1e9 && real < 1e9)) {
            fail(400, std::string("\"") + name + "\" is not a number");
            return std::nullopt;
        }
        return int(real);
    }
    return number;
}

std::optional<bool> CallContext::boolean(const char* name) const
{
    const auto value = field(name);
    if (!value)
        return std::nullopt;
    return *value == "1" || *value == "true" || *value == "YES";
}

int CallContext::limit(int fallback, int most)
{
    const auto value = integer("limit");
    if (!value || *value <= 0)
        return fallback;
    return std::min(*value, most);
}

std::optional<Id> CallContext::tokenUser()
{
    if (!m_tokenChecked) {
        m_tokenChecked = true;
        const auto token = field("kmr_token");
        if (token && !token->empty() && token->size() <= 128)
            m_tokenUser = m_renewToken ? store().userForTokenDigest(tokenDigest(*token))
                                       : store().userForTokenDigestUnrenewed(tokenDigest(*token));
    }
    return m_tokenUser;
}

std::optional<Id> CallContext::authenticate(const char* claimedField)
{
    if (!field("kmr_token") || field("kmr_token")->empty()) {
        fail(401, "this call needs the user's token");
        return std::nullopt;
    }
    const auto user = tokenUser();
    if (!user) {
        fail(401, "the token is not valid");
        return std::nullopt;
    }
    if (claimedField) {
        const auto claimed = id(claimedField);
        if (failed())
            return std::nullopt;
        if (claimed && *claimed != *user) {
            fail(403, "the token belongs to another user");
            return std::nullopt;
        }
    }
    return user;
}

void CallContext::reply(const QJsonObject& json)
{
    m_response.status = 200;
    m_response.body = compactJson(json);
    m_response.contentType = "application/json";
}

void CallContext::replyText(std::string body, const char* contentType)
{
    m_response.status = 200;
    m_response.body = std::move(body);
    m_response.contentType = contentType;
}

void CallContext::fail(int status, const std::string& message)
{
    if (m_failed)
        return;
    m_failed = true;
    m_response.status = status;
    QJsonObject json{{QStringLiteral("error"), q(message)}};
    m_response.body = compactJson(json);
    m_response.contentType = "application/json";
}

void CallContext::failForNow(int status, const std::string& message, double seconds)
{
    if (m_failed)
        return;
    fail(status, message);
    m_response.headers.emplace_back("Retry-After", std::to_string(retryAfterSeconds(seconds)));
}

QJsonObject jsonObject(std::string_view text)
{
    return QJsonDocument::fromJson(QByteArray(text.data(), qsizetype(text.size()))).object();
}

void writeUserJson(std::string& out, const UserRecord& u, const std::string& baseUrl)
{
    JsonObjectText json(out);
    json.integer("all_creations_count", u.allCreationsCount);
    json.string("created_at", u.createdAt);
    json.string("description", u.description);
    if (!u.fbId.empty())
        json.string("fb_id", u.fbId);
    json.integer("followers_count", u.followersCount);
    json.integer("friends_count", u.friendsCount);
    json.string("id", std::to_string(u.id));
    json.string("name", u.name);
    json.integer("public_creations_count", u.publicCreationsCount);
    json.integer("reposts_count", u.repostsCount);
    if (!u.picture.empty())
        json.string("thumb_url", baseUrl + "/pictures/" + u.picture);
    json.boolean("verified_user", u.verified);
    json.string("website", u.website);
    json.close();
}

void writeCommentJson(std::string& out, const CommentRecord& c, std::string_view user)
{
    JsonObjectText json(out);
    if (c.attachedCineId)
        json.string("cine_id", std::to_string(*c.attachedCineId));
    json.string("commentString", c.text);
    json.string("comment_string_xml", c.textXml);
    json.string("created_at", c.createdAt);
    json.string("id", std::to_string(c.id));
    json.text("user", user);
    json.close();
}

void writeCineJson(std::string& out, const CineRecord& c, const std::string& baseUrl, std::string_view user,
                   std::string_view comments, std::string_view recentLikers)
{
    JsonObjectText json(out);
    const bool sized = !c.movie.empty() && c.width > 0 && c.height > 0;
    json.integer("comment_count", c.commentCount);
    json.text("comments", comments);
    json.string("created_at", c.createdAt);
    json.string("desc", c.description);
    json.integer("displayRotation", c.rotation);
    if (sized)
        json.integer("height", c.height);
    json.string("id", std::to_string(c.id));
    json.integer("like_count", c.likeCount);
    if (const QJsonObject place = locationJson(c.location, c.id); !place.isEmpty())
        json.text("location", compactJson(place));
    json.string("name", c.name);
    json.string("name_xml", c.nameXml);
    // The app puts its service address in place of "public".
    if (!c.movie.empty())
        json.string("path", "public/uploads/" + c.movie);
    json.boolean("private_cine", c.isPrivate);
    json.text("recent_likers", recentLikers);
    if (c.hasRect) {
        json.integer("rect_height", c.rect[3]);
        json.integer("rect_width", c.rect[2]);
        json.integer("rect_x", c.rect[0]);
        json.integer("rect_y", c.rect[1]);
    }
    json.integer("repost_count", c.repostCount);
    json.string("third_party_app_id", c.thirdPartyAppId);
    json.string("third_party_app_name", c.thirdPartyAppName);
    // The still is made with the GIF, before the cine takes its movie: only an upload's answer names it before.
    if (!c.movie.empty())
        json.string("thumb_url", baseUrl + "/uploads/" + c.movie.substr(0, c.movie.rfind('.')) + ".jpg");
    json.text("user", user);
    json.string("user_id", std::to_string(c.userId));
    if (sized)
        json.integer("width", c.width);
    json.close();
}

const std::string& CallContext::userText(const UserRecord& u)
{
    auto it = m_users.find(u.id);
    if (it == m_users.end()) {
        // Shared by every caller (in cines, feeds and lists, and kept by the service): no private cine counted.
        UserRecord seenByAnyone = u;
        seenByAnyone.allCreationsCount = u.publicCreationsCount;
        std::string text;
        writeUserJson(text, seenByAnyone, m_service.baseUrl());
        it = m_users.emplace(u.id, std::move(text)).first;
    }
    return it->second;
}

QJsonObject CallContext::userJsonSeenBy(const UserRecord& u, Id viewer)
{
    QJsonObject json = userJson(u);
    int seen = u.publicCreationsCount;
    if (viewer == u.id)
        seen = u.allCreationsCount;
    else if (viewer && u.allCreationsCount > u.publicCreationsCount)
        seen += store().privateCreationsSentTo(viewer, u.id);
    json.insert(QStringLiteral("all_creations_count"), seen);
    return json;
}

QJsonObject CallContext::userJson(const UserRecord& u)
{
    return jsonObject(userText(u));
}

const std::string& CallContext::userText(Id id)
{
    // A user's JSON is kept by the service until the user's record may have changed.
    const std::uint64_t generation = store().userVersion(id);
    if (m_namedUsers)
        m_namedUsers->emplace_back(id, generation);
    if (const auto it = m_users.find(id); it != m_users.end())
        return it->second;
    if (auto kept = m_service.cachedUser(id, generation))
        return m_users.emplace(id, std::move(*kept)).first->second;
    const auto user = store().user(id);
    if (!user) {
        static const std::string none = "{}";
        return none;
    }
    const std::string& text = userText(*user);
    m_service.keepUser(id, generation, text);
    return text;
}

QJsonObject CallContext::userJson(Id id)
{
    return jsonObject(userText(id));
}

QJsonArray CallContext::usersJson(const std::vector<UserRecord>& users)
{
    return boundedJsonList(users, [this](const UserRecord& user) { return userJson(user); });
}

QJsonObject CallContext::wallpostJson(const WallpostRecord& post)
{
    return {{QStringLiteral("id"), idText(post.id)},
            {QStringLiteral("user_id"), idText(post.userId)},
            {QStringLiteral("created_at"), q(post.createdAt)},
            {QStringLiteral("commentString"), q(post.text)}};
}

std::shared_ptr<const KelmoraService::CineJson> CallContext::viewerFreeCine(
    const CineRecord& c, std::shared_ptr<const KelmoraService::CineJson> kept)
{
    // A cine's JSON with its three newest comments is the same for every viewer: it is made once per version (of
    // the cine and of each user it names).
    if (!kept)
        kept = m_service.cachedCine(c.id, c.version);
    if (!kept)
        kept = makeSharedCine(c, false);
    // It names only public attached cines: a signed-in caller, who may see a private one, is given a text of their
    // own, as a show is.
    const Id reader = kept->hidesPrivateAttachment ? tokenUser().value_or(0) : 0;
    if (!reader)
        return kept;
    std::optional<CineRecord> whole;
    if (!c.whole)
        whole = store().cine(c.id);
    if (!c.whole && !whole)   // deleted meanwhile
        return kept;
    return KelmoraService::cineJson({sharedCineText(whole ? *whole : c, false, reader), {}});
}

std::shared_ptr<const KelmoraService::CineJson> CallContext::makeSharedCine(const CineRecord& c, bool withAllComments)
{
    // A feed's row holds only what finds the JSON; the whole record is read when the JSON has to be made.
    std::optional<CineRecord> whole;
    if (!c.whole)
        whole = store().cine(c.id);
    const CineRecord& record = whole ? *whole : c;
    KelmoraService::CineJson made;
    m_namedUsers = &made.users;
    made.text = sharedCineText(record, withAllComments, std::nullopt, &made.hidesPrivateAttachment);
    m_namedUsers = nullptr;
    // A commenter is named once however often they commented.
    std::sort(made.users.begin(), made.users.end());
    made.users.erase(std::unique(made.users.begin(), made.users.end()), made.users.end());
    if (!record.whole)   // deleted meanwhile: made of what the feed read, and not kept
        return KelmoraService::cineJson(std::move(made));
    return withAllComments ? m_service.keepShownCine(record.id, record.version, std::move(made))
                           : m_service.keepCine(record.id, record.version, std::move(made));
}

void CallContext::replyShownCine(const CineRecord& c)
{
    // The kept text names only public attached cines: a signed-in caller, who may see a private one a comment
    // attaches, is answered with a text of their own.
    if (const Id reader = tokenUser().value_or(0); reader && store().commentsAttachPrivateCine(c.id)) {
        m_response.status = 200;
        m_response.contentType = "application/json";
        m_response.body = "{\"kelmora\":" + cineText(c, std::nullopt, true) + "}";
        return;
    }
    auto shown = m_service.shownCine(c.id, c.version, [&] { return makeSharedCine(c, true); });
    m_response.status = 200;
    m_response.contentType = "application/json";
    // {"kelmora": the shared text without its closing brace, then the viewer's flags and the closing braces.
    m_response.body = "{\"kelmora\":";
    m_response.sharedAt = m_response.body.size();
    m_response.shared = std::string_view(shown->text).substr(0, shown->text.size() - 1);
    appendViewerFlags(m_response.body, "}", c, std::nullopt);
    m_response.body += '}';
    m_response.sharedOwner = std::move(shown);
}

QJsonObject CallContext::cineJson(const CineRecord& c, std::optional<Id> tline, bool withAllComments)
{
    QJsonObject json = jsonObject(withAllComments ? sharedCineText(c, true, tokenUser().value_or(0)) : viewerFreeCine(c)->text);
    // Without a known viewer the app keeps the flags it has.
    if (c.viewerKnown) {
        json.insert(QStringLiteral("is_liked"), c.likedByViewer);
        json.insert(QStringLiteral("is_reposted"), c.repostedByViewer);
    }
    if (tline)
        json.insert(QStringLiteral("tline"), idText(*tline));
    return json;
}

std::string CallContext::cineText(const CineRecord& c, std::optional<Id> tline, bool withAllComments)
{
    std::string text;
    if (withAllComments)
        appendViewerFlags(text, sharedCineText(c, true, tokenUser().value_or(0)), c, tline);
    else
        appendCineText(text, c, tline, nullptr);
    return text;
}

std::string CallContext::unkeptCineText(const CineRecord& c)
{
    std::string text;
    appendViewerFlags(text, sharedCineText(c, false, tokenUser().value_or(0)), c, std::nullopt);
    return text;
}

void CallContext::appendCineText(std::string& out, const CineRecord& c, std::optional<Id> tline,
                                 std::shared_ptr<const KelmoraService::CineJson> kept)
{
    appendViewerFlags(out, viewerFreeCine(c, std::move(kept))->text, c, tline);
}

void CallContext::appendViewerFlags(std::string& out, std::string_view shared, const CineRecord& c, std::optional<Id> tline)
{
    // The shared text with this viewer's flags and the feed position added before its closing brace.
    out.append(shared.data(), shared.size() - 1);
    if (c.viewerKnown) {
        out += c.likedByViewer ? ",\"is_liked\":true" : ",\"is_liked\":false";
        out += c.repostedByViewer ? ",\"is_reposted\":true" : ",\"is_reposted\":false";
    }
    if (tline)
        out.append(",\"tline\":\"").append(std::to_string(*tline)).append("\"");
    out += '}';
}

void CallContext::appendFeedText(std::string& out, const std::vector<FeedEntry>& entries)
{
    std::vector<std::pair<Id, std::int64_t>> cines;
    cines.reserve(entries.size());
    for (const FeedEntry& entry : entries)
        cines.emplace_back(entry.cine.id, entry.cine.version);
    // Each cine's text first, so that the list is written into room made once: grown as it is written, a list of
    // megabytes would be copied and its memory mapped afresh at each doubling.
    // (Room for the list's bound and the cine that passes it at most, which is written before it is taken back.)
    auto texts = m_service.cachedCines(cines);
    size_t bytes = 2;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].reposterId)
            texts[i] = viewerFreeCine(entries[i].cine, std::move(texts[i]));
        if (bytes <= KelmoraService::maxListBytes)
            bytes += (texts[i] ? texts[i]->text.size() : 0) + viewerFlagsBytes;
    }
    out.reserve(out.size() + bytes);
    const size_t start = out.size();
    out += '[';
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t before = out.size();
        if (before > start + 1)
            out += ',';
        const size_t entryStart = out.size();
        const FeedEntry& entry = entries[i];
        if (entry.reposterId)
            out += compactJson(feedEntryJson(entry));
        else
            appendViewerFlags(out, texts[i]->text, entry.cine, entry.tline);
        if (out.size() + 1 - start > KelmoraService::maxListBytes) {
            const bool aloneTooLarge = out.size() - entryStart + 2 > KelmoraService::maxListBytes;
            out.resize(before);
            if (aloneTooLarge)
                continue;   // left out, as appendWithinBound leaves it
            break;          // the app asks for the rest from the last cine given
        }
    }
    out += ']';
}

void CallContext::replySignedOutFeed(const std::string& key, const std::vector<FeedEntry>& entries)
{
    std::vector<std::pair<Id, std::int64_t>> cines;
    std::vector<Id> tlines;
    bool keepable = !tokenUser();
    for (const FeedEntry& entry : entries) {
        cines.emplace_back(entry.cine.id, entry.cine.version);
        tlines.push_back(entry.tline);
        keepable = keepable && !entry.reposterId && !entry.cine.viewerKnown;   // a repost names its reposter anew
    }
    const auto makeBody = [&] {
        std::string body = "{\"kelmoraList\":";
        appendFeedText(body, entries);
        body += '}';
        return body;
    };
    if (!keepable)
        return replyText(makeBody(), "application/json");
    std::string unkept;   // the text made, when it could not be kept
    std::shared_ptr<const KelmoraService::FeedPage> page = m_service.feedPage(
        key,
        [&]() -> std::shared_ptr<const KelmoraService::FeedPage> {
            const auto kept = m_service.cachedCines(cines);
            if (!std::all_of(kept.begin(), kept.end(), [](const auto& json) { return json != nullptr; }))
                return nullptr;
            return m_service.keptFeedPage(key, kept, tlines);
        },
        [&]() -> std::shared_ptr<const KelmoraService::FeedPage> {
            std::string body = makeBody();
            // Kept only when made of the cines' kept JSON, as the next caller will find it: writing the list made
            // every cine's that was missing, also those the bound on a list's bytes left out, so that a page cut
            // short is kept as well and many callers of it are all sent the one text rather than each having it
            // made anew.
            auto kept = m_service.cachedCines(cines);
            if (!std::all_of(kept.begin(), kept.end(), [](const auto& json) { return json != nullptr; })) {
                unkept = std::move(body);
                return nullptr;
            }
            return m_service.keepFeedPage(key, {std::move(kept), tlines, std::move(body)});
        });
    if (!page)
        return replyText(std::move(unkept), "application/json");
    m_response.status = 200;
    m_response.contentType = "application/json";
    m_response.body.clear();
    m_response.shared = page->text;
    m_response.sharedAt = 0;
    m_response.sharedOwner = std::move(page);
}

std::string CallContext::sharedCineText(const CineRecord& c, bool withAllComments, std::optional<Id> reader,
                                        bool* hidesPrivate)
{
    std::string likers;
    if (c.likeCount > 0 && c.likeCount <= CineRecord::namedLikers) {
        likers += '[';
        for (const Id liker : c.recentLikerIds ? *c.recentLikerIds : store().namedLikerIds(c.id)) {
            if (likers.size() > 1)
                likers += ',';
            likers += userText(liker);
        }
        likers += ']';
    }
    std::string text;
    text.reserve(1024);
    writeCineJson(text, c, m_service.baseUrl(), userText(c.userId), {}, likers);
    // Its newest comments in the room the rest leaves: a cine with all of them is an answer of its own (with room
    // for the viewer's flags and the answer around it), one with its newest three fits in maxCineBytes. Likers
    // stored before the bounds of a profile may leave no room at all: then the cine names none.
    const std::size_t bound = withAllComments ? KelmoraService::maxListBytes - 256 : KelmoraService::maxCineBytes;
    if (text.size() > bound && !likers.empty()) {
        likers.clear();
        text.clear();
        writeCineJson(text, c, m_service.baseUrl(), userText(c.userId), {}, likers);
    }
    if (c.commentCount == 0)
        return text;
    const std::size_t room = bound - std::min(bound, text.size() + std::strlen(",\"comments\":"));
    const std::string comments = commentsText(c.id, withAllComments ? 1000 : 3, room, reader, hidesPrivate);
    text.clear();
    writeCineJson(text, c, m_service.baseUrl(), userText(c.userId), comments, likers);
    return text;
}

std::string CallContext::commentsText(Id cineId, int most, std::size_t maxBytes, std::optional<Id> reader,
                                      bool* hidesPrivate)
{
    // Written newest first, as many as the room holds (the store reads no more than their words allow, the
    // writers' JSON counts too), then listed oldest first.
    std::vector<CommentRecord> comments = store().comments(cineId, most, maxBytes);
    std::vector<std::string> written;
    std::size_t bytes = 2;
    for (auto comment = comments.rbegin(); comment != comments.rend(); ++comment) {
        const bool hidden = comment->attachedCineId && !comment->attachedIsPublic
                            && !(reader && *reader && store().canSee(*comment->attachedCineId, *reader));
        if (hidden)
            comment->attachedCineId.reset();
        std::string text;
        writeCommentJson(text, *comment, userText(comment->userId));
        bytes += text.size() + 1;
        if (bytes > maxBytes)
            break;
        if (hidden && hidesPrivate)
            *hidesPrivate = true;
        written.push_back(std::move(text));
    }
    std::string list = "[";
    list.reserve(bytes);
    for (auto text = written.rbegin(); text != written.rend(); ++text) {
        if (list.size() > 1)
            list += ',';
        list += *text;
    }
    return list + ']';
}

QJsonObject CallContext::feedEntryJson(const FeedEntry& entry)
{
    QJsonObject json = cineJson(entry.cine, entry.tline);
    if (!entry.reposterId)
        return json;
    QJsonObject repost = json;
    repost.insert(QStringLiteral("user"), userJson(*entry.reposterId));
    repost.insert(QStringLiteral("user_id"), idText(*entry.reposterId));
    repost.insert(QStringLiteral("original_context"), json);
    return repost;
}

}
