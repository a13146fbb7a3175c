#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace services {

enum class TextMessageResult { Cancelled, Sent, Failed };

// Hands a text message to the desktop's handler of "sms:" addresses. A desktop without a handler cannot send
// them. Main thread only.
class TextMessageComposer {
public:
    virtual ~TextMessageComposer() = default;
    virtual bool canSendText() const = 0;
    // completion runs once on the main thread, never before this returns.
    virtual void compose(const QStringList& recipients, const QString& body, std::function<void(TextMessageResult)> completion) = 0;

    static TextMessageComposer& shared();
    // nullptr restores the desktop composer.
    static void setShared(std::shared_ptr<TextMessageComposer> composer);
    // "sms:<number>,<number>?body=<text>", every part percent-encoded.
    static QUrl smsUrl(const QStringList& recipients, const QString& body);
};

// Asks xdg-mime once for the handler of "sms:" addresses and gives the address to xdg-open as one argument
// (never through a shell); "sent" means the handler took the message.
class DesktopTextMessageComposer final : public TextMessageComposer {
public:
    bool canSendText() const override;
    void compose(const QStringList& recipients, const QString& body, std::function<void(TextMessageResult)> completion) override;
};

class FakeTextMessageComposer final : public TextMessageComposer {
public:
    struct Message {
        QStringList recipients;
        QString body;
    };
    bool canSend = true;
    TextMessageResult result = TextMessageResult::Sent;
    std::vector<Message> messages;
    bool canSendText() const override { return canSend; }
    void compose(const QStringList& recipients, const QString& body, std::function<void(TextMessageResult)> completion) override;
};

// Tells the person, through the prompt presenter, that this computer has no program for text messages and how
// to get one; and that a message the program did not take was not sent.
void presentCannotSendText();
void presentTextMessageFailed();

}
