#include "service/MovieGif.h"

#include "service/ServiceSecurity.h"

#include "platform/graphics/GifEncoder.h"
#include "platform/media/MovieAsset.h"
#include "platform/media/MovieReader.h"

#include <QDir>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace service {

namespace {

constexpr int maxSide = 320;
constexpr int maxFrames = 150;

std::mutex pendingMutex;
std::condition_variable pendingDone;
int pendingGifs = 0;

std::string baseName(const std::string& movieName)
{
    const size_t dot = movieName.rfind('.');
    return dot == std::string::npos ? movieName : movieName.substr(0, dot);
}

}

bool writeMovieGif(const std::string& dir, const std::string& movieName)
{
    media::MediaError error;
    auto reader = media::MovieReader::open(media::MovieAsset::file(QString::fromStdString(dir + "/" + movieName)), {}, &error);
    if (!reader)
        return false;
    graphics::GifEncoder encoder;
    std::vector<double> times;
    while (encoder.frameCount() < maxFrames) {
        const media::Frame frame = reader->readFrame();
        if (frame.isNull())
            break;
        QImage image = frame.toImage().convertToFormat(QImage::Format_RGB32);
        if (std::max(image.width(), image.height()) > maxSide)
            image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (!encoder.addFrame(image))
            return false;
        times.push_back(frame.time().seconds());
    }
    if (encoder.frameCount() == 0)
        return false;
    std::vector<int> delays;
    for (size_t i = 0; i < times.size(); ++i) {
        const double next = i + 1 < times.size() ? times[i + 1] : times[i] + (i > 0 ? times[i] - times[i - 1] : 0.1);
        delays.push_back(std::max(2, int(std::lround((next - times[i]) * 100))));
    }
    const std::string temporary = dir + "/.incoming-" + randomHex(8) + ".gif";
    if (!encoder.write(QString::fromStdString(temporary), delays, 0)
        || std::rename(temporary.c_str(), (dir + "/" + baseName(movieName) + ".gif").c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

void writeMovieGifLater(const std::string& dir, const std::string& movieName)
{
    {
        std::lock_guard lock(pendingMutex);
        ++pendingGifs;
    }
    std::thread([dir, movieName] {
        if (!writeMovieGif(dir, movieName))
            std::fprintf(stderr, "kelmora-service: no GIF for %s\n", movieName.c_str());
        std::lock_guard lock(pendingMutex);
        --pendingGifs;
        pendingDone.notify_all();
    }).detach();
}

void waitForMovieGifs()
{
    std::unique_lock lock(pendingMutex);
    pendingDone.wait(lock, [] { return pendingGifs == 0; });
}

void removeUnfinishedFiles(const std::string& dir)
{
    QDir folder(QString::fromStdString(dir));
    for (const QString& name : folder.entryList({QStringLiteral(".incoming-*")}, QDir::Files | QDir::Hidden))
        folder.remove(name);
}

}
