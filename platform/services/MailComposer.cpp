#include "platform/services/MailComposer.h"

#include "platform/base/Dispatch.h"
#include "platform/base/Paths.h"
#include "platform/services/PromptPresenter.h"

#include <QFileInfo>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextDocument>
#include <QTextBlock>
#include <QTextFragment>
#include <QTextImageFormat>

namespace services {
namespace {

Q_LOGGING_CATEGORY(lcMail, "kelmora.services.mail")

// The desktop's mail client through xdg-email (arguments passed as a list, never through a shell).
class DesktopMailComposer final : public MailComposer {
public:
    bool canSendMail() const override { return !program().isEmpty(); }

    void compose(const MailMessage& message, std::function<void(MailResult)> completion) override
    {
        const QString xdgEmail = program();
        if (xdgEmail.isEmpty()) {
            base::dispatchMain([completion = std::move(completion)] { completion(MailResult::Failed); });
            return;
        }
        // xdg-email refuses an option with an empty value, so an empty subject or body is left out.
        QStringList arguments {QStringLiteral("--utf8")};
        if (!message.subject.isEmpty())
            arguments << QStringLiteral("--subject") << message.subject;
        const QString body = message.bodyIsHtml ? mailPlainText(message.body) : message.body;
        if (!body.isEmpty())
            arguments << QStringLiteral("--body") << body;
        for (const MailAttachment& attachment : message.attachments) {
            const QString path = writeAttachment(attachment);
            if (path.isEmpty()) {
                base::dispatchMain([completion = std::move(completion)] { completion(MailResult::Failed); });
                return;
            }
            arguments << QStringLiteral("--attach") << path;
        }
        for (const QString& recipient : message.recipients) {
            // An address that looks like an option would be read as one.
            if (!recipient.startsWith(QLatin1Char('-')))
                arguments << recipient;
        }
        auto* process = new QProcess();
        QObject::connect(process, &QProcess::finished, process, [process, completion](int code, QProcess::ExitStatus status) {
            const bool ok = status == QProcess::NormalExit && code == 0;
            if (!ok)
                qCWarning(lcMail) << "the mail client refused the message, exit code" << code;
            completion(ok ? MailResult::Sent : MailResult::Failed);
            process->deleteLater();
        });
        QObject::connect(process, &QProcess::errorOccurred, process, [process, completion](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            qCWarning(lcMail) << "the mail client cannot be started";
            completion(MailResult::Failed);
            process->deleteLater();
        });
        process->start(xdgEmail, arguments);
    }

private:
    static QString program() { return QStandardPaths::findExecutable(QStringLiteral("xdg-email")); }

    // Attachments go to a private temporary file under a name of our own choosing; the given name only keeps
    // its extension when that is plain.
    static QString writeAttachment(const MailAttachment& attachment)
    {
        static const QRegularExpression plainSuffix(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
        QString suffix = QFileInfo(attachment.fileName).suffix();
        suffix = plainSuffix.match(suffix).hasMatch() ? QLatin1Char('.') + suffix : QString();
        const QString path = base::createTemporaryFile(QStringLiteral("mailAttachment"), suffix);
        QFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(attachment.data) != attachment.data.size()) {
            qCWarning(lcMail) << "an attachment cannot be written";
            return {};
        }
        return path;
    }
};

std::shared_ptr<MailComposer>& installed()
{
    static std::shared_ptr<MailComposer> composer;
    return composer;
}

// A link whose text is its own address, with or without the scheme.
bool sameAddress(const QString& text, const QString& href)
{
    const auto bare = [](const QUrl& url) { return url.adjusted(QUrl::RemoveScheme | QUrl::StripTrailingSlash).toString().remove(QRegularExpression(QStringLiteral("^//"))); };
    return text == href || bare(QUrl(text)) == bare(QUrl(href)) || text == bare(QUrl(href));
}

}

QString mailPlainText(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    QString text;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // A line break inside a block comes out as U+2028; a picture as U+FFFC, given here by its address.
            text += fragment.text().remove(QChar::ObjectReplacementCharacter).replace(QChar::LineSeparator, QLatin1Char('\n'));
            if (fragment.charFormat().isImageFormat()) {
                const QString source = fragment.charFormat().toImageFormat().name();
                // A picture's address starts a line of its own: Qt's reader puts a picture that follows a heading
                // into the heading's block, which would run the heading into the address.
                if (!source.isEmpty()) {
                    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
                        text += QLatin1Char('\n');
                    text += QStringLiteral("<%1>").arg(source);
                }
            }
            const QString href = fragment.charFormat().anchorHref();
            if (!href.isEmpty() && !sameAddress(fragment.text().trimmed(), href))
                text += QStringLiteral(" <%1>").arg(href);
        }
    }
    static const QRegularExpression blanksAtLineEnd(QStringLiteral("[ \\t]+\\n"));
    return text.replace(blanksAtLineEnd, QStringLiteral("\n")).trimmed();
}

void presentCannotSendMail()
{
    presentNotice(QStringLiteral("Cannot Send Mail"),
                  QStringLiteral("This computer has no mail program. Install one and set it as the desktop's program "
                                 "for e-mail, then try again."));
}

void presentMailFailed()
{
    presentNotice(QStringLiteral("Mail Not Sent"),
                  QStringLiteral("The mail program did not take the message."));
}

void FakeMailComposer::compose(const MailMessage& message, std::function<void(MailResult)> completion)
{
    messages.push_back(message);
    base::dispatchMain([completion = std::move(completion), result = result] { completion(result); });
}

MailComposer& MailComposer::shared()
{
    if (!installed())
        installed() = std::make_shared<DesktopMailComposer>();
    return *installed();
}

void MailComposer::setShared(std::shared_ptr<MailComposer> composer)
{
    installed() = std::move(composer);
}

}
