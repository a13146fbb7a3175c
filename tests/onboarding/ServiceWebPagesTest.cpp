#include "rezuraviziz/onboarding/OnboardingHooks.h"
#include "tests/support/AppTest.h"

TEST(ServiceWebPagesTest, PagesOfTheServiceHostAreAlwaysSecureExceptOnLoopback)
{
    struct Case { const char* service; const char* page; };
    const Case cases[] = {
        {"http://api.kelmora.test", "https://api.kelmora.test/resetPassword"},
        {"https://www.kelmora.com", "https://www.kelmora.com/resetPassword"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/resetPassword"},
        {"http://localhost:9000", "http://localhost:9000/resetPassword"},
    };
    for (const Case& c : cases) {
        ScopedSetting url("serviceUrl", c.service);
        // The service URL goes into the failure message, so a mismatch names its case.
        EXPECT_EQ(MivoServiceWebPageUrl("/resetPassword").toString().toStdString(), c.page) << c.service;
    }
    // A second path on a non-loopback host also comes back as https, with the path kept.
    ScopedSetting url("serviceUrl", "http://api.kelmora.test");
    EXPECT_EQ(MivoServiceWebPageUrl("/privacy").toString().toStdString(), "https://api.kelmora.test/privacy");
}
