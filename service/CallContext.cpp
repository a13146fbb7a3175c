#include "service/CallContext.h"

#include "service/JsonText.h"
#include "service/ServiceSecurity.h"

#include <QJsonDocument>

#include <charconv>

namespace service {

namespace {

// The stored place, as the app reads a cine's "location": its own keys plus an id so that it is attached.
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
            m_tokenUser = store().userForTokenDigest(tokenDigest(*token));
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

QJsonObject CallContext::userJson(const UserRecord& u)
{
    if (const auto it = m_users.find(u.id); it != m_users.end())
        return it->second;
    QJsonObject json{
        {QStringLiteral("id"), idText(u.id)},
        {QStringLiteral("name"), q(u.name)},
        {QStringLiteral("description"), q(u.description)},
        {QStringLiteral("website"), q(u.website)},
        {QStringLiteral("friends_count"), u.friendsCount},
        {QStringLiteral("followers_count"), u.followersCount},
        {QStringLiteral("reposts_count"), u.repostsCount},
        {QStringLiteral("public_creations_count"), u.publicCreationsCount},
        {QStringLiteral("all_creations_count"), u.allCreationsCount},
        {QStringLiteral("created_at"), q(u.createdAt)},
        {QStringLiteral("verified_user"), u.verified},
    };
    if (!u.picture.empty())
        json.insert(QStringLiteral("thumb_url"), q(m_service.baseUrl() + "/pictures/" + u.picture));
    if (!u.fbId.empty())
        json.insert(QStringLiteral("fb_id"), q(u.fbId));
    m_users.emplace(u.id, json);
    return json;
}

QJsonObject CallContext::userJson(Id id)
{
    // A user's JSON is kept by the service until the user's record may have changed.
    const std::uint64_t generation = store().userVersion(id);
    if (m_namedUsers)
        m_namedUsers->emplace_back(id, generation);
    if (const auto it = m_users.find(id); it != m_users.end())
        return it->second;
    if (auto kept = m_service.cachedUser(id, generation)) {
        m_users.emplace(id, *kept);
        return *kept;
    }
    const auto user = store().user(id);
    if (!user)
        return {};
    const QJsonObject json = userJson(*user);
    m_service.keepUser(id, generation, json);
    return json;
}

QJsonArray CallContext::usersJson(const std::vector<UserRecord>& users)
{
    return jsonList(users, [this](const UserRecord& user) { return userJson(user); });
}

QJsonObject CallContext::wallpostJson(const WallpostRecord& post)
{
    return {{QStringLiteral("id"), idText(post.id)},
            {QStringLiteral("user_id"), idText(post.userId)},
            {QStringLiteral("created_at"), q(post.createdAt)},
            {QStringLiteral("commentString"), q(post.text)}};
}

QJsonObject CallContext::commentJson(const CommentRecord& c)
{
    QJsonObject json{
        {QStringLiteral("id"), idText(c.id)},
        {QStringLiteral("user"), userJson(c.userId)},
        {QStringLiteral("created_at"), q(c.createdAt)},
        {QStringLiteral("commentString"), q(c.text)},
        {QStringLiteral("comment_string_xml"), q(c.textXml)},
    };
    if (c.attachedCineId)
        json.insert(QStringLiteral("cine_id"), idText(*c.attachedCineId));
    return json;
}

std::shared_ptr<const KelmoraService::CineJson> CallContext::viewerFreeCine(
    const CineRecord& c, std::shared_ptr<const KelmoraService::CineJson> kept)
{
    // A cine's JSON with its three newest comments is the same for every viewer: it is made once per version (of
    // the cine and of each user it names).
    if (kept)
        return kept;
    if (auto cached = m_service.cachedCine(c.id, c.version))
        return cached;
    // A feed's row holds only what finds the JSON; the whole record is read when the JSON has to be made.
    std::optional<CineRecord> whole;
    if (!c.whole)
        whole = store().cine(c.id);
    const CineRecord& record = whole ? *whole : c;
    KelmoraService::UserVersions named;
    m_namedUsers = &named;
    const QJsonObject json = sharedCineJson(record, false);
    m_namedUsers = nullptr;
    if (!record.whole)   // deleted meanwhile: made of what the feed read, and not kept
        return KelmoraService::cineJson(json, std::move(named));
    return m_service.keepCine(record.id, record.version, std::move(named), json);
}

QJsonObject CallContext::cineJson(const CineRecord& c, std::optional<Id> tline, bool withAllComments)
{
    QJsonObject json = withAllComments ? sharedCineJson(c, true) : viewerFreeCine(c)->json;
    // Without a known viewer the app keeps the flags it has.
    if (c.viewerKnown) {
        json.insert(QStringLiteral("is_liked"), c.likedByViewer);
        json.insert(QStringLiteral("is_reposted"), c.repostedByViewer);
    }
    if (tline)
        json.insert(QStringLiteral("tline"), idText(*tline));
    return json;
}

std::string CallContext::cineText(const CineRecord& c, std::optional<Id> tline)
{
    std::string text;
    appendCineText(text, c, tline, nullptr);
    return text;
}

void CallContext::appendCineText(std::string& out, const CineRecord& c, std::optional<Id> tline,
                                 std::shared_ptr<const KelmoraService::CineJson> kept)
{
    // The shared text with this viewer's flags and the feed position added before its closing brace.
    const auto json = viewerFreeCine(c, std::move(kept));
    out.append(json->text, 0, json->text.size() - 1);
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
    const auto kept = m_service.cachedCines(cines);
    out.reserve(out.size() + 800 * entries.size());
    out += '[';
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0)
            out += ',';
        const FeedEntry& entry = entries[i];
        if (entry.reposterId)
            out += compactJson(feedEntryJson(entry));
        else
            appendCineText(out, entry.cine, entry.tline, kept[i]);
    }
    out += ']';
}

QJsonObject CallContext::sharedCineJson(const CineRecord& c, bool withAllComments)
{
    QJsonObject json{
        {QStringLiteral("id"), idText(c.id)},
        {QStringLiteral("user"), userJson(c.userId)},
        {QStringLiteral("user_id"), idText(c.userId)},
        {QStringLiteral("like_count"), c.likeCount},
        {QStringLiteral("repost_count"), c.repostCount},
        {QStringLiteral("created_at"), q(c.createdAt)},
        {QStringLiteral("displayRotation"), c.rotation},
        {QStringLiteral("name"), q(c.name)},
        {QStringLiteral("name_xml"), q(c.nameXml)},
        {QStringLiteral("desc"), q(c.description)},
        {QStringLiteral("private_cine"), c.isPrivate},
        {QStringLiteral("comment_count"), c.commentCount},
        {QStringLiteral("third_party_app_id"), q(c.thirdPartyAppId)},
        {QStringLiteral("third_party_app_name"), q(c.thirdPartyAppName)},
    };
    if (!c.movie.empty()) {
        // The app puts its service address in place of "public".
        json.insert(QStringLiteral("path"), q("public/uploads/" + c.movie));
        // The still is made with the GIF, shortly after the upload; until then the address answers 404.
        json.insert(QStringLiteral("thumb_url"),
                    q(m_service.baseUrl() + "/uploads/" + c.movie.substr(0, c.movie.rfind('.')) + ".jpg"));
        if (c.width > 0 && c.height > 0) {
            json.insert(QStringLiteral("width"), c.width);
            json.insert(QStringLiteral("height"), c.height);
        }
    }
    if (const QJsonObject place = locationJson(c.location, c.id); !place.isEmpty())
        json.insert(QStringLiteral("location"), place);
    if (c.hasRect) {
        json.insert(QStringLiteral("rect_x"), c.rect[0]);
        json.insert(QStringLiteral("rect_y"), c.rect[1]);
        json.insert(QStringLiteral("rect_width"), c.rect[2]);
        json.insert(QStringLiteral("rect_height"), c.rect[3]);
    }
    if (c.commentCount > 0) {
        json.insert(QStringLiteral("comments"),
                    jsonList(store().comments(c.id, withAllComments ? 1000 : 3),
                             [this](const CommentRecord& comment) { return commentJson(comment); }));
    }
    if (c.likeCount > 0 && c.likeCount <= CineRecord::namedLikers) {
        json.insert(QStringLiteral("recent_likers"),
                    jsonList(c.recentLikerIds ? *c.recentLikerIds : store().likerIds(c.id, CineRecord::namedLikers),
                             [this](Id liker) { return userJson(liker); }));
    }
    return json;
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
