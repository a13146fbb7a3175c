#pragma once

#include "platform/kit/View.h"

#include <QDir>
#include <QImage>
#include <QString>

// Lays the view out, paints it at scale 2 into <build>/tests/<suite>/png/<name>.png and answers the picture.
inline QImage renderViewToPng(kit::View& view, const QString& name)
{
    view.layoutIfNeeded();
    QDir().mkpath(QStringLiteral(KELMORA_TEST_PNG_DIR));
    const QImage image = view.snapshot(2.0);
    image.save(QStringLiteral(KELMORA_TEST_PNG_DIR "/") + name + QStringLiteral(".png"));
    return image;
}
