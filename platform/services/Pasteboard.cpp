/*
 * Backs the general pasteboard with the system clipboard unless another implementation is
 * installed, and builds the text helpers on setItems and items. The installed instance sits in a
 * function-local shared pointer that general() fills lazily, so after setGeneral(nullptr) the next
 * general() call makes a fresh clipboard-backed one. Text travels as UTF-8 bytes under text/plain
 * in both directions.
 */
#include "platform/services/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace services {
namespace {

const QString textType = QStringLiteral("text/plain");

// The desktop clipboard: every item becomes one format of the clipboard's data.
class ClipboardPasteboard final : public Pasteboard {
public:
    void setItems(const std::vector<PasteboardItem>& items) override
    {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard)
            return;
        // The clipboard takes ownership of the mime data, hence the release below; a later item of
        // the same type replaces an earlier one.
        auto data = std::make_unique<QMimeData>();
        for (const PasteboardItem& item : items) {
            if (item.type == textType)
                data->setText(QString::fromUtf8(item.data));
            else
                data->setData(item.type, item.data);
        }
        clipboard->setMimeData(data.release());
    }

    std::vector<PasteboardItem> items() const override
    {
        std::vector<PasteboardItem> result;
        QClipboard* clipboard = QGuiApplication::clipboard();
        const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
        if (!data)
            return result;
        for (const QString& format : data->formats()) {
            if (format == textType)
                result.push_back({textType, data->text().toUtf8()});
            else if (!format.startsWith(QLatin1String("text/plain;")))
                result.push_back({format, data->data(format)});
        }
        return result;
    }
};

std::shared_ptr<Pasteboard>& installedPasteboard()
{
    static std::shared_ptr<Pasteboard> pasteboard;
    return pasteboard;
}

}

void Pasteboard::setString(const QString& text)
{
    setItems({{textType, text.toUtf8()}});
}

QString Pasteboard::string() const
{
    // The first text/plain item wins; with none the result is a null QString, as the header
    // promises.
    for (const PasteboardItem& item : items()) {
        if (item.type == textType)
            return QString::fromUtf8(item.data);
    }
    return {};
}

Pasteboard& Pasteboard::general()
{
    // The clipboard-backed pasteboard is only created when nothing is installed, so an installed
    // fake keeps the clipboard untouched.
    if (!installedPasteboard())
        installedPasteboard() = std::make_shared<ClipboardPasteboard>();
    return *installedPasteboard();
}

void Pasteboard::setGeneral(std::shared_ptr<Pasteboard> pasteboard)
{
    installedPasteboard() = std::move(pasteboard);
}

}
