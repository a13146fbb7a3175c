/*
 * Composes text messages through the desktop's sms: handler. A process-wide composer is built on
 * first use unless one has been installed. The desktop composer learns once, through xdg-mime,
 * whether a default sms: handler exists; it keeps the answer in a Query that is shared with the
 * running process, along with the callers waiting for it. compose opens an sms: URL with xdg-open
 * and reports Sent or Failed from that process's exit. The fake records each message and answers
 * with its preset result, and two notices cover the failure cases.
 */
#include "platform/services/TextMessageComposer.h"

#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/services/PromptPresenter.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <optional>
#include <utility>
#include <vector>

namespace services {
namespace {

Q_LOGGING_CATEGORY(lcText, "kelmora.services.sms")

std::shared_ptr<TextMessageComposer>& installedComposer()
{
    static std::shared_ptr<TextMessageComposer> composer;
    return composer;
}

void finishLater(std::function<void(TextMessageResult)> completion, TextMessageResult result)
{
    // The completion always runs on a later main-loop turn, never inside the caller; an empty
    // completion is skipped.
    base::dispatchMain([completion = std::move(completion), result] {
        if (completion)
            completion(result);
    });
}

}

TextMessageComposer& TextMessageComposer::shared()
{
    if (!installedComposer())
        installedComposer() = std::make_shared<DesktopTextMessageComposer>();
    return *installedComposer();
}

void TextMessageComposer::setShared(std::shared_ptr<TextMessageComposer> composer)
{
    installedComposer() = std::move(composer);
}

QUrl TextMessageComposer::smsUrl(const QStringList& recipients, const QString& body)
{
    QStringList numbers;
    // Each number is percent-encoded except for +, and numbers are joined with commas; ?body=
    // always follows, even for an empty body. Example: {+15550100, 555 0101} with body hi give
    // sms:+15550100,555%200101?body=hi.
    for (const auto& number : recipients)
        numbers << QString::fromLatin1(QUrl::toPercentEncoding(number, "+"));
    QString text = QStringLiteral("sms:") + numbers.join(QLatin1Char(','));
    text += QStringLiteral("?body=") + QString::fromLatin1(QUrl::toPercentEncoding(body));
    return QUrl(text, QUrl::StrictMode);
}

void TextMessageComposer::whenCanSendTextIsKnown(std::function<void(bool canSend)> answer)
{
    // canSendText is read now, at the call; only the answer is deferred.
    base::dispatchMain([answer = std::move(answer), canSend = canSendText()] { answer(canSend); });
}

// The desktop's answer, shared with the running query: the composer may go before the query ends.
struct DesktopTextMessageComposer::Query {
    bool started = false;
    std::optional<bool> canSend;
    std::vector<std::function<void(bool)>> waiting;

    void settle(bool found)
    {
        // The first settle wins, so a timeout followed by a late process exit, or the reverse,
        // keeps the first answer and empties waiting only once.
        if (canSend)
            return;
        canSend = found;
        if (!found)
            qCInfo(lcText) << "the desktop has no handler of sms: addresses";
        // waiting is swapped out before the callbacks run, so a callback that asks again does not
        // run inside this loop.
        for (auto& answer : std::exchange(waiting, {}))
            answer(found);
    }
};

DesktopTextMessageComposer::DesktopTextMessageComposer() : m_query(std::make_shared<Query>()) {}

bool DesktopTextMessageComposer::canSendText() const
{
    // Starts the query on the first call and answers false until it has settled, so the very first
    // call always returns false.
    ask();
    return m_query->canSend.value_or(false);
}

void DesktopTextMessageComposer::whenCanSendTextIsKnown(std::function<void(bool canSend)> answer)
{
    // Once settled, the answer still comes on a later turn through the base class, as on every
    // other path.
    if (m_query->canSend) {
        TextMessageComposer::whenCanSendTextIsKnown(std::move(answer));
        return;
    }
    m_query->waiting.push_back(std::move(answer));
    ask();
}

void DesktopTextMessageComposer::ask() const
{
    // Only the first call starts anything; started is never reset, so a settled false is final for
    // this composer.
    if (std::exchange(m_query->started, true))
        return;
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    // Both tools are required because compose opens with xdg-open; settling is still deferred, so
    // no waiting callback runs inside ask.
    if (xdgMime.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) {
        base::dispatchMain([query = m_query] { query->settle(false); });
        return;
    }
    // The query runs beside the main thread, which never waits for it; its answer comes back through the main
    // loop. The process belongs to the application, which ends it if it is still running at the end.
    auto* process = new QProcess(QCoreApplication::instance());
    const auto query = m_query;
    // If xdg-mime hangs, the answer becomes false after queryTimeOutSeconds and the process is
    // killed; the QPointer covers a process that has already been deleted.
    base::TimerHandle timeOut = base::after(queryTimeOutSeconds, [query, process = QPointer<QProcess>(process)] {
        qCWarning(lcText) << "xdg-mime did not say which program handles sms: addresses";
        query->settle(false);
        if (process)
            process->kill();
    });
    // Cancels the timeout, settles the query (ignored when the timeout settled it first) and
    // schedules the process for deletion.
    auto finish = [query, process, timeOut](bool found) mutable {
        timeOut.cancel();
        query->settle(found);
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::finished, process, [finish, process](int code, QProcess::ExitStatus status) mutable {
        // A handler exists only when xdg-mime exits normally with code 0 and prints something
        // other than whitespace.
        finish(status == QProcess::NormalExit && code == 0 && !process->readAllStandardOutput().trimmed().isEmpty());
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [finish](QProcess::ProcessError error) mutable {
        // Other errors are left to finished or to the timer; only a failed start settles here.
        if (error == QProcess::FailedToStart)
            finish(false);
    });
    process->start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/sms")});
}

void DesktopTextMessageComposer::compose(const QStringList& recipients, const QString& body,
                                         std::function<void(TextMessageResult)> completion)
{
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    // canSendText gives the cached answer, so compose fails until the query has settled true.
    if (!canSendText() || xdgOpen.isEmpty()) {
        finishLater(std::move(completion), TextMessageResult::Failed);
        return;
    }
    // Unlike the query process it has no parent; finish deletes it once it ends or fails to start.
    auto* process = new QProcess();
    // The completion sits in a shared slot that every copy of finish sees, so whichever of
    // finished and errorOccurred comes first reports, and the other only schedules deletion.
    auto done = std::make_shared<std::function<void(TextMessageResult)>>(std::move(completion));
    const auto finish = [process, done](TextMessageResult result) {
        if (*done) {
            auto completion = std::move(*done);
            *done = nullptr;
            completion(result);
        }
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::finished, process, [finish](int code, QProcess::ExitStatus status) {
        // Sent means only that xdg-open exited normally with code 0; nothing past that is checked.
        const bool ok = status == QProcess::NormalExit && code == 0;
        if (!ok)
            qCWarning(lcText) << "the sms: handler refused the message, exit code" << code;
        finish(ok ? TextMessageResult::Sent : TextMessageResult::Failed);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [finish](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        qCWarning(lcText) << "xdg-open cannot be started";
        finish(TextMessageResult::Failed);
    });
    // The fully encoded URL is a single argument to xdg-open, with no shell in between.
    process->start(xdgOpen, {smsUrl(recipients, body).toString(QUrl::FullyEncoded)});
}

void FakeTextMessageComposer::compose(const QStringList& recipients, const QString& body,
                                      std::function<void(TextMessageResult)> completion)
{
    // Every call is recorded, and the completion gets the fake's preset result on a later
    // main-loop turn.
    messages.push_back({recipients, body});
    finishLater(std::move(completion), result);
}

void presentCannotSendText()
{
    presentNotice(QStringLiteral("Cannot Send Text Messages"),
                  QStringLiteral("This computer has no program for text messages. Set one as the desktop's handler "
                                 "of sms: links, then try again."));
}

void presentTextMessageFailed()
{
    presentNotice(QStringLiteral("Message Not Sent"),
                  QStringLiteral("The text message program did not take the message."));
}

}
