#pragma once

#include <QSizeF>
#include <QString>

namespace kit {
class View;
}

// The textured base of the comment and share bars: the image drawn over the whole of an image of the given size,
// shown from root's origin behind root's own views. Drawn again only when the size changes.
void MivoSetBarBaseImage(kit::View& root, const QString& imageName, const QSizeF& size);
