#pragma once

#include "rezuraviziz/model/TextRange.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

class AppUser;
class Comment;

// One user element of comment markup: the user's id as written, where the mention lies in the shown text and
// the name the element holds. An element without an id gives an entry with neither id nor range, which links
// nothing.
struct CommentMention {
    QString userId;
    std::optional<TextRange> range;
    QString name;

    bool operator==(const CommentMention&) const = default;
};

// What filling a label from markup asks of a label with tappable links.
class CommentLinkLabel {
public:
    virtual ~CommentLinkLabel() = default;
    virtual QFont font() const = 0;
    virtual void setLinkAttributes(const QColor& color, const QFont& font) = 0;
    virtual void setText(const QString& text) = 0;
    virtual void addLinkToURL(const QUrl& url, TextRange range) = 0;
};

// Writes and reads comment markup: "<comment>...</comment>" around the XML-escaped plain text, in which each
// marked mention is "<user id='ID'>Name</user>" in place of the typed "@name". A reader is made for one use on
// the main thread. Mode 0 gives ranges in the plain text that keeps each "@" (a comment's text); mode 1 gives
// ranges in the tag-free text (finalString()).
class CommentXMLParser {
public:
    // Markup longer than this (in UTF-8 bytes) is not read.
    static constexpr qsizetype maxMarkupSize = 64 * 1024;

    // The markup of text with the first case-insensitive "@name" of each user marked, in list order; users
    // whose name is empty or not found are skipped.
    static QString convertString(const QString& text, const std::vector<std::shared_ptr<AppUser>>& mentions);

    int mode() const { return m_mode; }
    void setMode(int mode) { m_mode = mode; }

    // Replaces the comment's mentions with those of its markup; none when the markup does not read. In mode 0
    // a range that does not cover "@" and the element's name in the comment's text (markup and text can
    // disagree, as when another client stripped line breaks from the text) links nothing.
    void loadAndParse(Comment& comment);

    // Shows the tag-free text of the markup in the label, each mention a link to "kelmora://user/<id>" in
    // linkColor (the caller's look). Leaves the reader in mode 1.
    void setTextInAttributedLabel(CommentLinkLabel& label, const QString& xml, const QColor& linkColor);

    // Forgets the read in progress; finalString() is kept.
    void reset();
    // The character data of every read since setTextInAttributedLabel last emptied it.
    const QString& finalString() const { return m_finalString; }

    // The mentions of markup read in the current mode; nothing when the markup is not well formed, holds a
    // document type declaration or is too long. Character data still reaches finalString() up to an error.
    std::optional<std::vector<CommentMention>> readMentions(const QString& xml);

private:
    QString m_currentString;
    QString m_finalString;
    int m_currentIndex = 0;
    QString m_currentUserId;
    int m_mode = 0;
};
