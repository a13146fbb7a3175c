#include "rezuraviziz/AppUtils/MivoImage.h"

#include <algorithm>
#include <vector>

QImage MivoFeatherMaskImage(const QImage& mask, QRectF* rect)
{
    QByteArray data = MivoGetImagePixelData(mask);
    const int width = mask.width(), height = mask.height();
    uchar* pixels = reinterpret_cast<uchar*>(data.data());
    // Only the first byte of a pixel is read: 0 painted, 255 unpainted, anything else a soft stroke edge.
    const auto level = [pixels](int i) { return pixels[4 * i]; };

    int minX = -1, minY = -1, maxX = 0, maxY = 0;
    std::vector<int> ring;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int i = y * width + x;
            if (level(i) == 0) {
                if (minX < 0 || x < minX)
                    minX = x;
                if (minY < 0)
                    minY = y;
                maxX = std::max(maxX, x);
                maxY = y;
                continue;
            }
            const bool edge = (x > 0 && level(i - 1) != 255) || (x < width - 1 && level(i + 1) != 255)
                || (y > 0 && level(i - width) != 255) || (y < height - 1 && level(i + width) != 255);
            if (edge)
                ring.push_back(i);
        }
    }

    // Each ring is one more city-block step from the painted area; a pixel joins the next ring only while it
    // is still white, so painted and grey pixels are never taken twice.
    std::vector<bool> queued(size_t(width) * size_t(height), false);
    std::vector<int> next;
    for (int grey = 40, step = 0; step < 6; ++step, grey += 34) {
        for (int i : ring) {
            std::fill_n(pixels + 4 * i, 3, uchar(grey));
            pixels[4 * i + 3] = 255;
        }
        next.clear();
        const auto take = [&](int n) {
            if (level(n) == 255 && !queued[size_t(n)]) {
                queued[size_t(n)] = true;
                next.push_back(n);
            }
        };
        for (int i : ring) {
            const int x = i % width, y = i / width;
            if (x > 0)
                take(i - 1);
            if (x < width - 1)
                take(i + 1);
            if (y > 0)
                take(i - width);
            if (y < height - 1)
                take(i + width);
        }
        ring.swap(next);
    }

    if (rect) {
        const int x = std::max(minX - 6, 0), y = std::max(minY - 6, 0);
        *rect = QRectF(x, y, std::min(width, maxX + 6) - x, std::min(height, maxY + 6) - y);
    }
    return MivoCreateImageWithPixelData(mask, data);
}
