#include "tests/onboarding/OnboardingFixtures.h"
#include "tests/support/DrawnPrompts.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/WindowInput.h"

#include "platform/base/ArchiveWriter.h"
#include "platform/kit/ActionSheet.h"
#include "platform/kit/NavigationController.h"
#include "platform/services/PhotoAlbum.h"
#include "platform/services/Reachability.h"
#include "rezuraviziz/model/ABExperimentsManager.h"
#include "rezuraviziz/model/AppDataServerBridge.h"
#include "rezuraviziz/model/FriendsCache.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/creation/AlbumAssetPicker.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/onboarding/OnboardingHooks.h"
#include "rezuraviziz/onboarding/ProfilePictureChooser.h"
#include "rezuraviziz/onboarding/PushSettingsSync.h"
#include "rezuraviziz/onboarding/SettingsController.h"
#include "rezuraviziz/shell/IPhoneRootViewController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <QFile>

namespace {

class ProfileEditorTest : public OnboardingAppTest {
protected:
    void SetUp() override
    {
        OnboardingAppTest::SetUp();
        service.route("showPushSettings", {200, "{}"});
        service.route("updateAccount", {200, "{}"});
        saveSignedInUser(1);
        launch();
        editor = SettingsController::settingsController(SettingsControllerKindProfile);
        editor->view()->setFrame(QRectF(0, 0, 320, 416));
        navigation = MivoCreateNavigationController(editor);
        app->window()->makeKeyWindow();
        app->rootController()->presentViewController(navigation, false);
        advance(1);
        app->window()->render();
    }
    void TearDown() override
    {
        navigation.reset();
        editor.reset();
        OnboardingAppTest::TearDown();
    }

    // Types text into a row's field as the user would: a tap on it (the description scrolled into sight first),
    // the text over what it held, and Done on the keyboard's bar.
    void edit(int rowId, const QString& text)
    {
        auto row = rowId == SettingsRowDescription ? scrollToDescription() : editor->rowView(1, rowId);
        ASSERT_TRUE(row && row->window()) << rowId;
        kit::View& field = rowId == SettingsRowDescription ? static_cast<kit::View&>(row->textView()) : row->textField();
        typeInWindow(field, text);
        ASSERT_EQ(editor->editingRowId(), rowId);
        tapKeyboardDone();
    }
    // Done on the bar over the keyboard: the field being typed in gives up the keys.
    void tapKeyboardDone()
    {
        auto* input = dynamic_cast<kit::TextInput*>(app->window()->firstResponder());
        auto bar = input ? std::dynamic_pointer_cast<MivoKeyboardToolbar>(input->inputAccessoryView()) : nullptr;
        ASSERT_TRUE(bar);
        tapInWindow(bar->doneButton());
        processEvents();
        advance(1);
    }

    // Taps a single-line row's field through the window, as the user does: the row once its field has the keyboard.
    std::shared_ptr<SettingsSimpleCell> tapField(int rowId)
    {
        auto row = editor->rowView(1, rowId);
        if (!row || !row->window())
            return nullptr;
        tapInWindow(row->textField());
        processEvents();
        return row->textField().isFirstResponder() ? row : nullptr;
    }

    // Scrolls the editor down with the wheel to the description row; the row when it shows.
    std::shared_ptr<SettingsSimpleCell> scrollToDescription()
    {
        auto& window = *app->window();
        const QPointF middle = editor->view()->convertPointToView(editor->view()->bounds().center(), nullptr);
        window.scrollWheel(middle, QPointF(0, 400));
        advance(1);
        window.render();
        auto description = editor->rowView(1, SettingsRowDescription);
        return description && description->window() ? description : nullptr;
    }

    int uploads() const { return int(service.requests("updateAccount").size()); }

    std::shared_ptr<SettingsController> editor;
    std::shared_ptr<kit::NavigationController> navigation;
};

TEST_F(ProfileEditorTest, EachEditedFieldIsTrimmedStoredAndSentOnce)
{
    EXPECT_EQ(editor->title(), "Edit Profile");
    QStringList titles;
    for (const auto& row : editor->sections().front()->rows())
        titles << row->title();
    EXPECT_EQ(titles, (QStringList{"Picture", "Name", "Website", "Description"}));
    app->window()->render();
    EXPECT_TRUE(app->window()->renderToFile(renderPath("ProfileEditor.png")));
    EXPECT_EQ(editor->rowView(1, SettingsRowName)->textField().text(), "Ada");

    // A new name goes to the user and to the service.
    edit(SettingsRowName, "  Ada Lovelace \n");
    EXPECT_EQ(currentUser()->name(), "Ada Lovelace");
    EXPECT_FALSE(editor->isEditing());
    ASSERT_TRUE(waitForRequests("updateAccount", 1));
    EXPECT_EQ(service.requests("updateAccount").last().fields.value("name"), "Ada Lovelace");

    // The same name again sends nothing.
    const int before = uploads();
    edit(SettingsRowName, "Ada Lovelace  ");
    settle();
    EXPECT_EQ(uploads(), before);

    // A name too short to keep becomes the stand-in name.
    edit(SettingsRowName, " A ");
    EXPECT_EQ(currentUser()->name(), "An Unknown User");

    edit(SettingsRowWebsite, " example.org ");
    EXPECT_EQ(currentUser()->website(), "example.org");
    edit(SettingsRowWebsite, "   ");
    EXPECT_EQ(currentUser()->website(), "") << "a website of spaces is cleared";
    edit(SettingsRowDescription, "Makes cines\n");
    EXPECT_EQ(currentUser()->description(), "Makes cines");
    ASSERT_TRUE(runUntil([&] {
        for (const auto& request : service.requests("updateAccount"))
            if (request.fields.value("description") == "Makes cines")
                return true;
        return false;
    }));
}

TEST_F(ProfileEditorTest, ThePictureComesFromTheAlbumCroppedSquareAndTakePictureNeedsACamera)
{
    QImage photo(640, 400, QImage::Format_RGB32);
    photo.fill(QColor(30, 120, 200));
    const QString file = home() + "/photo.png";
    ASSERT_TRUE(photo.save(file));
    ASSERT_FALSE(services::PhotoAlbum::addFile(file).isEmpty());

    tapRowInWindow(*editor->tableView(), *editor->indexPathForRowId(SettingsRowPicture));
    auto chooser = editor->pictureChooser();
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->takePictureIndex(), -1) << "no camera: no Take Picture";
    auto sheet = chooser->sheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->buttonTitleAtIndex(chooser->choosePictureIndex()), "Choose Picture");
    tapAlertButton(*sheet, chooser->choosePictureIndex());
    advance(1);
    auto picker = chooser->picker();
    ASSERT_TRUE(picker);
    ASSERT_EQ(picker->assets().size(), 1u);
    app->window()->render();
    EXPECT_TRUE(app->window()->renderToFile(renderPath("ProfilePictureChooser.png")));
    const int before = int(service.requests("updateAccount").size());
    ASSERT_EQ(picker->thumbnails().size(), 1u);
    // The service holds the upload, so that the mark is seen before its answer clears it.
    service.route("updateAccount", FakeReply::hold(200, "{}"));
    tapInWindow(*picker->thumbnails().front());
    processEvents();   // the picker slides away from the next turn of the loop on
    advance(1);
    const QImage picture = currentUser()->profilePicture();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.width(), picture.height()) << "cropped to a square";
    EXPECT_TRUE(currentUser()->profilePictureDirty()) << "marked for upload";
    ASSERT_TRUE(runUntil([&] { return service.pending("updateAccount") > 0; }, 60)) << "the picture is not sent";
    EXPECT_TRUE(currentUser()->profilePictureDirty()) << "unmarked before the service took the upload";
    ASSERT_GT(int(service.requests("updateAccount").size()), before);
    EXPECT_FALSE(service.requests("updateAccount").last().files.isEmpty()) << "the upload carries the picture";
    service.route("updateAccount", {200, "{}"});
    service.release("updateAccount");
    EXPECT_TRUE(runUntil([&] { return !currentUser()->profilePictureDirty(); }, 60)) << "still marked once uploaded";

    // With a camera, Take Picture is offered and its picture is used.
    useFakeCamera();
    tapRowInWindow(*editor->tableView(), *editor->indexPathForRowId(SettingsRowPicture));
    chooser = editor->pictureChooser();
    ASSERT_GE(chooser->takePictureIndex(), 0);
    EXPECT_EQ(chooser->sheet()->buttonTitleAtIndex(chooser->takePictureIndex()), "Take Picture");
    tapAlertButton(*chooser->sheet(), chooser->takePictureIndex());
    const QImage shot = currentUser()->profilePicture();
    EXPECT_EQ(shot.width(), shot.height());
    EXPECT_GT(shot.pixelColor(10, 10).red(), 240);
    EXPECT_LT(shot.pixelColor(10, 10).green(), 16);
}

// A chosen picture that cannot be written here (the Library folder on a disk with no room left) is told; no empty
// file takes its place, the profile keeps its picture, the editor goes on showing it, and nothing is sent. A small
// picture fits in a file's write buffer, so only the flush at the end meets the full disk.
TEST_F(ProfileEditorTest, APictureThatCannotBeSavedIsToldAndTheEditorKeepsTheOldOne)
{
    ScopedDrawnPrompts prompts;
    service.route("pics/ada_large", {200, solidPng(Qt::blue, QSize(16, 16)), "image/png"});
    const QUrl old(service.baseUrl() + "/pics/ada");
    const QString local = currentUser()->custumProfilePictureFilePath();
    QFile::remove(local);
    SmallFileSystem disk(4, MivoGetLibraryDirectory());
    if (!disk.mounted())
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << disk.error() << "); the full-disk test needs it";
    disk.fill();
    currentUser()->setProfilePictureUrl(old);
    editor->reload();
    app->window()->render();
    auto row = editor->rowView(1, SettingsRowPicture);
    ASSERT_TRUE(row);
    ASSERT_TRUE(runUntil([&] { return row->imageView().image().image().pixelColor(8, 8) == QColor(Qt::blue); }));

    QImage photo(640, 400, QImage::Format_RGB32);
    photo.fill(Qt::red);
    const QString file = home() + "/photo.png";
    ASSERT_TRUE(photo.save(file));
    ASSERT_FALSE(services::PhotoAlbum::addFile(file).isEmpty());
    const int before = uploads();
    tapRowInWindow(*editor->tableView(), *editor->indexPathForRowId(SettingsRowPicture));
    auto chooser = editor->pictureChooser();
    ASSERT_TRUE(chooser && chooser->sheet());
    tapAlertButton(*chooser->sheet(), chooser->choosePictureIndex());
    advance(1);
    auto picker = chooser->picker();
    ASSERT_TRUE(picker);
    ASSERT_EQ(picker->thumbnails().size(), 1u);
    tapInWindow(*picker->thumbnails().front());
    processEvents();
    advance(1);

    ASSERT_EQ(prompts->prompts.size(), 1u);
    EXPECT_EQ(prompts->prompts.front().title, "Picture Not Saved");
    EXPECT_EQ(prompts->prompts.front().message, "Your new picture could not be saved on this computer.");
    ASSERT_NO_FATAL_FAILURE(prompts.tap(QStringLiteral("OK")));
    EXPECT_EQ(currentUser()->profilePictureUrl(), old);
    EXPECT_FALSE(currentUser()->profilePictureDirty());
    EXPECT_FALSE(QFile::exists(local)) << "an empty picture was left in the Library folder";
    row = editor->rowView(1, SettingsRowPicture);
    ASSERT_TRUE(row);
    ASSERT_TRUE(runUntil([&] { return row->imageView().image().image().pixelColor(8, 8) == QColor(Qt::blue); }))
        << "the editor does not show the picture the profile kept";
    advance(1);
    EXPECT_EQ(uploads(), before);
}

TEST_F(ProfileEditorTest, ThePictureShowsTheLocalOneUntilTheLargeOneComes)
{
    service.route("pics/ada_large", FakeReply::hold(200, solidPng(Qt::blue, QSize(16, 16))));
    currentUser()->setProfilePictureUrl(QUrl(service.baseUrl() + "/pics/ada"));
    editor->reload();
    app->window()->render();
    auto row = editor->rowView(1, SettingsRowPicture);
    ASSERT_TRUE(row);
    ASSERT_TRUE(runUntil([&] { return service.pending("pics/ada_large") >= 1; })) << "the large picture is not asked for";
    const QImage local = currentUser()->profilePicture();
    ASSERT_FALSE(local.isNull());
    EXPECT_EQ(row->imageView().image().image(), local.convertToFormat(row->imageView().image().image().format()))
        << "the picture kept here shows meanwhile";
    service.release("pics/ada_large");
    ASSERT_TRUE(runUntil([&] { return row->imageView().image().image().pixelColor(8, 8) == QColor(Qt::blue); }))
        << "the large picture never shows";
    app->window()->render();
    EXPECT_EQ(row->imageView().frame().size(), QSizeF(272, 272));
}

TEST_F(ProfileEditorTest, AUserWithoutAPictureSeesTheDefaultOneAndTheCaptionToSetOne)
{
    ASSERT_TRUE(currentUser()->usingDefaultProfileImage());
    auto row = editor->rowView(1, SettingsRowPicture);
    ASSERT_TRUE(row);
    ASSERT_TRUE(runUntil([&] { return !row->imageView().image().isNull(); }));
    advance(1);
    app->window()->render();
    EXPECT_EQ(row->imageView().alpha(), 1.0) << "the picture row stays blank";
    EXPECT_FALSE(row->infoLabel().isHidden());
    EXPECT_EQ(row->infoLabel().alpha(), 1.0) << "the caption \"Tap to set photo\" never shows";
    EXPECT_EQ(row->infoLabel().text(), "Tap to set photo");

    // What the window paints in the middle of the picture area is the picture, not the row's white.
    const QImage screen = app->window()->render(1.0);
    const QPointF middle = row->imageView().convertPointToView(row->imageView().bounds().center(), nullptr);
    EXPECT_NE(screen.pixelColor(middle.toPoint()), QColor(Qt::white));
}

TEST_F(ProfileEditorTest, TheKeyboardBarMovesBetweenTheTextRowsAndTheTableComesBack)
{
    auto& window = *app->window();
    auto name = editor->rowView(1, SettingsRowName);
    ASSERT_TRUE(name);
    ASSERT_TRUE(name->window());
    tapInWindow(name->textField());
    processEvents();
    ASSERT_TRUE(name->textField().isFirstResponder());
    ASSERT_EQ(editor->editingRowId(), SettingsRowName);
    EXPECT_GE(editor->previousTableOffset(), 0);
    advance(0.5);

    // The bar of the field that has the keyboard, and a tap on one of its buttons as the user makes it.
    const auto bar = [&] {
        auto* input = dynamic_cast<kit::TextInput*>(window.firstResponder());
        return input ? std::dynamic_pointer_cast<MivoKeyboardToolbar>(input->inputAccessoryView()) : nullptr;
    };
    const auto press = [&](kit::Button& (MivoKeyboardToolbar::*button)() const) {
        auto toolbar = bar();
        ASSERT_TRUE(toolbar);
        ASSERT_EQ(toolbar->window(), &window) << "the bar stands on the keyboard";
        kit::Button& target = ((*toolbar).*button)();
        tapInWindow(target);
        processEvents();
        advance(0.5);
    };
    ASSERT_TRUE(bar());
    EXPECT_FALSE(bar()->previousButton().isEnabled()) << "nothing comes before Name";
    press(&MivoKeyboardToolbar::previousButton);
    EXPECT_EQ(editor->editingRowId(), SettingsRowName) << "Previous from Name does nothing";
    press(&MivoKeyboardToolbar::nextButton);
    EXPECT_EQ(editor->editingRowId(), SettingsRowWebsite);
    EXPECT_TRUE(bar()->previousButton().isEnabled());
    EXPECT_TRUE(bar()->nextButton().isEnabled());
    press(&MivoKeyboardToolbar::nextButton);
    EXPECT_EQ(editor->editingRowId(), SettingsRowDescription);
    EXPECT_FALSE(bar()->nextButton().isEnabled()) << "nothing comes after Description";
    press(&MivoKeyboardToolbar::previousButton);
    EXPECT_EQ(editor->editingRowId(), SettingsRowWebsite) << "also when the row above is out of sight";
    press(&MivoKeyboardToolbar::doneButton);
    EXPECT_FALSE(editor->isEditing());
    EXPECT_FALSE(window.isKeyboardShown());
    advance(1);
    EXPECT_EQ(editor->previousTableOffset(), -1) << "the table went back when the keyboard left";
    EXPECT_EQ(editor->tableView()->contentOffset().y(), 0);

    // Down to the Description with the bar and out with Done from there: the table comes back to the top too.
    tapInWindow(name->textField());
    processEvents();
    advance(0.5);
    press(&MivoKeyboardToolbar::nextButton);
    press(&MivoKeyboardToolbar::nextButton);
    ASSERT_EQ(editor->editingRowId(), SettingsRowDescription);
    press(&MivoKeyboardToolbar::doneButton);
    EXPECT_FALSE(window.isKeyboardShown());
    advance(1);
    EXPECT_EQ(editor->tableView()->contentOffset().y(), 0) << "the table went back to where it was before Name";
    EXPECT_EQ(editor->tableView()->contentInset().bottom, 0);

    // A name too long for its row is typed at its end, and shown from its start once the row is left.
    advance(1);
    window.layoutIfNeeded();
    auto longName = tapField(SettingsRowName);
    ASSERT_TRUE(longName);
    window.insertText(QStringLiteral(" Bartholomew-Featherstonehaugh the Third of Wessex"));
    EXPECT_GT(longName->textField().textScroll(), 0);
    press(&MivoKeyboardToolbar::doneButton);
    ASSERT_TRUE(longName->textField().text().endsWith("Wessex"));
    EXPECT_EQ(longName->textField().textScroll(), 0);
}

TEST_F(ProfileEditorTest, TheDescriptionsPlaceholderGoesAsTheUserTypesAndComesBackWhenEmptied)
{
    auto& window = *app->window();
    auto description = scrollToDescription();
    ASSERT_TRUE(description);
    ASSERT_EQ(description->placeHolderLabel().alpha(), 1.0);
    tapInWindow(description->textView());
    processEvents();
    ASSERT_TRUE(description->textView().isFirstResponder());

    window.insertText(QStringLiteral("Loves loops"));
    processEvents();
    EXPECT_EQ(description->textView().text(), "Loves loops");
    EXPECT_EQ(description->placeHolderLabel().alpha(), 0.0) << "\"Description...\" stays over the typed text";

    for (int i = 0; i < 11; ++i) {
        QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        window.sendKey(backspace);
    }
    processEvents();
    ASSERT_EQ(description->textView().text(), "");
    EXPECT_EQ(description->placeHolderLabel().alpha(), 1.0);
}

// The description's typed text starts where its placeholder did, in line with the name and website above it.
TEST_F(ProfileEditorTest, TheDescriptionsTextStartsWhereItsPlaceholderDid)
{
    auto& window = *app->window();
    auto description = scrollToDescription();
    ASSERT_TRUE(description);
    // The leftmost column of the row's first shown line holding a dark (text) pixel, in points.
    const auto textLeft = [&] {
        const QRectF table = editor->tableView()->convertRectToView(editor->tableView()->bounds(), nullptr);
        const QRect row = description->convertRectToView(description->bounds(), nullptr).intersected(table).toAlignedRect();
        const QImage shot = window.render(1.0);
        for (int x = row.left(); x <= row.right(); ++x)
            for (int y = row.top(); y <= row.top() + 30; ++y)
                if (qGray(shot.pixel(x, y)) < 200)
                    return x;
        return -1;
    };
    const int placeholder = textLeft();
    ASSERT_GE(placeholder, 0) << "no placeholder shows";
    tapInWindow(description->textView());
    window.insertText(QStringLiteral("Loves loops"));
    advance(1);
    ASSERT_EQ(description->placeHolderLabel().alpha(), 0.0);
    EXPECT_NEAR(textLeft(), placeholder, 1) << "the typed text starts elsewhere than \"Description...\" did";
}

TEST_F(ProfileEditorTest, AProfileRefreshWhileTypingLeavesTheFieldBeingEditedAlone)
{
    auto& window = *app->window();
    auto website = tapField(SettingsRowWebsite);
    ASSERT_TRUE(website);
    window.insertText(QStringLiteral("example.org"));

    // The user's profile comes back from the service while the keyboard is up.
    currentUser()->setName(QStringLiteral("Ada King"));
    currentUser()->notifyDidChange();
    processEvents();
    window.render();
    auto* field = dynamic_cast<kit::TextField*>(window.firstResponder());
    ASSERT_TRUE(field) << "the keyboard lost its field";
    EXPECT_EQ(field->text(), "example.org");
    EXPECT_EQ(editor->editingRowId(), SettingsRowWebsite);
    ASSERT_TRUE(editor->rowView(1, SettingsRowWebsite));
    EXPECT_EQ(&editor->rowView(1, SettingsRowWebsite)->textField(), field) << "the field being edited moved to another row";

    // Done keeps what was typed, and the rows then show the refreshed profile.
    auto* input = dynamic_cast<kit::TextInput*>(window.firstResponder());
    auto bar = std::dynamic_pointer_cast<MivoKeyboardToolbar>(input->inputAccessoryView());
    ASSERT_TRUE(bar);
    kit::Button& done = bar->doneButton();
    tapInWindow(done);
    processEvents();
    EXPECT_FALSE(editor->isEditing());
    EXPECT_EQ(currentUser()->website(), "example.org");
    ASSERT_TRUE(runUntil([&] {
        auto name = editor->rowView(1, SettingsRowName);
        return name && name->textField().text() == "Ada King";
    })) << "the refreshed name never shows";
    EXPECT_EQ(editor->rowView(1, SettingsRowWebsite)->textField().text(), "example.org");
}

// With the service refusing the profile, moving from field to field tells once that it is not saved, rather than
// putting the same notice up at every field the user types on (each one taking the keys being typed).
TEST_F(ProfileEditorTest, ARefusingServiceIsToldOnceWhileTheUserGoesOnEditing)
{
    ScopedDrawnPrompts prompts;
    const auto notSaved = [&] {
        return std::count_if(prompts->prompts.begin(), prompts->prompts.end(),
                             [](const services::Prompt& prompt) { return prompt.title == "Profile Not Saved"; });
    };
    const auto tab = [&] {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        app->window()->sendKey(key);
        processEvents();
    };
    service.route("updateAccount", {500, "{}"});
    ASSERT_TRUE(tapField(SettingsRowName));
    app->window()->insertText(QStringLiteral(" King"));
    tab();   // on to the website: the name goes up and is refused
    ASSERT_TRUE(runUntil([&] { return notSaved() == 1; }));
    ASSERT_NO_FATAL_FAILURE(prompts.tap(QStringLiteral("OK")));
    ASSERT_EQ(editor->editingRowId(), SettingsRowWebsite);
    app->window()->insertText(QStringLiteral("example.org"));
    tab();   // on to the description: the website is refused as well
    ASSERT_TRUE(waitForRequests("updateAccount", 2));
    ASSERT_TRUE(runUntil([&] { return !app->model()->appData()->isSyncingUser(); }));
    EXPECT_EQ(notSaved(), 1) << "the same notice came again while the user types";
    EXPECT_EQ(currentUser()->syncState(), 1);

    // Once the service has taken the profile, a later refusal is news again.
    service.route("updateAccount", {200, "{}"});
    app->window()->insertText(QStringLiteral("Makes cines"));
    tab();
    ASSERT_TRUE(runUntil([&] { return currentUser()->syncState() == 2; }));
    service.route("updateAccount", {500, "{}"});
    tapKeyboardDone();   // the keyboard covers the name's row
    ASSERT_TRUE(tapField(SettingsRowName));
    app->window()->insertText(QStringLiteral("s"));
    tab();
    ASSERT_TRUE(runUntil([&] { return notSaved() == 2; }));
    ASSERT_NO_FATAL_FAILURE(prompts.tap(QStringLiteral("OK")));
}

// A text pasted past what the service keeps is cut where the service stops, never inside a character, in the field
// as the user sees it and in what is sent: the service keeps the profile instead of refusing it.
TEST_F(ProfileEditorTest, PastedTextsAreCutToWhatTheServiceKeeps)
{
    ScopedDrawnPrompts prompts;
    const QString smile = QStringLiteral("\U0001F600");   // two UTF-16 units
    struct Case {
        int rowId;
        const char* field;
        QString pasted;
        int kept;
    };
    const Case cases[] = {
        {SettingsRowName, "name", QStringLiteral("A") + smile.repeated(200), 299},
        {SettingsRowWebsite, "website", QStringLiteral("https://example.org/") + QStringLiteral("w").repeated(500), 500},
        {SettingsRowDescription, "description", QStringLiteral("Loops of the sea. ").repeated(170) + smile, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        QGuiApplication::clipboard()->setText(c.pasted);
        const int before = uploads();
        const auto row = c.rowId == SettingsRowDescription ? scrollToDescription() : editor->rowView(1, c.rowId);
        ASSERT_TRUE(row && row->window());
        kit::View& field = c.rowId == SettingsRowDescription ? static_cast<kit::View&>(row->textView()) : row->textField();
        tapInWindow(field);
        processEvents();
        ASSERT_EQ(editor->editingRowId(), c.rowId);
        pressKeyInWindow(*app->window(), Qt::Key_A, Qt::ControlModifier);
        pressKeyInWindow(*app->window(), Qt::Key_V, Qt::ControlModifier);
        const QString shown = c.rowId == SettingsRowDescription ? row->textView().text() : row->textField().text();
        EXPECT_EQ(shown, c.pasted.left(c.kept)) << "the field takes what the service would refuse";
        tapKeyboardDone();
        ASSERT_TRUE(waitForRequests("updateAccount", before + 1));
        const QString sent = service.requests("updateAccount").last().fields.value(c.field);
        EXPECT_EQ(sent, c.pasted.left(c.kept).trimmed());
        EXPECT_FALSE(sent.back().isHighSurrogate()) << "cut inside a character";
        ASSERT_TRUE(runUntil([&] { return !app->model()->appData()->isSyncingUser(); }));
    }
    EXPECT_TRUE(prompts->prompts.empty());
}

// A profile the service refuses is refused whenever it is sent: the user is told why, with no promise that it goes
// again, and it does not go again at the next activation. A new edit refused for the same reason is told again;
// one the service takes is saved.
TEST_F(ProfileEditorTest, AProfileTheServiceRefusesIsToldWithItsReasonAndGoesAgainOnlyOnceChanged)
{
    ScopedDrawnPrompts prompts;
    service.route("updateAccount", {413, R"({"error":"the description names a blocked address"})"});
    const QString refusedText = QStringLiteral("Loops at example.invalid");
    edit(SettingsRowDescription, refusedText);
    ASSERT_TRUE(runUntil([&] { return !prompts->prompts.empty(); }));
    EXPECT_EQ(prompts->prompts.back().title, "Profile Not Saved");
    EXPECT_EQ(prompts->prompts.back().message,
              "Kelmora did not take your profile changes: the description names a blocked address.");
    ASSERT_NO_FATAL_FAILURE(prompts.tap(QStringLiteral("OK")));
    EXPECT_EQ(currentUser()->description(), refusedText) << "what the user wrote is kept";
    const int refused = uploads();

    // The app becomes active again: the refused profile is not sent.
    app->lifeCycle().resignActive();
    app->lifeCycle().becomeActive();
    EXPECT_FALSE(app->model()->appData()->isSyncingUser()) << "the refused profile is being sent again";
    ASSERT_TRUE(settleFor(31));
    EXPECT_EQ(uploads(), refused) << "the refused profile was sent again";
    EXPECT_EQ(prompts->prompts.size(), 1u);

    edit(SettingsRowDescription, refusedText + QStringLiteral(" again"));
    ASSERT_TRUE(waitForRequests("updateAccount", refused + 1));
    ASSERT_TRUE(runUntil([&] { return prompts->prompts.size() == 2; })) << "a second refused edit is not told";
    EXPECT_EQ(prompts->prompts.back().message,
              "Kelmora did not take your profile changes: the description names a blocked address.");
    ASSERT_NO_FATAL_FAILURE(prompts.tap(QStringLiteral("OK")));

    service.route("updateAccount", {200, "{}"});
    edit(SettingsRowDescription, QStringLiteral("Loops of the sea."));
    ASSERT_TRUE(waitForRequests("updateAccount", refused + 2));
    EXPECT_EQ(service.requests("updateAccount").last().fields.value("description"), "Loops of the sea.");
    ASSERT_TRUE(runUntil([&] { return !app->model()->appData()->isSyncingUser(); }));
    EXPECT_EQ(currentUser()->syncState(), 2);
    EXPECT_EQ(prompts->prompts.size(), 2u);
}

// Closing the app (its window, or the system ending it) while a field still has the keyboard keeps what was typed:
// the field's edit ends and goes into the saved profile, to be sent at the next start.
TEST_F(ProfileEditorTest, ANameBeingTypedWhenTheAppIsClosedIsKept)
{
    service.route("updateAccount", FakeReply::hold(200, "{}"));   // the app ends before the service answers
    auto name = tapField(SettingsRowName);
    ASSERT_TRUE(name);
    app->window()->insertText(QStringLiteral(" Junior"));
    ASSERT_EQ(name->textField().text(), "Ada Junior");

    app->lifeCycle().terminate();
    EXPECT_FALSE(editor->isEditing());
    EXPECT_EQ(currentUser()->name(), "Ada Junior");
    base::ArchiveWriter::waitForWrites();
    auto saved = AppData::loadAppDataFromSaveFileName(QStringLiteral("AppData"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->user()->name(), "Ada Junior") << "the typed name is lost with the app";
    EXPECT_EQ(saved->user()->syncState(), 1) << "the name is not marked for sending";
}

// An edit made while the service could not be reached is kept, without a word, and goes as soon as the service
// answers anything again, or the computer reports its network back, and only once.
TEST_F(ProfileEditorTest, AnEditThatCouldNotReachTheServiceIsSentOnceTheServiceIsBack)
{
    auto reachability = std::make_shared<services::FakeReachability>();
    services::Reachability::setShared(reachability);
    const auto asker = AppDataServerBridge::bridge();   // the test's own calls
    const struct {
        const char* name;
        std::function<void()> serviceBack;
    } cases[] = {
        {"another call answered", [&] { asker->getActiveExperiments(); }},
        {"the network back", [&] { reachability->set(false); reachability->set(true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedDrawnPrompts prompts;
        service.route("updateAccount", FakeReply::drop());
        service.route("getActiveExperiments", {200, "[]"});
        // The calls of the test and of the app (its data, the experiments, the friends, the push switches) run out
        // first: any of them answering would count as the service being back. After the edit this waits until the
        // app has heard that the upload failed: the network layer may still be trying the dropped upload again, and
        // a try that comes after the service is back would pass for the resend.
        const auto quiet = [&] {
            return asker->allRequests().empty() && MivoGetAppData()->appDataBridge()->allRequests().empty()
                && !ABExperimentsManager::sharedInstance()->isTakingOff() && !FriendsCache::defaultCache()->isLoading()
                && PushSettingsSync::shared().updateState() == PushSettingsUpdateStateIdle;
        };
        ASSERT_TRUE(runUntil(quiet));
        const int before = uploads();
        ASSERT_TRUE(tapField(SettingsRowName));
        app->window()->insertText(QStringLiteral("x"));
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        app->window()->sendKey(tab);
        ASSERT_TRUE(waitForRequests("updateAccount", before + 1));
        const QString edited = currentUser()->name();
        ASSERT_TRUE(runUntil(quiet));
        processEvents();
        EXPECT_TRUE(prompts->prompts.empty()) << "an edit that is kept and sent again is told as not saved";
        service.route("updateAccount", {200, "{}"});
        // The network layer may try a dropped upload more than once; the app asked once.
        const int failed = uploads();
        settle();
        EXPECT_EQ(uploads(), failed) << "nothing tells yet that the service is back";
        EXPECT_EQ(currentUser()->syncState(), 1);

        c.serviceBack();
        ASSERT_TRUE(runUntil([&] { return currentUser()->syncState() == 2; })) << "the kept edit never went";
        EXPECT_EQ(uploads(), failed + 1);
        EXPECT_EQ(service.requests("updateAccount").last().fields.value("name"), edited);
        asker->getActiveExperiments();
        reachability->set(false);
        reachability->set(true);
        advance(1);
        ASSERT_TRUE(runUntil(quiet));
        settle();
        EXPECT_EQ(uploads(), failed + 1) << "a profile the service took is not sent again";
    }
    services::Reachability::setShared(nullptr);
}

TEST(ProfilePictureChooserTest, SquareCropKeepsTheCentre)
{
    QImage image(300, 100, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter(&image).fillRect(QRect(100, 0, 100, 100), Qt::white);
    const QImage square = ProfilePictureChooser::squareCrop(image);
    EXPECT_EQ(square.size(), QSize(100, 100));
    EXPECT_EQ(square.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(square.pixelColor(99, 99), QColor(Qt::white));
}

}
