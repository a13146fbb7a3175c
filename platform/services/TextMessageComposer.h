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
    // Whether a text message can be sent: false until the desktop has said it can.
    virtual bool canSendText() const = 0;
    // Runs answer on the main thread, never before this returns, with canSendText() once the desktop has said.
    virtual void whenCanSendTextIsKnown(std::function<void(bool canSend)> answer);
    // completion runs once on the main thread, never before this returns.
    virtual void compose(const QStringList& recipients, const QString& body, std::function<void(TextMessageResult)> completion) = 0;

    static TextMessageComposer& shared();
    // nullptr restores the desktop composer.
    static void setShared(std::shared_ptr<TextMessageComposer> composer);
    // "sms:<number>,<number>?body=<text>", every part percent-encoded.
    static QUrl smsUrl(const QStringList& recipients, const QString& body);
};

// Asks xdg-mime once for the handler of "sms:" addresses, at the first question and without waiting for it (an
// answer that does not come within queryTimeOutSeconds of the app's clock is a no), and gives the address to
// xdg-open as one argument (never through a shell); "sent" means the handler took the message.
class DesktopTextMessageComposer final : public TextMessageComposer {
public:
    static constexpr double queryTimeOutSeconds = 3.0;

    DesktopTextMessageComposer();
    bool canSendText() const override;
    void whenCanSendTextIsKnown(std::function<void(bool canSend)> answer) override;
    void compose(const QStringList& recipients, const QString& body, std::function<void(TextMessageResult)> completion) override;

private:
    struct Query;
    // Starts the query unless it has started.
    void ask() const;

    std::shared_ptr<Query> m_query;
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
