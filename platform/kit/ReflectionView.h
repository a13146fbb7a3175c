#pragma once

#include "platform/kit/View.h"

#include <QImage>

namespace kit {

// A view that draws a faded mirror image of its content (its background and subviews) below its bounds: the
// lower `reflectionScale` of the content, upside down, `reflectionGap` points below the view, starting at
// `reflectionAlpha` and fading to nothing. A static view (the default) keeps the picture taken at the first paint
// after `updateReflection`, so moving or changing subviews leaves the reflection as it was until the owner asks
// again; a dynamic one mirrors its content at every paint.
class ReflectionView : public View {
public:
    static std::shared_ptr<ReflectionView> make(const QRectF& frame = {});

    double reflectionGap() const { return m_gap; }
    void setReflectionGap(double gap);
    double reflectionAlpha() const { return m_alpha; }
    void setReflectionAlpha(double alpha);
    // The part of the content's height that is mirrored, from 0 to 1.
    double reflectionScale() const { return m_scale; }
    void setReflectionScale(double scale);
    bool isDynamic() const { return m_dynamic; }
    void setDynamic(bool dynamic);
    bool showsReflection() const { return m_shows; }
    void setShowsReflection(bool shows);

    // Takes a new picture of the content at the next paint.
    void updateReflection();
    // Where the reflection is drawn, in the view's own coordinates.
    QRectF reflectionRect() const;

protected:
    explicit ReflectionView(const QRectF& frame) : View(frame) {}
    void draw(QPainter& painter, const QRectF& rect) override;

private:
    QImage mirroredContent(double scale) const;

    double m_gap = 4;
    double m_alpha = 0.5;
    double m_scale = 0.5;
    bool m_dynamic = false;
    bool m_shows = true;
    bool m_stale = true;
    QImage m_picture;
};

}
