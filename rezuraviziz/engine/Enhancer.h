#pragma once

#include "platform/media/Frame.h"
#include "rezuraviziz/engine/TileEqualizer.h"

#include <QImage>

#include <memory>

class FilterEngine;

// Raises local contrast: each frame goes to HSV on the GPU, its brightness is equalised through the tile
// distributions of a reference frame (TileEqualizer), and it comes back to RGB; hue and saturation pass
// through untouched.
class Enhancer {
public:
    Enhancer();
    ~Enhancer();

    // Builds the distributions from the image; must come before enhancing and replaces an earlier reference.
    // False when the image is empty or no GPU engine can be made.
    bool setReferenceImage(const QImage& image);

    // A new enhanced image of the reference's size; the input itself without a reference or on failure.
    QImage enhanceImage(const QImage& image);
    // A new enhanced frame of the reference's size, with the input's time; a null frame without a reference
    // or on failure.
    media::Frame enhancePixelBuffer(const media::Frame& frame);

    // Frees the distributions; the engine stays for the next reference of the same size.
    void clear();

private:
    TileEqualizer m_equalizer;
    std::shared_ptr<FilterEngine> m_convertEngine;
};
