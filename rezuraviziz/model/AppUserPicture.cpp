#include "rezuraviziz/model/AppUser.h"

#include "platform/base/ArchiveWriter.h"
#include "platform/base/Paths.h"
#include "platform/net/DataRequest.h"
#include "platform/net/Loopback.h"
#include "platform/services/PromptPresenter.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoImage.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/MivoModelHooks.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcPicture, "kelmora.model.picture")

constexpr int jpegQuality = 70;
constexpr qint64 maxPictureBytes = 10 * 1024 * 1024;
constexpr int maxPictureSide = 4096;

QString inLibrary(const QString& fileName)
{
    QString folder = MivoGetLibraryDirectory();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + fileName;
}

// A JPEG whose data stops before its end marker decodes with a grey lower part; such a body is refused.
bool jpegIsComplete(QByteArray data)
{
    while (!data.isEmpty() && (data.back() == '\0' || data.back() == '\n' || data.back() == '\r' || data.back() == ' '))
        data.chop(1);
    return data.endsWith(QByteArray("\xFF\xD9", 2));
}

// The image a downloaded body holds, or null for anything that is not a whole picture of a sane size.
QImage decodeDownloadedPicture(const QByteArray& body, QByteArray* format)
{
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    *format = reader.format();
    if (format->isEmpty() || reader.size().width() > maxPictureSide || reader.size().height() > maxPictureSide)
        return {};
    if (*format == "jpeg" && !jpegIsComplete(body))
        return {};
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

// Writes through base::writeFileAtomically, which flushes and checks every step: a QSaveFile whose whole
// picture still sits in its buffer commits an empty file on a full disk without a word.
bool writeBytes(const QByteArray& bytes, const QString& path)
{
    QString error;
    if (bytes.isEmpty() || !base::writeFileAtomically(path, bytes, &error)) {
        qCWarning(lcPicture) << "The profile picture could not be written:" << error;
        return false;
    }
    return true;
}

bool writeJpeg(const QImage& image, const QString& path)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    return buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "JPEG", jpegQuality) && writeBytes(bytes, path);
}

}

AppUser::AppUser() = default;

AppUser::~AppUser()
{
    cancelProfilePictureDownload();
}

net::RequestQueue& AppUser::requestQueue()
{
    if (!m_queue)
        m_queue = std::make_unique<net::RequestQueue>(1);
    return *m_queue;
}

bool AppUser::keepsPictureAsSignedInUser() const
{
    if (objectId().isEmpty())
        return true;
    const auto current = MivoGetCurrentUser();
    return current.get() == this || isCurrentUser();
}

QString AppUser::custumProfilePictureFilePath() const
{
    if (keepsPictureAsSignedInUser())
        return inLibrary(QStringLiteral("localProfilePicture.jpg"));
    return inLibrary(MivoSafeFileNamePart(objectId()) + QStringLiteral("_localProfilePicture.jpg"));
}

QString AppUser::profilePictureLocalFilePath() const
{
    const QString local = custumProfilePictureFilePath();
    return QFile::exists(local) ? local : defaultProfilePictureUrl().toLocalFile();
}

QUrl AppUser::defaultProfilePictureUrl()
{
    const QString name = QStringLiteral("images/EditProfileAssets/PhotoDefault");
    QString path = base::resourcePath(name + QStringLiteral(".png"));
    if (!QFile::exists(path) && QFile::exists(base::resourcePath(name + QStringLiteral("@2x.png"))))
        path = base::resourcePath(name + QStringLiteral("@2x.png"));
    return QUrl::fromLocalFile(path);
}

bool AppUser::usingDefaultProfileImage() const
{
    const QUrl stored = profilePictureUrl();
    return stored.isEmpty() || stored == defaultProfilePictureUrl();
}

QUrl AppUser::profilePictureDisplayUrl() const
{
    const QString local = custumProfilePictureFilePath();
    if (keepsPictureAsSignedInUser() && QFile::exists(local))
        return QUrl::fromLocalFile(local);
    // The service keeps its pictures by size: the stored URL alone names no file.
    return smallProfilePictureUrl();
}

QUrl AppUser::sizedProfilePictureUrl(const QString& suffix) const
{
    const QString local = custumProfilePictureFilePath();
    const auto current = MivoGetCurrentUser();
    if ((current.get() == this || isCurrentUser()) && QFile::exists(local))
        return QUrl::fromLocalFile(local);
    const QUrl stored = profilePictureUrl();
    if (stored.isEmpty())
        return defaultProfilePictureUrl();
    // A local file URL (a picture chosen here) has no sizes.
    if (stored.isLocalFile())
        return stored;
    return QUrl(stored.toString() + suffix);
}

QImage AppUser::profilePicture() const
{
    QImageReader reader(profilePictureLocalFilePath());
    reader.setAutoTransform(true);
    return reader.read();
}

QString AppUser::profilePictureFileToUpload() const
{
    // Only a picture of the user's own is ever in that file: the default picture never goes to the service.
    const QString local = custumProfilePictureFilePath();
    return QFile::exists(local) ? local : QString();
}

bool AppUser::updateProfilePicture(const QImage& image)
{
    if (image.isNull())
        return false;
    // The new file replaces the old one only once it is whole: a failed write keeps the old picture.
    const QString path = custumProfilePictureFilePath();
    if (!writeJpeg(image, path)) {
        qCWarning(lcPicture) << "The profile picture could not be written to the Library folder";
        // Both screens that set a picture keep showing the old one; the person hears why the new one is not there.
        services::presentNotice(QStringLiteral("Picture Not Saved"),
                                QStringLiteral("Your new picture could not be saved on this computer."));
        return false;
    }
    setProfilePictureUrl(QUrl::fromLocalFile(path));
    MivoClearImageCache();
    m_profilePictureDirty = true;
    return true;
}

void AppUser::downloadProfilePictureFromUrl(const QString& url, bool force)
{
    if (url.isEmpty())
        return;
    const QString local = custumProfilePictureFilePath();
    if (!force && (QFile::exists(local) || !profilePictureUrl().isEmpty()))
        return;
    const QUrl address = net::requireHttpsUnlessLoopback(QUrl(url));
    if (!address.isValid() || (address.scheme() != QLatin1String("https") && address.scheme() != QLatin1String("http")))
        return;
    if (force)
        QFile::remove(local);
    cancelProfilePictureDownload();

    auto request = net::DataRequest::make(address);
    request->setMaxResponseBytes(maxPictureBytes);
    std::weak_ptr<AppUser> weak = sharedSelf();
    m_downloadCallbacks = net::RequestCallbacks::make(
        [weak](const std::shared_ptr<net::HttpRequest>& r) {
            if (auto self = weak.lock())
                self->didDownloadProfilePicture(r);
        },
        [weak](const std::shared_ptr<net::HttpRequest>& r) {
            auto self = weak.lock();
            if (!self || self->m_downloadProfilePicRequest != r)
                return;
            qCInfo(lcPicture) << "The profile picture download failed:" << r->errorString();
            self->cancelProfilePictureDownload();
        });
    request->setDelegate(m_downloadCallbacks);
    m_downloadProfilePicRequest = request;
    requestQueue().addRequest(request);
}

void AppUser::cancelProfilePictureDownload()
{
    if (auto request = std::exchange(m_downloadProfilePicRequest, nullptr))
        request->cancel();
    m_downloadCallbacks.reset();
}

void AppUser::didDownloadProfilePicture(const std::shared_ptr<net::HttpRequest>& request)
{
    if (m_downloadProfilePicRequest != request)
        return;
    const int status = request->responseStatusCode();
    const QByteArray body = request->responseData();
    cancelProfilePictureDownload();

    QByteArray format;
    const QImage image = status == 200 ? decodeDownloadedPicture(body, &format) : QImage();
    if (image.isNull()) {
        qCInfo(lcPicture) << "The downloaded profile picture was not used: status" << status << "format"
                          << (format.isEmpty() ? QByteArray("unknown") : format);
        return;
    }
    const int width = image.width(), height = image.height();
    if (width != height) {
        const int side = std::min(width, height);
        updateProfilePicture(MivoCropImage(image, (width - side) / 2, (height - side) / 2, side, side));
    } else if (format == "jpeg") {
        // A square JPEG is kept exactly as it came.
        const QString path = custumProfilePictureFilePath();
        if (writeBytes(body, path)) {
            setProfilePictureUrl(QUrl::fromLocalFile(path));
            MivoClearImageCache();
        }
    } else {
        updateProfilePicture(image);
    }
    m_profilePictureDirty = true;
    if (const auto appData = MivoGetAppData())
        appData->updateUser(sharedSelf());
    notifyDidChange();
}
