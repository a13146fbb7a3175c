#include "service/MultipartReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using service::MultipartReader;

// What a reader handed on: each part as "name|filename|content type|content".
struct Collected final : MultipartReader::Receiver {
    std::vector<std::string> parts;
    bool open = false;
    void begin(MultipartReader::Part part) override
    {
        EXPECT_FALSE(open) << "a part began inside another";
        open = true;
        parts.push_back(part.name + "|" + part.filename + "|" + part.contentType + "|");
    }
    void content(std::string_view bytes) override
    {
        EXPECT_TRUE(open) << "content outside a part";
        parts.back().append(bytes);
    }
    void end() override
    {
        EXPECT_TRUE(open);
        open = false;
    }
};

std::string part(const std::string& name, const std::string& value, const char* filename = nullptr)
{
    return "--b0undary\r\nContent-Disposition: form-data; name=\"" + name + "\"" +
           (filename ? "; filename=\"" + std::string(filename) + "\"\r\nContent-Type: video/quicktime" : std::string()) +
           "\r\n\r\n" + value + "\r\n";
}

// Reads body in pieces of `piece` bytes (the first `first` bytes as one piece before them); the reader's state after
// each piece, and what it handed on.
struct Read {
    std::vector<MultipartReader::State> states;
    Collected collected;
};

Read readInPieces(const std::string& body, std::size_t first, std::size_t piece, std::size_t mostParts = 64,
                  std::size_t mostFieldBytes = 1000)
{
    MultipartReader reader("b0undary", mostParts, mostFieldBytes);
    Read read;
    std::size_t at = 0;
    for (std::size_t size = first; at < body.size(); size = piece) {
        const std::size_t taken = std::min(size, body.size() - at);
        read.states.push_back(reader.read(std::string_view(body).substr(at, taken), read.collected));
        at += taken;
    }
    read.states.push_back(reader.finish());
    return read;
}

}

// The reader finds every delimiter and hands on every byte of every part however the body is split, also where a
// piece ends inside a delimiter, or inside what only begins like one (a line break, "--", a shorter boundary), as a
// movie's bytes may.
TEST(MultipartReader, AFormReadsTheSameHoweverItsBodyIsSplit)
{
    std::string movie;
    for (const char* near : {"\r", "\r\n", "\r\n-", "\r\n--", "\r\n--b0und", "\r\n--b0undar", "\r\r\n--b0unda", "\n--b0undary",
                             "--b0undary", "\r\n--B0undary"})
        movie += std::string("x") + near + "#";
    movie += "\r\n--b0undar";
    const std::string body = "\r\n" + part("kmr_token", "t\r\n-ken") + part("id", "") + part("upload", movie, "m.mov") +
                             part("after", "\r\n--") + "--b0undary--\r\nan epilogue";
    const std::vector<std::string> expected = {"kmr_token|||t\r\n-ken", "id|||", "upload|m.mov|video/quicktime|" + movie,
                                               "after|||\r\n--"};

    const Read whole = readInPieces(body, body.size(), body.size());
    EXPECT_EQ(whole.states.back(), MultipartReader::State::Done);
    EXPECT_EQ(whole.collected.parts, expected);
    for (std::size_t first = 0; first <= body.size(); ++first) {
        SCOPED_TRACE("split after byte " + std::to_string(first));
        const Read split = readInPieces(body, first, body.size());
        ASSERT_EQ(split.states.back(), MultipartReader::State::Done);
        ASSERT_EQ(split.collected.parts, expected);
    }
    for (std::size_t piece : {1, 2, 3, 7, 13}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        const Read pieces = readInPieces(body, piece, piece);
        EXPECT_EQ(pieces.states.back(), MultipartReader::State::Done);
        EXPECT_EQ(pieces.collected.parts, expected);
    }
}

// A form past a bound or ill-formed is refused as soon as what shows it has come (within the next piece of 64 KiB),
// not at the end of the body a megabyte later; a form that stops short is refused once the body ends, and an empty
// body is a form of none.
TEST(MultipartReader, AFormPastABoundOrIllFormedIsRefusedAsItIsRead)
{
    using State = MultipartReader::State;
    const std::string rest(1 << 20, 'r');
    struct Case {
        const char* what;
        std::string body;
        State state;
        std::size_t parts;   // handed on before the refusal
    };
    const Case cases[] = {
        {"a fourth part of a form of three at most", part("a", "1") + part("b", "2") + part("c", "3") + part("d", "4") + rest,
         State::TooManyParts, 3},
        {"a field one byte past the bound", part("a", std::string(1001, 'x')) + rest, State::FieldTooLarge, 1},
        {"a part without a name", "--b0undary\r\nContent-Type: text/plain\r\n\r\nx\r\n" + rest, State::Malformed, 0},
        {"a part without headers", "--b0undary\r\n\r\nx\r\n" + rest, State::Malformed, 0},
        {"headers without end", "--b0undary\r\nContent-Disposition: form-data; name=\"a\"" + rest, State::Malformed, 0},
        {"no delimiter", rest, State::Malformed, 0},
        {"a delimiter followed by neither a line break nor its end", "--b0undaryX\r\n" + rest, State::Malformed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t first = c.body.size() - rest.size();
        const Read read = readInPieces(c.body, first, 64 * 1024, 3);
        ASSERT_GT(read.states.size(), 2u);
        EXPECT_EQ(read.states[1], c.state);
        EXPECT_EQ(read.states.back(), c.state);
        EXPECT_EQ(read.collected.parts.size(), c.parts);
    }
    const struct {
        const char* what;
        std::string body;
        State state;
    } ends[] = {
        {"a file part past the field bound", part("f", std::string(5000, 'x'), "m.mov") + "--b0undary--", State::Done},
        {"three parts", part("a", "1") + part("b", "2") + part("c", "3") + "--b0undary--\r\n", State::Done},
        {"no closing delimiter", part("a", "1"), State::Malformed},
        {"a part cut short", part("a", "1").substr(0, 40), State::Malformed},
        {"an empty body", "\r\n", State::Done},
        {"nothing", "", State::Done},
    };
    for (const auto& c : ends) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readInPieces(c.body, 5, 5, 3).states.back(), c.state);
    }
}
