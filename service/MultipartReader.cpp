/*
 * Splits a multipart form body into parts as it arrives in pieces of any size, driven by a step
 * machine (preamble, after a delimiter, headers, content) that `read` runs over each piece. Each
 * step handler consumes bytes from `at` and returns where it stopped; `fail` sets a refusal state
 * and returns npos, which ends the loop. `m_text` carries partial preamble, delimiter ends or
 * headers across pieces, and `m_held` carries a partial delimiter seen at the end of a piece's
 * content. `finish` must be called once the body ends to tell a whole form from a cut one.
 */
#include "service/MultipartReader.h"

#include <algorithm>
#include <cstring>

namespace service {

std::string asciiLower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

namespace {

// The value of a parameter of a header ("boundary=..." of a Content-Type), quotes removed.
std::string headerParameter(const std::string& header, const std::string& name)
{
    const std::string lowered = asciiLower(header);
    size_t at = 0;
    // The search runs on the lowered copy, but the value is cut from the original header, whose
    // byte positions are the same, so the value keeps its case. A match must follow ';', a blank
    // or the start, so "name" is not found inside "filename=".
    while ((at = lowered.find(name + "=", at)) != std::string::npos) {
        if (at == 0 || lowered[at - 1] == ';' || lowered[at - 1] == ' ' || lowered[at - 1] == '\t')
            break;
        at += name.size();
    }
    if (at == std::string::npos)
        return {};
    size_t start = at + name.size() + 1;
    if (start < header.size() && header[start] == '"') {
        // A quoted value ends at the next quote, with no escapes; an unclosed quote gives an empty
        // value.
        const size_t end = header.find('"', start + 1);
        return end == std::string::npos ? std::string() : header.substr(start + 1, end - start - 1);
    }
    size_t end = header.find(';', start);
    std::string value = header.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.pop_back();
    return value;
}

// Reads a part's headers (its lines, without the blank line that ends them): its name, file name and content type.
// False when it is not named (an empty name given as "" is a name).
bool readPartHeaders(std::string_view headers, MultipartReader::Part* part)
{
    bool named = false;
    size_t line = 0;
    while (line < headers.size()) {
        size_t lineEnd = headers.find("\r\n", line);
        if (lineEnd == std::string_view::npos)
            lineEnd = headers.size();
        const std::string_view header = headers.substr(line, lineEnd - line);
        if (const size_t colon = header.find(':'); colon != std::string_view::npos) {
            const std::string key = asciiLower(std::string(header.substr(0, colon)));
            std::string value(header.substr(colon + 1));
            value.erase(0, value.find_first_not_of(" \t"));
            if (key == "content-disposition") {
                part->name = headerParameter(value, "name");
                // The last Content-Disposition line decides; name="" counts as named, while a
                // missing name does not.
                named = !part->name.empty() || value.find("name=\"\"") != std::string::npos;
                part->filename = headerParameter(value, "filename");
            } else if (key == "content-type") {
                part->contentType = value;
            }
        }
        // Skips the CRLF; after a last line without one, this passes the end and ends the loop.
        line = lineEnd + 2;
    }
    return named;
}

}

std::string MultipartReader::boundaryOf(const std::string& contentType)
{
    std::string boundary = headerParameter(contentType, "boundary");
    // A boundary over 200 bytes comes back empty, as if there were none.
    return boundary.size() > 200 ? std::string() : boundary;
}

MultipartReader::MultipartReader(const std::string& boundary, std::size_t mostParts, std::size_t mostFieldBytes)
    : m_delimiter("\r\n--" + boundary), m_mostParts(mostParts), m_mostFieldBytes(mostFieldBytes)
{
}

MultipartReader::State MultipartReader::read(std::string_view piece, Receiver& receiver)
{
    std::size_t at = 0;
    // A step that fails or finishes changes `m_state`, so the loop stops even though such a step
    // returns npos.
    while (m_state == State::Reading && at < piece.size()) {
        switch (m_step) {
        case Step::Preamble:
            at = readPreamble(piece, at);
            break;
        case Step::AfterDelimiter:
            at = readAfterDelimiter(piece, at);
            break;
        case Step::Headers:
            at = readHeaders(piece, at, receiver);
            break;
        case Step::Content:
            at = readContent(piece, at, receiver);
            break;
        }
    }
    return m_state;
}

MultipartReader::State MultipartReader::finish()
{
    // A form with no fields at all may come as an empty body.
    if (m_state == State::Reading)
        m_state = m_step == Step::Preamble && m_onlyLineBreaks ? State::Done : State::Malformed;
    return m_state;
}

// The first delimiter has no line break before it; what comes before it (a short preamble, if any) is skipped.
std::size_t MultipartReader::readPreamble(std::string_view piece, std::size_t at)
{
    // The opening delimiter is "--" and the boundary, with no leading CRLF.
    const std::string_view first = std::string_view(m_delimiter).substr(2);
    const std::size_t before = m_text.size();
    const std::size_t most = mostHeaderBytes + first.size();
    const std::string_view taken = piece.substr(at, most - before);
    m_text.append(taken);
    m_onlyLineBreaks = m_onlyLineBreaks && taken.find_first_not_of("\r\n") == std::string_view::npos;
    // The search starts just before the new bytes, so a delimiter split across pieces is found
    // without rescanning the rest. Example with boundary "b": "x-" then "-bZ" gives m_text
    // "x--bZ", before 2, search from 0, found 1.
    const std::size_t found = m_text.find(first, before >= first.size() ? before - first.size() + 1 : 0);
    if (found == std::string::npos)
        return m_text.size() >= most ? fail(State::Malformed) : at + taken.size();
    m_text.clear();
    m_step = Step::AfterDelimiter;
    // Bytes of this piece up to the delimiter's end; in the example 0 + (1 + 3 - 2) = 2, so 'Z' is
    // read next.
    return at + (found + first.size() - before);
}

// After a delimiter: a line break and the next part, or "--" and the end of the form.
std::size_t MultipartReader::readAfterDelimiter(std::string_view piece, std::size_t at)
{
    const std::string_view taken = piece.substr(at, 2 - m_text.size());
    m_text.append(taken);
    at += taken.size();
    if (m_text.size() < 2)
        return at;
    // The CRLF stays in `m_text`: readHeaders searches for CRLFCRLF starting from it.
    if (m_text == "--") {
        m_state = State::Done;
        return at;
    }
    if (m_text != "\r\n")
        return fail(State::Malformed);
    if (m_parts >= m_mostParts)
        return fail(State::TooManyParts);
    // The line break stays, so that a part without headers (a blank line at once) is seen as one.
    m_step = Step::Headers;
    return at;
}

std::size_t MultipartReader::readHeaders(std::string_view piece, std::size_t at, Receiver& receiver)
{
    const std::size_t before = m_text.size();
    // Room for the kept CRLF, the headers and the closing CRLFCRLF.
    const std::size_t most = 2 + mostHeaderBytes + 4;
    const std::string_view taken = piece.substr(at, most - before);
    m_text.append(taken);
    // Starting three bytes back finds a terminator split across pieces.
    const std::size_t end = m_text.find("\r\n\r\n", before >= 3 ? before - 3 : 0);
    if (end == std::string::npos)
        return m_text.size() >= most ? fail(State::Malformed) : at + taken.size();
    Part part;
    // The kept CRLF is skipped; a part with no headers (terminator at 0) gives an empty text, no
    // name and so Malformed.
    if (!readPartHeaders(std::string_view(m_text).substr(std::min<std::size_t>(2, end), end - std::min<std::size_t>(2, end)), &part))
        return fail(State::Malformed);
    at += end + 4 - before;
    m_text.clear();
    ++m_parts;
    // A part with no filename, or filename="", is a text field and counts against
    // m_mostFieldBytes.
    m_inFile = !part.filename.empty();
    m_fieldBytes = 0;
    m_held = 0;
    m_step = Step::Content;
    receiver.begin(std::move(part));
    return at;
}

// A part's content runs to the next delimiter. Only a line break can begin one: the bytes held at the end of a piece
// are those from its last line break on, when they begin a delimiter.
std::size_t MultipartReader::readContent(std::string_view piece, std::size_t at, Receiver& receiver)
{
    const std::string_view delimiter = m_delimiter;
    std::string_view rest = piece.substr(at);
    // The last piece ended with the delimiter's first m_held bytes; this piece is checked for the
    // rest of it.
    if (m_held > 0) {
        const std::string_view wanted = delimiter.substr(m_held);
        const std::size_t compared = std::min(wanted.size(), rest.size());
        if (rest.compare(0, compared, wanted.substr(0, compared)) == 0) {
            if (compared < wanted.size()) {
                m_held += compared;
                return piece.size();
            }
            m_held = 0;
            m_step = Step::AfterDelimiter;
            receiver.end();
            return at + compared;
        }
        // Not a delimiter: the held bytes, equal to the delimiter's first m_held bytes, are
        // content after all.
        give(delimiter.substr(0, std::exchange(m_held, 0)), receiver);
        if (m_state != State::Reading)
            return piece.size();
    }
    if (const void* found = ::memmem(rest.data(), rest.size(), delimiter.data(), delimiter.size())) {
        const std::size_t length = std::size_t(static_cast<const char*>(found) - rest.data());
        give(rest.substr(0, length), receiver);
        if (m_state != State::Reading)
            return piece.size();
        m_step = Step::AfterDelimiter;
        receiver.end();
        return at + length + delimiter.size();
    }
    // Only the last delimiter-size-minus-one bytes can start a delimiter that the piece cuts off.
    // With delimiter "\r\n--b" and rest "abc\r\n-", the '\r' at 3 starts "\r\n-", a prefix, so 3
    // bytes are given and 3 held.
    const std::size_t tail = std::min(delimiter.size() - 1, rest.size());
    std::size_t given = rest.size();
    if (const void* lineBreak = ::memrchr(rest.data() + rest.size() - tail, '\r', tail)) {
        const std::size_t from = std::size_t(static_cast<const char*>(lineBreak) - rest.data());
        if (delimiter.substr(0, rest.size() - from) == rest.substr(from)) {
            given = from;
            m_held = rest.size() - from;
        }
    }
    give(rest.substr(0, given), receiver);
    return piece.size();
}

void MultipartReader::give(std::string_view bytes, Receiver& receiver)
{
    if (bytes.empty())
        return;
    // Only text fields are counted. The failing bytes are not handed to the receiver.
    if (!m_inFile && (m_fieldBytes += bytes.size()) > m_mostFieldBytes) {
        fail(State::FieldTooLarge);
        return;
    }
    receiver.content(bytes);
}

std::size_t MultipartReader::fail(State state)
{
    m_state = state;
    return std::string::npos;
}

}
