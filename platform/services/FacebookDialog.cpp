/*
 * Opens a Facebook web dialog in the browser and turns the browser's return to the app's link
 * scheme into one delegate call. open builds the dialog address and hands it to the opener set
 * with setUrlOpener; on success it keeps the dialog as the one pending. handleOpenUrl matches a
 * returning link against that pending dialog and reports the outcome through finish. finish marks
 * the dialog closed and reaches the delegate only while the delegate is still alive.
 */
#include "platform/services/FacebookDialog.h"

#include "platform/base/Settings.h"

#include <QLoggingCategory>
#include <QUrlQuery>

namespace services {
namespace {

Q_LOGGING_CATEGORY(lcFacebookDialog, "kelmora.services.facebookdialog")

std::function<bool(const QUrl&)>& opener()
{
    // Empty until setUrlOpener is called; until then open fails every dialog.
    static std::function<bool(const QUrl&)> open;
    return open;
}

std::shared_ptr<FacebookDialog>& pending()
{
    // The single waiting dialog; this shared_ptr keeps it alive while the browser has it, even if
    // the caller drops its own.
    static std::shared_ptr<FacebookDialog> dialog;
    return dialog;
}

// The scheme other applications (the browser among them) open the app with.
QString appScheme()
{
    return QStringLiteral("ruvareduzov");
}

// Key and value are percent-encoded here, so the query is already in strict form. For example, key
// "to" with value "a b" gives "to=a%20b".
void addQueryItem(QByteArray& query, const QString& key, const QString& value)
{
    if (!query.isEmpty())
        query += '&';
    query += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
}

}

FacebookDialog::FacebookDialog(QString name, std::weak_ptr<FacebookDialogDelegate> delegate)
    : m_name(std::move(name)), m_delegate(std::move(delegate))
{
}

QUrl FacebookDialog::redirectUrl(const QString& name)
{
    return QUrl(QStringLiteral("%1://facebook-dialog/%2").arg(appScheme(), name));
}

QUrl FacebookDialog::dialogUrl(const QString& name, const Parameters& parameters)
{
    QUrl url(QStringLiteral("https://www.facebook.com/dialog/") + QString::fromLatin1(QUrl::toPercentEncoding(name)));
    QByteArray query;
    addQueryItem(query, QStringLiteral("app_id"), base::setting(QStringLiteral("facebookAppId")));
    addQueryItem(query, QStringLiteral("redirect_uri"), redirectUrl(name).toString());
    addQueryItem(query, QStringLiteral("display"), QStringLiteral("page"));
    for (const auto& [key, value] : parameters)
        addQueryItem(query, key, value);
    // StrictMode takes the text as already encoded, so the escapes built above are not encoded
    // again.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

std::shared_ptr<FacebookDialog> FacebookDialog::open(const QString& name, const Parameters& parameters,
                                                     std::weak_ptr<FacebookDialogDelegate> delegate)
{
    // Any dialog still waiting hears dialogDidNotComplete before the new one starts.
    cancelPending();
    std::shared_ptr<FacebookDialog> dialog(new FacebookDialog(name, std::move(delegate)));
    dialog->m_open = true;
    QString failure;
    if (base::setting(QStringLiteral("facebookAppId")).isEmpty())
        failure = QStringLiteral("no Facebook application id is set");
    else if (!opener() || !opener()(dialogUrl(name, parameters)))
        failure = QStringLiteral("the dialog page could not be opened");
    if (!failure.isEmpty()) {
        qCWarning(lcFacebookDialog).noquote() << "dialog" << name << "failed:" << failure;
        dialog->finish([failure](FacebookDialogDelegate& d, FacebookDialog& self) { d.dialogDidFail(self, failure); });
        // A failed dialog comes back closed and never becomes pending, so no return link can reach
        // it.
        return dialog;
    }
    pending() = dialog;
    return dialog;
}

bool FacebookDialog::handleOpenUrl(const QUrl& url)
{
    const std::shared_ptr<FacebookDialog> dialog = pending();
    // A link counts only for the waiting dialog and only in the form redirectUrl builds: the app's
    // scheme, host "facebook-dialog", and path "/" followed by the dialog's name.
    if (!dialog || url.scheme() != appScheme() || url.host() != QLatin1String("facebook-dialog")
        || url.path() != QLatin1Char('/') + dialog->m_name)
        return false;
    // Cleared before the delegate runs, so a delegate that opens another dialog does not cancel
    // this one a second time.
    pending().reset();
    const QUrlQuery query(url);
    Parameters result;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
        result.append({key, value});
    // An error wins over any result, and its message is preferred, with the code used when no
    // message came. A return with no parameters at all counts as not completed.
    if (query.hasQueryItem(QStringLiteral("error_code")) || query.hasQueryItem(QStringLiteral("error"))) {
        QString reason = query.queryItemValue(QStringLiteral("error_message"), QUrl::FullyDecoded);
        if (reason.isEmpty())
            reason = query.queryItemValue(QStringLiteral("error_code"), QUrl::FullyDecoded);
        dialog->finish([reason](FacebookDialogDelegate& d, FacebookDialog& self) { d.dialogDidFail(self, reason); });
    } else if (result.isEmpty()) {
        dialog->finish([](FacebookDialogDelegate& d, FacebookDialog& self) { d.dialogDidNotComplete(self); });
    } else {
        dialog->finish([result](FacebookDialogDelegate& d, FacebookDialog& self) { d.dialogDidComplete(self, result); });
    }
    return true;
}

void FacebookDialog::cancelPending()
{
    if (const std::shared_ptr<FacebookDialog> dialog = std::exchange(pending(), nullptr))
        dialog->finish([](FacebookDialogDelegate& d, FacebookDialog& self) { d.dialogDidNotComplete(self); });
}

void FacebookDialog::setUrlOpener(std::function<bool(const QUrl&)> open)
{
    opener() = std::move(open);
}

void FacebookDialog::finish(const std::function<void(FacebookDialogDelegate&, FacebookDialog&)>& report)
{
    m_open = false;
    if (auto delegate = m_delegate.lock())
        report(*delegate, *this);
}

}
