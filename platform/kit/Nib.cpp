/*
 * Builds view trees from XML nib resources. Nib::load checks the file's name and size and hands
 * its bytes to Loader. Loader reads a single <nib> root and makes each element a view of the
 * registered class with that name. It applies the element's attributes through that class's
 * setters and records outlet attributes and <action> elements. Only when the whole document reads
 * does a binder check every outlet and action and then bind them; then every built view is
 * awakened. The first error stops loading and comes back as text with no views.
 */
#include "platform/kit/Nib.h"

#include "platform/base/Paths.h"
#include "platform/kit/ViewRegistry.h"

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace kit {

namespace {

// Recorded while parsing and bound only after the whole document has read and every outlet and
// action has been checked.
struct PendingOutlet {
    QString name;
    std::shared_ptr<View> view;
};

struct PendingAction {
    QString name;
    std::shared_ptr<View> control;
    ControlEvents events;
};

// Splits on '|', trims each part and requires every part to be a known name: "touchDown |
// touchUpInside" gives both events, "touchDown|tap" gives nothing, and empty parts between bars
// are skipped.
std::optional<ControlEvents> parseEvents(const QString& text)
{
    static const QHash<QString, ControlEvent> names = {
        {QStringLiteral("touchDown"), ControlEvent::TouchDown},
        {QStringLiteral("touchDownRepeat"), ControlEvent::TouchDownRepeat},
        {QStringLiteral("touchDragInside"), ControlEvent::TouchDragInside},
        {QStringLiteral("touchDragOutside"), ControlEvent::TouchDragOutside},
        {QStringLiteral("touchDragEnter"), ControlEvent::TouchDragEnter},
        {QStringLiteral("touchDragExit"), ControlEvent::TouchDragExit},
        {QStringLiteral("touchUpInside"), ControlEvent::TouchUpInside},
        {QStringLiteral("touchUpOutside"), ControlEvent::TouchUpOutside},
        {QStringLiteral("touchCancel"), ControlEvent::TouchCancel},
        {QStringLiteral("valueChanged"), ControlEvent::ValueChanged},
        {QStringLiteral("editingDidBegin"), ControlEvent::EditingDidBegin},
        {QStringLiteral("editingChanged"), ControlEvent::EditingChanged},
        {QStringLiteral("editingDidEnd"), ControlEvent::EditingDidEnd},
        {QStringLiteral("editingDidEndOnExit"), ControlEvent::EditingDidEndOnExit},
    };
    ControlEvents events;
    for (const QString& part : text.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        auto it = names.find(part.trimmed());
        if (it == names.end())
            return std::nullopt;
        events |= *it;
    }
    // Text made only of separators, or empty text, names no event and is refused.
    if (!events)
        return std::nullopt;
    return events;
}

class Loader {
public:
    Loader(const QByteArray& xml, NibBinder* binder) : m_reader(xml), m_binder(binder) {}

    // Errors set through fail win over the reader's own message. With a binder, all outlets and
    // then all actions are checked before anything is bound, so a nib that fails binds nothing;
    // without one, outlets and actions are dropped.
    NibResult run()
    {
        NibResult result;
        if (!readDocument(result.views))
            return {{}, m_error.isEmpty() ? m_reader.errorString() : m_error};
        if (m_binder) {
            for (const PendingOutlet& outlet : m_outlets) {
                if (QString problem = m_binder->checkOutlet(outlet.name, outlet.view); !problem.isEmpty())
                    return {{}, problem};
            }
            for (const PendingAction& action : m_actions) {
                if (!m_binder->hasAction(action.name))
                    return {{}, QStringLiteral("unknown action \"%1\" of %2").arg(action.name, m_binder->ownerClassName())};
            }
            for (const PendingOutlet& outlet : m_outlets)
                m_binder->bindOutlet(outlet.name, outlet.view);
            for (const PendingAction& action : m_actions)
                m_binder->bindAction(action.name, static_cast<Control&>(*action.control), action.events);
        }
        // Views wake in the order they were built, parents before their children, and only after
        // binding.
        for (const auto& view : m_built)
            view->awakeFromNib();
        return result;
    }

private:
    // Keeps only the first message, prefixed with the reader's current line, and always returns
    // false so callers can return its result.
    bool fail(const QString& message)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("line %1: %2").arg(m_reader.lineNumber()).arg(message);
        return false;
    }

    bool readDocument(std::vector<std::shared_ptr<View>>& views)
    {
        while (!m_reader.atEnd()) {
            switch (m_reader.readNext()) {
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::EntityReference:
                // Document type declarations and entity references stop the load wherever they
                // appear.
                return fail(QStringLiteral("document type declarations and entities are refused"));
            case QXmlStreamReader::StartElement: {
                if (m_reader.name() != QLatin1String("nib"))
                    return fail(QStringLiteral("the root element is <nib>"));
                const QString owner = m_reader.attributes().value(QLatin1String("owner")).toString();
                // The owner attribute is checked only with a binder and only when it is present.
                if (m_binder && !owner.isEmpty() && owner != m_binder->ownerClassName())
                    return fail(QStringLiteral("the nib's owner is %1, not %2").arg(owner, m_binder->ownerClassName()));
                // Reading stops after the root's children; nothing after </nib> is read.
                return readChildren(nullptr, views, 0) && !m_reader.hasError();
            }
            default:
                break;
            }
        }
        return fail(QStringLiteral("no <nib> element"));
    }

    // Reads the elements inside the current one: views (added to parent, or to topLevel at the root) and actions.
    bool readChildren(View* parent, std::vector<std::shared_ptr<View>>& topLevel, int depth)
    {
        // Top-level views are read at depth 0, and each view reads its children one level deeper,
        // so views at depths 0 through 63 load and any view at depth 64 fails, even one with no
        // children.
        if (depth > 64)
            return fail(QStringLiteral("views nested too deep"));
        while (!m_reader.atEnd()) {
            const auto token = m_reader.readNext();
            if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
                return fail(QStringLiteral("document type declarations and entities are refused"));
            // An end element closes the element whose children are being read, for the top level
            // </nib>.
            if (token == QXmlStreamReader::EndElement)
                return true;
            // Text other than whitespace is refused; comments and processing instructions are
            // passed over below.
            if (token == QXmlStreamReader::Characters && !m_reader.isWhitespace())
                return fail(QStringLiteral("unexpected text"));
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (m_reader.name() == QLatin1String("action")) {
                if (!readAction(parent))
                    return false;
                continue;
            }
            auto view = readView(depth);
            if (!view)
                return false;
            if (parent)
                parent->addSubview(view);
            else
                topLevel.push_back(view);
        }
        // Running out of input before the closing tag leaves the reader with an error, which
        // becomes the message.
        return !m_reader.hasError() || fail(m_reader.errorString());
    }

    bool readAction(View* parent)
    {
        const auto attributes = m_reader.attributes();
        // m_currentClass holds the class of each open view, so back() is the class of the parent
        // whenever parent is set.
        if (!parent || !m_currentClass.back()->isA(QStringLiteral("Control")))
            return fail(QStringLiteral("an action belongs inside a control"));
        const QString name = attributes.value(QLatin1String("name")).toString();
        const auto events = parseEvents(attributes.value(QLatin1String("event")).toString());
        if (name.isEmpty() || !events)
            return fail(QStringLiteral("an action needs a name and known events"));
        // The action's control is the enclosing view; anything inside the <action> element is
        // skipped.
        m_actions.push_back({name, parent->shared_from_this(), *events});
        m_reader.skipCurrentElement();
        return true;
    }

    std::shared_ptr<View> readView(int depth)
    {
        const QString className = m_reader.name().toString();
        const ViewClass* viewClass = ViewRegistry::shared().find(className);
        // The element name is the view class name, and a class that cannot make views counts as
        // unknown.
        if (!viewClass || !viewClass->canMake()) {
            fail(QStringLiteral("unknown view class %1").arg(className));
            return nullptr;
        }
        const auto attributes = m_reader.attributes();
        // The frame is read first because the view is made with it; without the attribute the view
        // gets an empty QRectF.
        QRectF frame;
        if (attributes.hasAttribute(QLatin1String("frame"))) {
            auto parsed = parseNibValue<QRectF>(attributes.value(QLatin1String("frame")).toString());
            if (!parsed) {
                fail(QStringLiteral("%1: frame does not read").arg(className));
                return nullptr;
            }
            frame = *parsed;
        }
        auto view = viewClass->make(frame);
        // Kept in m_built so it wakes in run after a successful load.
        m_built.push_back(view);
        for (const auto& attribute : attributes) {
            const QString name = attribute.name().toString();
            const QString value = attribute.value().toString();
            if (name == QLatin1String("frame"))
                continue;
            // An outlet attribute names the binder's outlet for this view instead of setting a
            // property.
            if (name == QLatin1String("outlet")) {
                m_outlets.push_back({value, view});
                continue;
            }
            // Any other attribute must be a property the class knows and its value must read, or
            // the load fails.
            const ViewClass::Setter* setter = viewClass->property(name);
            if (!setter) {
                fail(QStringLiteral("%1 has no property %2").arg(className, name));
                return nullptr;
            }
            if (!(*setter)(*view, value)) {
                fail(QStringLiteral("%1.%2: \"%3\" does not read").arg(className, name, value));
                return nullptr;
            }
        }
        m_currentClass.push_back(viewClass);
        // Children always go into their parent here, so m_unused only stands in for the top-level
        // list and never fills.
        const bool ok = readChildren(view.get(), m_unused, depth + 1);
        m_currentClass.pop_back();
        return ok ? view : nullptr;
    }

    QXmlStreamReader m_reader;
    NibBinder* m_binder;
    QString m_error;
    std::vector<const ViewClass*> m_currentClass;
    std::vector<std::shared_ptr<View>> m_built;
    std::vector<std::shared_ptr<View>> m_unused;
    std::vector<PendingOutlet> m_outlets;
    std::vector<PendingAction> m_actions;
};

}

QString Nib::path(const QString& name)
{
    // Nibs live in the resource folder nibs, one file per name with an .xml suffix.
    return base::resourcePath(QStringLiteral("nibs/") + name + QStringLiteral(".xml"));
}

NibResult Nib::load(const QString& name)
{
    return load(name, nullptr);
}

NibResult Nib::load(const QString& name, NibBinder* binder)
{
    // Names are limited to letters, digits, underscore and hyphen, so they can hold no slash or
    // dot and stay in the nibs folder.
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_-]+$"));
    if (!safe.match(name).hasMatch())
        return {{}, QStringLiteral("bad nib name")};
    QFile file(path(name));
    if (!file.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("no nib %1").arg(name)};
    // The size is checked before reading; loadData checks again for callers that pass bytes
    // straight in.
    if (file.size() > maximumSize)
        return {{}, QStringLiteral("nib %1 is too large").arg(name)};
    NibResult result = loadData(file.readAll(), binder);
    if (!result.ok())
        result.error = name + QStringLiteral(": ") + result.error;
    return result;
}

NibResult Nib::loadData(const QByteArray& xml, NibBinder* binder)
{
    if (xml.size() > maximumSize)
        return {{}, QStringLiteral("nib is too large")};
    return Loader(xml, binder).run();
}

}
