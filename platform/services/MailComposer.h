#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace services {

struct MailAttachment {
    QString fileName;
    QString mimeType;
    QByteArray data;
};

// A message to compose; the body is HTML when bodyIsHtml is set, else plain text.
struct MailMessage {
    QStringList recipients;
    QString subject;
    QString body;
    bool bodyIsHtml = false;
    std::vector<MailAttachment> attachments;
};

enum class MailResult { Cancelled, Saved, Sent, Failed };

// Hands a message to the person's mail program to finish and send. The standard composer gives it to the
// desktop's mail client through xdg-email; what can be known is whether the hand-off worked, so "sent" means
// the client took the message. Tests install a fake. Main thread only.
class MailComposer {
public:
    virtual ~MailComposer() = default;

    virtual bool canSendMail() const = 0;
    // completion runs once on the main thread, never before this returns.
    virtual void compose(const MailMessage& message, std::function<void(MailResult)> completion) = 0;

    static MailComposer& shared();
    // nullptr restores the desktop composer.
    static void setShared(std::shared_ptr<MailComposer> composer);
};

// The text of an HTML body for clients that take plain text: the visible text, each link followed by its
// address in angle brackets, each picture's address in angle brackets at the start of a line.
QString mailPlainText(const QString& html);

// Tells the person, through the prompt presenter, that this computer has no mail program and how to get one;
// and that a message the mail program did not take was not sent.
void presentCannotSendMail();
void presentMailFailed();

// Records the messages and answers with result.
class FakeMailComposer final : public MailComposer {
public:
    bool canSend = true;
    MailResult result = MailResult::Sent;
    std::vector<MailMessage> messages;

    bool canSendMail() const override { return canSend; }
    void compose(const MailMessage& message, std::function<void(MailResult)> completion) override;
};

}
