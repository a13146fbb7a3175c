/*
 * Builds the placeholder screen and installs it as the default for each screen factory an area has
 * left unset. make stores the title, message and optional done action. loadView loads the nib,
 * whose outlets the nibOwnerClass table binds to the two labels, and falls back to a bare 320 by
 * 436 view. viewDidLoad then copies the title and message into whichever labels exist, and adds a
 * Done button only when an action was given.
 */
#include "rezuraviziz/appstate/PlaceholderController.h"

#include "platform/kit/BarButtonItem.h"
#include "platform/kit/NavigationItem.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/appstate/RootScreens.h"

// The constructor is private, so the shared_ptr is built from new; make_shared could not reach it.
// An empty done, the default, means no Done button.
std::shared_ptr<PlaceholderController> PlaceholderController::make(QString title, QString message, std::function<void()> done)
{
    auto controller = std::shared_ptr<PlaceholderController>(new PlaceholderController());
    controller->setTitle(title);
    controller->m_message = std::move(message);
    controller->m_done = std::move(done);
    return controller;
}

const kit::NibOwnerClass<PlaceholderController>& PlaceholderController::nibOwnerClass()
{
    // Built once on the first call as a function-local static and shared by every instance; it
    // takes the base class outlets and adds the two label outlets by their nib names.
    static const kit::NibOwnerClass<PlaceholderController> table =
        kit::NibOwnerClass<PlaceholderController>(QStringLiteral("PlaceholderController"))
            .inherit(kit::ViewController::nibOwnerClass())
            .outlet(QStringLiteral("titleLabel"), &PlaceholderController::m_titleLabel)
            .outlet(QStringLiteral("messageLabel"), &PlaceholderController::m_messageLabel);
    return table;
}

void PlaceholderController::loadView()
{
    QString error;
    // On a failed nib load the error is logged and a plain view stands in, leaving both labels
    // null, which is why viewDidLoad checks them.
    if (!loadViewFromNib(QStringLiteral("PlaceholderController"), nibOwnerClass(), &error)) {
        qWarning("PlaceholderController: %s", qPrintable(error));
        setView(kit::View::make(QRectF(0, 0, 320, 436)));
    }
}

void PlaceholderController::viewDidLoad()
{
    if (m_titleLabel)
        m_titleLabel->setText(title());
    if (m_messageLabel)
        m_messageLabel->setText(m_message);
    if (m_done) {
        // The button's closure captures its own copy of the action, so it does not reach back
        // through the controller to run it.
        auto done = m_done;
        navigationItem().setRightBarButtonItem(
            kit::BarButtonItem::make(QStringLiteral("Done"), kit::BarButtonItem::Style::Done, [done] { done(); }));
    }
}

// Only empty slots get a placeholder, so a factory an area set before this call is kept.
void fillPlaceholderScreens(RootScreens& screens)
{
    const QString later = QStringLiteral("This part of Kelmora arrives soon.");
    // later is captured by value because the factories are stored in screens and run after this
    // function returns.
    if (!screens.friends)
        screens.friends = [later](const std::shared_ptr<AppUser>&) { return PlaceholderController::make(QStringLiteral("Friends"), later); };
    if (!screens.explore)
        screens.explore = [later] { return PlaceholderController::make(QStringLiteral("Explore"), later); };
    if (!screens.activity)
        screens.activity = [later] { return PlaceholderController::make(QStringLiteral("Activity"), later); };
    if (!screens.you)
        screens.you = [later](const std::shared_ptr<AppUser>&) { return PlaceholderController::make(QStringLiteral("You"), later); };
    if (!screens.settings)
        screens.settings = [later] { return PlaceholderController::make(QStringLiteral("Settings"), later); };
    if (!screens.intro)
        screens.intro = [] {
            return PlaceholderController::make(QStringLiteral("Welcome to Kelmora"),
                                               QStringLiteral("Signing in and signing up arrive soon."));
        };
    // The detail factories pass done on, so these placeholders still show a Done button. Their
    // message is built from the cine's id, e.g. id 42 gives "Cine 42".
    if (!screens.cineFeed)
        screens.cineFeed = [](const std::shared_ptr<Rezuraviziz>& cine, std::function<void()> done) {
            return PlaceholderController::make(cine->name(), QStringLiteral("Cine %1").arg(cine->objectId()), std::move(done));
        };
    if (!screens.personFeed)
        screens.personFeed = [](const std::shared_ptr<AppUser>& user, std::function<void()> done) {
            return PlaceholderController::make(user->name(), QStringLiteral("Creations of %1").arg(user->name()), std::move(done));
        };
}
