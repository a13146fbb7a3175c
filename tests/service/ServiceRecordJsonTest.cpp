/*
 * Checks that writeUserJson, writeCommentJson and writeCineJson produce the same text Qt writes in
 * compact form for an object built field by field from the same record. The qt* builders restate,
 * with QJsonObject, which fields each reply holds and when optional ones appear. The test writes
 * each sample user, each comment and each cine both ways and compares the strings. A cine's writer
 * gets its creator, comments and likers already as text, so the test writes those first and joins
 * the lists with listText.
 */
#include "service/CallContext.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using namespace service;

// Both sides get this same base, so picture and thumbnail links are built from one prefix on each
// side.
const std::string baseUrl = "http://127.0.0.1:8080";

// The JSON of users, comments and cines built the way the replies were built before they were written as text:
// through Qt's objects and its document writer.
QJsonObject qtUser(const UserRecord& u)
{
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
    // An empty picture or fbId leaves its key out rather than writing an empty string, so the
    // writer must omit these keys too.
    if (!u.picture.empty())
        json.insert(QStringLiteral("thumb_url"), q(baseUrl + "/pictures/" + u.picture));
    if (!u.fbId.empty())
        json.insert(QStringLiteral("fb_id"), q(u.fbId));
    return json;
}

QJsonObject qtComment(const CommentRecord& c, const QJsonObject& user)
{
    QJsonObject json{
        {QStringLiteral("id"), idText(c.id)},
        {QStringLiteral("user"), user},
        {QStringLiteral("created_at"), q(c.createdAt)},
        {QStringLiteral("commentString"), q(c.text)},
        {QStringLiteral("comment_string_xml"), q(c.textXml)},
    };
    // attachedCineId is optional; only a set one adds cine_id, written through idText like every
    // other id.
    if (c.attachedCineId)
        json.insert(QStringLiteral("cine_id"), idText(*c.attachedCineId));
    return json;
}

QJsonObject qtCine(const CineRecord& c, const QJsonObject& user, const QJsonArray& comments, const QJsonArray& likers)
{
    QJsonObject json{
        {QStringLiteral("id"), idText(c.id)},
        {QStringLiteral("user"), user},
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
    // path and thumb_url exist only with a movie; the thumbnail swaps the movie's extension for
    // .jpg. With no dot, rfind gives npos and substr keeps the whole name, so "noextension" gives
    // "noextension.jpg".
    if (!c.movie.empty()) {
        json.insert(QStringLiteral("path"), q("public/uploads/" + c.movie));
        json.insert(QStringLiteral("thumb_url"),
                    q(baseUrl + "/uploads/" + c.movie.substr(0, c.movie.rfind('.')) + ".jpg"));
        // Width and height go out only when both are positive; the cine with width 0 and height
        // 720 writes neither.
        if (c.width > 0 && c.height > 0) {
            json.insert(QStringLiteral("width"), c.width);
            json.insert(QStringLiteral("height"), c.height);
        }
    }
    // locationJson gets the raw location text and the cine id; an empty object from it means no
    // location key at all.
    if (const QJsonObject place = locationJson(c.location, c.id); !place.isEmpty())
        json.insert(QStringLiteral("location"), place);
    // The four rect values go out only when hasRect is set, as x, y, width and height from rect[0]
    // to rect[3].
    if (c.hasRect) {
        json.insert(QStringLiteral("rect_x"), c.rect[0]);
        json.insert(QStringLiteral("rect_y"), c.rect[1]);
        json.insert(QStringLiteral("rect_width"), c.rect[2]);
        json.insert(QStringLiteral("rect_height"), c.rect[3]);
    }
    // Empty arrays are left out, not written as [], so a cine without comments or likers has
    // neither key.
    if (!comments.isEmpty())
        json.insert(QStringLiteral("comments"), comments);
    if (!likers.isEmpty())
        json.insert(QStringLiteral("recent_likers"), likers);
    return json;
}

// Compact form leaves no spacing, so this text can be compared byte for byte with the writers'
// output.
std::string qtText(const QJsonObject& json)
{
    return QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString();
}

// Joins already-written items into JSON array text. No items give an empty string rather than
// "[]"; the test expects writeCineJson to leave the key out then, as qtCine does for an empty
// QJsonArray.
std::string listText(const std::vector<std::string>& items)
{
    if (items.empty())
        return {};
    std::string text = "[";
    for (const std::string& item : items)
        text += (text.size() > 1 ? "," : "") + item;
    return text + "]";
}

// Three users: one with only id, name and creation time; one with every field set and text that
// JSON must escape; and a copy of the first whose name is raw bytes, so both writers must treat
// the same bytes alike.
std::vector<UserRecord> users()
{
    UserRecord plain;
    plain.id = 7;
    plain.name = "ada";
    plain.createdAt = "2026-01-02T03:04:05+0000";
    UserRecord full = plain;
    full.id = 123456789012345;
    full.name = "Zoë \"the\" \\ <b>maker</b> \xF0\x9F\x8E\xAC";
    full.description = "line one\nline two\ttabbed \x01 control";
    full.website = "https://example.org/?a=1&b=2";
    full.fbId = "10001";
    full.picture = "p7-abcd.jpg";
    full.verified = true;
    full.friendsCount = 3;
    full.followersCount = 2000000;
    full.repostsCount = 1;
    full.publicCreationsCount = 12;
    full.allCreationsCount = 15;
    UserRecord broken = plain;
    broken.id = 8;
    broken.name = "bad \xC3 utf8 \xFF\xFE and \xED\xA0\x80 surrogate";
    return {plain, full, broken};
}

// Every user, and every cine of a table (private, reposted, with mentions and tags, with a unicode caption, with
// a place, with fields missing), written as text equals Qt's text of the object the replies used to build.
TEST(ServiceRecordJson, TextEqualsQtsTextOfTheSameRecord)
{
    const auto people = users();
    for (const UserRecord& user : people) {
        std::string text;
        // Each write starts from a fresh string so the comparison sees only this record's text.
        writeUserJson(text, user, baseUrl);
        EXPECT_EQ(text, qtText(qtUser(user))) << user.name;
    }

    CommentRecord mention;
    mention.id = 31;
    mention.userId = people[1].id;
    mention.text = "@ada look #sunset";
    mention.textXml = "<user id=\"7\">@ada</user> look <tag>#sunset</tag>";
    mention.createdAt = "2026-02-03T04:05:06+0000";
    // The copy moves to the third user with empty texts and a cine id, so one comment has cine_id
    // and one does not.
    CommentRecord attached = mention;
    attached.id = 32;
    attached.userId = people[2].id;
    attached.text = "";
    attached.textXml = "";
    attached.attachedCineId = 99;

    CineRecord bare;
    bare.id = 1;
    bare.userId = people[0].id;
    bare.createdAt = "2026-03-04T05:06:07+0000";
    // Copies of bare inherit this location text unless they set their own.
    bare.location = "{}";
    CineRecord full = bare;
    full.id = 2;
    full.name = "Sunset with @ada #sunset #sea";
    full.nameXml = "Sunset with <user id=\"7\">@ada</user> <tag>#sunset</tag> <tag>#sea</tag>";
    full.description = "a \"quoted\" desc\r\n";
    full.thirdPartyAppId = "app";
    full.thirdPartyAppName = "App Name";
    full.movie = "c2-0a1b2c3d.mov";
    full.width = 640;
    full.height = 480;
    full.rotation = 90;
    full.hasRect = true;
    full.rect[0] = 10;
    full.rect[1] = 20;
    full.rect[2] = 300;
    full.rect[3] = 200;
    full.likeCount = 2;
    full.repostCount = 4;
    full.commentCount = 2;
    full.location = R"({"city":"Zürich","country":"CH","latitude":47.3769,"longitude":8.5417,"venueName":"See","venueId":"v1"})";
    CineRecord privateCine = bare;
    privateCine.id = 3;
    privateCine.isPrivate = true;
    privateCine.name = "only for you";
    CineRecord reposted = bare;
    reposted.id = 4;
    reposted.repostCount = 17;
    reposted.likeCount = 40;
    reposted.movie = "c4-ffff.mp4";   // no size yet
    reposted.location = R"({"city":"Oslo","country":"NO","latitude":"59.9","longitude":-10})";
    CineRecord unicode = bare;
    unicode.id = 5;
    unicode.name = "日本 caf\xC3\xA9 \xF0\x9F\x8E\xAC \xE2\x80\xA8 end";
    unicode.nameXml = unicode.name;
    unicode.description = "half \xE6\x97 cut";
    unicode.location = R"({"city":"Nowhere"})";   // no country: no place
    unicode.rotation = -90;
    CineRecord missing = bare;
    missing.id = 6;
    missing.movie = "noextension";
    missing.width = 0;
    missing.height = 720;
    missing.location = "";

    const CineRecord cines[] = {bare, full, privateCine, reposted, unicode, missing};
    for (const CineRecord& cine : cines) {
        // withPeople follows commentCount, which only full sets (to 2), so only that cine gets the
        // two comments and two likers.
        const bool withPeople = cine.commentCount > 0;
        QJsonArray qtComments, qtLikers;
        std::vector<std::string> comments, likers;
        if (withPeople) {
            for (const CommentRecord& comment : {mention, attached}) {
                // Authors are picked by userId: mention's author is the full user, attached's the
                // third.
                const UserRecord& author = comment.userId == people[1].id ? people[1] : people[2];
                std::string authorText;
                writeUserJson(authorText, author, baseUrl);
                comments.emplace_back();
                writeCommentJson(comments.back(), comment, authorText);
                // Each comment's text is checked on its own before its list goes into the cine.
                EXPECT_EQ(comments.back(), qtText(qtComment(comment, qtUser(author))));
                qtComments.append(qtComment(comment, qtUser(author)));
            }
            // Likers are given third user first, so the writer must keep the order it is handed.
            for (const UserRecord& liker : {people[2], people[0]}) {
                likers.emplace_back();
                writeUserJson(likers.back(), liker, baseUrl);
                qtLikers.append(qtUser(liker));
            }
        }
        // Cine 5, the unicode one, gets the full user as creator so that user's escaped text is
        // nested inside a cine too; the rest get the plain user.
        const UserRecord& creator = cine.id == 5 ? people[1] : people[0];
        std::string creatorText;
        writeUserJson(creatorText, creator, baseUrl);
        std::string text;
        // The creator, comments and likers go in as finished text; listText gives empty strings
        // for cines without people.
        writeCineJson(text, cine, baseUrl, creatorText, listText(comments), listText(likers));
        EXPECT_EQ(text, qtText(qtCine(cine, qtUser(creator), qtComments, qtLikers))) << "cine " << cine.id;
    }
}

}
