#pragma once

#include <QDebug>

#include <compare>
#include <functional>

namespace kit {

// A row of a table: its section and its row within the section, both counted from 0.
struct IndexPath {
    int section = 0;
    int row = 0;

    static IndexPath forRow(int row, int section) { return IndexPath{section, row}; }

    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

inline QDebug operator<<(QDebug debug, const IndexPath& path)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "IndexPath(" << path.section << ", " << path.row << ')';
    return debug;
}

}

template<>
struct std::hash<kit::IndexPath> {
    size_t operator()(const kit::IndexPath& path) const noexcept
    {
        return std::hash<long long>()((static_cast<long long>(path.section) << 32) ^ static_cast<unsigned>(path.row));
    }
};
