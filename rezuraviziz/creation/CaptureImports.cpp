#include "rezuraviziz/creation/IPhoneCaptureController.h"

void IPhoneCaptureController::importMovie(const QUrl&, const QVariantMap& metaData, std::function<void()>, std::function<void()> failure)
{
    m_movieMetaData = metaData;
    if (failure)
        failure();
}
