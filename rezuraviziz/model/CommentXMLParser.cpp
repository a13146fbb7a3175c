/*
 * Writes comment markup from plain text and picked users, and reads it back into mentions whose
 * ranges count UTF-16 units of character data. A read keeps its progress in member fields, so
 * reset clears them before and after each read. m_finalString gathers tag-free text across reads
 * until setTextInAttributedLabel empties it. loadAndParse checks mode-0 ranges against the
 * comment's own text; setTextInAttributedLabel turns mode-1 ranges into links on a label.
 */
#include "rezuraviziz/model/CommentXMLParser.h"

#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/MivoExtensions.h"

#include <QXmlStreamReader>

QString CommentXMLParser::convertString(const QString& text, const std::vector<std::shared_ptr<AppUser>>& mentions)
{
    // The text is escaped first, so each name is escaped the same way before matching; a user
    // "A&B" is found as "@A&amp;B".
    QString body = xmlSimpleEscapeString(text);
    for (const auto& user : mentions) {
        if (!user || user->name().isEmpty())
            continue;
        const QString name = xmlSimpleEscapeString(user->name());
        // Every search starts at 0. A replaced mention no longer has "@" before its name, so two
        // users with one name mark two successive occurrences.
        const qsizetype at = body.indexOf(QLatin1Char('@') + name, 0, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        // The id is escaped like the name, so no id can end the attribute or add markup of its own.
        const QString element = QStringLiteral("<user id='%1'>%2</user>").arg(xmlSimpleEscapeString(user->objectId()), name);
        // This replaces the "@" and the name, name.size() + 1 units in all.
        body.replace(at, name.size() + 1, element);
    }
    return QStringLiteral("<comment>%1</comment>").arg(body);
}

void CommentXMLParser::reset()
{
    m_currentIndex = 0;
    m_currentString.clear();
    m_currentUserId.clear();
}

std::optional<std::vector<CommentMention>> CommentXMLParser::readMentions(const QString& xml)
{
    reset();
    const QByteArray data = xml.toUtf8();
    // The limit counts UTF-8 bytes, so 40000 three-byte characters (120000 bytes) are refused.
    if (data.size() > maxMarkupSize)
        return std::nullopt;

    std::vector<CommentMention> mentions;
    QXmlStreamReader reader(data);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        // A document type or an unresolved entity reference turns the read into an error, so
        // markup declaring its own entities yields nothing.
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            reader.raiseError(QStringLiteral("document types and entity definitions are not read"));
            break;
        case QXmlStreamReader::StartElement: {
            const QXmlStreamAttributes attributes = reader.attributes();
            // Every start element, <comment> included, resets the current id and text; only a user
            // end element uses them.
            m_currentUserId = attributes.hasAttribute(QLatin1String("id"))
                ? attributes.value(QLatin1String("id")).toString()
                : QString();
            m_currentString.clear();
            break;
        }
        case QXmlStreamReader::Characters: {
            const QStringView text = reader.text();
            // m_currentIndex counts all character data, inside elements or not, so it is the
            // offset in the tag-free text where the next data begins.
            m_currentString += text;
            m_currentIndex += int(text.size());
            m_finalString += text;
            break;
        }
        case QXmlStreamReader::EndElement: {
            if (reader.qualifiedName() != QLatin1String("user") || (m_mode != 0 && m_mode != 1))
                break;
            CommentMention mention;
            if (!m_currentUserId.isNull()) {
                const int length = int(m_currentString.size());
                mention.userId = m_currentUserId;
                // Tracing "<comment>hi <user id='1'>Bo</user></comment>": the index is 5 and the
                // length 2. Mode 0 gives {3, 3}, the "@Bo" in "hi @Bo"; mode 1 gives {3, 2} in "hi
                // Bo".
                mention.range = TextRange {m_currentIndex - length, m_mode == 0 ? length + 1 : length};
                mention.name = m_currentString;
            }
            if (m_mode == 0)
                ++m_currentIndex;   // the "@" the plain text keeps before the name
            // An element without an id still adds an entry, so the list holds one entry per user
            // element, in order.
            mentions.push_back(std::move(mention));
            break;
        }
        default:
            break;
        }
    }
    // An error discards the mentions found so far, while finalString keeps the text read before
    // it.
    if (reader.hasError())
        return std::nullopt;
    return mentions;
}

void CommentXMLParser::loadAndParse(Comment& comment)
{
    // Unreadable markup gives an empty list, which still replaces the comment's old mentions.
    std::vector<CommentMention> mentions = readMentions(comment.textXML()).value_or(std::vector<CommentMention> {});
    reset();
    const QString text = comment.text();
    // Only mode 0 is checked against text(), since mode-1 ranges point into the tag-free text.
    if (m_mode == 0 && !text.isEmpty()) {
        for (CommentMention& mention : mentions) {
            if (!mention.range)
                continue;
            const QStringView covered = QStringView(text).mid(mention.range->location, mention.range->length);
            // The span must be "@" followed by the element's name, compared without case; "@bo"
            // matches a mention named "Bo".
            const bool matches = mention.range->location >= 0 && covered.size() == mention.name.size() + 1
                                 && covered.startsWith(u'@')
                                 && covered.mid(1).compare(mention.name, Qt::CaseInsensitive) == 0;
            if (!matches)
                mention.range.reset();
        }
    }
    comment.setUserMentions(std::move(mentions));
}

void CommentXMLParser::setTextInAttributedLabel(CommentLinkLabel& label, const QString& xml, const QColor& linkColor)
{
    // Mode 1 is set first so the ranges index m_finalString, which is emptied just before the read
    // and so holds only this markup's text.
    setMode(1);
    label.setLinkAttributes(linkColor, label.font());
    m_finalString.clear();
    const std::vector<CommentMention> mentions = readMentions(xml).value_or(std::vector<CommentMention> {});
    reset();
    label.setText(m_finalString);
    for (const CommentMention& mention : mentions) {
        if (mention.userId.isNull() || !mention.range)
            continue;
        QUrl url;
        url.setScheme(QStringLiteral("kelmora"));
        url.setHost(QStringLiteral("user"));
        // One path segment whatever the id holds.
        url.setPath(QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(mention.userId)), QUrl::StrictMode);
        label.addLinkToURL(url, *mention.range);
    }
}
