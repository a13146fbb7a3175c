/*
 * Builds comments from the service's JSON, cleans text for markup, and serves the fields that a
 * background parse may read under the object's mutex. The creation date and the hashtags are
 * worked out on first read and cached in mutable members. The property table decides what an
 * archive keeps and stores the date as held, without parsing createdAtString.
 */
#include "rezuraviziz/model/Comment.h"

#include "rezuraviziz/AppUtils/MivoJSON.h"
#include "rezuraviziz/AppUtils/MivoText.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/ModelJSON.h"
#include "rezuraviziz/model/Rezuraviziz.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

std::shared_ptr<Comment> Comment::commentWithCommenter(std::shared_ptr<AppUser> commenter)
{
    auto comment = std::make_shared<Comment>();
    comment->setCommenter(std::move(commenter));
    return comment;
}

std::shared_ptr<Comment> Comment::commentFromJSON(const QJsonValue& json, std::shared_ptr<AppUser> commenter)
{
    if (!json.isObject())
        return nullptr;
    const QJsonObject object = json.toObject();
    const auto value = [&object](const char* key) { return MivoGetJSONValue(object, QString::fromLatin1(key)); };

    // A commenter passed in wins over the object's "user". commentsFromJSONArray passes none, so
    // each entry needs its own user.
    if (!commenter)
        commenter = AppUser::userFromJSON(value("user"));
    if (!commenter)
        return nullptr;

    auto comment = commentWithCommenter(std::move(commenter));
    comment->setObjectId(MivoGetStringValue(value("id")));
    // A null result leaves createdAtString null, which the check below rejects.
    if (const QString createdAt = MivoGetStringValue(value("created_at")); !createdAt.isNull())
        comment->setCreatedAtString(createdAt);
    // Line feeds are dropped, not turned into spaces, so "a\nb" becomes "ab". The markup keeps its
    // own copy, which is why loadAndParse checks mention ranges against this text again.
    comment->setText(MivoGetStringValue(value("commentString")).remove(QLatin1Char('\n')));
    comment->setTextXML(MivoGetStringValue(value("comment_string_xml")));
    // Any present cine_id attaches a stub cine that holds only that id.
    if (const QJsonValue cineId = value("cine_id"); !cineId.isUndefined()) {
        auto cine = std::make_shared<Rezuraviziz>();
        cine->setObjectId(MivoGetStringValue(cineId));
        comment->setAttachedRezuraviziz(std::move(cine));
    }

    // Empty text is accepted only when a cine id is attached, as with a message that sends a cine.
    const bool hasAttachedId = comment->m_attachedRezuraviziz && !comment->m_attachedRezuraviziz->objectId().isNull();
    if (comment->createdAtString().isNull() || (comment->text().isEmpty() && !hasAttachedId))
        return nullptr;
    return comment;
}

std::vector<std::shared_ptr<Comment>> Comment::commentsFromJSONArray(const QJsonValue& list)
{
    return MivoObjectsFromJSONArray(list, [](const QJsonValue& entry) { return commentFromJSON(entry); });
}

std::shared_ptr<Comment> Comment::copy() const
{
    auto copied = copyOf(*this);
    // setRepliedComment copies the reply again, so the two comments never share one reply object.
    copied->setRepliedComment(m_repliedComment);
    return copied;
}

QString Comment::normalizedText(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // A valid surrogate pair passes unchanged; only an unpaired surrogate reaches the drop
        // below.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            result.append(text.at(i)).append(text.at(i + 1));
            ++i;
            continue;
        }
        // The CR is skipped and the following LF becomes the single space, so "a\r\nb" gives "a
        // b", not "a  b".
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            continue;   // a CR LF pair is one line break
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029) {
            result.append(u' ');
            continue;
        }
        // These are the C0 and C1 controls that remain after the breaks above. For example, U+0007
        // vanishes, while U+0085 has already become a space.
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        const bool nonCharacter = c == 0xFFFE || c == 0xFFFF || (c >= 0xFDD0 && c <= 0xFDEF);
        if (control || nonCharacter || QChar::isSurrogate(c))
            continue;
        result.append(QChar(c));
    }
    return result;
}

QString Comment::text() const
{
    std::lock_guard lock(objectMutex());
    return m_text;
}

void Comment::setText(QString text)
{
    std::lock_guard lock(objectMutex());
    m_text = std::move(text);
}

void Comment::setXMLWithMentions(const std::vector<std::shared_ptr<AppUser>>& users)
{
    // text() is read under the lock, but m_textXML is main-thread state and is written without it.
    m_textXML = CommentXMLParser::convertString(text(), users);
}

QString Comment::createdAtString() const
{
    std::lock_guard lock(objectMutex());
    return m_createdAtString;
}

void Comment::setCreatedAtString(QString text)
{
    std::lock_guard lock(objectMutex());
    m_createdAtString = std::move(text);
}

QDateTime Comment::createdAt() const
{
    std::lock_guard lock(objectMutex());
    // A failed parse leaves the date invalid, so the next read tries again.
    if (!m_createdAt.isValid() && !m_createdAtString.isNull())
        m_createdAt = MivoGetDateFormatter().dateFromString(m_createdAtString);
    return m_createdAt;
}

void Comment::setCreatedAt(QDateTime date)
{
    std::lock_guard lock(objectMutex());
    m_createdAt = std::move(date);
}

QDateTime Comment::storedCreatedAt() const
{
    std::lock_guard lock(objectMutex());
    return m_createdAt;
}

void Comment::setRepliedComment(const std::shared_ptr<Comment>& comment)
{
    // Each level is copied through copy(), which calls this again, so a chain of n replies yields
    // n new objects.
    m_repliedComment = comment ? comment->copy() : nullptr;
}

void Comment::findTagsLocked() const
{
    // A list that is already set, even one from setAllTags, stops the search; setAllTags leaves
    // the ranges as they were.
    if (m_allTags)
        return;
    thread_local const QRegularExpression hashtag(QStringLiteral("#[^\\s]+"), QRegularExpression::UseUnicodePropertiesOption);
    thread_local const QRegularExpression forbidden(MivoGetTagForbiddenCharsRegex());
    QStringList tags;
    std::vector<TextRange> ranges;
    for (auto it = hashtag.globalMatch(m_text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // The body after "#" needs at least two characters and none the forbidden pattern matches.
        // "#a", or a body with a forbidden character, is skipped whole, not trimmed.
        const QStringView body = match.capturedView().mid(1);
        if (body.size() < 2 || forbidden.match(body).hasMatch())
            continue;
        tags.append(match.captured());
        // Ranges are UTF-16 offsets into m_text and include the "#"; for example, "hi #cat" gives
        // {3, 4}.
        ranges.push_back({int(match.capturedStart()), int(match.capturedLength())});
    }
    m_allTags = std::move(tags);
    m_allTagRanges = std::move(ranges);
}

QStringList Comment::allTags() const
{
    std::lock_guard lock(objectMutex());
    findTagsLocked();
    return *m_allTags;
}

void Comment::setAllTags(QStringList tags)
{
    std::lock_guard lock(objectMutex());
    m_allTags = std::move(tags);
}

std::vector<TextRange> Comment::allTagRanges() const
{
    std::lock_guard lock(objectMutex());
    findTagsLocked();
    return m_allTagRanges;
}

const SerializableObject::PropertyTable& Comment::objectPropertiesToSerialize() const
{
    // The list is built once for all comments. Tags, mentions, cached users and the layout are not
    // in it, so they are worked out again after a restore.
    static const PropertyTable table = {
        property("text", &Comment::text, &Comment::setText),
        property("textXML", &Comment::m_textXML),
        property("createdAt", &Comment::storedCreatedAt, &Comment::setCreatedAt),
        property("commenter", &Comment::m_commenter),
        // Restored as read: each level of a reply chain is decoded once, so loading stays linear in its depth.
        property("repliedComment", &Comment::m_repliedComment),
        property("isTitle", &Comment::m_isTitle),
        property("attachedRezuraviziz", &Comment::m_attachedRezuraviziz),
        property("createdAtString", &Comment::createdAtString, &Comment::setCreatedAtString),
        // Kept with a comment on its way (the share pipeline archives it), so that it is sent again with its key.
        property("localId", &Comment::m_localId),
    };
    return table;
}
