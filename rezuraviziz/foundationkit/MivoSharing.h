#pragma once

#include "platform/services/AddressBook.h"
#include "platform/services/FacebookDialog.h"
#include "platform/services/MailComposer.h"
#include "rezuraviziz/foundation/MivoFacebookAppRequest.h"
#include "rezuraviziz/model/ContactsSource.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Comment;
class Rezuraviziz;

// The small sharing actions several screens offer on a cine or for the user. Main thread only, except the
// address-book reading, which runs where it is called.

// The cine's web page: the service's web root, "/show/" and the cine's id.
QString MivoGetCinePageLink(const Rezuraviziz& cine);

// Facebook's feed dialog, in the browser; its result comes back through the app's link. (The invite dialog,
// MivoShowFacebookAppRequestDialog, is the foundation's.)
std::shared_ptr<services::FacebookDialog> MivoShowFacebookFeedDialog(const Rezuraviziz& cine,
                                                                     std::weak_ptr<services::FacebookDialogDelegate> delegate);

// Shares a copy of the cine with the comment (also as a Facebook action when the user publishes comments
// there), and keeps the copy's publishing switches as the new defaults. Returns the copy (null when nothing
// was shared): the share results name it, so they can be told apart from those of another comment.
std::shared_ptr<Rezuraviziz> MivoShareComment(const std::shared_ptr<Rezuraviziz>& cine, const std::shared_ptr<Comment>& comment);
// Shares a copy of the cine to Tumblr alone; the default switches stay as they are.
void MivoShareToTumblrOnly(const std::shared_ptr<Rezuraviziz>& cine, const QString& message, const QStringList& tags);

bool MivoCanSendMail();
// The HTML body of a cine's mail: its name, its GIF linking to its page, and the signature. Every text is
// escaped and every address is quoted and escaped, so a name like "<script>" arrives as text.
QString MivoCreateCineMailBody(const Rezuraviziz& cine);
// Hands the cine's mail (subject: its name) to the mail composer; nothing when mail cannot be sent.
void MivoEmailCine(const Rezuraviziz& cine, std::function<void(services::MailResult)> completion = {});

// Puts the cine's GIF and the text "<name> - full version <page link>" on the pasteboard; a cine without a
// name is named "Cine". Nothing without a GIF file that reads, or without an id; true when it was copied.
bool MivoCopyGifToPasteboard(Rezuraviziz& cine);

// A person of the address book as the friend finder uses it.
struct MivoContact {
    QString firstName;
    QString lastName;             // capitalised
    QStringList phoneNumbers;     // the mobile ones
    QStringList emails;
    QStringList searchStrings;    // name, folded name, letters only, e-mails, mobile numbers
    QImage image;                 // stays on this computer
    int index = 0;
};

// The contacts, or nullopt when the address book may not be read (access is never asked for from here).
// Main thread only; completion runs before this returns.
void MivoRequestAddressBookContacts(const std::function<void(std::optional<std::vector<MivoContact>>)>& completion);
// The kept contacts of the records, sorted by last name and numbered; none without access. Any thread.
std::vector<MivoContact> MivoReadAddressBookContacts(const std::optional<std::vector<services::ContactRecord>>& records,
                                                     bool granted);

// The address book as the model reads it for its friend upload: names, e-mails and mobile numbers, never a
// picture. The app installs it with MivoModelHooks::contactsSource.
class MivoAddressBookContactsSource final : public ContactsSource {
public:
    bool isAuthorized() const override;
    std::optional<std::vector<AddressBookContact>> readContacts() override;
    // Reads and parses the book's cards on a worker; the answer to whether it may be read is taken here.
    void readContactsInBackground(std::function<void(Contacts)> completion) override;
};
