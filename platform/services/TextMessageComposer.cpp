#include "platform/services/TextMessageComposer.h"

#include "platform/base/Dispatch.h"
#include "platform/services/PromptPresenter.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>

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
    for (const auto& number : recipients)
        numbers << QString::fromLatin1(QUrl::toPercentEncoding(number, "+"));
    QString text = QStringLiteral("sms:") + numbers.join(QLatin1Char(','));
    text += QStringLiteral("?body=") + QString::fromLatin1(QUrl::toPercentEncoding(body));
    return QUrl(text, QUrl::StrictMode);
}

bool DesktopTextMessageComposer::canSendText() const
{
    static const bool handled = [] {
        const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
        if (xdgMime.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
            return false;
        QProcess process;
        process.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/sms")});
        if (!process.waitForFinished(3000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return false;
        const bool found = !process.readAllStandardOutput().trimmed().isEmpty();
        if (!found)
            qCInfo(lcText) << "the desktop has no handler of sms: addresses";
        return found;
    }();
    return handled;
}

void DesktopTextMessageComposer::compose(const QStringList& recipients, const QString& body,
                                         std::function<void(TextMessageResult)> completion)
{
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!canSendText() || xdgOpen.isEmpty()) {
        finishLater(std::move(completion), TextMessageResult::Failed);
        return;
    }
    auto* process = new QProcess();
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
    process->start(xdgOpen, {smsUrl(recipients, body).toString(QUrl::FullyEncoded)});
}

void FakeTextMessageComposer::compose(const QStringList& recipients, const QString& body,
                                      std::function<void(TextMessageResult)> completion)
{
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
