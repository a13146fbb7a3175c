/*
 * Turns links and files opened from outside into app actions. didOpenURL first needs an authorized
 * user, then takes one of three paths. A photo-album movie link is fetched through the app
 * delegate's screen hook, written to a temporary movie and imported. A link to an existing local
 * file is imported directly. Anything else is read as a deep link and routed to the events manager
 * or a tab, with an analytics event. internalImportUrl copies .cine files to a temporary .mov and
 * opens the capture workflow on the movie, asking first when a cine in progress would be lost;
 * reopenCaptureWithMovie replaces a workflow that is already open.
 */
#include "rezuraviziz/shell/IPhoneRootViewController.h"

#include "platform/base/ArchiveWriter.h"
#include "platform/base/Paths.h"
#include "platform/services/PromptPresenter.h"
#include "rezuraviziz/AppUtils/MivoAnalytics.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/MivoExtensions.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/shell/AppDelegate.h"
#include "rezuraviziz/shell/ExternalEventsManager.h"
#include "rezuraviziz/shell/ShellLinks.h"

#include <QFile>
#include <QFileInfo>

namespace {

QString prefixed(const char* name)
{
    // Form keys other than target_url carry this scheme prefix, so prefixed("user_id") is the key
    // looked up for a person link.
    return QStringLiteral("ruvareduzov://") + QLatin1String(name);
}

// Copies an opened ".cine" file to a new movie of its own in the temporary folder; empty on failure.
QString copyCineToTemporaryMovie(const QString& path)
{
    // The temporary name starts from the source's sanitized base name: a file named trip.cine
    // gives trip_, then whatever the temporary-file helper adds, then .mov.
    const QString stem = MivoSafeFileNamePart(QFileInfo(path).completeBaseName());
    const QString target = base::createTemporaryFile(stem + QLatin1Char('_'), QStringLiteral(".mov"));
    if (target.isEmpty())
        return {};
    QFile in(path);
    QFile out(target);
    // If either side cannot be opened, the empty target is removed, so no partial file is left
    // behind.
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QFile::remove(target);
        return {};
    }
    while (!in.atEnd()) {
        // Copies in 1 MiB chunks. An empty read before the end counts as a read error and a short
        // write as a write error; either one removes the target.
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            out.close();
            QFile::remove(target);
            return {};
        }
    }
    return target;
}

}

std::optional<bool> IPhoneRootViewController::didOpenURL(const QString& url, const QString& sourceApplication,
                                                        const QVariant& annotation)
{
    // A link that is not form-encoded gives an empty form, so it can still reach the local-file
    // path or end as false.
    const QVariantMap form = dictionaryWithFormEncodedString(url).value_or(QVariantMap());
    const bool hasTarget = form.contains(QStringLiteral("target_url"));
    const QString targetUrl = form.value(QStringLiteral("target_url")).toString();
    const QString movieUrl = form.value(prefixed("movie_url")).toString();
    const bool photoLibraryMovie = movieUrl.contains(QLatin1String("assets-library://"));

    auto user = MivoGetCurrentUser();
    // Without an authorized user nothing is opened or tracked, not even a local file.
    if (!user || !user->isAuthorizedWithKelmora())
        return false;

    // A null source becomes an empty string, so the analytics properties carry a sourceApplication
    // value even when no app was named.
    const QString source = sourceApplication.isNull() ? QStringLiteral("") : sourceApplication;
    // Annotation data is used as import metadata only when it is a map; otherwise the metadata
    // starts empty.
    QVariantMap metaData = annotation.typeId() == QMetaType::QVariantMap ? annotation.toMap() : QVariantMap();
    auto appDelegate = MivoGetAppDelegate();

    // A target_url takes precedence over a movie link: such a link falls through to the deep-link
    // branch instead.
    if (photoLibraryMovie && !hasTarget) {
        // The overlay stays up until the library answers through either callback; found hides it
        // even when the controller is gone or the write fails.
        MivoShowBusyOverlay();
        addImportMetaData(metaData, form);
        // The fetch may answer later, so the callback holds the controller weakly and drops the
        // movie if the controller has been destroyed by then.
        std::weak_ptr<IPhoneRootViewController> weak = std::static_pointer_cast<IPhoneRootViewController>(shared_from_this());
        auto found = [weak, metaData, source](const QByteArray& movie) {
            const QString path = MivoGetUniqueTempMoviePath();
            MivoHideBusyOverlay();
            auto strong = weak.lock();
            if (!strong || path.isEmpty() || !base::writeFileAtomically(path, movie))
                return;
            strong->internalImportUrl(QUrl::fromLocalFile(path), metaData, source);
        };
        // A library that cannot give the movie takes its overlay away, and that is all.
        const auto failed = [] { MivoHideBusyOverlay(); };
        const auto& library = appDelegate ? appDelegate->screens().photoLibraryMovie : nullptr;
        if (library)
            library(movieUrl, found, failed);
        else
            failed();
        // True means the link was taken, not that the movie arrived.
        return true;
    }

    const QUrl parsed(url);
    // A plain file link without target_url is imported directly, and the import's result is
    // returned.
    if (parsed.isValid() && parsed.isLocalFile() && !hasTarget && QFileInfo(parsed.toLocalFile()).isFile())
        return internalImportUrl(parsed, metaData, source);

    // The events manager is fetched on first use and kept.
    if (!m_eventsManager)
        m_eventsManager = ExternalEventsManager::manager();
    QVariantMap properties{{QStringLiteral("sourceApplication"), source}};
    auto on = appDelegate ? appDelegate->presentingController() : nullptr;
    // Each branch records its deepLinkType in the same map as sourceApplication, and one event is
    // sent when an app delegate exists.
    auto track = [&](const char* type) {
        properties.insert(QStringLiteral("deepLinkType"), QString::fromLatin1(type));
        if (appDelegate)
            appDelegate->trackEvent(MivoEventFBDeepLinkEvent(), properties);
    };
    if (hasTarget) {
        track("facebook");
        m_eventsManager->showRezuravizizEvent(lastPathComponent(targetUrl), on);
    } else if (form.contains(prefixed("user_id"))) {
        track("user");
        m_eventsManager->showPersonEvent(form.value(prefixed("user_id")).toString(), on);
    } else if (form.contains(prefixed("cine_id"))) {
        track("cine");
        m_eventsManager->showRezuravizizEvent(form.value(prefixed("cine_id")).toString(), on);
    } else if (form.contains(prefixed("activity"))) {
        // Tab branches select the tab before tracking; the event branches track first.
        selectActivity();
        track("activity");
    } else if (form.contains(prefixed("friends"))) {
        selectFriends();
        track("friends");
    } else if (form.contains(prefixed("capture"))) {
        selectCapture();
        track("capture");
    } else {
        // An unrecognized link returns false and sends no event.
        return false;
    }
    return true;
}

void IPhoneRootViewController::reopenCaptureWithMovie(const QUrl& movie, const QVariantMap& movieMetaData)
{
    // The creation in progress is given up before the workflow opens again on the new movie.
    if (m_captureController)
        m_captureController->cancelCreation();
    // The dismissal finishes later, so the controller is held weakly and nothing happens if it is
    // gone by then.
    std::weak_ptr<IPhoneRootViewController> weak = std::static_pointer_cast<IPhoneRootViewController>(shared_from_this());
    dismissCapture(false, [weak, movie, movieMetaData] {
        if (auto strong = weak.lock()) {
            // The tab to show when the workflow closes stays what it was.
            const int previous = strong->m_preViewState;
            // The view state is cleared before selectCapture opens the workflow on the new movie.
            // m_preViewState is saved around that call and written back after it.
            strong->m_viewState = RootViewStateNone;
            strong->selectCapture(movie, movieMetaData);
            strong->m_preViewState = previous;
        }
    });
}

bool IPhoneRootViewController::internalImportUrl(const QUrl& url, QVariantMap movieMetaData, const QString& sourceApplication)
{
    // Only an existing local file can be imported; anything else returns false without tracking.
    if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isFile())
        return false;
    QUrl movie = url;
    // Only the suffix cine, matched exactly, is copied to a .mov first; a failed copy returns
    // false.
    if (QFileInfo(url.toLocalFile()).suffix() == QLatin1String("cine")) {
        const QString copy = copyCineToTemporaryMovie(url.toLocalFile());
        if (copy.isEmpty())
            return false;
        movie = QUrl::fromLocalFile(copy);
    }
    // Three cases: a capture workflow with a creation in progress is asked about first, one
    // without a creation is replaced, and any other state opens capture directly.
    if (m_viewState == RootViewStateCapture && m_captureController && m_captureController->hasCreationInProgress()) {
        // A movie opened from outside would silently throw away the cine the user is making: they choose.
        std::weak_ptr<IPhoneRootViewController> weak = std::static_pointer_cast<IPhoneRootViewController>(shared_from_this());
        // Remembered weakly, so the prompt's answer can be matched against the capture screen that
        // was open when the question was asked.
        const std::weak_ptr<CaptureScreen> asked = m_captureController;
        // The prompt names the file as opened, such as trip.cine, not its temporary copy. Button
        // index 1 is Discard; Keep Editing leaves the cine as it is.
        services::presentPrompt({QStringLiteral("Discard Your Cine?"),
                                 QStringLiteral("The cine you are making is not shared yet. Opening %1 discards it.")
                                     .arg(QFileInfo(url.toLocalFile()).fileName()),
                                 {QStringLiteral("Keep Editing"), QStringLiteral("Discard")}},
                                [weak, asked, movie, movieMetaData](int button) {
                                    auto strong = weak.lock();
                                    // Only the workflow that was asked about is given up.
                                    if (button == 1 && strong && strong->m_viewState == RootViewStateCapture
                                        && strong->m_captureController && strong->m_captureController == asked.lock())
                                        strong->reopenCaptureWithMovie(movie, movieMetaData);
                                });
    } else if (m_viewState == RootViewStateCapture) {
        reopenCaptureWithMovie(movie, movieMetaData);
    } else {
        selectCapture(movie, movieMetaData);
    }
    // The external-app event is sent and true is returned in all three cases, even while the
    // prompt is still waiting or after the user chooses to keep editing.
    if (auto appDelegate = MivoGetAppDelegate())
        appDelegate->trackEvent(MivoEventExternalAppEvent(), {{QStringLiteral("sourceApplication"), sourceApplication}});
    return true;
}
