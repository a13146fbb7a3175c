/*
 * Helpers for nib-hosting views: they log failed loads, attach the nib's top view and give its
 * frame for sizing the host.
 */
#include "rezuraviziz/foundation/NibHostView.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcNibViews, "kelmora.foundation.nib")
}

bool NibHostView::reportLoad(const QString& name, const kit::NibResult& result)
{
    if (!result.ok())
        qCWarning(lcNibViews).noquote() << "the nib" << name << "did not load:" << result.error;
    return result.ok();
}

void NibHostView::addNibView()
{
    if (m_view)
        addSubview(m_view);
}

QRectF NibHostView::nibViewFrame() const
{
    // A host whose nib failed to load is thus sized to an empty frame.
    return m_view ? m_view->frame() : QRectF();
}
