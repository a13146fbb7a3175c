#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace services {

class FacebookDialog;

// Hears how a dialog ended; every method is optional.
class FacebookDialogDelegate {
public:
    virtual ~FacebookDialogDelegate() = default;
    // The dialog redirected back with its result parameters ("request", "post_id"...).
    virtual void dialogDidComplete(FacebookDialog&, const QList<QPair<QString, QString>>& result) { (void)result; }
    virtual void dialogDidNotComplete(FacebookDialog&) {}
    virtual void dialogDidFail(FacebookDialog&, const QString& reason) { (void)reason; }
};

// A web dialog of Facebook ("apprequests", "feed"): its page opens in the browser, and the page sends the
// person back to the app's link scheme with the result. Only one dialog waits at a time; opening another,
// or cancelPending(), ends the waiting one as not completed. Main thread only.
class FacebookDialog : public std::enable_shared_from_this<FacebookDialog> {
public:
    using Parameters = QList<QPair<QString, QString>>;

    // Opens the dialog; false when it cannot (no application id set, or the opener refused the page), in
    // which case the delegate has heard dialogDidFail.
    static std::shared_ptr<FacebookDialog> open(const QString& name, const Parameters& parameters,
                                                std::weak_ptr<FacebookDialogDelegate> delegate);

    // The dialog page's address: "https://www.facebook.com/dialog/<name>" with app_id, redirect_uri,
    // display=page and the parameters.
    static QUrl dialogUrl(const QString& name, const Parameters& parameters);
    // "ruvareduzov://facebook-dialog/<name>": where the page returns to.
    static QUrl redirectUrl(const QString& name);

    // Given every link the app is opened with; true when it was the waiting dialog's return.
    static bool handleOpenUrl(const QUrl& url);
    // Ends a waiting dialog as not completed (the person came back without finishing it).
    static void cancelPending();

    // How pages are opened: the app sets its link opener; without one nothing opens.
    static void setUrlOpener(std::function<bool(const QUrl&)> opener);

    const QString& name() const { return m_name; }
    bool isOpen() const { return m_open; }

private:
    FacebookDialog(QString name, std::weak_ptr<FacebookDialogDelegate> delegate);
    void finish(const std::function<void(FacebookDialogDelegate&, FacebookDialog&)>& report);

    QString m_name;
    std::weak_ptr<FacebookDialogDelegate> m_delegate;
    bool m_open = false;
};

}
