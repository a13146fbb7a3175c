#pragma once

#include <QHash>
#include <QString>

namespace base {

// Remembers, by key, things that failed lately (a download, a picture) so that they are not asked for again at
// once: after a failure the key is paused for `first` seconds, twice as long after each further failure in a row,
// up to `longest`. A success forgets the key. Times are base::now()'s; main thread only, like its users.
class FailurePause {
public:
    FailurePause(double first, double longest) : m_first(first), m_longest(longest) {}

    bool isPaused(const QString& key) const;
    void noteFailure(const QString& key);
    void forget(const QString& key) { m_failures.remove(key); }
    void clear() { m_failures.clear(); }

private:
    struct Failure {
        int count = 0;
        double until = 0;
    };
    double m_first;
    double m_longest;
    QHash<QString, Failure> m_failures;
};

}
