#include "fuzz/FuzzTarget.h"

#include "rezuraviziz/engine/PhotoshopACVFile.h"

// The tone-curve reader on an .acv file.
KELMORA_FUZZ_TARGET(tone_curve)
{
    const PhotoshopACVFile curves = PhotoshopACVFile::fromData(fuzz::bytes(data, size));
    if (!curves.isValid())
        return;
    for (const auto* points : {&curves.rgbCompositeCurvePoints(), &curves.redCurvePoints(),
                               &curves.greenCurvePoints(), &curves.blueCurvePoints()}) {
        for (const QPointF& point : *points) {
            if (!(point.x() >= 0 && point.x() <= 1 && point.y() >= 0 && point.y() <= 1))
                std::abort();   // points are documented to lie in 0..1
        }
    }
}
