#pragma once

namespace kit {

// A range of a text in UTF-16 code units, as QString counts them.
struct TextRange {
    int location = 0;
    int length = 0;

    int end() const { return location + length; }
    bool contains(int index) const { return index >= location && index < end(); }
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

}
