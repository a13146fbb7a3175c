#pragma once

#include <QImage>
#include <QUrl>

#include <functional>
#include <memory>

// Loads the thumbnails of the grid from their web addresses. The standard loader fetches http(s) addresses
// with a GET and decodes the picture; tests install their own. done runs once on the main thread, with a null
// image when the picture could not be had. Main thread only.
class ThumbnailLoader {
public:
    virtual ~ThumbnailLoader() = default;
    virtual void load(const QUrl& url, std::function<void(const QImage&)> done) = 0;

    static ThumbnailLoader& shared();
    // nullptr restores the standard loader.
    static void setShared(std::shared_ptr<ThumbnailLoader> loader);

    static constexpr qint64 maximumSize = 4 * 1024 * 1024;
};
