#pragma once

// A stretch of a text in UTF-16 code units, as QString counts them.
struct TextRange {
    int location = 0;
    int length = 0;

    int end() const { return location + length; }
    bool operator==(const TextRange&) const = default;
};
