#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace service {

// The text with its ASCII letters in lower case (header names and parameters).
std::string asciiLower(std::string text);

// Reads a multipart form as it comes, in pieces of any size: each byte is looked at once (a delimiter split between
// pieces is found all the same), the form is held to its bounds as it is read (its parts, a part's headers, a text
// part's value: a form past one is refused before the rest is read), and what each part holds is handed on as it
// comes, never gathered here.
class MultipartReader {
public:
    enum class State { Reading, Done, Malformed, TooManyParts, FieldTooLarge };
    struct Part {
        std::string name;
        std::string filename;   // empty for a text field
        std::string contentType;
    };
    // What the form holds, as it is read.
    class Receiver {
    public:
        virtual ~Receiver() = default;
        virtual void begin(Part part) = 0;
        virtual void content(std::string_view bytes) = 0;
        virtual void end() = 0;
    };

    // The bytes a part may have for its headers, and before the first delimiter.
    static constexpr std::size_t mostHeaderBytes = 16 * 1024;

    // The boundary of a multipart form's Content-Type; empty when it has none or one too long to be real.
    static std::string boundaryOf(const std::string& contentType);

    MultipartReader(const std::string& boundary, std::size_t mostParts, std::size_t mostFieldBytes);

    // Reads the next piece of the body. What comes once the form is done or refused is not looked at.
    State read(std::string_view piece, Receiver& receiver);
    // The body has ended: Done when the form was whole (or the body empty), otherwise refused.
    State finish();
    State state() const { return m_state; }

private:
    enum class Step { Preamble, AfterDelimiter, Headers, Content };
    // Each reads on from `at` in the piece and answers where it stopped.
    std::size_t readPreamble(std::string_view piece, std::size_t at);
    std::size_t readAfterDelimiter(std::string_view piece, std::size_t at);
    std::size_t readHeaders(std::string_view piece, std::size_t at, Receiver& receiver);
    std::size_t readContent(std::string_view piece, std::size_t at, Receiver& receiver);
    void give(std::string_view bytes, Receiver& receiver);
    std::size_t fail(State state);

    const std::string m_delimiter;   // "\r\n--" and the boundary
    const std::size_t m_mostParts;
    const std::size_t m_mostFieldBytes;
    State m_state = State::Reading;
    Step m_step = Step::Preamble;
    std::string m_text;          // the preamble, a delimiter's end or a part's headers, as far as they have come
    bool m_onlyLineBreaks = true;   // of the body so far
    std::size_t m_parts = 0;
    bool m_inFile = false;       // the part being read is a file
    std::size_t m_fieldBytes = 0;   // of the text part being read
    std::size_t m_held = 0;      // the bytes at the end of the last piece that begin a delimiter (its first m_held)
};

}
