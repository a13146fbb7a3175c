/*
 * Checks the base platform layer's folder locations, one-time file claiming, temporary files,
 * setting lookup, device details and stored user defaults, each through its public functions under
 * the AppTest fixture. The fixture supplies home(), and each ScopedSetting holds a setting only
 * until its scope ends, which keeps one test's settings out of the next.
 */
#include "platform/base/DeviceInfo.h"
#include "platform/base/Paths.h"
#include "platform/base/Settings.h"
#include "platform/base/UserDefaults.h"
#include "tests/support/AppTest.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

using PathsTest = AppTest;

TEST_F(PathsTest, PrivateFoldersLiveUnderTheHomeWithOwnerOnlyAccess)
{
    // Each of the four folders must lie under the home directory, exist as a directory, and have
    // none of group read, other read or other write; the mask is 0 only when all three bits are
    // clear.
    for (const QString& path : {base::documentsPath(), base::libraryPath(), base::cachesPath(), base::temporaryPath()}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_TRUE(path.startsWith(home() + "/"));
        const QFileInfo info(path);
        EXPECT_TRUE(info.isDir());
        EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    }
}

TEST_F(PathsTest, ClaimingAFileSucceedsOnlyOnce)
{
    const QString path = base::temporaryPath() + "/tempMovie1.mov";
    // The first claim on an untaken path succeeds and a second claim on the same path fails.
    EXPECT_TRUE(base::claimFile(path));
    EXPECT_FALSE(base::claimFile(path));

    // Two temporary files made from the same stem and suffix get different names, keep the suffix
    // and exist on disk as soon as they are returned.
    const QString a = base::createTemporaryFile("movie", ".mov");
    const QString b = base::createTemporaryFile("movie", ".mov");
    EXPECT_FALSE(a.isEmpty());
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.endsWith(".mov"));
    EXPECT_TRUE(QFileInfo::exists(b));
}

TEST_F(PathsTest, SettingsPreferOverridesThenEnvironmentThenFallback)
{
    // The environment name comes from the key: camel-case boundaries become underscores, letters
    // go to upper case and a fixed prefix is added, as both expectations show.
    EXPECT_EQ(base::settingEnvironmentName("serviceUrl"), "KELMORA_SERVICE_URL");
    EXPECT_EQ(base::settingEnvironmentName("machine"), "KELMORA_MACHINE");
    qputenv("KELMORA_SAMPLE_KEY", "from-env");
    EXPECT_EQ(base::setting("sampleKey", "fallback"), "from-env");
    {
        // An override outranks the environment while its scope lasts; once the variable is unset
        // as well, the fallback is returned.
        ScopedSetting override("sampleKey", QStringLiteral("from-override"));
        EXPECT_EQ(base::setting("sampleKey", "fallback"), "from-override");
    }
    qunsetenv("KELMORA_SAMPLE_KEY");
    EXPECT_EQ(base::setting("sampleKey", "fallback"), "fallback");
}

TEST_F(PathsTest, DeviceInformationComesFromSettings)
{
    ScopedSetting machine("machine", QStringLiteral("iPhone5,2"));
    EXPECT_EQ(base::machineName(), "iPhone5,2");
    EXPECT_EQ(base::modelName(), "iPhone5,2");
    // With no systemVersion setting, the version falls back to "7.0"; setting it replaces that
    // value.
    EXPECT_EQ(base::systemVersion(), "7.0");
    ScopedSetting version("systemVersion", QStringLiteral("6.1"));
    EXPECT_EQ(base::systemVersion(), "6.1");

    // The identifier must be 32 lowercase hex digits, stay the same on a second call and not
    // contain the host's machine id; an explicit deviceIdentifier setting then replaces it.
    const QString identifier = base::deviceIdentifier();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(identifier).hasMatch()) << identifier.toStdString();
    EXPECT_EQ(base::deviceIdentifier(), identifier);
    if (const QByteArray machine = QSysInfo::machineUniqueId(); !machine.isEmpty())
        EXPECT_FALSE(identifier.contains(QString::fromLatin1(machine), Qt::CaseInsensitive));   // never the machine id itself
    ScopedSetting device("deviceIdentifier", QStringLiteral("device-7"));
    EXPECT_EQ(base::deviceIdentifier(), "device-7");
}

TEST_F(PathsTest, UserDefaultsPersistInTheLibrary)
{
    auto& defaults = base::UserDefaults::standard();
    // The key starts absent, so boolForKey reports false; the setters write UserDefaults.cbor in
    // the library folder.
    EXPECT_FALSE(defaults.boolForKey("KelmoraDidLoginOnce"));
    defaults.setBool("KelmoraDidLoginOnce", true);
    defaults.setString("name", "Ann");
    EXPECT_TRUE(QFileInfo::exists(base::libraryPath() + "/UserDefaults.cbor"));
    EXPECT_TRUE(defaults.boolForKey("KelmoraDidLoginOnce"));
    EXPECT_EQ(defaults.stringForKey("name"), "Ann");
    defaults.removeObjectForKey("name");
    EXPECT_FALSE(defaults.contains("name"));
}
