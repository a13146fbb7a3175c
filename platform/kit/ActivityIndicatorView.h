#pragma once

#include "platform/base/Clock.h"
#include "platform/kit/View.h"

namespace kit {

// The spinning wheel of twelve spokes shown while something loads; it turns one spoke a step on the clock and,
// by default, hides while stopped.
class ActivityIndicatorView : public View {
public:
    enum class Style { White, WhiteLarge, Gray };

    static std::shared_ptr<ActivityIndicatorView> make(Style style = Style::White);
    ~ActivityIndicatorView() override { m_timer.cancel(); }

    static constexpr double stepInterval = 1.0 / 12;

    Style style() const { return m_style; }
    void setStyle(Style style);
    const QColor& color() const { return m_color; }
    void setColor(const QColor& color);
    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool hides);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_timer.isActive(); }
    int step() const { return m_step; }

    QSizeF sizeThatFits(const QSizeF& size) const override;

protected:
    explicit ActivityIndicatorView(Style style);

    void draw(QPainter& painter, const QRectF& rect) override;

private:
    Style m_style;
    QColor m_color;
    bool m_hidesWhenStopped = true;
    int m_step = 0;
    base::TimerHandle m_timer;
};

}
