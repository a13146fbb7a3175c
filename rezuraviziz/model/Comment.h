#pragma once

#include "rezuraviziz/foundation/SerializableObject.h"
#include "rezuraviziz/model/CommentXMLParser.h"
#include "rezuraviziz/model/TextRange.h"

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class AppUser;
class Rezuraviziz;

// One text by one user: a comment under a cine, a message in a conversation, or a cine's caption shown as a
// comment. Holds the plain text and the same text as comment markup with the mentioned users.
//
// The text, the creation date and the hashtags are read and written under the comment's own lock, so a
// background parse and the main thread may read them at once; the rest belongs to the main thread once the
// comment has been handed over.
class Comment final : public SerializableObject {
public:
    QString archiveClassName() const override { return QStringLiteral("Comment"); }
    // The most the service keeps of a comment's or a message's text, in UTF-16 units.
    static constexpr int maxTextLength = 1000;

    static std::shared_ptr<Comment> commentWithCommenter(std::shared_ptr<AppUser> commenter);
    // A comment object of the service, or nullptr: without a commenter (given or read from "user"), without
    // "created_at", or with neither text nor an attached cine id.
    static std::shared_ptr<Comment> commentFromJSON(const QJsonValue& json, std::shared_ptr<AppUser> commenter = nullptr);
    // The comments an array gives, in order; empty for anything else (the service's "no comments").
    static std::vector<std::shared_ptr<Comment>> commentsFromJSONArray(const QJsonValue& list);

    // Shares the commenter, the attached cine and the texts; copies the replied comment; no cached values.
    std::shared_ptr<Comment> copy() const;

    // Text as a comment carries it: one line (each line break and tab becomes a space, as the service's copy
    // must match the markup) with no character that markup cannot hold (other control characters, the
    // non-characters U+FFFE, U+FFFF and U+FDD0 to U+FDEF, unpaired surrogates).
    static QString normalizedText(const QString& text);

    QString text() const;
    void setText(QString text);
    const QString& textXML() const { return m_textXML; }
    void setTextXML(QString xml) { m_textXML = std::move(xml); }
    // The markup of text() with these users mentioned, in the order the author picked them.
    void setXMLWithMentions(const std::vector<std::shared_ptr<AppUser>>& users);

    QString createdAtString() const;
    void setCreatedAtString(QString text);
    // Parsed from createdAtString() on the first read that finds no date, then kept.
    QDateTime createdAt() const;
    void setCreatedAt(QDateTime date);

    const std::shared_ptr<AppUser>& commenter() const { return m_commenter; }
    void setCommenter(std::shared_ptr<AppUser> commenter) { m_commenter = std::move(commenter); }
    bool isTitle() const { return m_isTitle; }
    void setIsTitle(bool isTitle) { m_isTitle = isTitle; }
    // The cine a message sends.
    const std::shared_ptr<Rezuraviziz>& attachedRezuraviziz() const { return m_attachedRezuraviziz; }
    void setAttachedRezuraviziz(std::shared_ptr<Rezuraviziz> cine) { m_attachedRezuraviziz = std::move(cine); }
    // The key made for the comment when its writer posted it: the service keeps one comment (or message) per writer
    // and key and answers the same text sent again with it, so that a send whose answer was lost is not doubled.
    // Null for a comment read from the service.
    const QString& localId() const { return m_localId; }
    void setLocalId(QString key) { m_localId = std::move(key); }
    const std::shared_ptr<Comment>& repliedComment() const { return m_repliedComment; }
    // Keeps a copy.
    void setRepliedComment(const std::shared_ptr<Comment>& comment);

    // The hashtags of text(), "#" included, in text order (repeats kept), and their UTF-16 ranges in text().
    // Found on the first request and kept, even when the text changes later.
    QStringList allTags() const;
    void setAllTags(QStringList tags);
    std::vector<TextRange> allTagRanges() const;

    // The mentions the markup reader found in textXML(); replaced by every reading.
    const std::vector<CommentMention>& userMentions() const { return m_userMentions; }
    void setUserMentions(std::vector<CommentMention> mentions) { m_userMentions = std::move(mentions); }
    // The users the author mentioned while writing.
    const std::vector<std::shared_ptr<AppUser>>& cachedUsers() const { return m_cachedUsers; }
    void setCachedUsers(std::vector<std::shared_ptr<AppUser>> users) { m_cachedUsers = std::move(users); }
    // The comment row's measured layout; empty until measured.
    const std::vector<double>& commentReduxCellViewHeightInfo() const { return m_commentReduxCellViewHeightInfo; }
    void setCommentReduxCellViewHeightInfo(std::vector<double> info) { m_commentReduxCellViewHeightInfo = std::move(info); }

protected:
    const PropertyTable& objectPropertiesToSerialize() const override;

private:
    QDateTime storedCreatedAt() const;
    // Fills the tags and their ranges once; the caller holds the lock.
    void findTagsLocked() const;

    QString m_text = QStringLiteral("");                    // under the lock
    QString m_textXML;
    QString m_createdAtString;                              // under the lock
    mutable QDateTime m_createdAt;                          // under the lock
    std::shared_ptr<AppUser> m_commenter;
    bool m_isTitle = false;
    std::shared_ptr<Rezuraviziz> m_attachedRezuraviziz;
    std::shared_ptr<Comment> m_repliedComment;
    QString m_localId;
    mutable std::optional<QStringList> m_allTags;           // under the lock
    mutable std::vector<TextRange> m_allTagRanges;          // under the lock
    std::vector<CommentMention> m_userMentions;
    std::vector<std::shared_ptr<AppUser>> m_cachedUsers;
    std::vector<double> m_commentReduxCellViewHeightInfo;
};
