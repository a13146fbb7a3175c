/*
 * Checks how conversation links are built and read. User links percent-encode their id in the path
 * and reading decodes it back exactly. Tag links keep their spaces. Only web links over http or
 * https, in any letter case, and well-formed user links get a kind other than None.
 */
#include "rezuraviziz/conversations/ConversationLinks.h"

#include <gtest/gtest.h>

// Each id round-trips: "/" , "?" and "#" are escaped so they can't split the path, ".." stays
// literal, and non-ASCII letters become percent-encoded UTF-8 bytes.
TEST(ConversationLinks, IdsAreEncodedWhenBuiltAndDecodedWhenRead)
{
    struct Case { QString id; const char* link; };
    const Case cases[] = {
        {"42", "kelmora://user/42"},
        {"a/b", "kelmora://user/a%2Fb"},
        {"x?y#z", "kelmora://user/x%3Fy%23z"},
        {"..", "kelmora://user/.."},
        {QString::fromUtf8("J\xC3\xB6"), "kelmora://user/J%C3%B6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const QUrl url = MivoUserLink(c.id);
        EXPECT_EQ(url.toString(QUrl::FullyEncoded), QString::fromLatin1(c.link));
        const ConversationLink read = MivoReadConversationLink(url);
        EXPECT_EQ(read.kind, ConversationLink::Kind::User);
        EXPECT_EQ(read.value, c.id);
    }
    const ConversationLink tag = MivoReadConversationLink(MivoTagLink("sum mer"));
    EXPECT_EQ(tag.kind, ConversationLink::Kind::Tag);
    EXPECT_EQ(tag.value, "sum mer");
}

// Other schemes give None, and so do app links with an empty user id or a host other than "user".
TEST(ConversationLinks, OnlyWebLinksOverHttpOpenOutside)
{
    struct Case { const char* url; ConversationLink::Kind kind; };
    const Case cases[] = {
        {"http://example.com/a", ConversationLink::Kind::Web},
        {"HTTPS://example.com", ConversationLink::Kind::Web},
        {"javascript:alert(1)", ConversationLink::Kind::None},
        {"file:///etc/passwd", ConversationLink::Kind::None},
        {"ftp://example.com", ConversationLink::Kind::None},
        {"kelmora://users", ConversationLink::Kind::None},
        {"kelmora://user/", ConversationLink::Kind::None},
        {"kelmora://other/1", ConversationLink::Kind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(MivoReadConversationLink(QUrl(QString::fromLatin1(c.url))).kind, c.kind);
    }
}
