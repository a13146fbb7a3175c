#pragma once

#include <QImage>
#include <QSize>

// A photo picked from the photo library for a slideshow: the import screen's library provides it.
class PhotoAsset {
public:
    virtual ~PhotoAsset() = default;
    // The photo's pixel dimensions, as it stands.
    virtual QSize dimensions() const = 0;
    // A small square picture of the photo.
    virtual QImage thumbnail() const = 0;
    // The photo at screen size; may take a while (called on a background thread).
    virtual QImage fullScreenImage() const = 0;
};
