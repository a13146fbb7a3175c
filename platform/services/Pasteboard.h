#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace services {

// One representation of the pasteboard's content: a MIME type ("image/gif", "text/plain") and its bytes.
struct PasteboardItem {
    QString type;
    QByteArray data;
};

// The general pasteboard. The standard one is the desktop clipboard; tests install a fake. Main thread only.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Replaces the whole content with the items, each a representation of one copied thing.
    virtual void setItems(const std::vector<PasteboardItem>& items) = 0;
    virtual std::vector<PasteboardItem> items() const = 0;

    // The content as text alone.
    void setString(const QString& text);
    // The plain-text representation, or a null string.
    QString string() const;

    static Pasteboard& general();
    // nullptr restores the clipboard.
    static void setGeneral(std::shared_ptr<Pasteboard> pasteboard);
};

// In memory only, for tests.
class FakePasteboard final : public Pasteboard {
public:
    void setItems(const std::vector<PasteboardItem>& items) override { m_items = items; ++changeCount; }
    std::vector<PasteboardItem> items() const override { return m_items; }

    int changeCount = 0;

private:
    std::vector<PasteboardItem> m_items;
};

}
