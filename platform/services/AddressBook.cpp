/*
 * Keeps the person's contacts-access answer in a small JSON file of the Library, and reads the
 * address book from vCard files once access is granted. The first requestAccess() while no answer
 * is kept opens one prompt. Every completion that arrives while that prompt is open is queued, and
 * all of them are answered together. An answer kept earlier is handed back through the main queue.
 * contactsReader() checks the answer and lists the files on the calling thread, then returns a
 * function that only reads them and parses them with parseVCards(); this is what lets
 * withContactsInBackground() do the reading on a worker. shared() hands out the installed book,
 * which is a VCardAddressBook unless setShared() put another in.
 */
#include "platform/services/AddressBook.h"

#include "platform/base/ArchiveWriter.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Paths.h"
#include "platform/services/PromptPresenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

namespace services {
namespace {

Q_LOGGING_CATEGORY(lcContacts, "kelmora.services.contacts")

QString accessFilePath()
{
    return QDir(base::libraryPath()).filePath(QStringLiteral("ContactsAccess.json"));
}

// Gives no answer (nullopt) when the file is missing, larger than 4096 bytes, unreadable, not a
// JSON object, or without a boolean "granted". authorizationStatus() then reports NotDetermined
// and requestAccess() prompts.
std::optional<bool> storedAnswer()
{
    QFile file(accessFilePath());
    if (file.size() > 4096 || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonValue granted = QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("granted"));
    return granted.isBool() ? std::optional<bool>(granted.toBool()) : std::nullopt;
}

// Written as {"granted":true} or {"granted":false}. A failed write is only logged, so the next
// request asks again.
void storeAnswer(bool granted)
{
    QString error;
    const QByteArray json = QJsonDocument(QJsonObject {{QStringLiteral("granted"), granted}}).toJson(QJsonDocument::Compact);
    if (!base::writeFileAtomically(accessFilePath(), json, &error))
        qCWarning(lcContacts) << "the contacts access answer cannot be kept:" << error;
}

// Completions waiting for the open prompt's answer.
std::vector<std::function<void(bool)>>& waiting()
{
    // Shared by every VCardAddressBook through requestAccess(); an empty list means no prompt is
    // open.
    static std::vector<std::function<void(bool)>> completions;
    return completions;
}

// vCard text values escape "\\", ",", ";" and new lines.
QString unescape(const QString& value)
{
    QString result;
    result.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash escapes the next character, and "\n" or "\N" becomes a line break, so "a\,b"
        // gives "a,b". A lone backslash at the very end stays as it is.
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value.at(++i);
            result += next == QLatin1Char('n') || next == QLatin1Char('N') ? QChar(QLatin1Char('\n')) : next;
        } else {
            result += c;
        }
    }
    return result;
}

// Splits at separators not escaped by a backslash.
QStringList splitUnescaped(const QString& value, QChar separator)
{
    QStringList parts;
    QString current;
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // The escape is kept whole so that unescape() can still apply it later: "Doe\;Jr;John"
        // splits into "Doe\;Jr" and "John", never at the escaped semicolon.
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            current += c;
            current += value.at(++i);
        } else if (c == separator) {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    parts << current;
    return parts;
}

// One unfolded line of a card, split into its property name, its parameters and its value.
struct ContentLine {
    QString name;                 // upper case, without a group prefix
    QStringList types;            // lower case TYPE values, also the bare parameters of vCard 2.1
    QStringList parameters;       // the other parameters as written, upper case
    QString value;
};

ContentLine parseLine(const QString& line)
{
    ContentLine result;
    // The value starts at the first colon outside a quoted parameter value.
    int colon = -1;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        if (line.at(i) == QLatin1Char('"'))
            quoted = !quoted;
        else if (line.at(i) == QLatin1Char(':') && !quoted) {
            colon = i;
            break;
        }
    }
    // A line without a value separator yields an empty name, which parseVCards() ignores.
    if (colon < 0)
        return result;
    result.value = line.mid(colon + 1);
    const QStringList head = line.left(colon).split(QLatin1Char(';'));
    // The group prefix is dropped: "item1.TEL;TYPE="cell,voice":123" gives the name "TEL", the
    // types "cell" and "voice", and the value "123".
    result.name = head.first().section(QLatin1Char('.'), -1).trimmed().toUpper();
    for (int i = 1; i < head.size(); ++i) {
        const QString parameter = head.at(i).trimmed();
        const int equals = parameter.indexOf(QLatin1Char('='));
        const QString key = equals < 0 ? QString() : parameter.left(equals).toUpper();
        // vCard 2.1 writes types bare, as in "TEL;CELL:123", which gives the type "cell".
        if (equals < 0) {
            result.types << parameter.toLower();
        } else if (key == QLatin1String("TYPE")) {
            QString values = parameter.mid(equals + 1);
            values.remove(QLatin1Char('"'));
            for (const QString& type : values.split(QLatin1Char(',')))
                result.types << type.trimmed().toLower();
        } else {
            result.parameters << parameter.toUpper();
        }
    }
    return result;
}

// The checks go in order and the first match wins: the types "work" and "cell" together give
// "mobile", and types that match none of the checks give "other".
QString phoneLabel(const QStringList& types)
{
    if (types.contains(QLatin1String("cell")) || types.contains(QLatin1String("mobile")) || types.contains(QLatin1String("iphone")))
        return QStringLiteral("mobile");
    if (types.contains(QLatin1String("fax")))
        return QStringLiteral("fax");
    if (types.contains(QLatin1String("pager")))
        return QStringLiteral("pager");
    if (types.contains(QLatin1String("home")))
        return QStringLiteral("home");
    if (types.contains(QLatin1String("work")))
        return QStringLiteral("work");
    if (types.contains(QLatin1String("main")) || types.contains(QLatin1String("pref")))
        return QStringLiteral("main");
    return QStringLiteral("other");
}

QByteArray pictureBytes(const ContentLine& line)
{
    // Base64 is recognised from the 3.0 ENCODING parameter, which parseLine() keeps upper case, or
    // from the bare 2.1 "base64" type; the whole value is then decoded.
    const bool base64Parameter = line.parameters.contains(QLatin1String("ENCODING=B"))
        || line.parameters.contains(QLatin1String("ENCODING=BASE64")) || line.types.contains(QLatin1String("base64"));
    if (base64Parameter)
        return QByteArray::fromBase64(line.value.toLatin1());
    // vCard 4.0 embeds pictures as data URLs; any other address is not followed.
    if (line.value.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        const int comma = line.value.indexOf(QLatin1Char(','));
        // Only a base64 data URL is decoded, taking the bytes after its first comma. A plain data
        // URL, or any other value, gives no picture.
        if (comma > 0 && line.value.left(comma).endsWith(QLatin1String(";base64"), Qt::CaseInsensitive))
            return QByteArray::fromBase64(line.value.mid(comma + 1).toLatin1());
    }
    return {};
}

}

std::vector<ContactRecord> parseVCards(const QByteArray& text)
{
    // Unfold: a line that starts with a space or a tab continues the one before.
    QStringList lines;
    for (QString line : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Only the one leading space or tab is removed. A continuation line that comes before any
        // other line becomes a line of its own.
        if ((line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('\t'))) && !lines.isEmpty())
            lines.last() += line.mid(1);
        else
            lines << line;
    }
    std::vector<ContactRecord> records;
    // Set between BEGIN:VCARD and END. Lines outside a card are skipped, a second BEGIN drops the
    // unfinished card, and a card that never ends is not returned.
    std::optional<ContactRecord> card;
    QString formattedName;
    for (const QString& raw : lines) {
        const ContentLine line = parseLine(raw);
        if (line.name == QLatin1String("BEGIN") && line.value.trimmed().compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0) {
            card = ContactRecord();
            formattedName.clear();
        } else if (!card) {
            continue;
        } else if (line.name == QLatin1String("END")) {
            // Without an N line the name comes from FN, split at its last space: "A B C" gives the
            // first name "A B" and the last name "C". A single word becomes the first name.
            if (card->firstName.isEmpty() && card->lastName.isEmpty() && !formattedName.isEmpty()) {
                const int space = formattedName.lastIndexOf(QLatin1Char(' '));
                card->firstName = space < 0 ? formattedName : formattedName.left(space);
                card->lastName = space < 0 ? QString() : formattedName.mid(space + 1);
            }
            records.push_back(std::move(*card));
            card.reset();
        } else if (line.name == QLatin1String("N")) {
            // N gives the family name first and then the given name; its further components are
            // ignored.
            const QStringList parts = splitUnescaped(line.value, QLatin1Char(';'));
            card->lastName = unescape(parts.value(0)).trimmed();
            card->firstName = unescape(parts.value(1)).trimmed();
        } else if (line.name == QLatin1String("FN")) {
            formattedName = unescape(line.value).trimmed();
        } else if (line.name == QLatin1String("TEL")) {
            QString number = unescape(line.value).trimmed();
            // vCard 4.0 may give the number as a tel: URI.
            if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
                number = number.mid(4);
            if (!number.isEmpty())
                card->phones.push_back({phoneLabel(line.types), number});
        } else if (line.name == QLatin1String("EMAIL")) {
            const QString email = unescape(line.value).trimmed();
            if (!email.isEmpty())
                card->emails << email;
        } else if (line.name == QLatin1String("PHOTO") && card->pictureData.isEmpty()) {
            card->pictureData = pictureBytes(line);
        }
    }
    return records;
}

ContactsAuthorization VCardAddressBook::authorizationStatus() const
{
    const std::optional<bool> answer = storedAnswer();
    if (!answer)
        return ContactsAuthorization::NotDetermined;
    return *answer ? ContactsAuthorization::Authorized : ContactsAuthorization::Denied;
}

void VCardAddressBook::requestAccess(std::function<void(bool granted)> completion)
{
    // A kept answer still goes through the main queue, so completion never runs before this
    // returns.
    if (const std::optional<bool> answer = storedAnswer()) {
        base::dispatchMain([completion = std::move(completion), granted = *answer] { completion(granted); });
        return;
    }
    waiting().push_back(std::move(completion));
    // A prompt is already open, so this completion waits for that prompt's answer.
    if (waiting().size() > 1)
        return;
    const Prompt prompt {QStringLiteral("Allow Access to Your Contacts?"),
                         QStringLiteral("The app asks to read your address book to find your friends. Pictures of your "
                                        "contacts stay on this computer."),
                         {QStringLiteral("Don't Allow"), QStringLiteral("OK")}};
    presentPrompt(prompt, [](int button) {
        // Only "OK" allows; a prompt closed without a choice asks again next time.
        if (button >= 0)
            storeAnswer(button == 1);
        const bool granted = button == 1;
        // The list is taken out and emptied before the completions run, so a completion that
        // requests access again starts a new round instead of joining this one.
        auto completions = std::move(waiting());
        waiting().clear();
        for (auto& completion : completions)
            completion(granted);
    });
}

std::function<std::optional<std::vector<ContactRecord>>()> VCardAddressBook::contactsReader() const
{
    using Result = std::optional<std::vector<ContactRecord>>;
    // Decided now, on the calling thread: a book that is not authorised gives a reader that always
    // returns nullopt.
    if (authorizationStatus() != ContactsAuthorization::Authorized)
        return [] { return Result(); };
    // Contacts.vcf comes first, then the folder's *.vcf files sorted by name. The list is fixed
    // here, and the reader captures only these paths.
    QStringList files;
    if (QFile::exists(bookFilePath()))
        files << bookFilePath();
    const QDir folder(bookFolderPath());
    for (const QString& name : folder.entryList({QStringLiteral("*.vcf")}, QDir::Files, QDir::Name))
        files << folder.filePath(name);
    return [files]() -> Result {
        if (files.isEmpty()) {
            qCWarning(lcContacts) << "there is no address book";
            return std::nullopt;
        }
        std::vector<ContactRecord> records;
        for (const QString& path : files) {
            QFile file(path);
            // One oversized or unreadable file makes the whole read nullopt rather than a partial
            // list.
            if (file.size() > maximumFileSize || !file.open(QIODevice::ReadOnly)) {
                qCWarning(lcContacts) << "an address book file cannot be read:" << QFileInfo(path).fileName();
                return std::nullopt;
            }
            auto cards = parseVCards(file.readAll());
            records.insert(records.end(), std::make_move_iterator(cards.begin()), std::make_move_iterator(cards.end()));
        }
        return records;
    };
}

void AddressBook::withContactsInBackground(std::function<void(std::optional<std::vector<ContactRecord>>)> work) const
{
    // contactsReader() runs in the capture, on the caller's thread, so only the file reading moves
    // into the dispatched work.
    base::dispatchGlobal([read = contactsReader(), work = std::move(work)] { work(read()); });
}

void VCardAddressBook::setAccessGranted(bool granted)
{
    // Overwrites any kept answer, so the next status checks and requests use it without a prompt.
    storeAnswer(granted);
}

QString VCardAddressBook::bookFilePath()
{
    return QDir(base::libraryPath()).filePath(QStringLiteral("Contacts.vcf"));
}

QString VCardAddressBook::bookFolderPath()
{
    return QDir(base::libraryPath()).filePath(QStringLiteral("Contacts"));
}

void FakeAddressBook::requestAccess(std::function<void(bool granted)> completion)
{
    // Each call is counted. Only the first request while the status is not determined decides from
    // answer; changing answer later does not alter a status already set.
    ++requests;
    if (status == ContactsAuthorization::NotDetermined)
        status = answer ? ContactsAuthorization::Authorized : ContactsAuthorization::Denied;
    base::dispatchMain([completion = std::move(completion), granted = status == ContactsAuthorization::Authorized] {
        completion(granted);
    });
}

std::function<std::optional<std::vector<ContactRecord>>()> FakeAddressBook::contactsReader() const
{
    using Result = std::optional<std::vector<ContactRecord>>;
    // The records are copied when the reader is made, so changing records afterwards does not
    // change what that reader returns.
    Result result = status == ContactsAuthorization::Authorized && readable ? Result(records) : std::nullopt;
    return [result] { return result; };
}

namespace {
std::shared_ptr<AddressBook>& installedBook()
{
    static std::shared_ptr<AddressBook> book;
    return book;
}
}

AddressBook& AddressBook::shared()
{
    // Created on first use. After setShared(nullptr), the next call makes a fresh
    // VCardAddressBook.
    if (!installedBook())
        installedBook() = std::make_shared<VCardAddressBook>();
    return *installedBook();
}

void AddressBook::setShared(std::shared_ptr<AddressBook> book)
{
    installedBook() = std::move(book);
}

}
